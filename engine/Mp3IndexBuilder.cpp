/*
 * Keeps a queue of file paths, shared by the builder and at most one detached worker at a time,
 * and builds each file's MP3 frame index on that worker with a format manager it makes for itself.
 * add drops duplicates through the `queued` set and starts a worker only while `working` is false.
 * The worker clears `working` under the same lock when it finds the queue empty or stop set, so a
 * path added meanwhile is either taken by that worker or starts a new one. The destructor raises
 * stop and empties the queue, and the worker's own shared pointer keeps the Queue alive until it
 * returns.
 */
#include "engine/Mp3IndexBuilder.h"

#include "engine/AudioFileReader.h"
#include "platform/DetachedWorker.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>

namespace cue
{
namespace
{
    // Shared by every builder: read by workersRunning and handed to platform::startDetachedWorker
    // with each worker.
    std::atomic<int> workerCount { 0 };
}

struct Mp3IndexBuilder::Queue
{
    Formats makeFormats;
    std::atomic<bool> stop { false };

    std::mutex mutex; // guards the three below
    std::deque<juce::String> pending;
    std::unordered_set<std::string> queued; // the paths in `pending`
    bool working = false; // a worker runs and will look at `pending` again before it ends
};

Mp3IndexBuilder::Mp3IndexBuilder (Formats formats) : queue (std::make_shared<Queue>())
{
    // With no formats given, the default makes a manager through registerAudioFormats and passes
    // it the stop question, so its scans can end early.
    queue->makeFormats = formats ? std::move (formats) : Formats ([] (std::function<bool()> shouldStop) {
        auto made = std::make_unique<juce::AudioFormatManager>();
        registerAudioFormats (*made, std::move (shouldStop));
        return made;
    });
}

Mp3IndexBuilder::~Mp3IndexBuilder()
{
    // Raised before the lock is taken, so a scan in progress, which polls the flag without the
    // lock, sees it at its next read.
    queue->stop.store (true, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock (queue->mutex);
    queue->pending.clear();
    queue->queued.clear();
}

void Mp3IndexBuilder::add (const juce::StringArray& paths)
{
    const std::lock_guard<std::mutex> lock (queue->mutex);
    // insert reports false for a path already pending, so add({a, b, a}) queues a and b once each.
    for (const auto& path : paths)
        if (queue->queued.insert (path.toStdString()).second)
            queue->pending.push_back (path);

    if (queue->working || queue->pending.empty())
        return;
    // working takes the start's result, so it stays false when no worker could be started; the
    // lambda copies the shared pointer, which keeps the Queue alive after the builder is gone.
    queue->working = platform::startDetachedWorker (workerCount, [q = queue] { run (q); });
    // No thread to be had: the paths wait for the next add.
}

int Mp3IndexBuilder::workersRunning()
{
    return workerCount.load();
}

void Mp3IndexBuilder::run (std::shared_ptr<Queue> queue)
{
    juce::Thread::setCurrentThreadName (threadName);
    // The raw pointer stays valid because `queue` in this frame holds the Queue for the whole run.
    const auto formats = queue->makeFormats ([q = queue.get()] { return q->stop.load (std::memory_order_relaxed); });

    for (;;)
    {
        juce::String path;
        {
            const std::lock_guard<std::mutex> lock (queue->mutex);
            if (queue->pending.empty() || queue->stop.load (std::memory_order_relaxed))
            {
                queue->working = false;
                return;
            }
            path = queue->pending.front();
            queue->pending.pop_front();
            // Erased as it is taken, so the same path added while its scan runs is queued again.
            queue->queued.erase (path.toStdString());
        }
        // Read outside the lock, so add and the destructor never wait on a disk.
        buildMp3Index (*formats, juce::File (path));
    }
}
} // namespace cue
