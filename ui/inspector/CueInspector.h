#pragma once

#include "ui/inspector/InspectorFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace cue
{
/** The cue inspector's face: title, name, description, play range, the waveform and
    find-file buttons, gain and the two fades. It knows no cue: the owner fills it with
    texts and values (without any notification) and hears the operator's edits through
    the callbacks; the owner decides what an edit does to the show.

    Without a cue it shows only the hint "Vyber skladbu v seznamu pro editaci".

    Message thread only. */
class CueInspector : public juce::Component
{
public:
    CueInspector();
    ~CueInspector() override;

    /** Shows a cue's title and values (an empty play-to shows the placeholder); a missing
        file shows the find-file button and disables the waveform button. Fires none of
        the callbacks. */
    void showCue (const juce::String& title, const InspectorFields& fields, bool fileMissing);
    /** Shows the hint alone. */
    void showHint();
    bool isShowingCue() const noexcept { return showingCue; }

    /** Rewrite single controls (no callbacks). */
    void setTitle (const juce::String& text);
    void setTimeTexts (const juce::String& playFrom, const juce::String& playTo);
    void setFadeCaptions (const juce::String& fadeIn, const juce::String& fadeOut);

    // What the controls hold now.
    InspectorFields getFields() const;
    juce::String getName() const { return nameEditor.getText(); }
    juce::String getDescription() const { return descriptionEditor.getText(); }
    juce::String getPlayFromText() const { return playFromEditor.getText(); }
    juce::String getPlayToText() const { return playToEditor.getText(); }
    double getGainDb() const { return gainSlider.getValue(); }
    double getFadeInMs() const { return fadeInSlider.getValue(); }
    double getFadeOutMs() const { return fadeOutSlider.getValue(); }

    //==============================================================================
    // The operator's gestures.

    /** A change of the name or description text or of a slider's value. */
    std::function<void()> onEdited;
    /** Return in a time field, or a time field lost the keyboard focus. */
    std::function<void()> onTimesEntered;
    std::function<void()> onWaveform;
    std::function<void()> onFindFile;

    //==============================================================================
    // The controls, for tests that drive them as the operator does.
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getDescriptionEditor() noexcept { return descriptionEditor; }
    juce::TextEditor& getPlayFromEditor() noexcept { return playFromEditor; }
    juce::TextEditor& getPlayToEditor() noexcept { return playToEditor; }
    juce::Slider& getGainSlider() noexcept { return gainSlider; }
    juce::Slider& getFadeInSlider() noexcept { return fadeInSlider; }
    juce::Slider& getFadeOutSlider() noexcept { return fadeOutSlider; }
    juce::TextButton& getWaveformButton() noexcept { return waveformButton; }
    juce::TextButton& getFindFileButton() noexcept { return findFileButton; }
    const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    const juce::Label& getHintLabel() const noexcept { return hintLabel; }
    const juce::Label& getFadeInCaption() const noexcept { return captions[5]; }
    const juce::Label& getFadeOutCaption() const noexcept { return captions[6]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timeFieldDone();

    juce::Label titleLabel, hintLabel;
    std::array<juce::Label, 7> captions;
    juce::TextEditor nameEditor, descriptionEditor, playFromEditor, playToEditor;
    juce::TextButton waveformButton;
    juce::Slider gainSlider;
    juce::TextButton findFileButton;
    juce::Slider fadeInSlider, fadeOutSlider;

    /** Shown only while a cue is: the captions, the four editors, the waveform button and
        the three sliders. */
    juce::Array<juce::Component*> controls;
    bool showingCue = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueInspector)
};
} // namespace cue
