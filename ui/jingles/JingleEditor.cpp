/*
 * Builds the jingle edit dialog around a working copy of a JingleItem. The constructor loads the
 * copy, the known length and the show's fades into editors, sliders and toggles, and wires the
 * buttons. editedItem merges the copy with the controls' current values into what save hands to
 * onSave. IN and OUT behave in two ways: with a known length they are live sliders kept pointGap
 * apart. Without one they are disabled, the file chooser and waveform results write straight into
 * the copy, and showStoredPoints redisplays it. Results from the file chooser and the waveform
 * arrive through weak references, so they are dropped once the editor is gone.
 */
#include "ui/jingles/JingleEditor.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/ModalDialogs.h"

#include <algorithm>
#include <cmath>

namespace cue
{
namespace
{
    constexpr int margin = 16, rowHeight = 24, rowGap = 8, captionWidth = 70;
    constexpr double minimumRange = 0.01;  // the shortest range of a point slider
    constexpr double pointGap = 0.05;      // IN stays this far before OUT
    constexpr double endTolerance = 0.005; // OUT this near the end means "to the end"
    constexpr double sameFadeMs = 0.5;     // a fade this near the show's follows the show

    // The value is set after the range, so it is limited to it. It is set without notification, so
    // no handler runs.
    void setUpSlider (juce::Slider& s, double min, double max, double interval, const juce::String& suffix, int boxWidth,
                      double value)
    {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::TextBoxRight, false, boxWidth, 20);
        s.setRange (min, max, interval);
        s.setTextValueSuffix (suffix);
        s.setValue (value, juce::dontSendNotification);
    }
} // namespace

// A negative length is taken as zero.
JingleEditorComponent::JingleEditorComponent (JingleItem edited, double length, double fadeInMs, double fadeOutMs,
                                              SaveCallback saved, WaveformCallback waveform)
    : item (std::move (edited)), lengthSec (std::max (length, 0.0)), globalFadeInMs (fadeInMs),
      globalFadeOutMs (fadeOutMs), onSave (std::move (saved)), onWaveform (std::move (waveform))
{
    const std::pair<juce::Label*, const char*> captions[] = {
        { &nameCaption, CUE_TR_LATER ("Název") },     { &noteCaption, CUE_TR_LATER ("Popis") },       { &fileCaption, CUE_TR_LATER ("Soubor") },
        { &gainCaption, CUE_TR_LATER ("Hlasitost") }, { &inCaption, CUE_TR_LATER ("Mark IN") },       { &outCaption, CUE_TR_LATER ("Mark OUT") },
        { &fadeInCaption, CUE_TR_LATER ("Fade in") }, { &fadeOutCaption, CUE_TR_LATER ("Fade out") },
    };
    for (const auto& [label, text] : captions)
    {
        label->setText (CUE_TR (text), juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
        label->setFont (uiFont (12.0f, true));
        addAndMakeVisible (label);
    }

    // Only the file name is shown. A long name may be squeezed to 70 % width before it is cut.
    fileNameLabel.setText (item.file.getFileName(), juce::dontSendNotification);
    fileNameLabel.setColour (juce::Label::textColourId, juce::Colour (palette::text));
    fileNameLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (fileNameLabel);

    nameEditor.setText (item.name, false);
    noteEditor.setText (item.note, false);
    for (auto* e : { &nameEditor, &noteEditor })
    {
        e->setMultiLine (false);
        e->setEscapeAndReturnKeysConsumed (false); // Escape closes the dialog from the fields too
        addAndMakeVisible (e);
    }

    chooseButton.setButtonText (CUE_TR ("Vybrat…"));
    waveformButton.setButtonText (CUE_TR ("Waveform…"));
    saveButton.setButtonText (CUE_TR ("Uložit"));
    saveButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accentBlue));
    cancelButton.setButtonText (CUE_TR ("Zrušit"));
    chooseButton.onClick = [this] { chooseClicked(); };
    waveformButton.onClick = [this] { waveformClicked(); };
    saveButton.onClick = [this] { save(); };
    cancelButton.onClick = [this] { close(); };
    for (auto* b : { &chooseButton, &waveformButton, &saveButton, &cancelButton })
        addAndMakeVisible (b);

    // pointMax is at least minimumRange, so a zero length still gives the point sliders a range of
    // 0..0.01.
    const double pointMax = std::max (lengthSec, minimumRange);
    setUpSlider (gainSlider, -24.0, 12.0, 0.1, " dB", 64, item.gainDb);
    // A negative IN shows as 0. An OUT of 0 or less means "to the end" and stands at the length. A
    // stored OUT beyond the length is clamped: with a 30 s length, 45 s shows as 30 s.
    setUpSlider (inSlider, 0.0, pointMax, 0.01, " s", 76, item.inSec < 0.0 ? 0.0 : std::min (item.inSec, pointMax));
    setUpSlider (outSlider, 0.0, pointMax, 0.01, " s", 76, item.outSec > 0.0 ? std::min (item.outSec, lengthSec) : lengthSec);
    // A negative stored fade means the item follows the show's fade, so the show's value is
    // displayed.
    setUpSlider (fadeInSlider, 0.0, 10000.0, 10.0, " ms", 76, item.fadeInMs >= 0.0 ? item.fadeInMs : globalFadeInMs);
    setUpSlider (fadeOutSlider, 0.0, 10000.0, 10.0, " ms", 76, item.fadeOutMs >= 0.0 ? item.fadeOutMs : globalFadeOutMs);
    // Without a length, showStoredPoints replaces the ranges and values just set and disables both
    // point sliders.
    if (! knowsLength())
        showStoredPoints();
    for (auto* s : { &fadeInSlider, &fadeOutSlider })
        s->setTooltip (CUE_TR ("Hodnota shodná s globálním fade = dědí nastavení playeru"));
    // The handlers are attached only after the initial values, so construction never runs
    // keepInBeforeOut.
    inSlider.onValueChange = [this] { keepInBeforeOut (true); };
    outSlider.onValueChange = [this] { keepInBeforeOut (false); };
    for (auto* s : { &gainSlider, &inSlider, &outSlider, &fadeInSlider, &fadeOutSlider })
        addAndMakeVisible (s);

    duckToggle.setButtonText (CUE_TR ("Zdroj duckingu (ztlumit hudbu, dokud jingle hraje)"));
    exclusiveToggle.setButtonText (CUE_TR ("Exclusive — spuštění ukončí všechny ostatní hrající jingly"));
    stopPlayerToggle.setButtonText (CUE_TR ("Po spuštění zastavit hlavní přehrávač (jako STOP)"));
    duckToggle.setToggleState (item.duck, juce::dontSendNotification);
    exclusiveToggle.setToggleState (item.exclusive, juce::dontSendNotification);
    stopPlayerToggle.setToggleState (item.stopPlayer, juce::dontSendNotification);
    for (auto* t : { &duckToggle, &exclusiveToggle, &stopPlayerToggle })
        addAndMakeVisible (t);

    setSize (width, height);
}

JingleEditorComponent::~JingleEditorComponent() = default;

juce::Slider& JingleEditorComponent::getSlider (Field field) noexcept
{
    // The fadeOut case breaks to the final return, so every path returns a slider.
    switch (field)
    {
        case Field::gain:   return gainSlider;
        case Field::in:     return inSlider;
        case Field::out:    return outSlider;
        case Field::fadeIn: return fadeInSlider;
        case Field::fadeOut: break;
    }
    return fadeOutSlider;
}

//==============================================================================
void JingleEditorComponent::keepInBeforeOut (bool inMoved)
{
    // With OUT at 5.00, moving IN to 4.98 puts it back to 4.95. With IN at 3.00, dragging OUT to
    // 3.02 sets it to 3.05, capped at the slider's maximum. IN never goes below 0. The corrections
    // are sent without notification, so they do not trigger each other.
    const double in = inSlider.getValue(), out = outSlider.getValue();
    if (inMoved && in > out - pointGap)
        inSlider.setValue (std::max (out - pointGap, 0.0), juce::dontSendNotification);
    else if (! inMoved && out < in + pointGap)
        outSlider.setValue (std::min (in + pointGap, outSlider.getMaximum()), juce::dontSendNotification);
}

void JingleEditorComponent::showStoredPoints()
{
    // "To the end" stands at the right end, as it does over a known length.
    const double in = std::max (item.inSec, 0.0), out = std::max (item.outSec, 0.0);
    // Example: an IN of 2 and an OUT of 0 give top = 2, IN shown at 2 and OUT at 2 (to the end). A
    // negative IN shows as 0.
    const double top = std::max ({ minimumRange, in, out });
    for (auto* s : { &inSlider, &outSlider })
    {
        s->setRange (0.0, top, 0.01);
        s->setEnabled (false);
    }
    inSlider.setValue (in, juce::dontSendNotification);
    outSlider.setValue (out > 0.0 ? out : top, juce::dontSendNotification);
}

// The waveform reports milliseconds. Without a length, the points go into the copy (OUT of 0 or
// less becomes 0, "to the end") and are redisplayed. With a length, they go to the sliders, OUT of
// 0 or less becoming the length. They are set without notification, so keepInBeforeOut does not
// adjust them.
void JingleEditorComponent::pointsFromWaveform (double inMs, double outMs)
{
    if (! knowsLength())
    {
        item.inSec = inMs / 1000.0;
        item.outSec = outMs <= 0.0 ? 0.0 : outMs / 1000.0;
        showStoredPoints();
        return;
    }
    inSlider.setValue (inMs / 1000.0, juce::dontSendNotification);
    outSlider.setValue (outMs <= 0.0 ? lengthSec : outMs / 1000.0, juce::dontSendNotification);
}

void JingleEditorComponent::chooseClicked()
{
    // Without chooseFile the button does nothing. The chooser opens in the current file's folder.
    if (! chooseFile)
        return;
    chooseFile (item.file.getParentDirectory(), [weak = juce::WeakReference<JingleEditorComponent> (this)] (const juce::File& f) {
        if (weak != nullptr)
            weak->fileChosen (f);
    });
}

void JingleEditorComponent::fileChosen (const juce::File& file)
{
    // A result that is not an existing file leaves everything as it was.
    if (! file.existsAsFile())
        return;

    item.file = file;
    fileNameLabel.setText (file.getFileName(), juce::dontSendNotification);
    // The name is filled from the file only when the name field is blank after trimming.
    if (nameEditor.getText().trim().isEmpty())
        nameEditor.setText (file.getFileNameWithoutExtension(), false);
    // IN and OUT take in the whole file. The ranges stay those of the old length: nothing
    // is decoded before the edit is saved.
    if (! knowsLength())
    {
        item.inSec = item.outSec = 0.0;
        showStoredPoints();
        return;
    }
    inSlider.setValue (0.0, juce::dontSendNotification);
    // OUT goes to the slider's maximum, the old length's end. editedItem turns an OUT that near
    // the length into 0, "to the end".
    outSlider.setValue (outSlider.getMaximum(), juce::dontSendNotification);
}

void JingleEditorComponent::waveformClicked()
{
    if (! onWaveform)
        return;

    const auto edited = editedItem();
    // The waveform gets the edited points in milliseconds. A negative IN or an OUT of 0 ("to the
    // end") is passed as 0.
    onWaveform (std::max (edited.inSec, 0.0) * 1000.0, std::max (edited.outSec, 0.0) * 1000.0,
                [weak = juce::WeakReference<JingleEditorComponent> (this)] (double inMs, double outMs) {
                    if (weak != nullptr)
                        weak->pointsFromWaveform (inMs, outMs);
                });
}

JingleItem JingleEditorComponent::editedItem() const
{
    auto edited = item;

    edited.name = nameEditor.getText().trim();
    // A blank name is saved as "Jingle", never empty.
    if (edited.name.isEmpty())
        edited.name = CUE_TR ("Jingle");
    edited.note = noteEditor.getText().trim();
    edited.gainDb = gainSlider.getValue();
    edited.duck = duckToggle.getToggleState();
    edited.exclusive = exclusiveToggle.getToggleState();
    edited.stopPlayer = stopPlayerToggle.getToggleState();
    // Without the length the points stay as the copy holds them.
    if (knowsLength())
    {
        edited.inSec = inSlider.getValue();
        const double out = outSlider.getValue();
        // An OUT within endTolerance of the length is stored as 0, "to the end". With a 30 s
        // length, 29.996 becomes 0 while 29.99 stays.
        edited.outSec = (out <= 0.0 || out >= lengthSec - endTolerance) ? 0.0 : out;
    }

    // A fade less than 0.5 ms from the show's is stored as -1 and follows the show. With the show
    // at 500 ms, 500.3 becomes -1 and 510 stays 510.
    const auto fade = [] (double value, double global) { return std::abs (value - global) < sameFadeMs ? -1.0 : value; };
    edited.fadeInMs = fade (fadeInSlider.getValue(), globalFadeInMs);
    edited.fadeOutMs = fade (fadeOutSlider.getValue(), globalFadeOutMs);
    return edited;
}

void JingleEditorComponent::save()
{
    // The controls are read before the dialog is closed, and onSave is optional.
    const auto edited = editedItem();
    if (onSave)
        onSave (edited);
    close();
}

void JingleEditorComponent::close() { closeEnclosingDialog (*this); }

//==============================================================================
void JingleEditorComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (palette::darkSurface)); }

void JingleEditorComponent::resized()
{
    // Each row is 24 px plus an 8 px gap, with a 70 px caption on the left. The eight rows take
    // 256 px and the three toggles 90 px below them.
    auto area = getLocalBounds().reduced (margin);

    const auto row = [&area] (juce::Label& caption) {
        auto r = area.removeFromTop (rowHeight);
        area.removeFromTop (rowGap);
        caption.setBounds (r.removeFromLeft (captionWidth));
        return r;
    };

    // A button at the right end of a row, 6 px after its control.
    const auto withButton = [] (juce::Rectangle<int> r, juce::Component& button, int buttonWidth) {
        button.setBounds (r.removeFromRight (buttonWidth));
        r.removeFromRight (6);
        return r;
    };

    nameEditor.setBounds (row (nameCaption));
    noteEditor.setBounds (row (noteCaption));
    fileNameLabel.setBounds (withButton (row (fileCaption), chooseButton, 86));
    gainSlider.setBounds (row (gainCaption));
    inSlider.setBounds (row (inCaption));
    outSlider.setBounds (withButton (row (outCaption), waveformButton, 104));
    fadeInSlider.setBounds (row (fadeInCaption));
    fadeOutSlider.setBounds (row (fadeOutCaption));

    for (auto* t : { &duckToggle, &exclusiveToggle, &stopPlayerToggle })
    {
        t->setBounds (area.removeFromTop (22));
        area.removeFromTop (8);
    }

    // The Save and Cancel buttons are placed from the bottom of the margin-reduced bounds,
    // independent of the rows above, with Save rightmost.
    auto buttons = getLocalBounds().reduced (margin).removeFromBottom (30);
    saveButton.setBounds (buttons.removeFromRight (92));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (92));
}

//==============================================================================
juce::Component::SafePointer<JingleEditorComponent> showJingleEditor (std::unique_ptr<JingleEditorComponent> editor)
{
    // The SafePointer is taken before ownership moves into the dialog, and it becomes null once
    // the editor is deleted.
    juce::Component::SafePointer<JingleEditorComponent> shown (editor.get());
    dialogs::launchDialog (CUE_TR ("Jingle"), std::move (editor), false);
    return shown;
}
} // namespace cue
