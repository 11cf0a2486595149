#pragma once

#include <cstdint>

namespace cue::platform
{
/** Nanoseconds on the monotonic clock (never steps with the wall clock). */
std::int64_t monotonicNanos() noexcept;

/** Counter ticks per second of monotonicNanos(). */
constexpr std::int64_t monotonicTicksPerSecond = 1'000'000'000;

/** Sleeps until the monotonic clock reaches an absolute deadline (in nanoseconds).
    Returns at once when the deadline has passed; restarts itself when a signal
    interrupts the sleep, so the deadline is never missed by an early return. */
void sleepUntil(std::int64_t deadlineNanos) noexcept;

/** Asks for SCHED_FIFO at a moderate priority for the calling thread.
    Returns false (and changes nothing) when the system refuses, which is normal
    for a user without real-time rights; the caller goes on at normal priority. */
bool tryRealtimePriority(int priority = 70) noexcept;
} // namespace cue::platform
