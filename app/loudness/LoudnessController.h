#pragma once

#include "app/AppServices.h"
#include "app/loudness/Levelling.h"
#include "app/loudness/LoudnessScan.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cue
{
/** The windows of loudness levelling. A hook left empty shows nothing. */
struct LevellingDialogs
{
    /** A message with an OK button. */
    std::function<void (const juce::String& title, const juce::String& message)> showMessage;
    /** The progress window with its Cancel button; Cancel, and the window closed in any
        other way, call onCancel. */
    std::function<void (const juce::String& title, std::function<void()> onCancel)> openProgress;
    /** The progress (0..1) and the line above the bar. */
    std::function<void (double fraction, const juce::String& status)> updateProgress;
    /** Closes the progress window without calling its onCancel. */
    std::function<void()> closeProgress;
    /** The results window for cues with short spikes: the levelled count, one row per
        entry, and what a row's "ignorovat" toggle does (row index, ticked). */
    std::function<void (int levelledCount, const std::vector<PeakWarningEntry>& entries,
                        std::function<void (int row, bool ignoreSpikes)> onToggle)>
        showResults;
    /** Closes the results window when one is open, without calling its toggles. */
    std::function<void()> closeResults;
};

/** Loudness levelling of the whole show: every cue's play range is measured in the
    background behind a progress window, the median loudness becomes the target, and
    each cue's gain is set to reach it without its peak going above −1 dBFS; cues whose
    peak is made of short spikes are listed for the operator (see planLevelling).

    The scan works on a copy of the cues (id, file, range, name). When it ends, the
    results are applied by id, and only to cues that still exist and still point at the
    measured file and range: a cue removed, relinked or trimmed during the scan keeps
    its gain and takes no part in the median. A cue moved meanwhile is levelled where it
    now stands. Cancel changes nothing and shows nothing; it returns at once and the
    scan's late result is dropped. The rows of the results window hold their cue's id:
    a row whose cue has gone does nothing.

    A run belongs to the show it started in (the show counter, ShowDocument::
    getGeneration), even against a Save-As copy with the same cue ids and media: the show
    file commands end it as they replace the show (clearResults: the run is cancelled,
    its windows close, its list is forgotten), a result that lands after the show was
    replaced all the same is dropped, and the rows of a results window act only while
    their run's show is the one open.

    Message thread only (the scan's workers are LoudnessScan's). The show's change
    callback does not fire; onGainsChanged tells the window. */
class LoudnessController : private juce::Timer
{
public:
    LoudnessController (AppServices& services, LevellingDialogs dialogs,
                        LoudnessScan::FormatFactory makeFormats = LoudnessScan::basicFormats(),
                        int workers = LoudnessScan::defaultWorkerCount());
    /** Cancels a running scan and closes its progress window. */
    ~LoudnessController() override;

    /** Cue gains or warnings were written: the list repaints. */
    std::function<void()> onGainsChanged;

    /** The Settings menu's "Srovnat hlasitosti…". Nothing while a scan runs. */
    void normalizeLoudness();

    /** The progress window's Cancel. */
    void cancel();
    bool isScanning() const noexcept { return scan != nullptr; }

    /** The cues the last run listed; empty after clearResults. */
    const std::vector<PeakWarningEntry>& getPeakWarnings() const noexcept { return peakWarnings; }
    /** A new or opened show: a run of the old one is cancelled (its progress window
        closes), its results window closes and its list is forgotten. */
    void clearResults();

    /** A results row's choice for its cue: the gain ignoring the spikes, or the
        peak-limited one. Nothing when the cue has gone. */
    void chooseGain (const PeakWarningEntry& entry, bool ignoreSpikes);

private:
    void timerCallback() override;
    void scanFinished (std::vector<LoudnessResult> results);
    void message (const juce::String& text) const;
    /** A new or opened show has replaced the one the last run started in. */
    bool showReplaced() const noexcept;

    AppServices& services;
    LevellingDialogs dialogs;
    LoudnessScan::FormatFactory makeFormats;
    int workers;

    std::unique_ptr<LoudnessScan> scan;
    std::vector<PeakWarningEntry> peakWarnings;
    std::uint64_t runShow = 0; // the show counter when the last run started

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoudnessController)
    JUCE_DECLARE_NON_COPYABLE (LoudnessController)
};

/** The program's own windows for levelling (ui/dialogs). */
LevellingDialogs standardLevellingDialogs();
} // namespace cue
