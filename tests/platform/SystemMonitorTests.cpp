#include "platform/Clock.h"
#include "platform/SystemMonitor.h"
#include "support/TestEnvironment.h"
#include "support/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace cue::platform
{
namespace
{
    /** Hands out prepared readings in order (the last one again when they run out). */
    class FakeCounters final : public SystemCounterSource
    {
    public:
        explicit FakeCounters (std::deque<SystemCounters> r) : readings (std::move (r)) {}
        SystemCounters read() override
        {
            const auto next = readings.front();
            if (readings.size() > 1)
                readings.pop_front();
            return next;
        }

    private:
        std::deque<SystemCounters> readings;
    };

    constexpr std::uint64_t second = 10'000'000; // one processor-second in 100 ns units

    SystemCounters counters (std::uint64_t processTime, CpuTimes system, std::uint64_t io, std::uint64_t disk)
    {
        SystemCounters c;
        c.processTime = processTime;
        c.systemTimes = system;
        c.workingSetBytes = 4096;
        c.memory = MemoryTotals { 8000, 3000 };
        c.processIoBytes = io;
        c.disk = DiskTotals { disk, 1 };
        return c;
    }

    /** A monitor over fixed readings, sampled once per later reading; the clock advances
        by the given milliseconds before each sample. */
    std::vector<SystemSample> samplesOf (std::deque<SystemCounters> readings, int numCpus, std::vector<std::uint64_t> stepsMs)
    {
        auto now = std::make_shared<std::uint64_t> (1000);
        SystemMonitor monitor (std::make_unique<FakeCounters> (std::move (readings)), [now] { return *now; }, numCpus);
        std::vector<SystemSample> out;
        for (auto step : stepsMs)
        {
            *now += step;
            out.push_back (monitor.sample());
        }
        return out;
    }
} // namespace

TEST (SystemMonitor, ProcessLoadIsAShareOfAllProcessors)
{
    struct Case
    {
        const char* name;
        int numCpus;
        std::uint64_t busy; // processor time used over one second
        double expected;
    };
    const Case cases[] = {
        { "all of eight processors", 8, 8 * second, 100.0 },
        { "one of eight processors", 8, second, 12.5 },
        { "more than there is (clamped)", 8, 9 * second, 100.0 },
        { "a single processor half busy", 1, second / 2, 50.0 },
        { "fewer than one processor counts as one", 0, second / 4, 25.0 },
    };
    for (const auto& c : cases)
    {
        const auto s = samplesOf ({ counters (5, { 0, 0 }, 0, 0), counters (5 + c.busy, { 0, 0 }, 0, 0) }, c.numCpus, { 1000 });
        EXPECT_NEAR (s[0].processCpuPercent, c.expected, 1e-9) << c.name;
        EXPECT_TRUE (s[0].valid);
    }
}

TEST (SystemMonitor, SamplesCloserThanFiftyMillisecondsDivideByFifty)
{
    // 1000 bytes and 1 ms of processor time, 10 ms apart: divided by 0.05 s.
    const auto s = samplesOf ({ counters (0, { 0, 0 }, 0, 0), counters (second / 1000, { 0, 0 }, 1000, 2000) }, 1, { 10 });
    EXPECT_DOUBLE_EQ (s[0].processIoBytesPerSec, 20000.0);
    EXPECT_DOUBLE_EQ (s[0].diskBytesPerSec, 40000.0);
    EXPECT_NEAR (s[0].processCpuPercent, 2.0, 1e-9);

    // A clock that did not move at all is the same.
    const auto still = samplesOf ({ counters (0, { 0, 0 }, 0, 0), counters (0, { 0, 0 }, 1000, 0) }, 1, { 0 });
    EXPECT_DOUBLE_EQ (still[0].processIoBytesPerSec, 20000.0);
}

TEST (SystemMonitor, SystemLoadFromIdleAgainstTotal)
{
    const auto s = samplesOf ({ counters (0, { 100, 1000 }, 0, 0),
                                counters (0, { 400, 2000 }, 0, 0),   // 300 idle of 1000: 70 %
                                counters (0, { 400, 2000 }, 0, 0),   // nothing advanced: 0
                                counters (0, { 1400, 3000 }, 0, 0),  // all idle: 0
                                counters (0, { 1400, 4000 }, 0, 0) }, // none idle: 100
                              4, { 1000, 1000, 1000, 1000 });
    EXPECT_NEAR (s[0].systemCpuPercent, 70.0, 1e-9);
    EXPECT_EQ (s[1].systemCpuPercent, 0.0);
    EXPECT_EQ (s[2].systemCpuPercent, 0.0);
    EXPECT_NEAR (s[3].systemCpuPercent, 100.0, 1e-9);
}

TEST (SystemMonitor, RatesAreZeroWithoutTwoComparableReadings)
{
    auto failedFirst = counters (0, { 0, 0 }, 0, 0);
    failedFirst.processTime.reset();
    failedFirst.systemTimes.reset();
    failedFirst.processIoBytes.reset();
    failedFirst.disk.reset();

    auto afterUnplug = counters (3 * second, { 500, 5000 }, 9000, 100);
    afterUnplug.disk->disksKey = 2;

    auto failedLater = counters (0, { 0, 0 }, 0, 0);
    failedLater.processIoBytes.reset();

    const auto s = samplesOf ({ failedFirst,
                                // The whole counter since boot is no rate: 0 against a failed reading.
                                counters (2 * second, { 400, 4000 }, 1'000'000, 50'000'000),
                                // Falling counters give 0, never a wrapped difference.
                                counters (second, { 300, 3000 }, 500, 40'000'000),
                                // A changed set of disks is not compared; the others count again.
                                afterUnplug,
                                failedLater,
                                // The reading before failed: 0 again, then the next one counts.
                                counters (0, { 0, 0 }, 7000, 0),
                                counters (0, { 0, 0 }, 8000, 0) },
                              1, { 1000, 1000, 1000, 1000, 1000, 1000 });

    for (int i : { 0, 1 })
    {
        EXPECT_EQ (s[i].processCpuPercent, 0.0) << i;
        EXPECT_EQ (s[i].systemCpuPercent, 0.0) << i;
        EXPECT_EQ (s[i].processIoBytesPerSec, 0.0) << i;
        EXPECT_EQ (s[i].diskBytesPerSec, 0.0) << i;
        EXPECT_TRUE (s[i].valid) << i;
    }
    EXPECT_NEAR (s[2].processCpuPercent, 100.0, 1e-9); // 2 s of processor time in 1 s, clamped
    EXPECT_NEAR (s[2].systemCpuPercent, 90.0, 1e-9);
    EXPECT_DOUBLE_EQ (s[2].processIoBytesPerSec, 8500.0);
    EXPECT_EQ (s[2].diskBytesPerSec, 0.0);
    EXPECT_EQ (s[3].processIoBytesPerSec, 0.0);
    EXPECT_EQ (s[4].processIoBytesPerSec, 0.0);
    EXPECT_DOUBLE_EQ (s[5].processIoBytesPerSec, 1000.0);
}

TEST (SystemMonitor, MemoryIsUsedOfTotalAndZeroWhenUnreadable)
{
    auto noMemory = counters (0, { 0, 0 }, 0, 0);
    noMemory.memory.reset();
    noMemory.workingSetBytes.reset();
    auto odd = counters (0, { 0, 0 }, 0, 0);
    odd.memory = MemoryTotals { 100, 200 }; // more available than there is

    const auto s = samplesOf ({ counters (0, { 0, 0 }, 0, 0), counters (0, { 0, 0 }, 0, 0), noMemory, odd }, 1, { 1000, 1000, 1000 });
    EXPECT_EQ (s[0].workingSetBytes, 4096u);
    EXPECT_EQ (s[0].ramTotalBytes, 8000u);
    EXPECT_EQ (s[0].ramUsedBytes, 5000u);
    EXPECT_EQ (s[1].workingSetBytes, 0u);
    EXPECT_EQ (s[1].ramTotalBytes, 0u);
    EXPECT_EQ (s[1].ramUsedBytes, 0u);
    EXPECT_EQ (s[2].ramUsedBytes, 0u);
}

// The monitor on this machine's own counters. Each case injects the clock so that it
// knows the exact interval the monitor divided by, and compares with what the process
// did in that interval; all threads pausing together changes neither side.
class RealSystemMonitor : public cue::test::IsolatedTest
{
protected:
    struct Clock
    {
        std::uint64_t lastMs = 0;
        std::uint64_t previousMs = 0;
        std::int64_t lastCpuNanos = 0;
        std::int64_t previousCpuNanos = 0;
    };

    static std::int64_t processCpuNanos()
    {
        timespec ts {};
        ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
        return (std::int64_t) ts.tv_sec * 1'000'000'000 + ts.tv_nsec;
    }

    std::shared_ptr<Clock> clock = std::make_shared<Clock>();

    SystemMonitor makeMonitor()
    {
        // Read right after the counters: the process clock at the same moment.
        return SystemMonitor (std::make_unique<ProcCounterSource>(), [c = clock] {
            c->previousMs = c->lastMs;
            c->previousCpuNanos = c->lastCpuNanos;
            c->lastCpuNanos = processCpuNanos();
            c->lastMs = (std::uint64_t) (monotonicNanos() / 1'000'000);
            return c->lastMs;
        }, (int) ::sysconf (_SC_NPROCESSORS_ONLN));
    }

    double intervalSeconds() const
    {
        return std::max ((double) (clock->lastMs - clock->previousMs) / 1000.0, SystemMonitor::minimumIntervalSeconds);
    }
};

TEST_F (RealSystemMonitor, BusyThreadMatchesTheProcessClock)
{
    auto monitor = makeMonitor();
    std::atomic<bool> stop { false };
    std::thread busy ([&] {
        volatile std::uint64_t x = 0;
        while (! stop.load (std::memory_order_relaxed))
            x = x + 1;
    });

    monitor.sample();
    std::this_thread::sleep_for (std::chrono::seconds (2));
    const auto s = monitor.sample();
    stop = true;
    busy.join();

    const double elapsed = intervalSeconds();
    const int cpus = monitor.getNumCpus();
    const double expected = (double) (clock->lastCpuNanos - clock->previousCpuNanos) / 1e9 / elapsed / cpus * 100.0;
    // The kernel reports process times in clock ticks: each reading may lag by one.
    const double tickError = 2.0 / (double) ::sysconf (_SC_CLK_TCK) / elapsed / cpus * 100.0;
    EXPECT_NEAR (s.processCpuPercent, std::min (expected, 100.0), 1.0 + tickError) << cpus << " processors";
    EXPECT_GT (s.processCpuPercent, 0.0);
    EXPECT_GT (s.systemCpuPercent, 0.0);
    EXPECT_LE (s.systemCpuPercent, 100.0);
}

TEST_F (RealSystemMonitor, TouchedMemoryRaisesTheWorkingSet)
{
    if (test::underThreadSanitizer)
        GTEST_SKIP() << test::shadowMemorySkipReason;
    auto monitor = makeMonitor();
    constexpr std::size_t size = 256u << 20;
    const auto before = monitor.sample();

    void* block = ::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (block, MAP_FAILED);
    std::memset (block, 1, size);
    const auto after = monitor.sample();
    ::munmap (block, size);

    const double grown = (double) after.workingSetBytes - (double) before.workingSetBytes;
    EXPECT_NEAR (grown, (double) size, 0.1 * (double) size);
    EXPECT_GT (after.ramTotalBytes, after.ramUsedBytes);
    EXPECT_GT (after.ramUsedBytes, 0u);
}

TEST_F (RealSystemMonitor, WrittenBytesShowInTheIoRate)
{
    auto monitor = makeMonitor();
    constexpr std::size_t size = 64u << 20;
    const std::vector<char> chunk (1 << 20, 'x');
    const auto file = temp.file ("written.bin");

    monitor.sample();
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (fd, 0);
    for (std::size_t done = 0; done < size; done += chunk.size())
        ASSERT_EQ (::write (fd, chunk.data(), chunk.size()), (ssize_t) chunk.size());
    ::close (fd);
    const auto s = monitor.sample();

    // Everything else this process did meanwhile is a few reads of small files.
    const double moved = s.processIoBytesPerSec * intervalSeconds();
    EXPECT_GE (moved, (double) size);
    EXPECT_LT (moved, (double) size + (4 << 20));
}
} // namespace cue::platform
