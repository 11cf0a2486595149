/*
 * Connects the cue inspector view to the show. The constructor routes the view's callbacks to
 * commitEdits, the time refresh, the waveform editor and the missing-file chooser. The inspected
 * cue is kept by its id and looked up again at each use, so a cue that was moved or deleted is
 * found or cleared instead of read through a stale index. The loading flag keeps commitEdits away
 * while loadCue fills the view. Ranges from the waveform dialog and files from the chooser return
 * through weak-referenced callbacks that carry the cue's id, and each change of a cue ends with
 * the onCueChanged hook.
 */
#include "app/inspector/CueInspectorController.h"

#include "app/cuelist/CueFiles.h"
#include "app/inspector/CueEdits.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

namespace cue
{
CueInspectorController::CueInspectorController (ShowDocument& s, juce::AudioFormatManager& f, CueInspector& v,
                                                InspectorHooks h)
    : show (s), formats (f), view (v), hooks (std::move (h))
{
    view.onEdited = [this] { commitEdits(); };
    // After a commit the times are written back into the view, so the texts show the values as
    // they were clamped and formatted.
    view.onTimesEntered = [this] {
        commitEdits();
        refreshTimeFields();
    };
    view.onWaveform = [this] { openWaveformEditor(); };
    view.onFindFile = [this] { chooseMissingFile(); };
    clear();
}

CueInspectorController::~CueInspectorController()
{
    // The view may outlive the controller; emptied callbacks keep it from calling into a destroyed
    // controller.
    view.onEdited = nullptr;
    view.onTimesEntered = nullptr;
    view.onWaveform = nullptr;
    view.onFindFile = nullptr;
    closeWaveformDialog();
}

void CueInspectorController::closeWaveformDialog()
{
    // The dialog is deleted only while it still exists; the pointer is emptied either way.
    if (auto* dialog = waveformDialog.get())
        delete dialog;
    waveformDialog = nullptr;
}

int CueInspectorController::getCueIndex() const
{
    // With no cue chosen, or a cue no longer in the show, the index is -1.
    return cueId.has_value() ? show.indexOf (*cueId) : -1;
}

CueItem* CueInspectorController::inspectedCue()
{
    const int index = getCueIndex();
    // The pointer points into show.cues and holds only until that container changes.
    return index >= 0 ? &show.cues[(size_t) index] : nullptr;
}

//==============================================================================
void CueInspectorController::loadCue (const juce::Uuid& id)
{
    // The id is set before the lookup; an id not in the show ends in clear(), which empties it
    // again.
    cueId = id;
    auto* cue = inspectedCue();
    if (cue == nullptr)
    {
        clear();
        return;
    }

    // While the view is being filled, any onEdited it fires is ignored by commitEdits.
    loading = true;
    // The length is read from the media when unknown, so a later commit can clamp the times to it.
    ensureSourceLength (*cue);
    view.showCue (inspectorTitleFor (getCueIndex()), inspectorFieldsOf (*cue, show.global),
                  ! platform::isRegularFile (cue->file));
    loading = false;
    refreshFadeCaptions();
}

void CueInspectorController::clear()
{
    cueId.reset();
    view.showHint();
}

void CueInspectorController::showChanged()
{
    if (! cueId.has_value())
        return;
    const int index = getCueIndex();
    if (index < 0)
        clear();
    else
        view.setTitle (inspectorTitleFor (index));
}

//==============================================================================
void CueInspectorController::commitEdits()
{
    // Nothing is written while a cue is being loaded or when no cue is chosen.
    if (loading || ! cueId.has_value())
        return;

    auto* cue = inspectedCue();
    if (cue == nullptr)
    {
        clear();
        return;
    }

    // Every field of the cue is written from the controls at once.
    commitInspectorFields (*cue, view.getFields(), show.global);

    view.setTitle (inspectorTitleFor (getCueIndex()));
    refreshFadeCaptions();
    changed (cue->id);
}

void CueInspectorController::refreshTimeFields()
{
    if (const auto* cue = inspectedCue())
    {
        const auto fields = inspectorFieldsOf (*cue, show.global);
        view.setTimeTexts (fields.playFromText, fields.playToText);
    }
}

void CueInspectorController::refreshFadeCaptions()
{
    // The captions follow the sliders' current values in the view, not the values stored in the
    // cue.
    const auto captions = fadeCaptionsFor (view.getFadeInMs(), view.getFadeOutMs(), show.global);
    view.setFadeCaptions (captions.fadeIn, captions.fadeOut);
}

void CueInspectorController::ensureSourceLength (CueItem& cue)
{
    // A known length or a file that is not a regular file is left alone; a duration of 0 or less
    // leaves the length at 0, so it is tried again next time.
    if (cue.sourceLengthMs > 0.0 || ! platform::isRegularFile (cue.file))
        return;
    if (const double length = getMediaDurationMs (formats, cue.file); length > 0.0)
        cue.sourceLengthMs = length;
}

void CueInspectorController::changed (const juce::Uuid& id)
{
    if (hooks.onCueChanged)
        hooks.onCueChanged (id);
}

//==============================================================================
void CueInspectorController::openWaveformEditor()
{
    auto* cue = inspectedCue();
    if (cue == nullptr || ! platform::isRegularFile (cue->file))
        return;

    ensureSourceLength (*cue);

    if (auto* dialog = waveformDialog.get())
    {
        if (waveformCueId == cue->id)
        {
            // The same cue's dialog is only brought to the front.
            dialog->toFront (true);
            return;
        }
        // The open dialog edits another cue: it goes, and this cue's opens.
        closeWaveformDialog();
    }

    // Without the hook nothing opens, even though a dialog for another cue has already been
    // closed.
    if (! hooks.openWaveformDialog)
        return;

    WaveformDialogRequest request;
    request.file = cue->file;
    request.title = CUE_TR ("Waveform – ") + (cue->name.isNotEmpty() ? cue->name : cue->file.getFileName());
    request.lengthMs = cue->sourceLengthMs;
    request.inMs = cue->playFromMs;
    request.outMs = cue->playToMs;
    request.gainDb = cue->gainDb;

    waveformCueId = cue->id;
    waveformDialog = hooks.openWaveformDialog (
        request, [weak = juce::WeakReference<CueInspectorController> (this), id = cue->id] (double inMs, double outMs) {
            if (weak != nullptr)
                weak->applyRange (id, inMs, outMs);
        });
}

void CueInspectorController::applyRange (const juce::Uuid& id, double inMs, double outMs)
{
    const int index = show.indexOf (id);
    if (index < 0)
        return;

    auto& cue = show.cues[(size_t) index];
    // The play-from point is kept at 0 or more; the play-to is taken as the dialog gives it.
    cue.playFromMs = std::max (0.0, inMs);
    cue.playToMs = outMs;
    // The view's time fields are refreshed only when it shows this cue.
    if (cueId == id)
        refreshTimeFields();
    changed (id);
}

//==============================================================================
void CueInspectorController::chooseMissingFile()
{
    const auto* cue = inspectedCue();
    if (cue == nullptr || ! hooks.openFileDialog)
        return;

    hooks.openFileDialog ({ CUE_TR ("Najít soubor skladby"), {}, cueFilePatterns, false },
                          [weak = juce::WeakReference<CueInspectorController> (this), id = cue->id] (
                              const juce::Array<juce::File>& chosen) {
                              // Only an answer with exactly one file is taken.
                              if (weak != nullptr && chosen.size() == 1)
                                  weak->fileFound (id, chosen.getFirst());
                          });
}

void CueInspectorController::fileFound (const juce::Uuid& id, const juce::File& file)
{
    const int index = show.indexOf (id);
    // A cue gone from the show, or a choice that is not a regular file, is ignored.
    if (index < 0 || ! platform::isRegularFile (file))
        return;

    auto& cue = show.cues[(size_t) index];
    cue.file = file;
    cue.foreignFile = {};
    // The length is reset so that the new file's length is read.
    cue.sourceLengthMs = 0.0;
    // The operator has just pointed at the file: GO may play the cue at once instead of
    // skipping it until the next file-status sweep.
    cue.missing = false;

    if (cueId == id)
        loadCue (id); // reads the length again
    else
        ensureSourceLength (cue);
    changed (id);
}
} // namespace cue
