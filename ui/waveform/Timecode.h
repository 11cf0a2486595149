#pragma once

#include <juce_core/juce_core.h>

namespace cue
{
/** The time text of the waveform editor and the cue inspector: [h:mm:ss | m:ss | s]
    followed by "." and three digits of milliseconds. The seconds are rounded to the
    nearest millisecond first, so 59.9995 s reads "1:00.000"; a negative or not finite
    value reads as 0. */
juce::String formatTimecode (double seconds);
} // namespace cue
