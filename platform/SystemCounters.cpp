/*
 * Parses the kernel's /proc text files into counters, and reads them through ProcCounterSource.
 * read() fetches each file with readFile, which keeps one descriptor per file open and reads it
 * again from offset 0 into one shared buffer. It then passes the text to a parser built on
 * forEachLine and forEachField; each parser returns empty on missing, garbled or overflowing text.
 * Tick and page counts are scaled with overflow checks. The disk list from /sys/block is cached
 * and listed again only when the hash of the device names in diskstats changes; its own name hash
 * goes out with each disk total.
 */
#include "platform/SystemCounters.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::platform
{
namespace
{
    constexpr std::uint64_t bytesPerSector = 512;

    // Newlines are not blank because lines are split before fields; '\r' counts as blank, so a
    // CRLF line still parses.
    bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

    /** Splits one line into blank-separated fields, calling f (index, field) until it
        returns false. Returns the number of fields visited. */
    template <typename Visit>
    int forEachField (std::string_view line, Visit&& visit)
    {
        int index = 0;
        std::size_t i = 0;
        while (i < line.size())
        {
            while (i < line.size() && isBlank (line[i]))
                ++i;
            if (i >= line.size())
                break;
            const auto start = i;
            while (i < line.size() && ! isBlank (line[i]))
                ++i;
            // index grows before visit's answer is checked, so the count includes the field where
            // visit stopped: stopping at "b" in "a b c" returns 2.
            if (! visit (index++, line.substr (start, i - start)))
                break;
        }
        return index;
    }

    std::optional<std::uint64_t> toNumber (std::string_view text)
    {
        std::uint64_t value = 0;
        const auto* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars (text.data(), end, value);
        // from_chars rejects a sign or leading blank, and an out-of-range value sets ec; ptr !=
        // end rejects trailing text such as "12kB", so only a whole unsigned decimal field is a
        // number.
        if (ec != std::errc() || ptr != end || text.empty())
            return std::nullopt;
        return value;
    }

    /** Calls f (line) for each line of the text until it returns false. */
    template <typename Visit>
    void forEachLine (std::string_view text, Visit&& visit)
    {
        while (! text.empty())
        {
            const auto newline = text.find ('\n');
            const auto line = text.substr (0, newline);
            // A final newline ends the loop without visiting an empty line: "a\nb\n" visits "a"
            // and "b" only. An empty line in the middle is visited as "".
            if (! visit (line) || newline == std::string_view::npos)
                return;
            text.remove_prefix (newline + 1);
        }
    }

    /** The number after "Key:" in a "Key: value [unit]" line, when the line has that key. */
    std::optional<std::uint64_t> keyedValue (std::string_view line, std::string_view key)
    {
        // The size test keeps line[key.size()] in range and demands the colon right after the key,
        // so "MemTotal" does not match "MemTotalX: 5".
        if (line.size() <= key.size() || line.substr (0, key.size()) != key || line[key.size()] != ':')
            return std::nullopt;
        std::optional<std::uint64_t> value;
        forEachField (line.substr (key.size() + 1), [&] (int, std::string_view field) {
            // Only the first field after the colon is read; a unit after it is ignored, and a
            // non-numeric first field leaves the value empty.
            value = toNumber (field);
            return false;
        });
        return value;
    }

    /** The values of two keys of a "Key: value" file; empty unless both are there. */
    std::optional<std::pair<std::uint64_t, std::uint64_t>> twoKeyedValues (std::string_view text, std::string_view first, std::string_view second)
    {
        std::optional<std::uint64_t> a, b;
        forEachLine (text, [&] (std::string_view line) {
            if (auto v = keyedValue (line, first))
                a = v;
            else if (auto w = keyedValue (line, second))
                b = w;
            // Scanning stops as soon as both keys are found, so a repeat of a key after that point
            // is never seen; a repeat before it overwrites the earlier value.
            return ! (a && b);
        });
        if (! a || ! b)
            return std::nullopt;
        return std::pair { *a, *b };
    }

    bool addChecked (std::uint64_t& sum, std::uint64_t value) noexcept
    {
        // On overflow sum holds the wrapped value; callers treat false as failure and discard it.
        return ! __builtin_add_overflow (sum, value, &sum);
    }

    // FNV-1a over names, each ended by a zero byte.
    constexpr std::uint64_t fnvBasis = 1469598103934665603ull;

    std::uint64_t hashName (std::uint64_t h, std::string_view name) noexcept
    {
        for (unsigned char c : name)
            h = (h ^ c) * 1099511628211ull;
        // The last multiply is the same as hashing a zero byte, so ["ab"] and ["a","b"] give
        // different keys.
        return h * 1099511628211ull;
    }

    std::uint64_t hashNames (const std::vector<std::string>& names) noexcept
    {
        std::uint64_t h = fnvBasis;
        for (const auto& name : names)
            h = hashName (h, name);
        return h;
    }
} // namespace

std::optional<std::uint64_t> parseProcessCpuTicks (std::string_view text)
{
    // The last ')' is used, so a command name that itself holds ')' cannot shift the field count.
    const auto close = text.rfind (')');
    if (close == std::string_view::npos)
        return std::nullopt;

    // After the name: state(0) ppid pgrp session tty_nr tpgid flags minflt cminflt
    // majflt cmajflt utime(11) stime(12).
    std::optional<std::uint64_t> user, system;
    forEachLine (text.substr (close + 1), [&] (std::string_view line) {
        forEachField (line, [&] (int index, std::string_view field) {
            if (index == 11)
                user = toNumber (field);
            else if (index == 12)
                system = toNumber (field);
            return index < 12;
        });
        // Only the first line after ')' is read.
        return false;
    });
    if (! user || ! system)
        return std::nullopt;
    std::uint64_t sum = *user;
    return addChecked (sum, *system) ? std::optional (sum) : std::nullopt;
}

std::optional<CpuTimes> parseSystemCpuTicks (std::string_view text)
{
    std::optional<CpuTimes> result;
    forEachLine (text, [&] (std::string_view line) {
        // Requires a blank right after "cpu", so "cpu0" and the other per-processor lines are
        // skipped.
        if (line.size() < 4 || line.substr (0, 3) != "cpu" || ! isBlank (line[3]))
            return true; // only the aggregate line, never "cpu0"

        // user nice system idle iowait irq softirq steal guest guest_nice
        std::uint64_t columns[8] = {};
        int count = 0;
        bool garbled = false;
        forEachField (line, [&] (int index, std::string_view field) {
            // Field 0 is the "cpu" label; fields 1 to 8 go to columns[0..7], so count never
            // exceeds 8.
            if (index == 0)
                return true;
            if (index > 8)
                return false; // guest time is already inside user and nice
            const auto value = toNumber (field);
            if (! value)
            {
                garbled = true;
                return false;
            }
            columns[count++] = *value;
            return true;
        });
        // Returning false ends the line scan either way: only the first aggregate line is
        // considered, and a garbled one leaves the result empty.
        if (garbled || count < 4)
            return false;

        CpuTimes times;
        bool ok = true;
        // Example: "cpu 10 2 5 80 3" gives count 5, total 10+2+5+80+3 = 100 and idle 80+3 = 83;
        // with only four columns idle is 80 and total 97.
        for (int i = 0; i < count; ++i)
            ok = ok && addChecked (times.total, columns[i]);
        times.idle = columns[3];
        ok = ok && (count < 5 || addChecked (times.idle, columns[4]));
        if (ok)
            result = times;
        return false;
    });
    return result;
}

std::optional<std::uint64_t> parseResidentPages (std::string_view text)
{
    std::optional<std::uint64_t> resident;
    forEachLine (text, [&] (std::string_view line) {
        forEachField (line, [&] (int index, std::string_view field) {
            if (index == 1)
                resident = toNumber (field);
            // Stops after index 1, the second field, on the first line only.
            return index < 1;
        });
        return false;
    });
    return resident;
}

std::optional<MemoryTotals> parseMemoryTotals (std::string_view text)
{
    // The values are in kibibytes ("kB").
    constexpr std::uint64_t limit = UINT64_MAX / 1024;
    const auto values = twoKeyedValues (text, "MemTotal", "MemAvailable");
    // The check comes before the multiply by 1024, so neither product can wrap.
    if (! values || values->first > limit || values->second > limit)
        return std::nullopt;
    return MemoryTotals { values->first * 1024, values->second * 1024 };
}

std::optional<std::uint64_t> parseProcessIoBytes (std::string_view text)
{
    const auto values = twoKeyedValues (text, "rchar", "wchar");
    if (! values)
        return std::nullopt;
    std::uint64_t sum = values->first;
    return addChecked (sum, values->second) ? std::optional (sum) : std::nullopt;
}

std::optional<std::uint64_t> parseDiskBytes (std::string_view text, const std::vector<std::string>& disks)
{
    // major minor name, then: reads, reads merged, sectors read(2), ms reading,
    // writes, writes merged, sectors written(6), ...
    std::uint64_t sectors = 0;
    bool ok = true;
    forEachLine (text, [&] (std::string_view line) {
        std::string_view name;
        std::optional<std::uint64_t> readSectors, writtenSectors;
        const int fields = forEachField (line, [&] (int index, std::string_view field) {
            if (index == 2)
            {
                name = field;
                // A device not in the list stops its line at the name, before any number is
                // parsed.
                return std::find (disks.begin(), disks.end(), name) != disks.end();
            }
            // The indices count the three leading fields: sectors read (2 after the name) is field
            // 5, sectors written (6 after the name) is field 9.
            if (index == 5)
                readSectors = toNumber (field);
            else if (index == 9)
                writtenSectors = toNumber (field);
            return index < 9;
        });
        // A line with no name field, or one for an unlisted device, is skipped. A listed disk
        // absent from the file adds nothing.
        if (fields < 3 || std::find (disks.begin(), disks.end(), name) == disks.end())
            return true;
        ok = readSectors && writtenSectors && addChecked (sectors, *readSectors) && addChecked (sectors, *writtenSectors);
        // A false result also ends the scan, so the first bad line of a listed disk fails the
        // whole reading.
        return ok;
    });
    // Sectors are summed first and scaled once, e.g. 3 sectors read plus 5 written gives 8 * 512 =
    // 4096 bytes.
    if (! ok || sectors > UINT64_MAX / bytesPerSector)
        return std::nullopt;
    return sectors * bytesPerSector;
}

std::uint64_t deviceNamesKey (std::string_view text)
{
    std::uint64_t h = fnvBasis;
    forEachLine (text, [&] (std::string_view line) {
        forEachField (line, [&] (int index, std::string_view field) {
            // Hashes each line's third field in file order; a line with fewer fields adds nothing,
            // and empty text gives fnvBasis.
            if (index == 2)
                h = hashName (h, field);
            return index < 2;
        });
        return true;
    });
    return h;
}

std::vector<std::string> listPhysicalDisks (const std::string& sysBlockFolder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir (sysBlockFolder.c_str());
    if (dir == nullptr)
        return names;

    const int dirFd = ::dirfd (dir);
    while (const dirent* entry = ::readdir (dir))
    {
        // Skips "." and "..", and any other name that starts with a dot.
        if (entry->d_name[0] == '.')
            continue;
        const std::string device = std::string (entry->d_name) + "/device";
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW checks that "device" is itself a link, resolved relative to the
        // folder's descriptor.
        if (::fstatat (dirFd, device.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (st.st_mode))
            names.emplace_back (entry->d_name);
    }
    ::closedir (dir);
    // Sorting makes the list, and so hashNames, independent of readdir order.
    std::sort (names.begin(), names.end());
    return names;
}

ProcCounterSource::ProcCounterSource (std::string procFolder, std::string sysBlockFolder)
    : sysBlock (std::move (sysBlockFolder))
{
    const char* names[numFiles] = { "self/stat", "stat", "self/statm", "meminfo", "self/io", "diskstats" };
    for (int i = 0; i < numFiles; ++i)
    {
        paths[i] = procFolder + "/" + names[i];
        fds[i] = -1;
    }
    // Set only when the tick rate divides 10^7 exactly, e.g. 100 ticks per second gives 100000
    // units of 100 ns per tick; otherwise it stays 0 and read() reports no processor times.
    if (const long ticks = ::sysconf (_SC_CLK_TCK); ticks > 0 && 10'000'000 % ticks == 0)
        hundredNanosPerTick = (std::uint64_t) (10'000'000 / ticks);
    if (const long page = ::sysconf (_SC_PAGESIZE); page > 0)
        pageSize = (std::uint64_t) page;
    // The starting size of the shared buffer; readFile grows it as needed.
    buffer.resize (16 * 1024);
}

ProcCounterSource::~ProcCounterSource()
{
    for (int fd : fds)
        if (fd >= 0)
            ::close (fd);
}

std::optional<std::string_view> ProcCounterSource::readFile (File file, std::size_t maxBytes)
{
    // fd is a reference into fds, so an open or close here is kept for the next call.
    int& fd = fds[file];
    if (fd < 0)
        fd = ::open (paths[file].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    // Reading from offset 0 again makes the kernel produce the text again.
    std::size_t used = 0;
    while (used < maxBytes)
    {
        // Doubles the buffer but never past maxBytes: text longer than maxBytes is cut to its
        // first maxBytes bytes without error.
        if (used == buffer.size())
            buffer.resize (std::min (buffer.size() * 2, maxBytes));
        // min with maxBytes keeps a buffer already grown by a larger file from being read past
        // this file's limit.
        const auto n = ::pread (fd, buffer.data() + used, std::min (buffer.size(), maxBytes) - used, (off_t) used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            // Opened again next time: a file that went away may come back.
            ::close (fd);
            fd = -1;
            return std::nullopt;
        }
        if (n == 0)
            break;
        used += (std::size_t) n;
    }
    // The view points into buffer and is valid only until the next readFile call, so read() parses
    // each text before reading the next file.
    return std::string_view (buffer.data(), used);
}

SystemCounters ProcCounterSource::read()
{
    SystemCounters c;
    const auto scaled = [] (std::uint64_t ticks, std::uint64_t factor) -> std::optional<std::uint64_t> {
        std::uint64_t out = 0;
        // A factor of 0 (unknown tick rate or page size) or a product that overflows leaves the
        // counter empty rather than wrong.
        if (factor == 0 || __builtin_mul_overflow (ticks, factor, &out))
            return std::nullopt;
        return out;
    };

    if (auto text = readFile (selfStat, 4096))
        if (auto ticks = parseProcessCpuTicks (*text))
            c.processTime = scaled (*ticks, hundredNanosPerTick);

    // The aggregate line comes first; the rest of the file (one line per processor,
    // the interrupt counts) is not needed.
    if (auto text = readFile (stat, 4096))
        if (auto ticks = parseSystemCpuTicks (*text))
        {
            auto idle = scaled (ticks->idle, hundredNanosPerTick);
            auto total = scaled (ticks->total, hundredNanosPerTick);
            if (idle && total)
                c.systemTimes = CpuTimes { *idle, *total };
        }

    if (auto text = readFile (selfStatm, 4096))
        if (auto pages = parseResidentPages (*text))
            c.workingSetBytes = scaled (*pages, pageSize);

    if (auto text = readFile (meminfo, 64 * 1024))
        c.memory = parseMemoryTotals (*text);

    if (auto text = readFile (selfIo, 4096))
        c.processIoBytes = parseProcessIoBytes (*text);

    if (auto text = readFile (diskstats, 4 * 1024 * 1024))
    {
        // devicesKey starts empty, so the first reading always lists the disks.
        if (const auto key = deviceNamesKey (*text); key != devicesKey)
        {
            disks = listPhysicalDisks (sysBlock);
            disksKey = hashNames (disks);
            devicesKey = key;
        }
        // Each total carries the key of the disk set it summed, so readings over different sets
        // are not compared.
        if (auto bytes = parseDiskBytes (*text, disks))
            c.disk = DiskTotals { *bytes, disksKey };
    }
    return c;
}
} // namespace cue::platform
