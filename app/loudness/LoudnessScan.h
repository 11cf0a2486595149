#pragma once

#include "engine/LoudnessAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace cue
{
/** One cue as the scan measures it: a copy taken on the message thread when the scan
    starts, so the workers never read the show. */
struct ScanItem
{
    juce::Uuid cueId = juce::Uuid::null();
    juce::File file;
    double playFromMs = 0.0;
    double playToMs = 0.0;
    juce::String name; ///< for the progress text
};

/** How far a scan has come. */
struct ScanProgress
{
    int finished = 0;       ///< items measured (or found missing)
    int total = 0;
    int latestStarted = -1; ///< the item a worker took last, -1 before the first
};

/** Measures the loudness of a list of cues in the background, a few at a time.

    Threads: the scan is made, asked and destroyed on the message thread. It starts a
    few worker threads of its own that take the items in order, each analysing one item
    at a time with a format list of its own (analyseLoudness); each result lands in the
    item's own slot, so the results come out in the items' order whatever order they
    finish in. When the last worker ends after every item was measured, the results are
    posted to the message thread and handed to onFinished there.

    Cancelling (cancel() or the destructor) sets a flag that every analysis asks before
    each chunk of 32,768 frames it reads, and returns at once: the workers end within
    one chunk, or when a read held up by a stalled disk returns. They are never killed
    and never waited for: they own what they use (the item copies, their format lists,
    the result slots). A cancelled scan never calls onFinished, and the result of a scan
    that has gone is dropped. */
class LoudnessScan
{
public:
    /** A fresh format list for one worker, made on that worker's thread. */
    using FormatFactory = std::function<std::unique_ptr<juce::AudioFormatManager>()>;
    /** The results, one per item in the items' order (the not-analysed result for a
        file that is missing or cannot be read). It may delete the scan. */
    using Finished = std::function<void (std::vector<LoudnessResult>)>;

    /** Starts measuring at once with up to `workers` threads (at least one). */
    LoudnessScan (std::vector<ScanItem> items, int workers, FormatFactory makeFormats, Finished onFinished);

    /** Cancels, and returns without waiting for the workers. */
    ~LoudnessScan();

    LoudnessScan (const LoudnessScan&) = delete;
    LoudnessScan& operator= (const LoudnessScan&) = delete;

    void cancel();
    bool isCancelled() const noexcept;

    ScanProgress getProgress() const noexcept;
    const std::vector<ScanItem>& getItems() const noexcept;

    /** The program's formats (WAV, AIFF, FLAC, Ogg Vorbis, MP3). */
    static FormatFactory basicFormats();
    /** A few workers: half the cores, one to four. */
    static int defaultWorkerCount();
    /** Worker threads of all scans still running in this process. */
    static int runningWorkers() noexcept;

private:
    struct Job;

    void finished (std::vector<LoudnessResult> results);

    std::shared_ptr<Job> job;
    Finished onFinished;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoudnessScan)
};
} // namespace cue
