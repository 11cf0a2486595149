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

    /** The graph prepared for a test that renders it itself, without a device, with one
        enabled stereo route to the engine's own two channels: what the voices play comes
        out of renderBlock. */
    static void prepareToRenderDirectly (AudioEngine& e, double sampleRate, int blockSize)
    {
        e.graph.processorGraph.prepareToPlay (sampleRate, blockSize);
        MatrixRoute route;
        route.stereo = true;
        route.enabled = true;
        e.setRoutes ({ route });
    }

    /** One block of the graph into the buffer, which is cleared first. */
    static void renderBlock (AudioEngine& e, juce::AudioBuffer<float>& buffer)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        e.graph.processorGraph.processBlock (buffer, midi);
    }
};
} // namespace cue
