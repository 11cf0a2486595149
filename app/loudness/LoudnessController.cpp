/*
 * Runs a whole-show loudness levelling on the message thread. normalizeLoudness copies the cues
 * into a LoudnessScan, and a 100 ms timer feeds its progress to the progress window; scanFinished
 * matches the results back to the current cues, runs planLevelling, writes gains and warnings,
 * then shows either a message or the results window, whose toggles reach chooseGain. runShow ties
 * each run to the show generation it began in, and cancel or clearResults drop the scan so its
 * result never lands.
 */
#include "app/loudness/LoudnessController.h"

#include "app/cuelist/CueFiles.h"
#include "platform/Text.h"

#include <algorithm>

namespace cue
{
namespace
{
    juce::String levellingTitle() { return CUE_TR ("Srovnat hlasitosti"); }
} // namespace

LoudnessController::LoudnessController (AppServices& s, LevellingDialogs d, LoudnessScan::FormatFactory f, int w)
    : services (s), dialogs (std::move (d)), makeFormats (std::move (f)), workers (w)
{
}

LoudnessController::~LoudnessController()
{
    // Only a running scan has a progress window to close; destroying the scan sets its cancel
    // flag, which its workers check.
    if (scan != nullptr)
    {
        scan.reset();
        if (dialogs.closeProgress)
            dialogs.closeProgress();
    }
}

void LoudnessController::message (const juce::String& text) const
{
    if (dialogs.showMessage)
        dialogs.showMessage (levellingTitle(), text);
}

bool LoudnessController::showReplaced() const noexcept
{
    return services.show.getGeneration() != runShow;
}

void LoudnessController::normalizeLoudness()
{
    if (scan != nullptr)
        return;

    const auto& show = services.show;
    runShow = show.getGeneration();
    if (show.getNumCues() == 0)
    {
        message (CUE_TR ("Seznam skladeb je prázdný."));
        return;
    }

    std::vector<ScanItem> items;
    items.reserve ((size_t) show.getNumCues());
    for (const auto& cue : show.cues)
        items.push_back ({ cue.id, cue.file, cue.playFromMs, cue.playToMs, cueDisplayName (cue) });

    // The callback reaches this controller only through the scan, which the controller owns, so
    // resetting the scan drops any late result.
    scan = std::make_unique<LoudnessScan> (
        std::move (items), workers, makeFormats,
        [this] (std::vector<LoudnessResult> results) { scanFinished (std::move (results)); });

    if (dialogs.openProgress)
        dialogs.openProgress (CUE_TR ("Srovnávám hlasitosti…"), [weak = juce::WeakReference<LoudnessController> (this)] {
            if (weak != nullptr)
                weak->cancel();
        });
    // One immediate update fills the window before the first timer tick.
    timerCallback();
    startTimer (100);
}

void LoudnessController::cancel()
{
    if (scan == nullptr)
        return;
    stopTimer();
    scan.reset();
    if (dialogs.closeProgress)
        dialogs.closeProgress();
}

void LoudnessController::timerCallback()
{
    if (scan == nullptr || ! dialogs.updateProgress)
        return;

    const auto progress = scan->getProgress();
    const auto& items = scan->getItems();
    // Before any item starts latestStarted is -1, clamped here to 0, so ten items show 1/10 at
    // once.
    const int shown = juce::jlimit (0, juce::jmax (0, progress.total - 1), progress.latestStarted);
    const auto status = CUE_TR ("Analyzuji ") + juce::String (shown + 1) + "/" + juce::String (progress.total)
                        + CUE_TR ("  —  ") + (items.empty() ? juce::String() : items[(size_t) shown].name);
    // jmax keeps the divisor at least 1.
    dialogs.updateProgress ((double) progress.finished / (double) juce::jmax (1, progress.total), status);
}

void LoudnessController::scanFinished (std::vector<LoudnessResult> results)
{
    stopTimer();
    // Moving the scan out clears isScanning at once, while the local keeps its items valid until
    // this method returns.
    const auto finishedScan = std::move (scan); // holds the measured items until the end here
    const auto& items = finishedScan->getItems();
    if (dialogs.closeProgress)
        dialogs.closeProgress();

    // The result of a show since replaced lands nowhere, even in a copy with the same ids
    // and media.
    if (showReplaced())
        return;

    // The show may have changed while the scan ran: only cues that are still there with
    // the measured file and range are levelled, in the order they stand in now.
    auto& show = services.show;
    std::vector<std::pair<int, LevellingInput>> measured;
    // k stays within both arrays, so a short results vector leaves the remaining items unmatched.
    for (size_t k = 0; k < items.size() && k < results.size(); ++k)
    {
        const auto& item = items[k];
        const int index = show.indexOf (item.cueId);
        if (index < 0)
            continue;
        const auto& cue = show.cues[(size_t) index];
        if (cue.file != item.file || cue.playFromMs != item.playFromMs || cue.playToMs != item.playToMs)
            continue;
        measured.push_back ({ index, { cue.id, cueDisplayName (cue), results[k] } });
    }
    // Sorting by current index feeds planLevelling the cues in their present order: if B was moved
    // above A during the scan, B comes first.
    std::sort (measured.begin(), measured.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<LevellingInput> inputs;
    inputs.reserve (measured.size());
    for (auto& m : measured)
        inputs.push_back (std::move (m.second));

    const auto plan = planLevelling (inputs);
    if (! plan.anyMeasured)
    {
        message (CUE_TR ("Nepodařilo se přečíst žádnou skladbu."));
        return;
    }

    // Cues without an ok measurement get no entry here and keep their gain and warning.
    for (const auto& change : plan.gains)
    {
        if (const int index = show.indexOf (change.cueId); index >= 0)
        {
            show.cues[(size_t) index].gainDb = change.gainDb;
            show.cues[(size_t) index].peakWarning = change.peakWarning;
        }
    }
    peakWarnings = plan.warnings;
    if (onGainsChanged)
        onGainsChanged();

    if (peakWarnings.empty())
    {
        message (levellingDoneMessage (plan.levelledCount, plan.targetLufs));
        return;
    }

    // The rows act for this run's show only, whatever run comes after.
    if (dialogs.showResults)
        dialogs.showResults (plan.levelledCount, peakWarnings,
                             [weak = juce::WeakReference<LoudnessController> (this), entries = peakWarnings,
                              showOfTheRun = runShow] (int row, bool ignore) {
                                 // A toggle acts only while the controller lives, its run's show
                                 // is still open and the row is in range; it uses the captured
                                 // copy of the entries, so a later run's list never changes it.
                                 if (weak != nullptr && weak->services.show.getGeneration() == showOfTheRun && row >= 0
                                     && row < (int) entries.size())
                                     weak->chooseGain (entries[(size_t) row], ignore);
                             });
}

void LoudnessController::clearResults()
{
    cancel();
    peakWarnings.clear();
    if (dialogs.closeResults)
        dialogs.closeResults();
}

void LoudnessController::chooseGain (const PeakWarningEntry& entry, bool ignoreSpikes)
{
    const int index = services.show.indexOf (entry.cueId);
    if (index < 0)
        return;
    // Only the gain changes; the cue keeps the peak warning the run wrote.
    services.show.cues[(size_t) index].gainDb = ignoreSpikes ? entry.ignoringSpikesGainDb : entry.peakLimitedGainDb;
    if (onGainsChanged)
        onGainsChanged();
}
} // namespace cue
