#pragma once

#include "platform/SystemCounters.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace cue::platform
{
/** One measurement of the monitor. Every field is 0 until filled; a measurement that
    could not be taken stays 0. */
struct SystemSample
{
    double processCpuPercent = 0.0;    ///< this process's share of all processors, 0..100
    double systemCpuPercent = 0.0;     ///< the whole system's busy share, 0..100
    std::uint64_t workingSetBytes = 0; ///< this process's resident memory
    std::uint64_t ramUsedBytes = 0;    ///< physical memory in use (total - available)
    std::uint64_t ramTotalBytes = 0;
    double processIoBytesPerSec = 0.0; ///< everything this process read and wrote, per second
    double diskBytesPerSec = 0.0;      ///< the whole physical disks' throughput
    bool valid = false;                ///< true for every sample taken
};

/** The processor, memory and disk figures of the bottom line: each sample measures
    since the previous one (the first since construction) and moves the baseline on.

    Rates compare two readings of a counter. A rate is 0 for a sample whose previous
    reading failed (there is nothing to compare with), and for a counter that went down
    (a disk unplugged) or a set of disks that changed; it is never a wrapped difference.
    The interval is at least 50 ms, so two samples close together never divide by
    almost nothing.

    Threads: one thread only (the message thread in the program): constructed, sampled
    and destroyed there. Nothing is shared. */
class SystemMonitor
{
public:
    /** Milliseconds on a clock that never steps. */
    using TickSource = std::function<std::uint64_t()>;

    /** This process and machine: /proc and /sys/block, the monotonic clock, and the
        online processors. Takes the baseline. */
    SystemMonitor();

    /** Counters and clock of the caller's choosing (numCpus below 1 counts as 1).
        Takes the baseline. */
    SystemMonitor (std::unique_ptr<SystemCounterSource> source, TickSource tickMs, int numCpus);

    SystemMonitor (const SystemMonitor&) = delete;
    SystemMonitor& operator= (const SystemMonitor&) = delete;

    /** Measures since the previous sample and moves the baseline on. */
    SystemSample sample();

    int getNumCpus() const noexcept { return numCpus; }

    /** The shortest interval a rate is divided by, in seconds. */
    static constexpr double minimumIntervalSeconds = 0.05;

private:
    std::unique_ptr<SystemCounterSource> source;
    TickSource tickMs;
    int numCpus = 1;

    // The previous reading of each counter; empty when it failed.
    std::optional<std::uint64_t> lastProcessTime;
    std::optional<CpuTimes> lastSystemTimes;
    std::optional<std::uint64_t> lastIoBytes;
    std::optional<DiskTotals> lastDisk;
    std::uint64_t lastTickMs = 0;
};
} // namespace cue::platform
