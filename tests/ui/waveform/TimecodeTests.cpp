/*
 * Checks formatTimecode against a table: seconds alone under a minute, then m:ss and h:mm:ss,
 * always with three decimals.
 */
#include "ui/waveform/Timecode.h"

#include <gtest/gtest.h>

#include <limits>

namespace cue
{
TEST (FormatTimecode, Table)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    // Rounding to the millisecond can carry up, as 3599.9996 does into a whole hour; negative, NaN
    // and negative infinite input all give 0.000.
    const Case cases[] = {
        { 0.0, "0.000" },
        { 0.0004, "0.000" },
        { 0.0005, "0.001" },
        { 9.5, "9.500" },
        { 59.999, "59.999" },
        { 59.9995, "1:00.000" }, // the rounding carries into the minutes
        { 60.0, "1:00.000" },
        { 65.25, "1:05.250" },
        { 3599.9996, "1:00:00.000" },
        { 3725.0, "1:02:05.000" },
        { 36000.001, "10:00:00.001" },
        { -3.0, "0.000" },
        { std::numeric_limits<double>::quiet_NaN(), "0.000" },
        { -std::numeric_limits<double>::infinity(), "0.000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatTimecode (c.seconds), juce::String (c.text)) << c.seconds;
}
} // namespace cue
