#pragma once

#include "engine/AudioEngine.h"

namespace cue
{
/** What the engine keeps to itself, for tests and benchmarks that stage a situation the
    operations cannot: fake device types, a graph rendered without a device or with
    taps of its own, a stalled graph, a card list the engine did not make. */
struct AudioEngineTestAccess
{
    static juce::AudioDeviceManager& deviceManager (AudioEngine& e) noexcept { return e.deviceManager; }
    static EngineGraph& graph (AudioEngine& e) noexcept { return e.graph; }
    /** The detector's own fields (its gain and key level), to stage what the meters show. */
    static DuckingState& ducking (AudioEngine& e) noexcept { return e.ducking; }

    /** The device keeps playing while the graph no longer runs, and back. */
    static void stallGraph (AudioEngine& e) { e.player.setProcessor (nullptr); }
    static void resumeGraph (AudioEngine& e) { e.player.setProcessor (&e.graph.processorGraph); }

    static void setMissingSecondaryDevices (AudioEngine& e, const juce::StringArray& names)
    {
        e.missingSecondaryDevices = names;
    }

    static bool isWatchingCards (const AudioEngine& e) noexcept { return e.cardWatcher.isWatching(); }
};
} // namespace cue
