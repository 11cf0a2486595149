#pragma once

#include "ui/common/CueLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The pieces every dialog content of the program shares: the dark surface, the title
// label, the read-only body, the button styles and the one way a dialog is launched.
// Message thread only.

namespace cue::dialogs
{
enum class ButtonStyle
{
    accent,          // blue face, black text
    accentWhiteText, // blue face, white text
    danger,          // red face, white text: the action destroys something
    neutral,         // the surface a little brighter, light text
    linkLike         // no face, blue text
};

/** The face and text colours of a style. */
struct ButtonColours
{
    juce::Colour background, text;
};
ButtonColours buttonColours (ButtonStyle);

void styleButton (juce::TextButton&, ButtonStyle);

/** The bold light title of a dialog. */
void styleTitle (juce::Label&, const juce::String& text, float fontHeight);

/** The muted, read-only, word-wrapped body text without caret, face or rim. */
void styleBody (juce::TextEditor&, const juce::String& text, float fontHeight, bool scrollBarsShown);

/** A component that fills its whole area with the dark surface. */
class DialogContent : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
};

/** Whether the Escape key closes a dialog (the title bar's close button always does). */
enum class EscapeKey
{
    closes,
    ignored
};

/** Shows the content in a new asynchronous modal dialog window that owns it and
    deletes itself and the content when dismissed; returns at once. Escape (unless
    ignored) and the title bar's close button dismiss the window without telling the
    content. When it closes, the keyboard goes back to the component that had it before
    (unless another dialog is up by then). The window is returned for an owner that
    must close it before something the content refers to goes away. */
juce::DialogWindow* launchDialog (const juce::String& title, std::unique_ptr<juce::Component> content, bool resizable,
                                  EscapeKey escape = EscapeKey::closes);
} // namespace cue::dialogs
