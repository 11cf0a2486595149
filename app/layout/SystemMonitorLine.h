#pragma once

#include "platform/SystemMonitor.h"

#include <juce_core/juce_core.h>

namespace cue
{
/** The bottom line's monitor text for one sample, never translated:
    "CPU 3.1 % / 12.4 %     ·     RAM 412 MB / 9.7 GB     ·     DISK 0 KB/s / 1.3 MB/s"
    (the program's figure first, then the system's). */
juce::String formatSystemMonitorLine (const platform::SystemSample& sample);

/** A processor load with one decimal place: "12.5". */
juce::String formatLoadPercent (double percent);

/** "1.0 GB" from 2^30 bytes on (one decimal place), else whole mebibytes: "1024 MB". */
juce::String formatMemorySize (std::uint64_t bytes);

/** "1.0 MB/s" from 2^20 bytes per second on (one decimal place), else whole
    kibibytes: "1024 KB/s". Negative or not-a-number rates show as 0. */
juce::String formatByteRate (double bytesPerSecond);
} // namespace cue
