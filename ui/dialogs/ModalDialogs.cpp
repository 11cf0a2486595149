/*
 * Provides three dialog contents: an OK message, a two-button confirm and a two-or-three-way
 * choice. All three share one frame of title, body and a right-aligned button row, and the launch
 * functions wrap each one with launchDialog. Confirm and choice answer through answerOnce, so at
 * most one answer goes out per dialog, and only from a button click. Every close goes through
 * closeEnclosingDialog, which ends the modal state of the nearest enclosing DialogWindow. The
 * message dialog's height comes from laying out its text.
 */
#include "ui/dialogs/ModalDialogs.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/DialogParts.h"

#include <cmath>
#include <utility>

namespace cue
{
namespace
{
    constexpr float titleFontHeight = 16.0f;
    constexpr int margin = 16;
    // For example, ConfirmModal's 230 height minus the margins leaves 198: 24 for the title, a 6
    // gap, 32 for the buttons, a 10 gap, and 126 for the body.
    constexpr int titleHeight = 24;
    constexpr int titleGap = 6;
    constexpr int buttonRowHeight = 32;
    constexpr int bodyToButtons = 10;
    constexpr int buttonGap = 8;

    /** Splits the inner area into title, body and button row; returns the row. */
    juce::Rectangle<int> layoutFrame (juce::Rectangle<int> bounds, juce::Label& title, juce::TextEditor& body)
    {
        auto area = bounds.reduced (margin);
        title.setBounds (area.removeFromTop (titleHeight));
        area.removeFromTop (titleGap);
        // The button row is cut from the bottom before the body takes the rest, so a short window
        // shrinks the body, not the buttons.
        auto row = area.removeFromBottom (buttonRowHeight);
        area.removeFromBottom (bodyToButtons);
        body.setBounds (area);
        return row;
    }

    /** Places the buttons in the row from the right, each as wide as given, with a
        gap between neighbours. */
    void placeFromRight (juce::Rectangle<int> row, std::initializer_list<std::pair<juce::Component*, int>> buttons)
    {
        // The first pair listed lands at the right edge, and each later one goes to its left.
        for (auto [button, width] : buttons)
        {
            button->setBounds (row.removeFromRight (width));
            row.removeFromRight (buttonGap);
        }
    }

    /** Answers once: takes the callback out, closes the window, then calls it, so the
        callback runs after the dialog has left its modal state and a second click on
        the closing window calls nothing. */
    template <typename Answer>
    void answerOnce (juce::Component& content, std::function<void (Answer)>& callback, Answer answer)
    {
        auto taken = std::exchange (callback, nullptr);
        closeEnclosingDialog (content);
        if (taken)
            taken (answer);
    }

    class MessageModal : public dialogs::DialogContent
    {
    public:
        MessageModal (const juce::String& titleText, const juce::String& message)
        {
            dialogs::styleTitle (title, titleText, titleFontHeight);
            dialogs::styleBody (body, message, messageModal::fontHeight, true);
            dialogs::styleButton (ok, dialogs::ButtonStyle::accent);
            ok.onClick = [this] { closeEnclosingDialog (*this); };
            for (auto* c : std::initializer_list<juce::Component*> { &title, &body, &ok })
                addAndMakeVisible (c);
            // The height follows the message's laid-out text through messageModal::height.
            setSize (messageModal::width, messageModal::height (message));
        }

        void resized() override
        {
            placeFromRight (layoutFrame (getLocalBounds(), title, body), { { &ok, 110 } });
        }

    private:
        juce::Label title;
        juce::TextEditor body;
        juce::TextButton ok { "OK" };
    };

    class ConfirmModal : public dialogs::DialogContent
    {
    public:
        ConfirmModal (const juce::String& titleText, const juce::String& message, const juce::String& confirmText,
                      const juce::String& cancelText, bool destructive, std::function<void (bool)> callback)
            : onResult (std::move (callback))
        {
            dialogs::styleTitle (title, titleText, titleFontHeight);
            dialogs::styleBody (body, message, messageModal::fontHeight, false);
            confirm.setButtonText (confirmText);
            // A destructive confirm gets the danger style; otherwise it gets the accent style with
            // white text.
            dialogs::styleButton (confirm, destructive ? dialogs::ButtonStyle::danger : dialogs::ButtonStyle::accentWhiteText);
            // An empty cancel text falls back to the translated "Zrušit".
            cancel.setButtonText (cancelText.isNotEmpty() ? cancelText : CUE_TR ("Zrušit"));
            dialogs::styleButton (cancel, dialogs::ButtonStyle::neutral);
            confirm.onClick = [this] { answerOnce (*this, onResult, true); };
            cancel.onClick = [this] { answerOnce (*this, onResult, false); };
            for (auto* c : std::initializer_list<juce::Component*> { &title, &body, &confirm, &cancel })
                addAndMakeVisible (c);
            setSize (500, 230);
        }

        void resized() override
        {
            // Confirm is listed first, so it sits at the right edge. The two buttons use 150+8+150
            // = 308 of the 468-pixel row.
            placeFromRight (layoutFrame (getLocalBounds(), title, body), { { &confirm, 150 }, { &cancel, 150 } });
        }

    private:
        juce::Label title;
        juce::TextEditor body;
        juce::TextButton confirm, cancel;
        std::function<void (bool)> onResult;
    };

    class Choice3Modal : public dialogs::DialogContent
    {
    public:
        Choice3Modal (const juce::String& titleText, const juce::String& message, const juce::String& firstText,
                      const juce::String& secondText, std::function<void (int)> callback)
            : hasSecond (secondText.isNotEmpty()), onChoice (std::move (callback))
        {
            dialogs::styleTitle (title, titleText, titleFontHeight);
            dialogs::styleBody (body, message, messageModal::fontHeight, false);
            first.setButtonText (firstText);
            dialogs::styleButton (first, dialogs::ButtonStyle::danger);
            second.setButtonText (secondText);
            dialogs::styleButton (second, dialogs::ButtonStyle::accent);
            cancel.setButtonText (CUE_TR ("Zrušit"));
            dialogs::styleButton (cancel, dialogs::ButtonStyle::neutral);
            // The answers are 1 for the first button, 2 for the second and 0 for cancel. Without a
            // second text the second button is never added, so 2 cannot be sent.
            first.onClick = [this] { answerOnce (*this, onChoice, 1); };
            second.onClick = [this] { answerOnce (*this, onChoice, 2); };
            cancel.onClick = [this] { answerOnce (*this, onChoice, 0); };
            for (auto* c : std::initializer_list<juce::Component*> { &title, &body, &first })
                addAndMakeVisible (c);
            if (hasSecond)
                addAndMakeVisible (second);
            addAndMakeVisible (cancel);
            setSize (560, 230);
        }

        void resized() override
        {
            const auto row = layoutFrame (getLocalBounds(), title, body);
            if (hasSecond)
                placeFromRight (row, { { &cancel, 110 }, { &second, 170 }, { &first, 170 } });
            else
                placeFromRight (row, { { &cancel, 110 }, { &first, 170 } });
        }

    private:
        juce::Label title;
        juce::TextEditor body;
        juce::TextButton first, second, cancel;
        const bool hasSecond;
        std::function<void (int)> onChoice;
    };
} // namespace

void showMessageModal (const juce::String& title, const juce::String& message)
{
    // The title serves both as the window's title and as the label inside the content.
    dialogs::launchDialog (title, std::make_unique<MessageModal> (title, message), false);
}

void showConfirmModal (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                       std::function<void (bool)> onResult, const juce::String& cancelText, bool destructive)
{
    dialogs::launchDialog (title,
                           std::make_unique<ConfirmModal> (title, message, confirmText, cancelText, destructive,
                                                           std::move (onResult)),
                           false);
}

void showChoice3Modal (const juce::String& title, const juce::String& message, const juce::String& firstText,
                       const juce::String& secondText, std::function<void (int)> onChoice)
{
    dialogs::launchDialog (title,
                           std::make_unique<Choice3Modal> (title, message, firstText, secondText, std::move (onChoice)),
                           false);
}

void closeEnclosingDialog (juce::Component& content)
{
    // exitModalState(0) ends the window's modal run; a content that is not inside a DialogWindow
    // is left untouched.
    if (auto* window = content.findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

namespace messageModal
{
    int heightForTextHeight (float laidOutHeight)
    {
        // Non-finite or negative heights count as 0, so a failed layout still gives the minimum
        // body height.
        const auto text = std::isfinite (laidOutHeight) ? juce::jmax (0.0f, laidOutHeight) : 0.0f;
        // The text height is capped at maxBodyHeight before the int cast, then rounded up, padded
        // by 8 and clamped. For example, 37.2 becomes 38+8 = 46 before the clamp.
        const auto body = juce::jlimit (minBodyHeight, maxBodyHeight,
                                        (int) juce::jmin (std::ceil (text), (float) maxBodyHeight) + 8);
        // chromeHeight adds the frame around the body: title, gaps, buttons and margins.
        return body + chromeHeight;
    }

    float laidOutTextHeight (const juce::String& message)
    {
        juce::AttributedString text;
        text.setJustification (juce::Justification::topLeft);
        text.append (message, uiFont (fontHeight));
        juce::TextLayout layout;
        // The text is laid out at textWidth with the same fontHeight the body is styled with.
        layout.createLayout (text, (float) textWidth);
        return layout.getHeight();
    }

    int height (const juce::String& message) { return heightForTextHeight (laidOutTextHeight (message)); }
} // namespace messageModal
} // namespace cue
