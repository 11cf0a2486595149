#pragma once

#include "engine/MasterGainProcessor.h"
#include "engine/MatrixProcessor.h"
#include "engine/PlaybackProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace cue
{
/** The engine's processing graph: a fixed spine of cue player -> master plug-ins in
    chain order -> master gain -> output matrix -> the graph's audio output, two
    channels per connection.

    The chain belongs to the show: it starts empty, is edited from the master-effects
    editor and is saved with the show as the "masterPlugins" array.

    Every chain edit is applied to the graph as one batch: all node and connection
    changes are queued without building a render sequence, and one final rebuild hands
    the clock thread the finished topology. The clock thread therefore never renders a
    block with the spine cut, which a series of immediate edits would do.

    Message thread only. The graph hands its render sequence to the clock thread
    itself; setMasterGainDb and setMono store values the master gain reads per block. */
class EngineGraph
{
public:
    using Node = juce::AudioProcessorGraph::Node;

    EngineGraph();
    ~EngineGraph();

    //==============================================================================
    // Master chain. i is a chain index; a negative or too large index is out of range.

    /** Creates an instance of the description and appends it to the chain. False with
        the format manager's message (or the graph's refusal) in error. */
    bool addPlugin (const juce::PluginDescription& description,
                    juce::AudioPluginFormatManager& formatManager,
                    juce::String& error);

    /** Removes chain plug-in i; out of range: nothing. */
    void removePlugin (int i);

    /** Moves plug-in `from` to `to` (clamped into the chain), the others keep their
        order; out-of-range `from`: nothing. */
    void movePlugin (int from, int to);

    /** Sets the plug-in's own bypass parameter when it has one (host notified), then
        the node's bypass flag. Out of range: nothing. */
    void setPluginBypassed (int i, bool bypassed);

    /** The bypass parameter's value when the plug-in has one, else the node flag;
        false out of range. */
    bool isPluginBypassed (int i) const;

    juce::String getPluginName (int i) const;
    juce::AudioProcessor* getPluginInstance (int i) const;
    int getNumPlugins() const noexcept { return masterChain.size(); }

    /** The "masterPlugins" array: {desc, state, bypassed} per hosted plug-in, in order. */
    juce::var saveMasterPlugins() const;

    /** Replaces the chain by the array's plug-ins. An element whose plug-in cannot be
        made is skipped; the rest keep their order. Each instance gets its state and
        bypass before it is wired, and the old chain is swapped for the new one in a
        single rebuild. onChainReplacing runs before any plug-in of the old chain goes,
        onChainReplaced once the new chain is in place. */
    void restoreMasterPlugins (const juce::var& value, juce::AudioPluginFormatManager& formatManager);

    /** Before a replacement of the whole chain: whatever refers to a plug-in of the
        chain (an editor window, a chain index) lets go of it now. */
    std::function<void()> onChainReplacing;
    /** After the replacement: the chain's indices and plug-ins are new. */
    std::function<void()> onChainReplaced;

    //==============================================================================
    void setMasterGainDb (double db);
    void setMono (bool shouldFold);

    //==============================================================================
    // The spine's three processors are made by the constructor and live as long as the
    // graph: the pointers are never null in between, and nobody checks them.
    juce::AudioProcessorGraph processorGraph;
    Node::Ptr playbackNode, masterGainNode, matrixNode, outputNode;
    PlaybackProcessor* playback = nullptr;
    MasterGainProcessor* masterGain = nullptr;
    MatrixProcessor* matrix = nullptr;
    int outputChannels = 2;
    juce::Array<Node::Ptr> masterChain;

private:
    static constexpr auto deferred = juce::AudioProcessorGraph::UpdateKind::async;

    /** A new instance set to stereo in and out and prepared at the graph's rate. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description,
                                                               juce::AudioPluginFormatManager& formatManager,
                                                               juce::String& error) const;

    /** Queues: remove every connection, then wire the spine through the chain. */
    void queueConnections();

    /** Builds and hands over one render sequence for everything queued so far. */
    void rebuild();

    void rebuildConnections();
    bool isInRange (int i) const noexcept { return (unsigned) i < (unsigned) masterChain.size(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineGraph)
};
} // namespace cue
