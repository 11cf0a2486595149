#pragma once

#include "app/AppServices.h"
#include "app/inspector/CueInspectorController.h"
#include "ui/inspector/CueSettingsWindow.h"

#include <functional>
#include <memory>

namespace cue
{
class PreviewPlayer;

/** The cue settings window: at most one, made on the first gear click of the cue list
    and reused for every cue after it, holding the cue inspector. Edits go into the show
    at once; the voices of the edited cue take them (CueTransport::applyCueChanges for
    the cue's place at that moment) and the list repaints.

    The window goes with its close button (a posted close), with the removal of any cue,
    when another show is opened or made, and with its owner. Closing it deletes the
    inspector's waveform dialog too.

    Message thread only. */
class CueSettings
{
public:
    /** The waveform dialog plays its previews through the preview player. */
    CueSettings (AppServices& services, juce::AudioFormatManager& formats, PreviewPlayer& preview);
    ~CueSettings();

    /** The window's file dialog (the find-file button). */
    std::function<void (const FileDialogRequest&, FileDialogHandler)> openFileDialog;
    /** Opens the waveform dialog; by default the waveform editor with the preview player. */
    std::function<juce::WeakReference<juce::Component> (const WaveformDialogRequest&, WaveformApply)> openWaveformDialog;
    /** A cue was edited: the list repaints. */
    std::function<void()> onCueEdited;

    /** The gear: the window (made when there is none) shows the cue and comes to the front. */
    void open (const juce::Uuid& cueId);
    /** Deletes the window, if any. */
    void close();
    bool isOpen() const noexcept { return window != nullptr; }

    /** The show's list changed (the inspector's title follows its cue). */
    void showChanged();
    /** The inspected cue's values changed elsewhere: the controls show them again. */
    void reload();

    CueSettingsWindow* getWindow() const noexcept { return window.get(); }
    CueInspectorController* getInspector() const noexcept { return inspector.get(); }

private:
    void cueChanged (const juce::Uuid& cueId);

    AppServices& services;
    juce::AudioFormatManager& formats;
    PreviewPlayer& preview;

    std::unique_ptr<CueSettingsWindow> window;
    std::unique_ptr<CueInspectorController> inspector; // goes before the window that holds its view

    JUCE_DECLARE_NON_COPYABLE (CueSettings)
};
} // namespace cue
