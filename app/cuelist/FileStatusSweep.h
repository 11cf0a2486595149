#pragma once

#include "engine/Mp3IndexBuilder.h"
#include "model/ShowDocument.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace cue
{
/** The file-status sweep: a background thread ("Ferrolin file status") that checks
    whether each cue's audio file is there and hands the answers back to the message
    thread, so a slow or hung disk never stalls the window.

    Threads. Everything but the worker is called on the message thread. Each sweep gets
    a state of its own (work list, check, cancel and done flags) that the worker shares
    through a shared pointer; the worker builds its own results and moves them into one
    message posted to the message thread, where onResults runs. No lock is held while a
    file is checked; the done flag is an event only so stop() can wait on it. The worker
    is a detached one (platform::startDetachedWorker).
    The message carries a weak reference to the sweep: once the sweep (and with it its
    owner) is destroyed, a result still in the queue does nothing. Stopping asks the
    worker to leave between two files; a worker that leaves early posts nothing. A
    worker stuck in one check (a hung network share) is never killed: the destructor
    waits for it a while, then lets it finish by itself on its own state.
    The files a finished sweep found are also handed to an Mp3IndexBuilder of the
    sweep's own (on the message thread, when the results arrive), so that the show's MP3
    files get their frame indexes a moment after a show is opened, a file relinked or
    one put back, and a GO on one of them reads only what it plays. The builder works on
    a worker of its own, so the sweep stays as quick as before; the destructor stops it
    without waiting for a scan. */
class FileStatusSweep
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

    /** Stops the worker (see stop); one still busy after that is left to end alone. */
    ~FileStatusSweep();

    /** Called on the message thread with the results of a finished sweep, in work-list
        order. */
    std::function<void (std::vector<Result>&&)> onResults;

    /** Starts a sweep over the items. Nothing happens (false) while a sweep runs (a
        request is dropped, not queued) or when there are no items. */
    bool start (std::vector<Item> items);

    /** Asks the thread to leave and waits for it up to the time given; true when it
        has ended. */
    bool stop (int timeoutMs);

    bool isRunning() const;

    static constexpr const char* threadName = "Ferrolin file status";

private:
    struct Sweep;
    static void run (std::shared_ptr<Sweep> sweep);

    const Check isPresent;
    std::shared_ptr<Sweep> current;
    Mp3IndexBuilder mp3Indexes;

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
