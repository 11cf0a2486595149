/*
 * Builds and lays out the cue inspector's panel. The constructor styles every control and wires
 * the name, description and slider changes to onEdited, both time fields to onTimesEntered through
 * timeFieldDone, and the two buttons to onWaveform and onFindFile. It then starts in the hint
 * state. showCue and showHint switch between two visible sets: the title plus the controls array,
 * or the hint alone, and the showingCue flag records which. Values are written with notifications
 * off, so filling the panel fires no callback, and both switches re-run resized because the
 * find-file row comes and goes.
 */
#include "ui/inspector/CueInspector.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/DialogParts.h"

namespace cue
{
namespace
{
    // Pixel sizes of the vertical stack. Without the find-file row it needs 24 + 30 + 396 = 450
    // px; with it, 488 px.
    constexpr int marginX = 14, marginY = 12;
    constexpr int titleHeight = 24, titleGap = 6;
    constexpr int findFileHeight = 30, findFileGap = 8;
    constexpr int captionHeight = 15, rowGap = 7;
    constexpr int lineHeight = 26, descriptionHeight = 46;
    constexpr int waveformHeight = 30, waveformGap = 10;

    // The caption ignores mouse clicks, and so do its children, so a click on it reaches the
    // inspector underneath.
    void styleCaption (juce::Label& label, const juce::String& text)
    {
        dialogs::styleCaption (label, text, 12.0f);
        label.setInterceptsMouseClicks (false, false);
    }

    // The value box sits on the right, is 80 px wide and can be edited (read-only is false).
    void styleSlider (juce::Slider& slider, double min, double max, double step, const juce::String& suffix)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 22);
        slider.setRange (min, max, step);
        slider.setTextValueSuffix (suffix);
    }

    void styleButton (juce::TextButton& button, const juce::String& text, dialogs::ButtonStyle style,
                      const juce::String& tooltip)
    {
        button.setButtonText (text);
        dialogs::styleButton (button, style);
        button.setTooltip (tooltip);
    }

    /** Takes a slice of `height` (or what is left) off the top of the area. */
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
    {
        // The jmin keeps the slice inside what is left, so when the panel is short the later rows
        // get zero height.
        return area.removeFromTop (juce::jmin (area.getHeight(), height));
    }
} // namespace

CueInspector::CueInspector()
{
    // The title starts empty; showCue and setTitle fill it.
    dialogs::styleTitle (titleLabel, {}, 16.0f);

    hintLabel.setText (CUE_TR ("Vyber skladbu v seznamu pro editaci"), juce::dontSendNotification);
    hintLabel.setJustificationType (juce::Justification::centred);
    hintLabel.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));

    // The caption indices are fixed. Index 5 and 6 are rewritten by setFadeCaptions and exposed as
    // the fade captions, and resized pairs each index with its control.
    styleCaption (captions[0], CUE_TR ("NÁZEV"));
    styleCaption (captions[1], CUE_TR ("POPIS  (kdo nastupuje apod.)"));
    styleCaption (captions[2], CUE_TR ("PLAY FROM  (h:mm:ss.ms)"));
    styleCaption (captions[3], CUE_TR ("PLAY TO  (prázdné = do konce)"));
    styleCaption (captions[4], CUE_TR ("HLASITOST  (dB, i boost)"));
    styleCaption (captions[5], CUE_TEXT ("FADE IN"));
    styleCaption (captions[6], CUE_TEXT ("FADE OUT"));

    nameEditor.setMultiLine (false);
    descriptionEditor.setMultiLine (true, true);
    descriptionEditor.setReturnKeyStartsNewLine (true);
    // The time fields accept only digits, ':' and '.', with no length limit (0). They report
    // through timeFieldDone on Return or focus loss, not on each keystroke, and they never feed
    // onEdited.
    for (auto* time : { &playFromEditor, &playToEditor })
    {
        time->setMultiLine (false);
        time->setInputRestrictions (0, "0123456789:.");
        time->onReturnKey = [this] { timeFieldDone(); };
        time->onFocusLost = [this] { timeFieldDone(); };
    }
    playToEditor.setTextToShowWhenEmpty (CUE_TR ("do konce souboru"), juce::Colour (palette::mutedText));

    styleButton (waveformButton, CUE_TR ("Waveform – nastavit kurzory…"), dialogs::ButtonStyle::accent,
                 CUE_TR ("Otevře okno s průběhem skladby a dvěma kurzory pro přesné nastavení začátku a konce."));
    styleButton (findFileButton, CUE_TR ("Najít soubor…"), dialogs::ButtonStyle::danger,
                 CUE_TR ("Soubor skladby chybí — vyhledejte ho na disku a znovu ho přiřaďte."));

    styleSlider (gainSlider, -24.0, 12.0, 0.1, " dB");
    styleSlider (fadeInSlider, 0.0, 10000.0, 10.0, " ms");
    styleSlider (fadeOutSlider, 0.0, 10000.0, 10.0, " ms");

    // One handler is shared by the name, the description and the three sliders. It looks up
    // onEdited at call time, so the owner may set or clear it later.
    const auto edited = [this] {
        if (onEdited)
            onEdited();
    };
    nameEditor.onTextChange = edited;
    descriptionEditor.onTextChange = edited;
    for (auto* slider : { &gainSlider, &fadeInSlider, &fadeOutSlider })
        slider->onValueChange = edited;
    waveformButton.onClick = [this] {
        if (onWaveform)
            onWaveform();
    };
    findFileButton.onClick = [this] {
        if (onFindFile)
            onFindFile();
    };

    // controls gets the seven captions first, then the editors, the waveform button and the
    // sliders. The title, the hint and the find-file button stay out because their visibility
    // follows other rules.
    for (auto& caption : captions)
        controls.add (&caption);
    for (auto* c : std::initializer_list<juce::Component*> { &nameEditor, &descriptionEditor, &playFromEditor,
                                                              &playToEditor, &waveformButton, &gainSlider,
                                                              &fadeInSlider, &fadeOutSlider })
        controls.add (c);

    // Everything is added hidden; showHint then decides what is visible.
    for (auto* c : controls)
        addChildComponent (c);
    addChildComponent (titleLabel);
    addChildComponent (hintLabel);
    addChildComponent (findFileButton);

    showHint();
}

CueInspector::~CueInspector()
{
    // A time field that loses the focus as the window goes reports nothing.
    onEdited = nullptr;
    onTimesEntered = nullptr;
    onWaveform = nullptr;
    onFindFile = nullptr;
}

// The showingCue check means a time field losing focus while the hint is shown reports nothing.
void CueInspector::timeFieldDone()
{
    if (showingCue && onTimesEntered)
        onTimesEntered();
}

// Editors take setText with false and sliders take dontSendNotification, so loading a cue triggers
// neither onEdited nor the slider handlers.
void CueInspector::showCue (const juce::String& title, const InspectorFields& fields, bool fileMissing)
{
    showingCue = true;
    titleLabel.setText (title, juce::dontSendNotification);
    nameEditor.setText (fields.name, false);
    descriptionEditor.setText (fields.description, false);
    playFromEditor.setText (fields.playFromText, false);
    playToEditor.setText (fields.playToText, false);
    gainSlider.setValue (fields.gainDb, juce::dontSendNotification);
    fadeInSlider.setValue (fields.fadeInMs, juce::dontSendNotification);
    fadeOutSlider.setValue (fields.fadeOutMs, juce::dontSendNotification);

    titleLabel.setVisible (true);
    for (auto* c : controls)
        c->setVisible (true);
    hintLabel.setVisible (false);
    // A missing file inserts the find-file row above the name and disables the waveform button.
    // When the file is present the row is hidden again.
    findFileButton.setVisible (fileMissing);
    waveformButton.setEnabled (! fileMissing);

    // resized is called directly because the layout depends on the find-file button's visibility,
    // which a size change alone would not pick up.
    resized();
    repaint();
}

void CueInspector::showHint()
{
    showingCue = false;
    titleLabel.setVisible (false);
    for (auto* c : controls)
        c->setVisible (false);
    findFileButton.setVisible (false);
    hintLabel.setVisible (true);

    resized();
    repaint();
}

// The braces fill InspectorFields in member order: name, description, play-from, play-to, gain,
// fade in, fade out. Reordering either side mismatches them.
InspectorFields CueInspector::getFields() const
{
    return { getName(),  getDescription(), getPlayFromText(), getPlayToText(),
             getGainDb(), getFadeInMs(),    getFadeOutMs() };
}

void CueInspector::setTitle (const juce::String& text)
{
    titleLabel.setText (text, juce::dontSendNotification);
}

void CueInspector::setTimeTexts (const juce::String& playFrom, const juce::String& playTo)
{
    playFromEditor.setText (playFrom, false);
    playToEditor.setText (playTo, false);
}

void CueInspector::setFadeCaptions (const juce::String& fadeIn, const juce::String& fadeOut)
{
    captions[5].setText (fadeIn, juce::dontSendNotification);
    captions[6].setText (fadeOut, juce::dontSendNotification);
}

//==============================================================================
void CueInspector::resized()
{
    // The hint covers the whole panel, ignoring the margins, and is laid out even while hidden.
    hintLabel.setBounds (getLocalBounds());

    auto area = getLocalBounds().withTrimmedLeft (marginX).withTrimmedRight (marginX)
                    .withTrimmedTop (marginY).withTrimmedBottom (marginY);
    titleLabel.setBounds (takeTop (area, titleHeight));
    takeTop (area, titleGap);

    // Only a visible find-file button takes its 30 px row plus the 8 px gap, pushing every later
    // row down by 38 px.
    if (findFileButton.isVisible())
    {
        findFileButton.setBounds (takeTop (area, findFileHeight));
        takeTop (area, findFileGap);
    }

    // Each row is a 15 px caption, the control, then a 7 px gap. The description, for example,
    // takes 15 + 46 + 7 = 68 px.
    const auto row = [&area] (juce::Label& caption, juce::Component& control, int height) {
        caption.setBounds (takeTop (area, captionHeight));
        control.setBounds (takeTop (area, height));
        takeTop (area, rowGap);
    };
    row (captions[0], nameEditor, lineHeight);
    row (captions[1], descriptionEditor, descriptionHeight);
    row (captions[2], playFromEditor, lineHeight);
    row (captions[3], playToEditor, lineHeight);

    // The waveform button has no caption and sits between the play range and the gain.
    waveformButton.setBounds (takeTop (area, waveformHeight));
    takeTop (area, waveformGap);

    row (captions[4], gainSlider, lineHeight);
    row (captions[5], fadeInSlider, lineHeight);
    row (captions[6], fadeOutSlider, lineHeight);
}

void CueInspector::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (palette::darkSurface).withAlpha (0.5f));
    // The fill is a half-transparent panel with 9 px rounded corners.
    g.fillRoundedRectangle (bounds, 9.0f);
    g.setColour (juce::Colour (palette::faintOutline));
    // The outline is inset by half a pixel so the 1 px stroke stays inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f), 9.0f, 1.0f);
}
} // namespace cue
