/*
 * Checks the text helpers behind the system monitor line. Sizes in bytes show as whole MB below
 * one gibibyte and as GB with one decimal from it. Byte rates show as whole KB/s below one
 * mebibyte per second and as MB/s from it, and loads show with one decimal. The last test builds
 * the whole line from one sample.
 */
#include "app/layout/SystemMonitorLine.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cue
{
TEST (SystemMonitorLine, SizesSwitchUnitsAtOneGibibyte)
{
    // The MB side rounds to the nearest mebibyte: 524,287 is one byte under half of 1,048,576 and
    // shows 0, while 524,288 is exactly half and shows 1. One byte under a gibibyte rounds up to
    // 1024 MB and does not switch to GB.
    const std::pair<std::uint64_t, const char*> cases[] = {
        { 0, "0 MB" },
        { 524'287, "0 MB" },
        { 524'288, "1 MB" },
        { 412ull << 20, "412 MB" },
        { 1'073'741'823, "1024 MB" },
        { 1'073'741'824, "1.0 GB" },
        { 10'415'295'488ull, "9.7 GB" },
        { 1ull << 40, "1024.0 GB" },
    };
    for (auto [bytes, expected] : cases)
        EXPECT_EQ (formatMemorySize (bytes), juce::String (expected)) << bytes;
}

TEST (SystemMonitorLine, RatesSwitchUnitsAtOneMebibytePerSecond)
{
    // Negative and NaN rates print like zero. 511 and 512 bytes per second sit either side of half
    // a kibibyte, so they round to 0 and 1.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0 KB/s" },
        { 511.0, "0 KB/s" },
        { 512.0, "1 KB/s" },
        { 1'048'575.0, "1024 KB/s" },
        { 1'048'576.0, "1.0 MB/s" },
        { 1.3 * 1'048'576.0, "1.3 MB/s" },
        { -5.0, "0 KB/s" },
        { std::nan (""), "0 KB/s" },
    };
    for (auto [rate, expected] : cases)
        EXPECT_EQ (formatByteRate (rate), juce::String (expected)) << rate;
}

TEST (SystemMonitorLine, LoadsHaveOneDecimalPlace)
{
    // 99.96 gives 100.0, so loads are rounded, not truncated.
    const std::pair<double, const char*> cases[] = { { 0.0, "0.0" }, { 3.14, "3.1" }, { 12.5, "12.5" }, { 99.96, "100.0" }, { 100.0, "100.0" } };
    for (auto [load, expected] : cases)
        EXPECT_EQ (formatLoadPercent (load), juce::String (expected)) << load;
}

TEST (SystemMonitorLine, WholeLine)
{
    platform::SystemSample s;
    s.processCpuPercent = 3.1;
    s.systemCpuPercent = 12.4;
    s.workingSetBytes = 412ull << 20;
    s.ramUsedBytes = 10'415'295'488ull;
    s.processIoBytesPerSec = 0.0;
    s.diskBytesPerSec = 1.3 * 1'048'576.0;
    s.valid = true;
    // Each group gives the process figure first and the system-wide one second, and the groups are
    // joined by a middle dot with five spaces on each side.
    EXPECT_EQ (formatSystemMonitorLine (s),
               CUE_TEXT ("CPU 3.1 % / 12.4 %     ·     RAM 412 MB / 9.7 GB     ·     DISK 0 KB/s / 1.3 MB/s"));
}
} // namespace cue
