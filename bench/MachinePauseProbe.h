#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace cue::bench
{
/** Watches the machine itself for the whole benchmark run: a thread of its own wakes
    every millisecond (at real-time priority when the system allows it) and notes every
    gap between two wake-ups that is longer than the period by more than 10 ms. Virtual
    machines stop all their threads at once now and then; the wall-clock tails the other
    benchmarks print are read against these figures.

    The probe's thread writes the figures (atomics); any thread may read them. */
class MachinePauseProbe
{
public:
    static constexpr std::int64_t periodNanos = 1'000'000;
    static constexpr std::int64_t pauseNanos = 10'000'000;

    MachinePauseProbe();
    ~MachinePauseProbe();

    /** Stops and joins the thread; the figures stay. */
    void stop();

    int getPauseCount() const noexcept           { return pauses.load (std::memory_order_relaxed); }
    double getLongestPauseMs() const noexcept    { return (double) longest.load (std::memory_order_relaxed) / 1.0e6; }
    bool ranAtRealtimePriority() const noexcept  { return realtime.load (std::memory_order_relaxed); }

private:
    void run();

    std::atomic<bool> stopRequested { false };
    std::atomic<int> pauses { 0 };
    std::atomic<std::int64_t> longest { 0 };
    std::atomic<bool> realtime { false };
    std::thread thread;
};
} // namespace cue::bench
