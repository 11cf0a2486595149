#pragma once

#include <juce_core/juce_core.h>

namespace cue
{
/** What GO does. The numbers are the show's own; the files store the words of
    playModeText. */
enum class PlayMode : int
{
    cueManual = 0,    ///< GO starts the next cue, or fades out the playing one
    cueAuto = 1,      ///< GO crossfades to the next cue
    regularPlayer = 2 ///< cues follow each other by themselves
};

/** The curve of every cue fade. */
enum class FadeShape : int
{
    linear = 0,
    equalPower = 1
};

/** "manual", "regular", or "auto" for CUE AUTO and any value outside the three. */
const char* playModeText (PlayMode mode) noexcept;

/** "manual" and "regular" as written (letter case counts); anything else is CUE AUTO. */
PlayMode playModeFromText (const juce::String& text) noexcept;
} // namespace cue
