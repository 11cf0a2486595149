#include "ui/dialogs/DialogParts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cue::dialogs
{
namespace
{
    /** Where the keyboard goes back to when a dialog closes: the component that had it
        before the dialog opened (for a dialog opened from another dialog, what that one
        goes back to). Without a window manager nothing else gives it back. */
    struct FocusReturn
    {
        const juce::Component* window;
        juce::Component::SafePointer<juce::Component> target;
    };

    std::vector<FocusReturn>& focusReturns()
    {
        static std::vector<FocusReturn> all; // message thread only
        return all;
    }

    juce::Component::SafePointer<juce::Component> focusBeforeDialog()
    {
        // A pop-up menu (the usual way to a dialog) has taken the system's focus from its
        // window for a moment: then the window's last focused component counts.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        for (int i = 0; focused == nullptr && i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);
            if ((peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) == 0 && peer->getComponent().isShowing())
                focused = peer->getLastFocusedSubcomponent();
        }

        for (auto* c = focused; c != nullptr; c = c->getParentComponent())
            for (const auto& r : focusReturns())
                if (r.window == c)
                    return r.target;
        return focused;
    }

    void returnFocus (const juce::Component* window)
    {
        auto& all = focusReturns();
        const auto found = std::find_if (all.begin(), all.end(), [window] (const FocusReturn& r) { return r.window == window; });
        if (found == all.end())
            return;
        const auto target = found->target;
        all.erase (found);

        // Only while no other dialog is up: one opened by this one's answer keeps the keyboard.
        if (target != nullptr && target->isShowing() && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0)
            target->grabKeyboardFocus();
    }
} // namespace

ButtonColours buttonColours (ButtonStyle style)
{
    using juce::Colour;
    const auto blue = Colour (palette::accentBlue).withAlpha (0.85f);
    switch (style)
    {
        case ButtonStyle::accent: return { blue, Colour (0xff000000) };
        case ButtonStyle::accentWhiteText: return { blue, Colour (0xffffffff) };
        case ButtonStyle::danger: return { Colour (palette::dangerRed).withAlpha (0.85f), Colour (0xffffffff) };
        case ButtonStyle::neutral: return { Colour (palette::darkSurface).brighter (0.2f), Colour (palette::text) };
        case ButtonStyle::linkLike: return { Colour (0x00000000), Colour (palette::accentBlue) };
    }
    return { blue, Colour (0xff000000) };
}

void styleButton (juce::TextButton& button, ButtonStyle style)
{
    const auto colours = buttonColours (style);
    button.setColour (juce::TextButton::buttonColourId, colours.background);
    button.setColour (juce::TextButton::textColourOffId, colours.text);
    button.setColour (juce::TextButton::textColourOnId, colours.text);
}

void styleTitle (juce::Label& label, const juce::String& text, float fontHeight)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (uiFont (fontHeight, true));
    label.setColour (juce::Label::textColourId, juce::Colour (palette::text));
}

void styleBody (juce::TextEditor& body, const juce::String& text, float fontHeight, bool scrollBarsShown)
{
    body.setMultiLine (true, true);
    body.setReadOnly (true);
    body.setCaretVisible (false);
    body.setScrollbarsShown (scrollBarsShown);
    body.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    body.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    body.setColour (juce::TextEditor::textColourId, juce::Colour (palette::mutedText));
    // Font and colour first: the editor gives them to text as it is inserted.
    body.setFont (uiFont (fontHeight));
    body.setText (text, false);
}

void styleCaption (juce::Label& label, const juce::String& text, float fontHeight)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (uiFont (fontHeight, true));
    label.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
}

double sliderValueFromText (const juce::String& text, double currentValue)
{
    auto t = text.trim();
    while (t.startsWithChar ('+'))
        t = t.substring (1).trimStart();

    // Only a plain number: the framework's parser would also read "nan" and "inf",
    // and an exponent can overflow to infinity.
    const auto number = t.initialSectionContainingOnly ("0123456789.-eE");
    const auto first = number[0];
    if (! number.containsAnyOf ("0123456789") || ! (juce::CharacterFunctions::isDigit (first) || first == '.' || first == '-'))
        return currentValue;

    const double value = number.getDoubleValue();
    return std::isfinite (value) ? value : currentValue;
}

void setUpSliderRow (juce::Slider& slider, const SliderRowSpec& row, int textBoxWidth, int textBoxHeight)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, textBoxHeight);
    slider.setRange (row.minimum, row.maximum, row.step);
    slider.setTextValueSuffix (row.suffix);
    if (row.decimals >= 0)
        slider.setNumDecimalPlacesToDisplay (row.decimals);

    const juce::Component::SafePointer<juce::Slider> safe (&slider);
    slider.valueFromTextFunction = [safe] (const juce::String& text) {
        return sliderValueFromText (text, safe != nullptr ? safe->getValue() : 0.0);
    };
}

void DialogContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::darkSurface));
}

juce::DialogWindow* launchDialog (const juce::String& title, std::unique_ptr<juce::Component> content, bool resizable,
                                  EscapeKey escape)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (content != nullptr);
    const auto width = content->getWidth(), height = content->getHeight();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour (palette::darkSurface);
    options.content.setOwned (content.release());
    options.componentToCentreAround = nullptr; // centred over the active window
    options.escapeKeyTriggersCloseButton = escape == EscapeKey::closes;
    options.useNativeTitleBar = true;
    options.resizable = resizable;

    // What launchAsync does, with one correction: the framework (7.0.5) sizes the
    // window around the content for its own title bar and border before it switches
    // to the native title bar, which leaves the content 2 wider and 28 higher than
    // asked. Sized again here, the content keeps its own size.
    auto* window = options.create();
    window->setContentComponentSize (width, height);
    window->centreAroundComponent (nullptr, window->getWidth(), window->getHeight());
    focusReturns().push_back ({ window, focusBeforeDialog() });
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window] (int) { returnFocus (window); }), true);
    return window;
}
} // namespace cue::dialogs
