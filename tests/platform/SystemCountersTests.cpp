/*
 * Tests the parsers that turn /proc and /sys text into counters, and ProcCounterSource, which
 * reads those files below the roots it is given and scales ticks, pages, kilobytes and sectors
 * into common units. Each parser returns an empty optional on short, garbled or overflowing text
 * rather than a partial number. The fixture builds a fake proc tree and sys/block folder in a
 * temporary directory so the source's results can be traced exactly. The last test runs the source
 * on the machine itself.
 */
#include "platform/SystemCounters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace cue::platform
{
namespace
{
    using Ticks = std::optional<std::uint64_t>;

    // The aggregate line gives idle 578186 + 1599 = 579785 and a total over the first eight
    // columns of 743506. The guest columns are 0 here. The cpu0 and intr lines must be passed
    // over.
    const char* const kernelStat = "cpu  136383 0 24247 578186 1599 0 331 2760 0 0\n"
                                   "cpu0 17000 0 3000 72000 200 0 40 300 0 0\n"
                                   "intr 1 2 3\n";
} // namespace

TEST (ProcParsers, ProcessTimesAreCountedAfterTheLastParenthesis)
{
    // The state field is counted as token 1 after the last ')', so utime and stime are tokens 12
    // and 13. In the first case they are 7 + 5 = 12. A name holding ')' or spaces still parses,
    // since only the last parenthesis counts.
    const std::pair<const char*, Ticks> cases[] = {
        { "3112 (cat) R 3110 3110 9191 0 -1 4194304 100 0 0 0 7 5 0 0 20 0 1 0 93156", 12 },
        { "3112 (a) b) S 1 1 1 0 -1 0 0 0 0 0 250 50 0 0 20 0 1 0 1", 300 },
        { "77 (two words (x)) S 1 1 1 0 -1 0 0 0 0 0 3 4", 7 },
        { "77 ()) S 1 1 1 0 -1 0 0 0 0 0 18446744073709551615 1", std::nullopt }, // the sum would wrap
        { "3112 (cat) R 3110 3110 9191 0 -1 4194304 100 0 0 0 7", std::nullopt },
        { "3112 (cat) R 3110 3110 9191 0 -1 4194304 100 0 0 0 7 x5", std::nullopt },
        { "3112 (cat) R 3110 3110 9191 0 -1 4194304 100 0 0 0 -7 5", std::nullopt },
        { "3112 cat R 3110 3110 9191 0 -1 4194304 100 0 0 0 7 5", std::nullopt },
        { "", std::nullopt },
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ (parseProcessCpuTicks (text), expected) << text;
}

TEST (ProcParsers, SystemTimesCountIowaitAsIdleAndLeaveGuestOut)
{
    struct Case
    {
        const char* text;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> idleAndTotal;
    };
    // The first case gives idle 800 + 40 = 840 and total 100+10+50+800+40+5+5+7 = 1017. The guest
    // columns 30 and 3 are not added. At least four columns are needed.
    const Case cases[] = {
        // user nice system idle iowait irq softirq steal guest guest_nice
        { "cpu  100 10 50 800 40 5 5 7 30 3\n", std::pair { 840ull, 1017ull } },
        { "cpu  100 10 50 800 40 5 5\n", std::pair { 840ull, 1010ull } }, // no steal, no guest
        { "cpu  100 10 50 800\n", std::pair { 800ull, 960ull } },         // an old kernel's four columns
        { kernelStat, std::pair { 579785ull, 743506ull } },
        { "cpu0 1 2 3 4\ncpu  5 6 7 8\n", std::pair { 8ull, 26ull } }, // the aggregate line, not the first
        { "cpu  100 10 50\n", std::nullopt },
        { "cpu  100 10 x 800\n", std::nullopt },
        { "cpu0 1 2 3 4\n", std::nullopt },
        { "intr 1 2 3\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto times = parseSystemCpuTicks (c.text);
        // An ASSERT inside the loop ends the whole test at the first case whose presence differs,
        // so the values are compared only when both sides exist.
        ASSERT_EQ (times.has_value(), c.idleAndTotal.has_value()) << c.text;
        if (times)
        {
            EXPECT_EQ (times->idle, c.idleAndTotal->first) << c.text;
            EXPECT_EQ (times->total, c.idleAndTotal->second) << c.text;
        }
    }
}

TEST (ProcParsers, MemoryAndIoCounters)
{
    // The second statm field is the resident page count.
    EXPECT_EQ (parseResidentPages ("765 434 407 5 0 123 0\n"), Ticks (434));
    EXPECT_EQ (parseResidentPages ("765\n"), std::nullopt);
    EXPECT_EQ (parseResidentPages (""), std::nullopt);

    // Both MemTotal and MemAvailable must be present and numeric, and their kB values are
    // multiplied by 1024. A key that only starts with MemTotal does not count.
    const auto memory = parseMemoryTotals ("MemTotal:       24682192 kB\nMemFree:        16452652 kB\nMemAvailable:   23593872 kB\n");
    ASSERT_TRUE (memory.has_value());
    EXPECT_EQ (memory->totalBytes, 24682192ull * 1024);
    EXPECT_EQ (memory->availableBytes, 23593872ull * 1024);
    EXPECT_FALSE (parseMemoryTotals ("MemTotal:       24682192 kB\nMemFree:        16452652 kB\n").has_value());
    EXPECT_FALSE (parseMemoryTotals ("MemTotal: lots\nMemAvailable: 1 kB\n").has_value());
    EXPECT_FALSE (parseMemoryTotals ("MemTotalX: 5 kB\nMemAvailable: 1 kB\n").has_value());

    // The result is rchar + wchar = 6976 + 1024 = 8000. Both keys are required, and a negative
    // value rejects the whole reading.
    EXPECT_EQ (parseProcessIoBytes ("rchar: 6976\nwchar: 1024\nsyscr: 9\nsyscw: 1\nread_bytes: 0\n"), Ticks (8000));
    EXPECT_EQ (parseProcessIoBytes ("rchar: 6976\n"), std::nullopt);
    EXPECT_EQ (parseProcessIoBytes ("rchar: 6976\nwchar: -1\n"), std::nullopt);
}

class PhysicalDisks : public cue::test::IsolatedTest
{
protected:
    /** A /sys/block of the usual shapes: physical disks link their device, virtual
        ones do not. */
    juce::File makeSysBlock()
    {
        // Six block devices of the usual kinds. Only the two given a device link below should be
        // listed.
        const auto block = temp.file ("sys/block");
        for (const char* name : { "sda", "loop0", "nvme0n1", "dm-0", "zram0", "md0" })
            block.getChildFile (name).createDirectory();
        for (const char* name : { "sda", "nvme0n1" })
            EXPECT_EQ (::symlink ("../../devices/x", block.getChildFile (name).getChildFile ("device").getFullPathName().toRawUTF8()), 0);
        return block;
    }

    // The columns after the name are reads, merged, sectors read, time, writes, merged, sectors
    // written. Partitions and virtual devices carry large sector counts, so counting any of them
    // would show in the sums below.
    static constexpr const char* diskstats =
        "   8       0 sda 100 0 1000 0 50 0 3000 0 0 0 0 0 0 0 0 0 0\n"
        "   8       1 sda1 100 0 999 0 50 0 2999 0 0 0 0 0 0 0 0 0 0\n"
        "   7       0 loop0 5 0 70000 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        " 259       0 nvme0n1 10 0 200 0 20 0 400 0 0 0 0 0 0 0 0 0 0\n"
        " 259       1 nvme0n1p1 10 0 199 0 20 0 399 0 0 0 0 0 0 0 0 0 0\n"
        " 253       0 dm-0 1 0 80000 0 1 0 80000 0 0 0 0 0 0 0 0 0 0\n"
        " 252       0 zram0 1 0 90000 0 1 0 90000 0 0 0 0 0 0 0 0 0 0\n";
};

TEST_F (PhysicalDisks, OnlyWholeDisksWithADeviceCount)
{
    const auto disks = listPhysicalDisks (makeSysBlock().getFullPathName().toStdString());
    // The list comes back sorted by name. The sum is (1000 + 3000 + 200 + 400) sectors × 512 =
    // 2355200 bytes.
    EXPECT_EQ (disks, (std::vector<std::string> { "nvme0n1", "sda" }));
    EXPECT_EQ (parseDiskBytes (diskstats, disks), Ticks ((1000 + 3000 + 200 + 400) * 512ull));

    EXPECT_TRUE (listPhysicalDisks (temp.file ("nowhere").getFullPathName().toStdString()).empty());
    // An empty disk list sums to 0, not to an empty result.
    EXPECT_EQ (parseDiskBytes (diskstats, {}), Ticks (0));
    EXPECT_EQ (parseDiskBytes ("   8       0 sda 100 0 1000\n", disks), std::nullopt) << "a counted disk's short line";
    EXPECT_EQ (parseDiskBytes ("   8       0 sda 100 0 1o00 0 50 0 3000\n", disks), std::nullopt);
    // Only lines of listed disks are parsed, so a garbled line for sdb is ignored.
    EXPECT_EQ (parseDiskBytes ("   8       0 sdb 100 0 1o00\n", disks), Ticks (0)) << "other devices are not read";
}

TEST_F (PhysicalDisks, SourceReadsEachFileAndScalesItsUnits)
{
    const auto proc = temp.file ("proc");
    // Written in place, as the kernel's files change under an open descriptor.
    const auto write = [&] (const char* name, const std::string& text) {
        std::ofstream out (proc.getChildFile (name).getFullPathName().toStdString(), std::ios::trunc);
        out << text;
        ASSERT_TRUE (out.good());
    };
    proc.getChildFile ("self").createDirectory();
    write ("self/stat", "1 (x) S 1 1 1 0 -1 0 0 0 0 0 3 4 0 0");
    write ("stat", kernelStat);
    write ("self/statm", "765 434 407 5 0 123 0\n");
    write ("meminfo", "MemTotal: 2000 kB\nMemAvailable: 500 kB\n");
    write ("self/io", "rchar: 10\nwchar: 20\n");
    write ("diskstats", diskstats);

    const auto block = makeSysBlock();
    ProcCounterSource source (proc.getFullPathName().toStdString(), block.getFullPathName().toStdString());
    const auto c = source.read();

    // Counters are kept in 100 ns units. With 100 ticks per second, one tick is 100000 units, and
    // the process's 3 + 4 ticks become 700000.
    const std::uint64_t perTick = 10'000'000 / (std::uint64_t) ::sysconf (_SC_CLK_TCK);
    EXPECT_EQ (c.processTime, Ticks (7 * perTick));
    ASSERT_TRUE (c.systemTimes.has_value());
    EXPECT_EQ (c.systemTimes->idle, 579785 * perTick);
    EXPECT_EQ (c.systemTimes->total, 743506 * perTick);
    // 434 resident pages times the page size.
    EXPECT_EQ (c.workingSetBytes, Ticks (434 * (std::uint64_t) ::sysconf (_SC_PAGESIZE)));
    ASSERT_TRUE (c.memory.has_value());
    EXPECT_EQ (c.memory->totalBytes, 2000 * 1024ull);
    EXPECT_EQ (c.memory->availableBytes, 500 * 1024ull);
    // rchar 10 plus wchar 20.
    EXPECT_EQ (c.processIoBytes, Ticks (30));
    ASSERT_TRUE (c.disk.has_value());
    EXPECT_EQ (c.disk->bytes, 4600 * 512ull);

    // A disk plugged in shows in both places; it changes the key, so the monitor never
    // compares across it. A new partition or loop device leaves the key as it was.
    block.getChildFile ("loop1").createDirectory();
    // loop1 has no device link, so both the disk set and the byte count stay as they were.
    write ("diskstats", std::string (diskstats) + "   7       1 loop1 1 0 8 0 0 0 0 0 0 0 0\n");
    const auto withLoop = source.read();
    ASSERT_TRUE (withLoop.disk.has_value());
    EXPECT_EQ (withLoop.disk->disksKey, c.disk->disksKey);
    EXPECT_EQ (withLoop.disk->bytes, c.disk->bytes);

    block.getChildFile ("sdb").createDirectory();
    // sdb gets a device link, so it joins the counted set.
    ASSERT_EQ (::symlink ("../../devices/y", block.getChildFile ("sdb/device").getFullPathName().toRawUTF8()), 0);
    write ("diskstats", std::string (diskstats) + "   8      16 sdb 1 0 8 0 1 0 8 0 0 0 0\n");
    const auto withNewDisk = source.read();
    ASSERT_TRUE (withNewDisk.disk.has_value());
    EXPECT_NE (withNewDisk.disk->disksKey, c.disk->disksKey);
    // 8 sectors read plus 8 written, times 512.
    EXPECT_EQ (withNewDisk.disk->bytes, c.disk->bytes + 16 * 512);

    // Missing and garbled files give empty counters, each on its own.
    write ("stat", "garbage");
    ASSERT_TRUE (proc.getChildFile ("self/io").deleteFile());
    ASSERT_TRUE (proc.getChildFile ("meminfo").deleteFile());
    // A new source is built here, so it starts from the files as they are now.
    ProcCounterSource later (proc.getFullPathName().toStdString(), block.getFullPathName().toStdString());
    const auto broken = later.read();
    EXPECT_FALSE (broken.systemTimes.has_value());
    EXPECT_FALSE (broken.processIoBytes.has_value());
    EXPECT_FALSE (broken.memory.has_value());
    // Process time comes from self/stat, which is still intact. One broken file does not empty the
    // other counters.
    EXPECT_EQ (broken.processTime, Ticks (7 * perTick));

    // When neither root exists, every counter is empty and the read itself still succeeds.
    ProcCounterSource nowhere (temp.file ("none").getFullPathName().toStdString(), temp.file ("none").getFullPathName().toStdString());
    const auto empty = nowhere.read();
    EXPECT_FALSE (empty.processTime || empty.systemTimes || empty.workingSetBytes || empty.memory || empty.processIoBytes || empty.disk);
}

TEST (ProcCounterSourceReal, ReadsEveryCounterOfThisMachine)
{
    // The default source reads this machine's own counters.
    ProcCounterSource source;
    const auto c = source.read();
    EXPECT_TRUE (c.processTime.has_value());
    ASSERT_TRUE (c.systemTimes.has_value());
    // Some processor time has been spent on work since boot, so the total exceeds the idle time.
    EXPECT_GT (c.systemTimes->total, c.systemTimes->idle);
    ASSERT_TRUE (c.workingSetBytes.has_value());
    EXPECT_GT (*c.workingSetBytes, 0u);
    ASSERT_TRUE (c.memory.has_value());
    EXPECT_GT (c.memory->totalBytes, c.memory->availableBytes);
    EXPECT_TRUE (c.disk.has_value());
}
} // namespace cue::platform
