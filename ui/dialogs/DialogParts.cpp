#include "ui/dialogs/DialogParts.h"

namespace cue::dialogs
{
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

void DialogContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::darkSurface));
}

void launchDialog (const juce::String& title, std::unique_ptr<juce::Component> content, bool resizable)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (content != nullptr);
    const auto width = content->getWidth(), height = content->getHeight();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour (palette::darkSurface);
    options.content.setOwned (content.release());
    options.componentToCentreAround = nullptr; // centred over the active window
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = resizable;

    // What launchAsync does, with one correction: the framework (7.0.5) sizes the
    // window around the content for its own title bar and border before it switches
    // to the native title bar, which leaves the content 2 wider and 28 higher than
    // asked. Sized again here, the content keeps its own size.
    auto* window = options.create();
    window->setContentComponentSize (width, height);
    window->centreAroundComponent (nullptr, window->getWidth(), window->getHeight());
    window->enterModalState (true, nullptr, true);
}
} // namespace cue::dialogs
