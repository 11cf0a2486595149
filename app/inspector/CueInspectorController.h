#pragma once

#include "app/FileChooserSlot.h"
#include "model/ShowDocument.h"
#include "ui/inspector/CueInspector.h"
#include "ui/waveform/WaveformEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace cue
{
/** What the inspector asks the waveform dialog to show. */
struct WaveformDialogRequest
{
    juce::File file;
    juce::String title;
    double lengthMs = 0.0;
    double inMs = 0.0;
    double outMs = 0.0; ///< 0: to the end
    double gainDb = 0.0;
};

/** The dialogs and the news of the cue inspector. A hook left empty does nothing. */
struct InspectorHooks
{
    /** The window's file dialog (replacing any open one). */
    std::function<void (const FileDialogRequest&, FileDialogHandler)> openFileDialog;
    /** Opens the waveform editor in a dialog of its own, reporting IN and OUT to the
        apply callback; returns the dialog. */
    std::function<juce::WeakReference<juce::Component> (const WaveformDialogRequest&, WaveformApply)> openWaveformDialog;
    /** A cue of the show was written (an edit, a file found, a range from the waveform). */
    std::function<void (const juce::Uuid& cueId)> onCueChanged;
};

/** The cue inspector's logic: it loads one cue into the inspector's controls and writes
    every edit into that cue at once (there is no Apply or Cancel).

    The inspector is bound to its cue by the cue's id, not by its place in the list:
    every commit, the title, a range from the waveform editor and a file found by the
    find-file dialog look the cue up by id when they happen, so a cue moved meanwhile
    still gets its own edits, and a cue that has gone makes the inspector show its hint
    and nothing is written. The waveform dialog belongs to the cue it was opened for:
    the waveform button brings it to the front only for that same cue, and otherwise
    closes it and opens the inspected cue's.

    Message thread only. The dialogs answer later on the message thread; an answer that
    arrives after this controller is gone does nothing. */
class CueInspectorController
{
public:
    /** Wires the inspector's gestures; the inspector shows its hint. */
    CueInspectorController (ShowDocument& show, juce::AudioFormatManager& formats, CueInspector& view,
                            InspectorHooks hooks);
    /** Deletes the waveform dialog when it is still open. */
    ~CueInspectorController();

    /** Shows the cue with that id (its length read first when unknown); an id the show
        does not hold shows the hint. */
    void loadCue (const juce::Uuid& cueId);
    /** Shows the hint; nothing is inspected. */
    void clear();

    /** The inspected cue's id, when one is. */
    std::optional<juce::Uuid> getCueId() const { return cueId; }
    /** The inspected cue's place in the show now, or -1. */
    int getCueIndex() const;

    /** Writes every control into the inspected cue and reports it; nothing while the
        controls are being filled or when no cue (or a cue that has gone) is inspected. */
    void commitEdits();
    /** Rewrites the two time fields from the cue. */
    void refreshTimeFields();
    /** The fade captions for the sliders' values against the show's fades. */
    void refreshFadeCaptions();
    /** Reads the file's length into the cue when it is unknown and the file is there. */
    void ensureSourceLength (CueItem& cue);
    /** The waveform editor on the inspected cue's file (only when the file is there). */
    void openWaveformEditor();
    /** The find-file dialog for the inspected cue. */
    void chooseMissingFile();

    /** The show's list changed: the title follows the cue's new place; a cue that has
        gone leaves the hint. */
    void showChanged();

    /** The waveform dialog opened from here, while it is open. */
    juce::Component* getWaveformDialog() const { return waveformDialog.get(); }

private:
    CueItem* inspectedCue();
    void applyRange (const juce::Uuid& id, double inMs, double outMs);
    void fileFound (const juce::Uuid& id, const juce::File& file);
    void changed (const juce::Uuid& id);
    void closeWaveformDialog();

    ShowDocument& show;
    juce::AudioFormatManager& formats;
    CueInspector& view;
    InspectorHooks hooks;

    std::optional<juce::Uuid> cueId;
    bool loading = false;

    juce::WeakReference<juce::Component> waveformDialog;
    juce::Uuid waveformCueId = juce::Uuid::null();

    JUCE_DECLARE_WEAK_REFERENCEABLE (CueInspectorController)
    JUCE_DECLARE_NON_COPYABLE (CueInspectorController)
};
} // namespace cue
