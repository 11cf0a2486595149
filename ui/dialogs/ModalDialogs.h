#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The three small dialogs through which every part of the program talks to the
// operator: a message, a confirmation and a choice of up to two actions.
//
// Threads: message thread only. Code on another thread posts to the message thread
// before it asks for a dialog. Each launcher builds its content, shows it in a new
// asynchronous modal dialog window and returns at once; the answer comes later through
// the callback, on the message thread, after the window has left its modal state (so
// the callback may open another dialog). Escape, the title bar's close button and a
// quit that cancels the open dialogs close a window without calling anything: a caller
// treats the absence of a call as nothing chosen. A dialog answers at most once.
// All texts arrive translated; the launchers translate only their own fixed labels.

namespace cue
{
/** A message with an OK button. */
void showMessageModal (const juce::String& title, const juce::String& message);

/** A question with a confirm and a cancel button: onResult gets true after confirm,
    false after cancel. An empty cancelText gives "Zrušit"; a destructive confirm
    button is red, otherwise blue with white text. */
void showConfirmModal (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                       std::function<void (bool)> onResult, const juce::String& cancelText, bool destructive);

/** A question with a first (red) and a second (blue) action and a cancel button:
    onChoice gets 1, 2 or 0. An empty secondText leaves the second button out. */
void showChoice3Modal (const juce::String& title, const juce::String& message, const juce::String& firstText,
                       const juce::String& secondText, std::function<void (int)> onChoice);

/** Ends the modal state of the dialog window that holds the content, which closes
    and deletes the window with its content once the message loop runs again. Does
    nothing when the content is not in a modal dialog window. */
void closeEnclosingDialog (juce::Component& content);

/** The message dialog's geometry: the text is laid out in the plain 13.5 font in a
    408-pixel column; the body is that height rounded up plus 8, held to 40..430, and
    the dialog 104 higher than its body. */
namespace messageModal
{
    constexpr int width = 440;
    constexpr int textWidth = 408;
    constexpr float fontHeight = 13.5f;
    constexpr int minBodyHeight = 40;
    constexpr int maxBodyHeight = 430;
    constexpr int chromeHeight = 104;

    /** The dialog's height for a laid-out text of this height. */
    int heightForTextHeight (float laidOutHeight);

    /** The height of the message laid out as the dialog lays it out. */
    float laidOutTextHeight (const juce::String& message);

    /** The dialog's height for this message. */
    int height (const juce::String& message);
} // namespace messageModal
} // namespace cue
