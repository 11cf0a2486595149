#pragma once

// Listening to what the matrix writes for a card, for the GO-to-sound figures.

#include "engine/OutputTap.h"

#include <algorithm>

namespace cue::bench
{
/** Reads everything waiting in a tap; true when any sample of it is not zero. */
inline bool drainHasSound (OutputTap& tap, juce::AudioBuffer<float>& scratch)
{
    bool sound = false;
    while (tap.getNumReady() > 0)
    {
        const int n = tap.read (scratch, std::min (tap.getNumReady(), scratch.getNumSamples()));
        for (int ch = 0; ch < tap.getNumChannels() && ! sound; ++ch)
            sound = scratch.getMagnitude (ch, 0, n) > 0.0f;
    }
    return sound;
}
} // namespace cue::bench
