/*
 * Exercises EngineGraph's master plug-in chain using a test plug-in format whose instances compute
 * y = a x + b, so any chain order yields a predictable number. Each graph is prepared and given
 * one enabled stereo route before plug-ins are added. renderSteady clears the buffer before every
 * block, so with no voice playing the output equals the chain applied to 0, and compose() predicts
 * it from the same coefficient table. The tests cover spine wiring and node counts, move and
 * remove clamping, and bypass with and without a plug-in's own parameter. They also cover save and
 * restore through JSON, master gain, and chain edits made while another thread renders.
 */
#include "engine/EngineGraph.h"
#include "support/DcVoice.h"

#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace cue
{
namespace
{
    //==========================================================================
    // A test-only plug-in format. Its instances compute y = a x + b on both channels;
    // a and b are the state. The identifier "linear:<a>:<b>[:bypass]" gives the
    // defaults and whether the instance has its own bypass parameter.

    class BypassParameter : public juce::AudioPluginInstance::HostedParameter
    {
    public:
        float getValue() const override { return value.load(); }
        void setValue (float v) override { value.store (v); }
        float getDefaultValue() const override { return 0.0f; }
        juce::String getName (int) const override { return "Bypass"; }
        juce::String getLabel() const override { return {}; }
        float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
        juce::String getParameterID() const override { return "bypass"; }
        bool isBoolean() const override { return true; }
        // Values of 0.5 and above count as bypassed, so setting 1.0 (from the graph or the host)
        // turns bypass on.
        bool get() const { return getValue() >= 0.5f; }

    private:
        // Atomic because the render thread reads it in processBlock while the test thread may set
        // it.
        std::atomic<float> value { 0.0f };
    };

    class LinearPlugin : public juce::AudioPluginInstance
    {
    public:
        LinearPlugin (const juce::PluginDescription& d, float a0, float b0, bool withBypass)
            : juce::AudioPluginInstance (BusesProperties()
                                             .withInput ("In", juce::AudioChannelSet::stereo())
                                             .withOutput ("Out", juce::AudioChannelSet::stereo())),
              description (d), a (a0), b (b0)
        {
            if (withBypass)
            {
                auto param = std::make_unique<BypassParameter>();
                // Ownership moves into the processor's parameter list; this raw pointer only
                // observes it and stays null for instances without bypass.
                bypass = param.get();
                addHostedParameter (std::move (param));
            }
        }

        void setCoefficients (float na, float nb) { a.store (na); b.store (nb); }
        float getA() const { return a.load(); }
        float getB() const { return b.load(); }

        void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }
        const juce::String getName() const override { return description.name; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            // Only instances built with withBypass can take this path; for the others bypass has
            // to be handled outside the plug-in.
            if (bypass != nullptr && bypass->get())
                return; // a plug-in with its own bypass passes the signal itself

            // Loaded once per block, so a block never mixes old and new coefficients even if
            // setCoefficients runs mid-render.
            const float ga = a.load (std::memory_order_relaxed), gb = b.load (std::memory_order_relaxed);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                auto* d = buffer.getWritePointer (ch);
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    d[i] = ga * d[i] + gb;
            }
        }
        using juce::AudioPluginInstance::processBlock;

        juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }

        // The state is exactly two floats, 8 bytes, which the save test checks.
        void getStateInformation (juce::MemoryBlock& dest) override
        {
            juce::MemoryOutputStream out (dest, false);
            out.writeFloat (a.load());
            out.writeFloat (b.load());
        }

        void setStateInformation (const void* data, int size) override
        {
            // Anything shorter than two floats is ignored.
            if (size < 8)
                return; // an empty state keeps the defaults
            juce::MemoryInputStream in (data, (size_t) size, false);
            a.store (in.readFloat());
            b.store (in.readFloat());
        }

        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}

    private:
        juce::PluginDescription description;
        std::atomic<float> a, b; // set on the message thread, read by the renderer
        BypassParameter* bypass = nullptr;
    };

    // Creates instances only from an identifier; it never scans files, so descriptions must come
    // from linear().
    class LinearFormat : public juce::AudioPluginFormat
    {
    public:
        static constexpr const char* formatName = "TestLinear";

        juce::String getName() const override { return formatName; }
        void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
        bool fileMightContainThisPluginType (const juce::String& id) override { return id.startsWith ("linear:"); }
        juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
        bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
        bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
        bool canScanForPlugins() const override { return false; }
        bool isTrivialToScan() const override { return true; }
        juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
        juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
        bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    protected:
        void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
        {
            // "linear:<a>:<b>:bypass" splits into four parts. With only three, parts[3] is an
            // empty string, so the instance gets no bypass parameter.
            const auto parts = juce::StringArray::fromTokens (d.fileOrIdentifier, ":", "");
            // A malformed identifier reports its error through the callback rather than returning
            // an instance.
            if (parts.size() < 3 || parts[0] != "linear")
            {
                callback (nullptr, "No such test plug-in");
                return;
            }
            callback (std::make_unique<LinearPlugin> (d, parts[1].getFloatValue(), parts[2].getFloatValue(),
                                                      parts[3] == "bypass"),
                      {});
        }
    };

    // pluginFormatName must match LinearFormat so the format manager hands creation to it;
    // uniqueId comes from the name, so A, B and C differ.
    juce::PluginDescription linear (const juce::String& name, float a, float b, bool withBypass = false)
    {
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name;
        d.pluginFormatName = LinearFormat::formatName;
        d.fileOrIdentifier = "linear:" + juce::String (a) + ":" + juce::String (b) + (withBypass ? ":bypass" : "");
        d.uniqueId = name.hashCode();
        d.numInputChannels = 2;
        d.numOutputChannels = 2;
        return d;
    }

    LinearPlugin& linearAt (EngineGraph& graph, int i)
    {
        auto* p = dynamic_cast<LinearPlugin*> (graph.getPluginInstance (i));
        EXPECT_NE (p, nullptr);
        return *p;
    }

    //==========================================================================
    // The graph rendered directly: no voice plays, so the chain sees x = 0 and the
    // output is the chain's composition at 0; a route carries the program to the
    // engine's own two channels.
    class EngineGraphTest : public test::IsolatedTest
    {
    protected:
        static constexpr double rate = 48000.0;
        static constexpr int block = 512;

        void SetUp() override
        {
            // The format manager takes ownership of the new format.
            formats.addFormat (new LinearFormat());
            prepare (graph);
        }

        void prepare (EngineGraph& g)
        {
            // Prepares the processor graph at the fixture's rate and block size before the route
            // is published.
            g.processorGraph.prepareToPlay (rate, block);
            MatrixRoute route;
            route.stereo = true;
            route.enabled = true;
            // A single enabled stereo route with otherwise default fields, published before any
            // rendering.
            g.matrix->publishRouting ({ route }, {});
        }

        /** Renders past the route and gain ramps; the last sample of both channels. */
        float renderSteady (EngineGraph& g, int blocks = 12)
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            for (int i = 0; i < blocks; ++i)
            {
                // Cleared each block, so the chain always sees x = 0 instead of feeding its
                // previous output back in.
                buffer.clear();
                g.processorGraph.processBlock (buffer, midi);
            }
            // Both channels carry the same value, so one of them is returned.
            EXPECT_FLOAT_EQ (buffer.getSample (0, block - 1), buffer.getSample (1, block - 1));
            return buffer.getSample (0, block - 1);
        }

        float renderSteady() { return renderSteady (graph); }

        void addAll (EngineGraph& g, std::initializer_list<juce::PluginDescription> list)
        {
            for (const auto& d : list)
            {
                juce::String error;
                ASSERT_TRUE (g.addPlugin (d, formats, error)) << error;
            }
        }

        static juce::StringArray names (const EngineGraph& g)
        {
            juce::StringArray result;
            for (int i = 0; i < g.getNumPlugins(); ++i)
                result.add (g.getPluginName (i));
            return result;
        }

        /** y = a x + b of each named plug-in in order, starting from 0. */
        static float compose (const juce::StringArray& order)
        {
            // Applies the coefficients in chain order from 0. E.g. A, B, C: 0 → 2·0+1 = 1 → 3·1−1
            // = 2 → −2+4 = 2.
            float x = 0.0f;
            for (const auto& n : order)
            {
                const auto [a, b] = coefficients (n);
                x = a * x + b;
            }
            return x;
        }

        // Must mirror the coefficients in addABC; any name other than A or B gets C's pair.
        static std::pair<float, float> coefficients (const juce::String& name)
        {
            if (name == "A") return { 2.0f, 1.0f };
            if (name == "B") return { 3.0f, -1.0f };
            return { -1.0f, 4.0f };
        }

        void addABC (EngineGraph& g)
        {
            // Only B gets its own bypass parameter, so the bypass test can compare both kinds.
            addAll (g, { linear ("A", 2.0f, 1.0f), linear ("B", 3.0f, -1.0f, true), linear ("C", -1.0f, 4.0f) });
        }

        /** A looping voice of DC at 0.5 on both channels (held in memory). */
        void startDcVoice()
        {
            // A looping DC voice keeps the input constant at 0.5 for as many blocks as needed.
            ASSERT_TRUE (graph.playback->startVoice (test::makeDcLoopRequest (temp.file ("dc.wav"))));
        }

        test::TempFolder temp;
        juce::AudioPluginFormatManager formats;
        EngineGraph graph;
    };
} // namespace

//==============================================================================
TEST_F (EngineGraphTest, EmptyChainFeedsTheMasterGainDirectly)
{
    EXPECT_EQ (graph.getNumPlugins(), 0);
    // Four spine nodes: playback, master gain, matrix and output.
    EXPECT_EQ (graph.processorGraph.getNumNodes(), 4);
    EXPECT_TRUE (graph.processorGraph.isConnected (graph.playbackNode->nodeID, graph.masterGainNode->nodeID));
    EXPECT_TRUE (graph.processorGraph.isConnected (graph.masterGainNode->nodeID, graph.matrixNode->nodeID));
    EXPECT_TRUE (graph.processorGraph.isConnected (graph.matrixNode->nodeID, graph.outputNode->nodeID));
    // Six channel connections, i.e. two for each of the three spine links checked above.
    EXPECT_EQ (graph.processorGraph.getConnections().size(), 6u);

    // A looping DC voice passes the spine unchanged.
    startDcVoice();
    EXPECT_NEAR (renderSteady (graph, 40), 0.5f, 1.0e-3f);

    addAll (graph, { linear ("A", 2.0f, 1.0f) });
    // A alone turns the 0.5 DC into 2·0.5 + 1 = 2.
    EXPECT_NEAR (renderSteady (graph, 4), 2.0f, 2.0e-3f);
}

TEST_F (EngineGraphTest, ChainOrderTable)
{
    struct Case
    {
        const char* what;
        std::function<void (EngineGraph&)> edit;
        juce::StringArray expected;
    };

    // Per the expected lists, movePlugin clamps the target but ignores an out-of-range source, and
    // removePlugin ignores out-of-range indices.
    const std::vector<Case> cases {
        { "nothing", [] (EngineGraph&) {}, { "A", "B", "C" } },
        { "move 0 -> 5 clamps to the end", [] (EngineGraph& g) { g.movePlugin (0, 5); }, { "B", "C", "A" } },
        { "then move 2 -> -3 clamps to the front",
          [] (EngineGraph& g) { g.movePlugin (0, 5); g.movePlugin (2, -3); }, { "A", "B", "C" } },
        { "move 2 -> 0", [] (EngineGraph& g) { g.movePlugin (2, 0); }, { "C", "A", "B" } },
        { "move 0 -> 1", [] (EngineGraph& g) { g.movePlugin (0, 1); }, { "B", "A", "C" } },
        { "move onto itself", [] (EngineGraph& g) { g.movePlugin (1, 1); }, { "A", "B", "C" } },
        { "move from -1", [] (EngineGraph& g) { g.movePlugin (-1, 0); }, { "A", "B", "C" } },
        { "move from 3", [] (EngineGraph& g) { g.movePlugin (3, 0); }, { "A", "B", "C" } },
        { "remove 7", [] (EngineGraph& g) { g.removePlugin (7); }, { "A", "B", "C" } },
        { "remove -1", [] (EngineGraph& g) { g.removePlugin (-1); }, { "A", "B", "C" } },
        { "remove 1", [] (EngineGraph& g) { g.removePlugin (1); }, { "A", "C" } },
        { "remove 0 twice", [] (EngineGraph& g) { g.removePlugin (0); g.removePlugin (0); }, { "C" } },
        { "remove all", [] (EngineGraph& g) { g.removePlugin (2); g.removePlugin (1); g.removePlugin (0); }, {} },
    };

    for (const auto& c : cases)
    {
        // A fresh graph per case, so edits from one case never carry over to the next.
        EngineGraph g;
        prepare (g);
        addABC (g);
        c.edit (g);

        EXPECT_EQ (names (g), c.expected) << c.what;
        EXPECT_FLOAT_EQ (renderSteady (g), compose (c.expected)) << c.what;
        // One graph node per plug-in left in the chain.
        EXPECT_EQ (g.processorGraph.getNumNodes(), 4 + c.expected.size()) << c.what;
    }
}

TEST_F (EngineGraphTest, OutOfRangeQueriesGiveNothing)
{
    addABC (graph);
    // -1, one past the last, and far out: each query gives null, empty or false, and the bypass
    // calls leave the render unchanged.
    for (int i : { -1, 3, 100 })
    {
        EXPECT_EQ (graph.getPluginInstance (i), nullptr) << i;
        EXPECT_EQ (graph.getPluginName (i), juce::String()) << i;
        EXPECT_FALSE (graph.isPluginBypassed (i)) << i;
        graph.setPluginBypassed (i, true);
    }
    EXPECT_FLOAT_EQ (renderSteady(), compose ({ "A", "B", "C" }));
}

TEST_F (EngineGraphTest, AnInstanceThatCannotBeMadeReportsTheFormatsMessage)
{
    juce::PluginDescription unknown = linear ("X", 1.0f, 0.0f);
    unknown.fileOrIdentifier = "nothing-here";
    juce::String error;
    // A failed add fills the error and leaves the chain empty.
    EXPECT_FALSE (graph.addPlugin (unknown, formats, error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (graph.getNumPlugins(), 0);
}

TEST_F (EngineGraphTest, BypassWithAndWithoutABypassParameter)
{
    addABC (graph); // B has its own bypass parameter, A and C do not

    struct Case
    {
        int index;
        bool hasParameter;
    };

    // Bypassing one plug-in must match the chain without it. E.g. index 0 leaves B, C: 0 → −1 →
    // 1+4 = 5.
    for (const auto c : { Case { 0, false }, Case { 1, true }, Case { 2, false } })
    {
        auto* processor = graph.getPluginInstance (c.index);
        ASSERT_EQ (processor->getBypassParameter() != nullptr, c.hasParameter);

        graph.setPluginBypassed (c.index, true);
        EXPECT_TRUE (graph.isPluginBypassed (c.index)) << c.index;
        if (c.hasParameter)
        {
            // For B, bypass is carried by the plug-in's own parameter, set to 1.
            EXPECT_EQ (processor->getBypassParameter()->getValue(), 1.0f);
        }

        auto remaining = juce::StringArray { "A", "B", "C" };
        remaining.remove (c.index);
        EXPECT_FLOAT_EQ (renderSteady(), compose (remaining)) << c.index;

        graph.setPluginBypassed (c.index, false);
        EXPECT_FALSE (graph.isPluginBypassed (c.index)) << c.index;
        EXPECT_FLOAT_EQ (renderSteady(), compose ({ "A", "B", "C" })) << c.index;
    }

    // With a parameter, the plug-in's own value is what counts.
    graph.getPluginInstance (1)->getBypassParameter()->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (graph.isPluginBypassed (1));
}

TEST_F (EngineGraphTest, SaveAndRestoreRoundTripKeepsOrderStateAndBypass)
{
    addABC (graph);
    // A becomes 4x − 2 and C becomes 0.5x + 3, so the restore can be checked against non-default
    // state.
    linearAt (graph, 0).setCoefficients (4.0f, -2.0f);
    linearAt (graph, 2).setCoefficients (0.5f, 3.0f);
    graph.setPluginBypassed (1, true); // through its parameter
    graph.movePlugin (2, 0);           // C, A, B
    graph.setPluginBypassed (2, true); // B again, at its new place

    // A var array of one object per plug-in, in chain order.
    const auto saved = graph.saveMasterPlugins();
    ASSERT_TRUE (saved.isArray());
    ASSERT_EQ (saved.size(), 3);

    // The documented shape: desc XML text, state in the framework's base-64 form, bypassed.
    const auto& first = saved[0];
    auto xml = juce::XmlDocument::parse (first["desc"].toString());
    ASSERT_NE (xml, nullptr);
    juce::PluginDescription d;
    ASSERT_TRUE (d.loadFromXml (*xml));
    EXPECT_EQ (d.name, "C");
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (first["state"].toString()));
    // 8 bytes: the two floats written by getStateInformation.
    EXPECT_EQ (state.getSize(), 8u);
    EXPECT_FALSE ((bool) first["bypassed"]);
    EXPECT_TRUE ((bool) saved[2]["bypassed"]);

    // Through the project file's text form and into a graph that holds another chain.
    const auto reparsed = juce::JSON::parse (juce::JSON::toString (saved));

    EngineGraph restored;
    prepare (restored);
    // D is replaced by the restored chain, not kept in front of it.
    addAll (restored, { linear ("D", 7.0f, 7.0f) });
    restored.restoreMasterPlugins (reparsed, formats);

    EXPECT_EQ (names (restored), (juce::StringArray { "C", "A", "B" }));
    EXPECT_FLOAT_EQ (linearAt (restored, 0).getA(), 0.5f);
    EXPECT_FLOAT_EQ (linearAt (restored, 0).getB(), 3.0f);
    EXPECT_FLOAT_EQ (linearAt (restored, 1).getA(), 4.0f);
    EXPECT_FLOAT_EQ (linearAt (restored, 1).getB(), -2.0f);
    EXPECT_FALSE (restored.isPluginBypassed (0));
    EXPECT_FALSE (restored.isPluginBypassed (1));
    EXPECT_TRUE (restored.isPluginBypassed (2));
    // Four spine nodes plus three plug-ins.
    EXPECT_EQ (restored.processorGraph.getNumNodes(), 7);

    EXPECT_FLOAT_EQ (renderSteady (restored), renderSteady (graph));
    // B is bypassed, so only C then A act: C(0) = 3, then 4·3 − 2 = 10.
    EXPECT_FLOAT_EQ (renderSteady (restored), 4.0f * (0.5f * 0.0f + 3.0f) - 2.0f);
    // Saving the restored graph again gives the same JSON text, so nothing drifts through a round
    // trip.
    EXPECT_EQ (juce::JSON::toString (restored.saveMasterPlugins()), juce::JSON::toString (saved));
}

TEST_F (EngineGraphTest, RestoreSkipsBadElementsAndKeepsTheRest)
{
    const auto descText = [] (const juce::PluginDescription& d) { return d.createXml()->toString(); };

    auto element = [] (const juce::var& desc) {
        auto* o = new juce::DynamicObject();
        if (! desc.isVoid())
            o->setProperty ("desc", desc);
        return juce::var (o);
    };

    juce::PluginDescription unknownFormat = linear ("U", 1.0f, 0.0f);
    unknownFormat.pluginFormatName = "NoSuchFormat";

    juce::Array<juce::var> list;
    list.add (element (descText (linear ("A", 2.0f, 1.0f))));
    // Each of the five elements from here to the next A/C entry is dropped: unparsable XML, an
    // unknown format, no desc, not an object, and a number as desc.
    list.add (element ("<not xml"));
    list.add (element (descText (unknownFormat)));
    list.add (element ({}));                 // no desc at all
    list.add (juce::var ("a bare string"));  // not an object
    list.add (element (42));
    list.add (element (descText (linear ("C", -1.0f, 4.0f))));

    addAll (graph, { linear ("B", 3.0f, -1.0f) });
    graph.restoreMasterPlugins (juce::var (list), formats);

    // B, which was in the graph before, is gone: restore replaces the whole chain.
    EXPECT_EQ (names (graph), (juce::StringArray { "A", "C" }));
    // Absent state and bypass: the defaults.
    EXPECT_FALSE (graph.isPluginBypassed (0));
    // A then C: 0 → 1 → −1 + 4 = 3.
    EXPECT_FLOAT_EQ (renderSteady(), compose ({ "A", "C" }));

    // Not an array: the chain ends empty.
    graph.restoreMasterPlugins (juce::var ("nonsense"), formats);
    EXPECT_EQ (graph.getNumPlugins(), 0);
    EXPECT_EQ (graph.processorGraph.getNumNodes(), 4);
    // With an empty chain and no voice, the output is silence.
    EXPECT_FLOAT_EQ (renderSteady(), 0.0f);
}

TEST_F (EngineGraphTest, MasterGainAndMonoReachTheMasterStage)
{
    addAll (graph, { linear ("A", 0.0f, 0.5f) });
    graph.setMasterGainDb (-6.0);
    // −6 dB gives a linear gain of about 0.501.
    EXPECT_NEAR (graph.masterGain->getGain(), std::pow (10.0f, -6.0f / 20.0f), 1.0e-6f);
    EXPECT_NEAR (renderSteady(), 0.5f * std::pow (10.0f, -6.0f / 20.0f), 1.0e-4f);

    graph.setMasterGainDb (-100.0);
    // −100 dB yields an exact 0 gain, not just a tiny one.
    EXPECT_EQ (graph.masterGain->getGain(), 0.0f);
    EXPECT_NEAR (renderSteady(), 0.0f, 1.0e-6f);

    graph.setMono (true);
    // Only the master stage's mono flag is checked here.
    EXPECT_TRUE (graph.masterGain->isMono());
}

//==============================================================================
// Chain edits while a clock renders constant DC: no rendered block may be silent.
// The renderer runs flat out, so a render sequence with the spine cut would be
// picked up between the edits of an unbatched rewiring.
TEST_F (EngineGraphTest, EditingTheChainWhileRenderingLeavesNoGap)
{
    startDcVoice();
    // About 0.5 of signal must already reach the output before editing starts, otherwise a silent
    // block would prove nothing.
    ASSERT_GT (renderSteady (graph, 20), 0.4f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, silentBlocks { 0 };

    // Renders back to back with no pause, so it catches any moment where the spine is briefly cut.
    std::thread clock ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            graph.processorGraph.processBlock (buffer, midi);
            // A zero magnitude on channel 0 over the whole block counts as a gap.
            if (buffer.getMagnitude (0, 0, block) == 0.0f)
                silentBlocks.fetch_add (1);
            blocks.fetch_add (1);
        }
    });

    for (int round = 0; round < 25; ++round)
    {
        juce::String error;
        ASSERT_TRUE (graph.addPlugin (linear ("I", 1.0f, 0.0f), formats, error));
        ASSERT_TRUE (graph.addPlugin (linear ("J", 1.0f, 0.0f, true), formats, error));
        graph.movePlugin (graph.getNumPlugins() - 1, 0);
        graph.setPluginBypassed (0, true);
        graph.movePlugin (0, 5);
        graph.removePlugin (0);
        graph.restoreMasterPlugins (graph.saveMasterPlugins(), formats);
        // Trims the chain so it cannot grow round after round.
        if (graph.getNumPlugins() > 4)
            graph.removePlugin (1);
    }

    // An empty var is not an array, so this empties the chain while the clock is still rendering.
    graph.restoreMasterPlugins ({}, formats);
    stop.store (true);
    clock.join();

    // At least 100 blocks, so the edits overlapped real rendering rather than finishing first.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (silentBlocks.load(), 0) << "of " << blocks.load() << " blocks";
}
} // namespace cue
