#include "app/loudness/LoudnessScan.h"

#include "engine/AudioFileReader.h"
#include "platform/DetachedWorker.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace cue
{
namespace
{
    std::atomic<int> workerCount { 0 };
}

struct LoudnessScan::Job
{
    Job (std::vector<ScanItem> i, int w, FormatFactory f, juce::WeakReference<LoudnessScan> o)
        : items (std::move (i)), results (items.size()), makeFormats (std::move (f)), owner (std::move (o)),
          remainingWorkers (w)
    {
    }

    void run()
    {
        auto formats = makeFormats ? makeFormats() : nullptr;
        const auto shouldCancel = [this] { return cancelled.load (std::memory_order_relaxed); };

        for (;;)
        {
            const int i = next.fetch_add (1);
            if (i >= (int) items.size() || shouldCancel())
                break;
            latestStarted.store (i, std::memory_order_relaxed);

            const auto& item = items[(size_t) i];
            if (formats != nullptr)
                results[(size_t) i] = analyseLoudness (*formats, item.file, item.playFromMs, item.playToMs, shouldCancel);
            finishedItems.fetch_add (1, std::memory_order_relaxed);
        }
        workerEnded();
    }

    /** The last worker to end hands the results over (when the scan ran to its end). */
    void workerEnded()
    {
        // acq_rel: the last worker sees every other worker's result slots.
        if (remainingWorkers.fetch_sub (1, std::memory_order_acq_rel) != 1)
            return;
        if (cancelled.load() || finishedItems.load() != (int) items.size())
            return;

        juce::MessageManager::callAsync ([weak = owner, r = std::move (results)] () mutable {
            if (auto* scan = weak.get(); scan != nullptr && ! scan->isCancelled())
                scan->finished (std::move (r));
        });
    }

    const std::vector<ScanItem> items;
    std::vector<LoudnessResult> results; // slot i is written by the worker that took item i
    const FormatFactory makeFormats;
    const juce::WeakReference<LoudnessScan> owner; // dereferenced on the message thread only

    std::atomic<int> next { 0 };
    std::atomic<int> finishedItems { 0 };
    std::atomic<int> latestStarted { -1 };
    std::atomic<int> remainingWorkers;
    std::atomic<bool> cancelled { false };
};

LoudnessScan::LoudnessScan (std::vector<ScanItem> items, int workers, FormatFactory makeFormats, Finished done)
    : onFinished (std::move (done))
{
    const int count = std::max (1, std::min (workers, std::max (1, (int) items.size())));
    // Made once every member (the weak reference's master too) exists.
    job = std::make_shared<Job> (std::move (items), count, std::move (makeFormats), juce::WeakReference<LoudnessScan> (this));

    for (int w = 0; w < count; ++w)
        if (! platform::startDetachedWorker (workerCount, [worker = job] { worker->run(); }))
            job->workerEnded(); // the workers that did start take every item; with none the scan ends here
}

LoudnessScan::~LoudnessScan()
{
    cancel();
}

void LoudnessScan::cancel()
{
    job->cancelled.store (true);
}

bool LoudnessScan::isCancelled() const noexcept
{
    return job->cancelled.load();
}

ScanProgress LoudnessScan::getProgress() const noexcept
{
    return { job->finishedItems.load (std::memory_order_relaxed), (int) job->items.size(),
             job->latestStarted.load (std::memory_order_relaxed) };
}

const std::vector<ScanItem>& LoudnessScan::getItems() const noexcept
{
    return job->items;
}

void LoudnessScan::finished (std::vector<LoudnessResult> results)
{
    // The owner usually deletes the scan from inside the callback: it runs from a local.
    if (auto done = std::exchange (onFinished, nullptr))
        done (std::move (results));
}

LoudnessScan::FormatFactory LoudnessScan::basicFormats()
{
    return [] {
        auto formats = std::make_unique<juce::AudioFormatManager>();
        registerAudioFormats (*formats);
        return formats;
    };
}

int LoudnessScan::defaultWorkerCount()
{
    return std::clamp ((int) std::thread::hardware_concurrency() / 2, 1, 4);
}

int LoudnessScan::runningWorkers() noexcept
{
    return workerCount.load();
}
} // namespace cue
