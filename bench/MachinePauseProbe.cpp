/*
 * Runs the watch loop on a thread started at construction; the destructor calls stop, so that
 * thread is joined before the object goes away.
 */
#include "bench/MachinePauseProbe.h"

#include "platform/Clock.h"

namespace cue::bench
{
MachinePauseProbe::MachinePauseProbe()
{
    thread = std::thread ([this] { run(); });
}

MachinePauseProbe::~MachinePauseProbe()
{
    stop();
}

void MachinePauseProbe::stop()
{
    // The loop tests this flag after each wake-up, so join returns about one period after stop is
    // called.
    stopRequested.store (true);
    if (thread.joinable())
        thread.join();
}

void MachinePauseProbe::run()
{
    realtime.store (platform::tryRealtimePriority(), std::memory_order_relaxed);

    auto previous = platform::monotonicNanos();
    auto deadline = previous;
    while (! stopRequested.load (std::memory_order_relaxed))
    {
        deadline += periodNanos;
        platform::sleepUntil (deadline);

        const auto now = platform::monotonicNanos();
        // Example: wake-ups 12.5 ms apart give lost = 11.5 ms, above the 10 ms limit, so one pause
        // is counted.
        const auto lost = now - previous - periodNanos;
        if (lost > pauseNanos)
        {
            pauses.fetch_add (1, std::memory_order_relaxed);
            if (lost > longest.load (std::memory_order_relaxed))
                longest.store (lost, std::memory_order_relaxed);
            deadline = now; // no burst of wake-ups to catch up
        }
        previous = now;
    }
}
} // namespace cue::bench
