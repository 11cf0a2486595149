#pragma once

#include "jingles/JingleItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cue
{
/** The content of the dialog "Jingle": edits a copy of one jingle (name, note, file,
    gain, IN and OUT, fades, and the duck, exclusive and stop-player flags). "Uložit"
    hands the edited copy to onSave and closes; "Zrušit", Escape and the title bar drop
    it. The loop flag and the zone sends travel unchanged in the copy. A fade left at the
    show's value (within 0.5 ms) is saved as -1, so it keeps following the show; OUT at
    (or within 5 ms of) the end is saved as 0, "to the end".

    A length of 0 means that the jingle's audio is not there (its file is still being
    read, is missing or does not decode): the points cannot be placed on it. IN and OUT
    then show the stored points, cannot be moved by hand and are saved as stored; a file
    chosen here still resets them to the whole file, and the waveform editor, which reads
    the file itself, still sets them. Audio that arrives while the editor is open changes
    nothing here: the editor opened again has its length.

    Answers that arrive after the dialog closed (the file chooser's, the waveform
    editor's) find the editor gone and change nothing.

    Message thread only. */
class JingleEditorComponent : public juce::Component
{
public:
    static constexpr int width = 520, height = 470;

    using SaveCallback = std::function<void (const JingleItem&)>;
    using RangeCallback = std::function<void (double inMs, double outMs)>;
    /** Opens the waveform at IN and OUT (ms; OUT 0 = to the end); the editor gets the
        points back through the range callback. */
    using WaveformCallback = std::function<void (double inMs, double outMs, RangeCallback onRange)>;
    /** Asks for one audio file starting in a folder; the answer gets it (or an empty file). */
    using FileRequest = std::function<void (const juce::File& startFolder, std::function<void (const juce::File&)> answer)>;

    JingleEditorComponent (JingleItem item, double lengthSec, double globalFadeInMs, double globalFadeOutMs,
                           SaveCallback onSave, WaveformCallback onWaveform);
    ~JingleEditorComponent() override;

    /** The jingle from the controls to onSave, then close(). */
    void save();
    /** Closes the dialog that holds the editor (which deletes it). */
    void close();

    /** The edited copy as save() would store it. */
    JingleItem editedItem() const;

    /** How "Vybrat…" asks for one existing audio file: the window's file dialog (tests
        answer it themselves); unset, the button does nothing. */
    FileRequest chooseFile;

    //==============================================================================
    enum class Field
    {
        gain,
        in,
        out,
        fadeIn,
        fadeOut
    };
    juce::Slider& getSlider (Field field) noexcept;
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getNoteEditor() noexcept { return noteEditor; }
    juce::Label& getFileNameLabel() noexcept { return fileNameLabel; }
    juce::Button& getChooseButton() noexcept { return chooseButton; }
    juce::Button& getWaveformButton() noexcept { return waveformButton; }
    juce::Button& getSaveButton() noexcept { return saveButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    juce::ToggleButton& getDuckToggle() noexcept { return duckToggle; }
    juce::ToggleButton& getExclusiveToggle() noexcept { return exclusiveToggle; }
    juce::ToggleButton& getStopPlayerToggle() noexcept { return stopPlayerToggle; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void chooseClicked();
    void fileChosen (const juce::File& file);
    void waveformClicked();
    void keepInBeforeOut (bool inMoved);
    /** True when the jingle's audio, and so where its points may lie, is known. */
    bool knowsLength() const noexcept { return lengthSec > 0.0; }
    /** Without the length: the points of `item` shown on sliders that hold them, which
        the user cannot move. */
    void showStoredPoints();
    /** The points the waveform editor gave (ms, OUT 0 = to the end). */
    void pointsFromWaveform (double inMs, double outMs);

    JingleItem item;
    double lengthSec;
    double globalFadeInMs, globalFadeOutMs;
    SaveCallback onSave;
    WaveformCallback onWaveform;

    juce::Label nameCaption, noteCaption, fileCaption, gainCaption, inCaption, outCaption, fadeInCaption, fadeOutCaption;
    juce::Label fileNameLabel;
    juce::TextEditor nameEditor, noteEditor;
    juce::TextButton chooseButton, waveformButton, saveButton, cancelButton;
    juce::Slider gainSlider, inSlider, outSlider, fadeInSlider, fadeOutSlider;
    juce::ToggleButton duckToggle, exclusiveToggle, stopPlayerToggle;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JingleEditorComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JingleEditorComponent)
};

/** Shows the editor in its own asynchronous dialog "Jingle" (Escape closes, not
    resizable) and returns at once; the dialog owns and deletes it. */
juce::Component::SafePointer<JingleEditorComponent> showJingleEditor (std::unique_ptr<JingleEditorComponent> editor);
} // namespace cue
