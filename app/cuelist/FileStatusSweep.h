#pragma once

#include "model/ShowDocument.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace cue
{
/** The file-status sweep: a background thread ("Ferrolin file status") that checks
    whether each cue's audio file is there and hands the answers back to the message
    thread, so a slow or hung disk never stalls the window.

    Threads. start() and everything else but run() are called on the message thread.
    The work list is written by start() only while the thread is not running and read
    by the thread; the thread builds its own results and moves them into one message
    posted to the message thread, where onResults runs. No lock is shared. The message
    carries a weak reference to the sweep: once the sweep (and with it its owner) is
    destroyed, a result still in the queue does nothing. Stopping asks the thread to
    leave between two files; a thread that leaves early posts nothing. */
class FileStatusSweep : private juce::Thread
{
public:
    struct Item
    {
        juce::Uuid id;
        juce::String path; ///< the cue file's full path as it was when the sweep started
    };

    struct Result
    {
        juce::Uuid id;
        juce::String path; ///< the path that was checked
        bool missing = false;
    };

    /** Whether a file is there. Called on the sweep's thread. */
    using Check = std::function<bool (const juce::File&)>;

    /** The default check counts a regular file (links followed) as present; a missing,
        unreadable or inaccessible path, a folder or a FIFO as missing. */
    explicit FileStatusSweep (Check isPresent = {});

    /** Stops the thread (see stop). */
    ~FileStatusSweep() override;

    /** Called on the message thread with the results of a finished sweep, in work-list
        order. */
    std::function<void (std::vector<Result>&&)> onResults;

    /** Starts a sweep over the items. Nothing happens (false) while a sweep runs (a
        request is dropped, not queued) or when there are no items. */
    bool start (std::vector<Item> items);

    /** Asks the thread to leave and waits for it up to the time given; true when it
        has ended. */
    bool stop (int timeoutMs);

    bool isRunning() const { return isThreadRunning(); }

    static constexpr const char* threadName = "Ferrolin file status";

private:
    void run() override;

    const Check isPresent;
    std::vector<Item> items;
    juce::WeakReference<FileStatusSweep> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FileStatusSweep)
    JUCE_DECLARE_NON_COPYABLE (FileStatusSweep)
};

/** The work list of a show: every cue's id and file path, in show order. */
std::vector<FileStatusSweep::Item> fileStatusItems (const ShowDocument& show);

/** Applies a sweep's results to the cues: a cue that still has the checked path takes
    the result's missing flag; a cue that was removed, or whose file was changed since
    the sweep started (a relink), is left alone. The results are in the order of the
    show at the start, so each is tried at its own index first; only when cues moved
    does it look the id up (through one index of the show built then), so a whole
    sweep costs time in proportion to the number of cues. Returns true when a flag
    changed. Message thread. */
bool applyFileStatusResults (ShowDocument& show, const std::vector<FileStatusSweep::Result>& results);
} // namespace cue
