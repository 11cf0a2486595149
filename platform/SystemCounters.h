#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cue::platform
{
/** The system's processor times from the "cpu" line of /proc/stat: idle counts idle
    and iowait, total every column but the guest ones (the kernel already counts guest
    time in user and nice). Units as the caller asks for (clock ticks from the parser,
    100 ns from the source). */
struct CpuTimes
{
    std::uint64_t idle = 0;
    std::uint64_t total = 0;
};

struct MemoryTotals
{
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
};

/** The bytes moved by the whole physical disks, and a key for the set of disks summed:
    two readings are comparable only when their keys match (a disk was plugged or
    unplugged in between otherwise). */
struct DiskTotals
{
    std::uint64_t bytes = 0;
    std::uint64_t disksKey = 0;
};

/** One reading of every counter the system monitor compares between samples. A counter
    whose file could not be read or parsed is empty. Processor times in 100 ns units. */
struct SystemCounters
{
    std::optional<std::uint64_t> processTime;
    std::optional<CpuTimes> systemTimes;
    std::optional<std::uint64_t> workingSetBytes;
    std::optional<MemoryTotals> memory;
    std::optional<std::uint64_t> processIoBytes;
    std::optional<DiskTotals> disk;
};

// Parsers of the kernel's text files. Each takes the file's text and returns empty for
// missing or garbled text; they never throw and never read past the text.

/** utime + stime of /proc/self/stat, in clock ticks. The fields are counted after the
    last ')', because the command name in parentheses may hold spaces and ')'. */
std::optional<std::uint64_t> parseProcessCpuTicks (std::string_view procSelfStat);

/** The aggregate "cpu" line of /proc/stat, in clock ticks. Needs at least the four
    columns user, nice, system and idle; iowait, irq, softirq and steal count when present. */
std::optional<CpuTimes> parseSystemCpuTicks (std::string_view procStat);

/** The resident set of /proc/self/statm (second column), in pages. */
std::optional<std::uint64_t> parseResidentPages (std::string_view procSelfStatm);

/** MemTotal and MemAvailable of /proc/meminfo, in bytes. */
std::optional<MemoryTotals> parseMemoryTotals (std::string_view procMeminfo);

/** rchar + wchar of /proc/self/io: every byte the process read or wrote through a
    system call, disk or not. */
std::optional<std::uint64_t> parseProcessIoBytes (std::string_view procSelfIo);

/** Sectors read + written (512 bytes each) of the named devices in /proc/diskstats, in
    bytes. Lines of other devices are skipped; a named device's garbled line fails the
    whole reading. */
std::optional<std::uint64_t> parseDiskBytes (std::string_view procDiskstats, const std::vector<std::string>& disks);

/** A key of the names of every device in /proc/diskstats: it changes when a device
    comes or goes, which is when the list of physical disks must be read again. */
std::uint64_t deviceNamesKey (std::string_view procDiskstats);

/** The whole physical disks: the entries of a /sys/block folder that have a "device"
    link. Partitions are not listed there at all; loop, zram, dm and md devices are
    virtual and have no such link. Sorted by name; empty when the folder is unreadable. */
std::vector<std::string> listPhysicalDisks (const std::string& sysBlockFolder);

/** Where the system monitor gets its counters; the tests give it fixed ones. */
class SystemCounterSource
{
public:
    virtual ~SystemCounterSource() = default;
    virtual SystemCounters read() = 0;
};

/** The counters of this process and this machine, from /proc and /sys/block (both
    folders can be moved for tests). Reads each file into a buffer it keeps, so a reading
    allocates nothing once the buffer has grown; /sys/block is listed again only when the
    devices in /proc/diskstats change.
    Not thread-safe: one reader at a time. */
class ProcCounterSource final : public SystemCounterSource
{
public:
    explicit ProcCounterSource (std::string procFolder = "/proc", std::string sysBlockFolder = "/sys/block");
    ~ProcCounterSource() override;

    ProcCounterSource (const ProcCounterSource&) = delete;
    ProcCounterSource& operator= (const ProcCounterSource&) = delete;

    SystemCounters read() override;

private:
    enum File
    {
        selfStat,
        stat,
        selfStatm,
        meminfo,
        selfIo,
        diskstats,
        numFiles
    };

    /** The file's text (at most its first maxBytes), or empty when it cannot be read. */
    std::optional<std::string_view> readFile (File file, std::size_t maxBytes);

    std::string paths[numFiles];
    int fds[numFiles]; // kept open: the kernel makes the text afresh for every read from 0
    std::string sysBlock;
    std::string buffer;
    std::vector<std::string> disks;
    std::uint64_t disksKey = 0;
    std::optional<std::uint64_t> devicesKey; // of the device list the disks were taken from
    std::uint64_t hundredNanosPerTick = 0; // 0 when the tick rate is unknown
    std::uint64_t pageSize = 0;
};
} // namespace cue::platform
