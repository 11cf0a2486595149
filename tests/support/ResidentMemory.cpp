#include "support/ResidentMemory.h"

#include <cstdio>
#include <cstring>

namespace cue::test
{
namespace
{
/** A "Vm...: n kB" line of /proc/self/status in bytes, -1 when it is missing. */
std::int64_t statusBytes (const char* key)
{
    std::FILE* f = std::fopen ("/proc/self/status", "r");
    if (f == nullptr)
        return -1;

    char line[256];
    std::int64_t result = -1;
    const auto keyLength = std::strlen (key);
    while (std::fgets (line, sizeof (line), f) != nullptr)
    {
        if (std::strncmp (line, key, keyLength) == 0 && line[keyLength] == ':')
        {
            long long kilobytes = 0;
            if (std::sscanf (line + keyLength + 1, "%lld", &kilobytes) == 1)
                result = (std::int64_t) kilobytes * 1024;
            break;
        }
    }
    std::fclose (f);
    return result;
}
} // namespace

PeakResidentSize::PeakResidentSize()
{
    // Writing 5 resets the peak to the present resident size.
    if (std::FILE* f = std::fopen ("/proc/self/clear_refs", "w"))
    {
        available = std::fputs ("5", f) >= 0;
        available = std::fclose (f) == 0 && available;
    }
    baseline = statusBytes ("VmRSS");
    available = available && baseline >= 0 && statusBytes ("VmHWM") >= 0;
}

std::int64_t PeakResidentSize::growth() const
{
    return statusBytes ("VmHWM") - baseline;
}
} // namespace cue::test
