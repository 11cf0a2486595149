/*
 * Turns two successive counter readings into the percentages and rates of a SystemSample. The
 * constructor takes the first reading and tick as the baseline; each sample() reads again, derives
 * each rate from the growth since the last reading divided by the elapsed seconds, then stores the
 * new reading as the next baseline. An empty reading is stored too, so after a failed reading the
 * next sample also has nothing to compare with.
 */
#include "platform/SystemMonitor.h"

#include "platform/Clock.h"

#include <algorithm>
#include <unistd.h>

namespace cue::platform
{
namespace
{
    /** The growth of a counter between two readings; empty when either reading failed
        or the counter went down. */
    std::optional<std::uint64_t> growth (const std::optional<std::uint64_t>& before, const std::optional<std::uint64_t>& now)
    {
        // A counter that went down gives empty, never a wrapped difference.
        if (! before || ! now || *now < *before)
            return std::nullopt;
        return *now - *before;
    }

    int onlineProcessors()
    {
        const long n = ::sysconf (_SC_NPROCESSORS_ONLN);
        // sysconf returns -1 on error; anything below 2 counts as one processor.
        return n > 1 ? (int) n : 1;
    }
} // namespace

SystemMonitor::SystemMonitor()
    : SystemMonitor (std::make_unique<ProcCounterSource>(),
                     [] { return (std::uint64_t) (monotonicNanos() / 1'000'000); },
                     onlineProcessors())
{
}

SystemMonitor::SystemMonitor (std::unique_ptr<SystemCounterSource> counterSource, TickSource tickSource, int cpus)
    : source (std::move (counterSource)), tickMs (std::move (tickSource)), numCpus (std::max (1, cpus))
{
    const auto c = source->read();
    lastProcessTime = c.processTime;
    lastSystemTimes = c.systemTimes;
    lastIoBytes = c.processIoBytes;
    lastDisk = c.disk;
    lastTickMs = tickMs();
}

SystemSample SystemMonitor::sample()
{
    const auto c = source->read();
    const auto now = tickMs();
    // A clock that did not advance gives 0, raised to 0.05 s: samples 20 ms apart are divided by
    // 0.05.
    const double elapsed = std::max (now > lastTickMs ? (double) (now - lastTickMs) / 1000.0 : 0.0, minimumIntervalSeconds);

    SystemSample s;

    // Processor times are in 100 ns units: 10^7 per second of one processor.
    if (const auto used = growth (lastProcessTime, c.processTime))
        s.processCpuPercent = std::clamp ((double) *used / (elapsed * 1.0e7) / numCpus * 100.0, 0.0, 100.0);
    lastProcessTime = c.processTime;

    if (lastSystemTimes && c.systemTimes)
    {
        const auto idle = growth (lastSystemTimes->idle, c.systemTimes->idle);
        const auto total = growth (lastSystemTimes->total, c.systemTimes->total);
        // Example: idle grew 300 of a total 400 gives 25% busy; the total > 0 test avoids dividing
        // by zero when no ticks passed.
        if (idle && total && *total > 0)
            s.systemCpuPercent = std::clamp ((1.0 - (double) *idle / (double) *total) * 100.0, 0.0, 100.0);
    }
    lastSystemTimes = c.systemTimes;

    s.workingSetBytes = c.workingSetBytes.value_or (0);

    if (c.memory)
    {
        s.ramTotalBytes = c.memory->totalBytes;
        // Reads 0 instead of wrapping when available exceeds total.
        s.ramUsedBytes = c.memory->totalBytes > c.memory->availableBytes ? c.memory->totalBytes - c.memory->availableBytes : 0;
    }

    if (const auto moved = growth (lastIoBytes, c.processIoBytes))
        s.processIoBytesPerSec = (double) *moved / elapsed;
    lastIoBytes = c.processIoBytes;

    // Disk sets with different keys are not compared; the rate stays 0 for that sample.
    if (lastDisk && c.disk && lastDisk->disksKey == c.disk->disksKey)
        if (const auto moved = growth (lastDisk->bytes, c.disk->bytes))
            s.diskBytesPerSec = (double) *moved / elapsed;
    lastDisk = c.disk;

    lastTickMs = now;
    s.valid = true;
    return s;
}
} // namespace cue::platform
