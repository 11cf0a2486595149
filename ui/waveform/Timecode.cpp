/*
 * Turns a time in seconds into the waveform editor's time text. It clamps and rounds the time to
 * whole milliseconds first, then splits that count into hours, minutes, seconds and milliseconds,
 * leaving out leading hour and minute fields that are zero.
 */
#include "ui/waveform/Timecode.h"

#include <cmath>
#include <cstdint>

namespace cue
{
juce::String formatTimecode (double seconds)
{
    // Far beyond any audio file, but keeps the rounding and the cast defined.
    constexpr double longestMs = 1.0e15;
    // NaN and infinity read as 0, and negative times clamp to 0.
    const double clampedMs = std::isfinite (seconds) ? juce::jlimit (0.0, longestMs, seconds * 1000.0) : 0.0;
    const auto ms = (std::int64_t) std::llround (clampedMs);

    const auto hours = ms / 3600000;
    const auto minutes = ms / 60000 - 60 * hours;
    // Seconds are taken from whole minutes of ms: 3723456 ms gives 1 h, 2 min, 3 s and 456 ms,
    // shown as "1:02:03.456".
    const auto secs = ms / 1000 - 60 * (ms / 60000);
    const auto millis = ms % 1000;

    auto twoDigits = [] (std::int64_t v) { return juce::String (v).paddedLeft ('0', 2); };
    juce::String text;
    if (hours > 0)
        text << juce::String (hours) << ":" << twoDigits (minutes) << ":" << twoDigits (secs);
    else if (minutes > 0)
        text << juce::String (minutes) << ":" << twoDigits (secs);
    else
        text << juce::String (secs);
    return text + "." + juce::String (millis).paddedLeft ('0', 3);
}
} // namespace cue
