/*
 * Builds the monitor line from one system sample using binary units. Each helper turns non-finite
 * input into zero and picks its unit by a threshold of one of the larger unit.
 */
#include "app/layout/SystemMonitorLine.h"

#include "platform/Text.h"

#include <cmath>

namespace cue
{
namespace
{
    constexpr double kibi = 1024.0;
    constexpr double mebi = kibi * 1024.0;
    constexpr double gibi = mebi * 1024.0;

    // std::llround rounds halves away from zero, so 1.5 becomes "2".
    juce::String wholeNumber (double value) { return juce::String ((juce::int64) std::llround (value)); }
} // namespace

juce::String formatLoadPercent (double percent)
{
    // A NaN or infinite load shows as "0.0"; otherwise one decimal place is kept, so 12.46 gives
    // "12.5".
    return juce::String (std::isfinite (percent) ? percent : 0.0, 1);
}

juce::String formatMemorySize (std::uint64_t bytes)
{
    const double b = (double) bytes;
    // For example, 1073741824 bytes gives "1.0 GB". One byte less stays below the threshold, and
    // rounding 1023.999… mebibytes gives "1024 MB".
    if (b / gibi >= 1.0)
        return juce::String (b / gibi, 1) + " GB";
    return wholeNumber (b / mebi) + " MB";
}

juce::String formatByteRate (double bytesPerSecond)
{
    // Negative, NaN and infinite rates all become 0, which shows as "0 KB/s".
    const double b = std::isfinite (bytesPerSecond) && bytesPerSecond > 0.0 ? bytesPerSecond : 0.0;
    if (b / mebi >= 1.0)
        return juce::String (b / mebi, 1) + " MB/s";
    return wholeNumber (b / kibi) + " KB/s";
}

juce::String formatSystemMonitorLine (const platform::SystemSample& s)
{
    const auto separator = CUE_TEXT ("     ·     ");
    return "CPU " + formatLoadPercent (s.processCpuPercent) + " % / " + formatLoadPercent (s.systemCpuPercent) + " %"
         + separator + "RAM " + formatMemorySize (s.workingSetBytes) + " / " + formatMemorySize (s.ramUsedBytes)
         + separator + "DISK " + formatByteRate (s.processIoBytesPerSec) + " / " + formatByteRate (s.diskBytesPerSec);
}
} // namespace cue
