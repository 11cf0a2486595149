#pragma once

#include <juce_core/juce_core.h>

namespace cue::bench
{
/** Writes a show package of `count` cues on `distinct` mono 16-bit WAV files of `seconds`
    each (a quiet sine of its own per file), written into `mediaFolder` and used in turn;
    each cue fades out over `cueFadeOutMs` (-1: the show's own). The show's ducking is the
    operator's default, so opening it asks nothing. False on a failure. */
bool writeShow (const juce::File& package, const juce::File& mediaFolder, int count, int distinct, double seconds,
                double cueFadeOutMs);
} // namespace cue::bench
