/*
 * Builds and edits the engine's audio graph. The constructor adds the four spine nodes. Each chain
 * edit changes masterChain and the graph's nodes with deferred updates, then calls
 * rebuildConnections. That call queues removal of every connection, rewires the spine through the
 * chain in order and forces one render-sequence build. createInstance prepares plug-ins at the
 * graph's rate before they join, and the save and restore pair turns the chain into and out of an
 * array of description, base64 state and bypass flag.
 */
#include "engine/EngineGraph.h"

#include "platform/Text.h"

#include <cmath>

namespace cue
{
namespace
{
    using Graph = juce::AudioProcessorGraph;

    // Used for the constructor's first play configuration, and by createInstance while the graph
    // reports no rate or block size.
    constexpr double fallbackRate = 44100.0;
    constexpr int fallbackBlock = 512;

    // Channel ch of one node goes to channel ch of the next, for ch below channels; each
    // connection is queued, not built.
    void connectStereo (Graph& graph, Graph::NodeID from, Graph::NodeID to, int channels)
    {
        // A node that lacks a channel simply misses that connection: the graph refuses it.
        for (int ch = 0; ch < channels; ++ch)
            graph.addConnection ({ { from, ch }, { to, ch } }, Graph::UpdateKind::async);
    }

    /** Applies the bypass to a processor's own bypass parameter, notifying the host. */
    void setBypassParameter (juce::AudioProcessor& processor, bool bypassed)
    {
        // Touches only the plug-in's parameter, so restoreMasterPlugins can use it on an instance
        // before any node, and so any node flag, exists for it.
        if (auto* param = processor.getBypassParameter())
            param->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    }
} // namespace

//==============================================================================
EngineGraph::EngineGraph()
{
    processorGraph.setPlayConfigDetails (0, 2, fallbackRate, fallbackBlock);

    auto playbackProcessor = std::make_unique<PlaybackProcessor>();
    auto masterGainProcessor = std::make_unique<MasterGainProcessor>();
    auto matrixProcessor = std::make_unique<MatrixProcessor>();
    // The raw pointers are taken before the unique_ptrs move into the graph, which owns the
    // processors from then on.
    playback = playbackProcessor.get();
    masterGain = masterGainProcessor.get();
    matrix = matrixProcessor.get();

    // Added deferred, so the single rebuild below builds the first render sequence with the spine
    // already wired.
    playbackNode = processorGraph.addNode (std::move (playbackProcessor), {}, deferred);
    masterGainNode = processorGraph.addNode (std::move (masterGainProcessor), {}, deferred);
    matrixNode = processorGraph.addNode (std::move (matrixProcessor), {}, deferred);
    outputNode = processorGraph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (
                                             Graph::AudioGraphIOProcessor::audioOutputNode),
                                         {}, deferred);
    jassert (playbackNode != nullptr && masterGainNode != nullptr && matrixNode != nullptr && outputNode != nullptr);

    rebuildConnections();
}

EngineGraph::~EngineGraph()
{
    // The graph is cleared before the pointers are reset; masterChain's node references are
    // dropped last.
    processorGraph.clear();
    playbackNode = masterGainNode = matrixNode = outputNode = nullptr;
    playback = nullptr;
    masterGain = nullptr;
    matrix = nullptr;
    masterChain.clear();
}

//==============================================================================
void EngineGraph::queueConnections()
{
    // Every connection goes, the spine's included, so the wiring is rebuilt from nothing; with an
    // empty chain the playback node feeds the master gain directly.
    for (const auto& c : processorGraph.getConnections())
        processorGraph.removeConnection (c, deferred);

    auto prev = playbackNode;
    // Example: chain [A, B] gives playback -> A -> B -> master gain -> matrix -> output.
    for (const auto& node : masterChain)
    {
        connectStereo (processorGraph, prev->nodeID, node->nodeID, 2);
        prev = node;
    }

    connectStereo (processorGraph, prev->nodeID, masterGainNode->nodeID, 2);
    connectStereo (processorGraph, masterGainNode->nodeID, matrixNode->nodeID, 2);
    connectStereo (processorGraph, matrixNode->nodeID, outputNode->nodeID, outputChannels);
}

void EngineGraph::rebuild()
{
    // The framework has no explicit rebuild: an immediate sanity pass over the
    // connections (all of ours are legal) builds the render sequence from everything
    // queued so far and hands it to the clock thread in one exchange.
    processorGraph.removeIllegalConnections (Graph::UpdateKind::sync);
}

void EngineGraph::rebuildConnections()
{
    queueConnections();
    rebuild();
}

//==============================================================================
std::unique_ptr<juce::AudioPluginInstance> EngineGraph::createInstance (const juce::PluginDescription& description,
                                                                        juce::AudioPluginFormatManager& formatManager,
                                                                        juce::String& error) const
{
    // A graph reporting rate 0 or block 0 gets the fallbacks, 44100 Hz and 512 samples.
    const double rate = processorGraph.getSampleRate() > 0.0 ? processorGraph.getSampleRate() : fallbackRate;
    const int block = processorGraph.getBlockSize() >= 1 ? processorGraph.getBlockSize() : fallbackBlock;

    auto instance = formatManager.createPluginInstance (description, rate, block, error);
    if (instance == nullptr)
        return nullptr;

    // Two in and two out match the two-channel links queueConnections makes, and preparing here
    // readies the instance before any render sequence includes it.
    instance->setPlayConfigDetails (2, 2, rate, block);
    instance->prepareToPlay (rate, block);
    return instance;
}

bool EngineGraph::addPlugin (const juce::PluginDescription& description,
                             juce::AudioPluginFormatManager& formatManager,
                             juce::String& error)
{
    auto instance = createInstance (description, formatManager, error);
    if (instance == nullptr)
        return false;

    // The deferred add takes effect only with the rebuild inside rebuildConnections below.
    auto node = processorGraph.addNode (std::move (instance), {}, deferred);
    if (node == nullptr)
    {
        error = CUE_TR ("Nepodařilo se přidat plugin do grafu.");
        return false;
    }

    masterChain.add (node);
    rebuildConnections();
    return true;
}

void EngineGraph::removePlugin (int i)
{
    if (! isInRange (i))
        return;

    // removeAndReturn keeps a reference while the graph removes the node; the rewire closes the
    // gap, so [A, B, C] without index 1 becomes playback -> A -> C.
    auto node = masterChain.removeAndReturn (i);
    processorGraph.removeNode (node.get(), deferred);
    rebuildConnections();
}

void EngineGraph::movePlugin (int from, int to)
{
    if (! isInRange (from))
        return;

    // to is clamped into 0..size-1: with three plug-ins, move (0, 10) puts the first one last and
    // move (2, -5) puts the last one first.
    masterChain.move (from, juce::jlimit (0, masterChain.size() - 1, to));
    rebuildConnections();
}

void EngineGraph::setPluginBypassed (int i, bool bypassed)
{
    if (! isInRange (i))
        return;

    // The node's own setter applies the bypass parameter first, then the flag.
    masterChain.getReference (i)->setBypassed (bypassed);
}

bool EngineGraph::isPluginBypassed (int i) const
{
    if (! isInRange (i))
        return false;

    // Any parameter value above 1e-6 counts as bypassed, 0.5 included; a plug-in without a bypass
    // parameter falls back to the node flag.
    const auto& node = masterChain.getReference (i);
    if (auto* processor = node->getProcessor())
        if (auto* param = processor->getBypassParameter())
            return std::abs (param->getValue()) > 1.0e-6f;

    return node->userRequestedBypass();
}

juce::String EngineGraph::getPluginName (int i) const
{
    if (auto* processor = getPluginInstance (i))
        return processor->getName();
    return {};
}

juce::AudioProcessor* EngineGraph::getPluginInstance (int i) const
{
    return isInRange (i) ? masterChain.getReference (i)->getProcessor() : nullptr;
}

//==============================================================================
void EngineGraph::setMasterGainDb (double db) { masterGain->setMasterGainDb (db); }
void EngineGraph::setMono (bool shouldFold)   { masterGain->setMono (shouldFold); }

//==============================================================================
juce::var EngineGraph::saveMasterPlugins() const
{
    juce::Array<juce::var> list;

    for (int i = 0; i < masterChain.size(); ++i)
    {
        // A node whose processor is not a plug-in instance is skipped, so the array can be shorter
        // than the chain.
        auto* instance = dynamic_cast<juce::AudioPluginInstance*> (masterChain.getReference (i)->getProcessor());
        if (instance == nullptr)
            continue;

        auto* object = new juce::DynamicObject();

        if (auto xml = instance->getPluginDescription().createXml())
            object->setProperty ("desc", xml->toString());

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        object->setProperty ("state", state.toBase64Encoding());
        object->setProperty ("bypassed", isPluginBypassed (i));

        list.add (juce::var (object));
    }

    return juce::var (list);
}

void EngineGraph::restoreMasterPlugins (const juce::var& value, juce::AudioPluginFormatManager& formatManager)
{
    // Every instance of the new chain is made, prepared and given its state and bypass
    // before anything in the graph changes; the old chain then gives way to the new one
    // in one rebuild, so no block runs with default settings or a cut spine.
    struct Restored
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        bool bypassed = false;
    };
    std::vector<Restored> restored;

    if (const auto* elements = value.getArray())
    {
        for (const auto& element : *elements)
        {
            juce::PluginDescription description;
            // A missing or unparsable desc leaves a default description; the element is dropped
            // only if createInstance then returns null.
            if (auto xml = juce::XmlDocument::parse (element.getProperty ("desc", {}).toString()))
                description.loadFromXml (*xml);

            // Failure messages are discarded: a plug-in that cannot be made is left out without
            // notice.
            juce::String ignored;
            auto instance = createInstance (description, formatManager, ignored);
            if (instance == nullptr)
                continue;

            juce::MemoryBlock state;
            state.fromBase64Encoding (element.getProperty ("state", {}).toString());
            // A missing state decodes to an empty block, which is still handed to the plug-in.
            instance->setStateInformation (state.getData(), (int) state.getSize());

            const bool bypassed = (bool) element.getProperty ("bypassed", false);
            // The parameter is set now so state and bypass are both in place before the node
            // joins; the node flag follows once the node exists.
            setBypassParameter (*instance, bypassed);
            restored.push_back ({ std::move (instance), bypassed });
        }
    }

    // Runs after every new instance is ready but before any old node is removed.
    if (onChainReplacing)
        onChainReplacing();

    // A value that is not an array leaves restored empty, so the chain ends up empty.
    for (const auto& node : masterChain)
        processorGraph.removeNode (node.get(), deferred);
    masterChain.clear();

    for (auto& r : restored)
    {
        auto node = processorGraph.addNode (std::move (r.instance), {}, deferred);
        // A node the graph refuses is left out; the rest keep their order.
        if (node == nullptr)
            continue;

        node->setBypassed (r.bypassed);
        masterChain.add (node);
    }

    // One rebuild drops the old wiring and builds the new spine together.
    rebuildConnections();

    if (onChainReplaced)
        onChainReplaced();
}
} // namespace cue
