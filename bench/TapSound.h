#pragma once

// Listening to what the matrix writes for a card, for the GO-to-sound figures.

#include "engine/AudioEngine.h"
#include "engine/OutputTap.h"
#include "support/AudioEngineTestAccess.h"

#include <algorithm>

namespace cue::bench
{
/** The player's master, as card 1 would get it, into the tap (which takes what comes
    from now on); returns once the matrix plays the new routing. */
inline void listenToTheMaster (AudioEngine& engine, OutputTap& tap)
{
    tap.setAccepting (true);
    MatrixRoute route;
    route.stereo = true;
    route.enabled = true;
    route.deviceIndex = 1;
    AudioEngineTestAccess::graph (engine).matrix->publishRouting ({ route }, { SecondaryTap { &tap, 2 } });
    engine.waitForMatrix();
}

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
