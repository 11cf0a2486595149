/*
 * Checks on a detached worker whether each cue's file is present, and writes the answers into the
 * show on the message thread. start packs the items, a copy of the check and a weak reference to
 * the owner into a shared Sweep. run checks the cancel flag between files, posts all results in
 * one message only after the whole list, and signals done last; stop and isRunning read that
 * signal. applyFileStatusResults matches the results back to cues, first by index and then by id.
 */
#include "app/cuelist/FileStatusSweep.h"

#include "platform/DetachedWorker.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <unordered_map>

namespace cue
{
namespace
{
    struct UuidHash
    {
        size_t operator() (const juce::Uuid& id) const noexcept { return (size_t) id.hash(); }
    };

    /** The sweeps' workers still running, the stuck ones left alone included. */
    std::atomic<int> workerCount { 0 };
} // namespace

struct FileStatusSweep::Sweep
{
    std::vector<Item> items;
    Check isPresent;
    juce::WeakReference<FileStatusSweep> owner; // made on the message thread, only copied by the worker
    std::atomic<bool> cancel { false };
    juce::WaitableEvent done { true }; // signalled once by the worker, never reset

    // A negative timeout is raised to 0 because WaitableEvent::wait treats a negative one as
    // waiting forever, so here it means a single poll.
    bool waitUntilDone (int timeoutMs) const { return done.wait (std::max (0, timeoutMs)); }
};

// An empty check is replaced by the regular-file test, so the worker always has something to call.
FileStatusSweep::FileStatusSweep (Check check)
    : isPresent (check ? std::move (check) : Check ([] (const juce::File& f) { return platform::isRegularFile (f); }))
{
}

FileStatusSweep::~FileStatusSweep()
{
    masterReference.clear(); // nothing the worker posts reaches this sweep any more
    // A worker stuck on a hung disk keeps its own state and ends by itself later.
    stop (3000);
}

bool FileStatusSweep::start (std::vector<Item> newItems)
{
    if (isRunning() || newItems.empty())
        return false;

    auto sweep = std::make_shared<Sweep>();
    sweep->items = std::move (newItems);
    // The worker gets its own copy of the check and never reads this object.
    sweep->isPresent = isPresent;
    sweep->owner = this;
    if (! platform::startDetachedWorker (workerCount, [sweep] { run (sweep); }))
        return false; // no thread to be had: the next tick tries again
    // current is replaced only once a thread exists. A finished sweep passes isRunning once its
    // done event fires, and its state is then released by this object here.
    current = std::move (sweep);
    return true;
}

bool FileStatusSweep::stop (int timeoutMs)
{
    if (current == nullptr)
        return true;
    current->cancel.store (true, std::memory_order_relaxed);
    if (! current->waitUntilDone (timeoutMs))
        return false;
    current = nullptr;
    return true;
}

bool FileStatusSweep::isRunning() const
{
    return current != nullptr && ! current->waitUntilDone (0);
}

void FileStatusSweep::run (std::shared_ptr<Sweep> sweep)
{
    juce::Thread::setCurrentThreadName (threadName);
    std::vector<Result> results;
    results.reserve (sweep->items.size());

    bool finished = true;
    for (const auto& item : sweep->items)
    {
        if (sweep->cancel.load (std::memory_order_relaxed))
        {
            finished = false;
            break;
        }
        results.push_back ({ item.id, item.path, ! sweep->isPresent (juce::File (item.path)) });
    }

    if (finished)
        juce::MessageManager::callAsync ([owner = sweep->owner, results = std::move (results)]() mutable {
            auto* self = owner.get();
            if (self == nullptr)
                return;
            juce::StringArray present;
            for (const auto& result : results)
                if (! result.missing)
                    present.add (result.path);
            // Only present files are queued for frame indexing. This happens before onResults
            // receives the vector, which is moved only after this loop has read it.
            self->mp3Indexes.add (present);
            if (self->onResults)
                self->onResults (std::move (results));
        });

    // Signalled after the post, so once isRunning turns false the results are already queued for
    // the message thread.
    sweep->done.signal();
}

std::vector<FileStatusSweep::Item> fileStatusItems (const ShowDocument& show)
{
    std::vector<FileStatusSweep::Item> items;
    items.reserve (show.cues.size());
    for (const auto& cue : show.cues)
        items.push_back ({ cue.id, cue.file.getFullPathName() });
    return items;
}

bool applyFileStatusResults (ShowDocument& show, const std::vector<FileStatusSweep::Result>& results)
{
    auto& cues = show.cues;
    std::unordered_map<juce::Uuid, size_t, UuidHash> indexById; // built only when cues moved
    bool changed = false;

    for (size_t i = 0; i < results.size(); ++i)
    {
        const auto& result = results[i];
        CueItem* cue = nullptr;

        if (i < cues.size() && cues[i].id == result.id)
        {
            cue = &cues[i];
        }
        else
        {
            // The map is filled only on the first mismatch. For example, after a cue was inserted
            // at the top, result 0 meets a different id, the map is built once, and every later
            // result is found through it.
            if (indexById.empty())
                for (size_t k = 0; k < cues.size(); ++k)
                    indexById.emplace (cues[k].id, k);
            if (const auto found = indexById.find (result.id); found != indexById.end())
                cue = &cues[found->second];
        }

        // Skipped cases are a cue no longer in the show, a cue relinked since the sweep began, or
        // a flag that already matches; the last keeps changed false when nothing differs.
        if (cue == nullptr || cue->file.getFullPathName() != result.path || cue->missing == result.missing)
            continue;
        cue->missing = result.missing;
        changed = true;
    }
    return changed;
}
} // namespace cue
