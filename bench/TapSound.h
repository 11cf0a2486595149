#pragma once

// Listening to what the matrix writes for a card, for the GO-to-sound figures, and
// routings of a benchmark's own to taps that it owns.

#include "engine/AudioEngine.h"
#include "engine/OutputTap.h"
#include "support/AudioEngineTestAccess.h"

#include <algorithm>
#include <vector>

namespace cue::bench
{
/** A routing of the benchmark's own, with taps that the benchmark owns, on the engine's
    matrix for the life of the object. Made after the taps, so that it ends before
    them: its end takes the routing back (the matrix is left with an empty one) and
    waits for the audio callback the clock may be in, after which no block writes into
    the taps any more.

    Threads: made and ended on the message thread. The clock thread takes the newest
    routing at the start of each block, inside the device's callback, which holds the
    device manager's callback lock: once the empty routing is published and that lock
    has been free once, every block that took the old routing has ended. */
class PublishedRouting
{
public:
    /** Publishes the routing and returns once the matrix plays it. */
    PublishedRouting (AudioEngine& e, const std::vector<MatrixRoute>& routes, const std::vector<SecondaryTap>& taps)
        : engine (e)
    {
        AudioEngineTestAccess::graph (engine).matrix->publishRouting (routes, taps);
        engine.waitForMatrix();
    }

    ~PublishedRouting()
    {
        AudioEngineTestAccess::graph (engine).matrix->publishRouting ({}, {});
        const juce::ScopedLock blockInProgress (AudioEngineTestAccess::deviceManager (engine).getAudioCallbackLock());
    }

    PublishedRouting (const PublishedRouting&) = delete;
    PublishedRouting& operator= (const PublishedRouting&) = delete;

private:
    AudioEngine& engine;
};

/** The player's master, as card 1 would get it, into the tap (which takes what comes
    from now on), for the life of the returned routing; returns once the matrix plays
    it. */
[[nodiscard]] inline PublishedRouting listenToTheMaster (AudioEngine& engine, OutputTap& tap)
{
    tap.setAccepting (true);
    MatrixRoute route;
    route.stereo = true;
    route.enabled = true;
    route.deviceIndex = 1;
    return PublishedRouting (engine, { route }, { SecondaryTap { &tap, 2 } });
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
