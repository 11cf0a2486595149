#pragma once

// How long the message thread is ever busy at a stretch while a figure runs.

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>

namespace cue::bench
{
/** CPU time a thread has used, in ms (any thread may ask about any other). */
inline double threadCpuMs (clockid_t clock)
{
    timespec t {};
    ::clock_gettime (clock, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

/** Posts a message to the message thread again and again, one at a time, and notes for
    each how much CPU time the message thread used from the post until the message ran:
    the longest is the longest stretch the thread was busy working. The wall-clock wait
    is noted too; it also holds the times the machine paused every thread, or the X
    server was slow to answer. Made on the message thread. */
class StallProbe
{
public:
    using Clock = std::chrono::steady_clock;

    StallProbe()
    {
        ::pthread_getcpuclockid (::pthread_self(), &messageThreadClock);
        thread = std::thread ([this] { run(); });
    }

    ~StallProbe() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    /** Every busy stretch and every wait, in ms (after stop). */
    const std::vector<double>& busy() const { return busyMs; }
    const std::vector<double>& waits() const { return waitMs; }

private:
    void run()
    {
        struct Probe
        {
            std::atomic<bool> handled { false };
            Clock::time_point handledAt;
            double cpuAtHandling = 0.0;
        };
        while (running)
        {
            auto probe = std::make_shared<Probe>();
            const auto posted = Clock::now();
            const double cpuAtPost = threadCpuMs (messageThreadClock);
            juce::MessageManager::callAsync ([probe, clock = messageThreadClock] {
                probe->handledAt = Clock::now();
                probe->cpuAtHandling = threadCpuMs (clock);
                probe->handled.store (true, std::memory_order_release);
            });
            while (running && ! probe->handled.load (std::memory_order_acquire))
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            if (probe->handled.load (std::memory_order_acquire))
            {
                waitMs.push_back (std::chrono::duration<double, std::milli> (probe->handledAt - posted).count());
                busyMs.push_back (probe->cpuAtHandling - cpuAtPost);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    clockid_t messageThreadClock {};
    std::atomic<bool> running { true };
    std::vector<double> busyMs, waitMs;
    std::thread thread;
};
} // namespace cue::bench
