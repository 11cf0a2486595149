#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace cue::platform
{
/** Runs one piece of blocking work at a time (a tool, a registration) on a worker thread
    and hands its result to the message thread.

    Threads: start(), isRunning() and the destructor are for the message thread. The
    work gets a cancel flag to watch and works on what it captured (its own copies); the
    result is posted to the message thread and delivered only while the task still
    exists. The destructor raises the cancel flag and then either waits for the worker,
    or leaves it to end by itself when the work may block on something this process
    cannot stop (a program running as another user): quitting must not hang on it. */
template <typename Result>
class BackgroundTask
{
public:
    enum class AtDestruction
    {
        wait,
        leave
    };

    explicit BackgroundTask (AtDestruction atDestruction = AtDestruction::wait) : destruction (atDestruction) {}

    ~BackgroundTask()
    {
        shared->alive.store (false);
        shared->cancel.store (true);
        if (! worker.joinable())
            return;
        if (destruction == AtDestruction::wait)
            worker.join();
        else
            worker.detach();
    }

    BackgroundTask (const BackgroundTask&) = delete;
    BackgroundTask& operator= (const BackgroundTask&) = delete;

    using Work = std::function<Result (const std::atomic<bool>& cancel)>;

    /** Starts the work; returns false and does nothing while earlier work runs. */
    bool start (Work work, std::function<void (const Result&)> onDone)
    {
        if (shared->running.load())
            return false;
        // The previous worker has posted its result and is ending.
        if (worker.joinable())
            worker.join();

        shared->running.store (true);
        worker = std::thread ([state = shared, work = std::move (work), done = std::move (onDone)]() mutable {
            auto result = work (state->cancel);
            juce::MessageManager::callAsync ([state, result = std::move (result), done = std::move (done)] {
                if (! state->alive.load())
                    return;
                state->running.store (false);
                if (done)
                    done (result);
            });
        });
        return true;
    }

    /** From start until the result has been delivered. */
    bool isRunning() const noexcept { return shared->running.load(); }

private:
    struct Shared
    {
        std::atomic<bool> cancel { false };
        std::atomic<bool> alive { true };    ///< cleared first by the destructor
        std::atomic<bool> running { false }; ///< set by start, cleared where the result is delivered
    };

    const AtDestruction destruction;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread worker;
};
} // namespace cue::platform
