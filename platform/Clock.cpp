/*
 * Wraps the monotonic clock, absolute sleeps and SCHED_FIFO scheduling for the calling thread;
 * sleepUntil takes deadlines in the nanoseconds monotonicNanos returns.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace cue::platform
{
std::int64_t monotonicNanos() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t> (ts.tv_sec) * monotonicTicksPerSecond + ts.tv_nsec;
}

void sleepUntil (std::int64_t deadlineNanos) noexcept
{
    if (deadlineNanos <= 0)
        return;

    timespec ts {};
    ts.tv_sec = static_cast<time_t> (deadlineNanos / monotonicTicksPerSecond);
    ts.tv_nsec = static_cast<long> (deadlineNanos % monotonicTicksPerSecond);

    // The deadline is absolute, so each retry after an interrupt keeps the same end instead of
    // sleeping longer.
    while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
    {
    }
}

bool tryRealtimePriority (int priority) noexcept
{
    const int lo = sched_get_priority_min (SCHED_FIFO);
    const int hi = sched_get_priority_max (SCHED_FIFO);
    if (lo < 0 || hi < 0)
        return false;

    sched_param param {};
    // Clamps into the system's range, so a request of 70 where the maximum is 50 asks for 50.
    param.sched_priority = priority < lo ? lo : (priority > hi ? hi : priority);
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}
} // namespace cue::platform
