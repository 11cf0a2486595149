#pragma once

// How long the message thread ever keeps a message waiting while a figure runs, and how
// much of that it spent working.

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

/** The clock of the CPU time of the calling thread. */
inline clockid_t thisThreadsCpuClock()
{
    clockid_t clock {};
    ::pthread_getcpuclockid (::pthread_self(), &clock);
    return clock;
}

/** Posts a message to the message thread again and again, one at a time, from the
    moment it is made until stop, and notes for each how long it waited from its post
    until it ran (wall-clock): the longest is the longest that GO, STOP or a phone's
    request would have waited, whether the message thread was working, sleeping or
    waiting for another thread meanwhile. The wait also holds the times the machine
    paused every thread, or the X server was slow to answer; the run's machine pause
    figures are read beside it. For each wait the CPU time that the message thread used
    in it is noted too: how much of it was the thread's own work. Made and stopped on the
    message thread. */
class StallProbe
{
public:
    using Clock = std::chrono::steady_clock;

    StallProbe()
        : messageThreadClock (thisThreadsCpuClock()),
          first (post())
    {
        thread = std::thread ([this] { run(); });
    }

    ~StallProbe() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    /** Each message's wait from its post until it ran, in ms (after stop). */
    const std::vector<double>& stalls() const { return stallMs; }
    /** The message thread's CPU time in each of those waits, in ms (after stop). */
    const std::vector<double>& busy() const { return busyMs; }

private:
    struct Probe
    {
        Clock::time_point postedAt, handledAt;
        double cpuAtPost = 0.0, cpuAtHandling = 0.0;
        std::atomic<bool> handled { false };
    };

    std::shared_ptr<Probe> post() const
    {
        auto probe = std::make_shared<Probe>();
        probe->postedAt = Clock::now();
        probe->cpuAtPost = threadCpuMs (messageThreadClock);
        juce::MessageManager::callAsync ([probe, clock = messageThreadClock] {
            probe->handledAt = Clock::now();
            probe->cpuAtHandling = threadCpuMs (clock);
            probe->handled.store (true, std::memory_order_release);
        });
        return probe;
    }

    void run()
    {
        for (auto probe = first; running; probe = post())
        {
            while (running && ! probe->handled.load (std::memory_order_acquire))
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            if (! probe->handled.load (std::memory_order_acquire))
                return;
            stallMs.push_back (std::chrono::duration<double, std::milli> (probe->handledAt - probe->postedAt).count());
            busyMs.push_back (probe->cpuAtHandling - probe->cpuAtPost);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    const clockid_t messageThreadClock;
    std::atomic<bool> running { true };
    std::shared_ptr<Probe> first;
    std::vector<double> stallMs, busyMs;
    std::thread thread;
};

/** What several probes noted, for the figures of a group's runs. */
struct StallSamples
{
    std::vector<double> stalls, busy;

    /** Adds what the probe noted (after stop). */
    void add (const StallProbe& probe)
    {
        stalls.insert (stalls.end(), probe.stalls().begin(), probe.stalls().end());
        busy.insert (busy.end(), probe.busy().begin(), probe.busy().end());
    }
};
} // namespace cue::bench
