#include "engine/AudioEngine.h"
#include "support/DcVoice.h"

#include "plugins/PluginFixtures.h"
#include "support/AudioEngineTestAccess.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** The engine's graph rendered directly, with a looping DC voice of 0.5 routed to the
    engine's own two channels: what comes out is the master chain's effect on 0.5. */
class EngineMasterChain : public test::IsolatedTest
{
protected:
    void SetUp() override
    {
        AudioEngineTestAccess::prepareToRenderDirectly (engine, rate, block);

        ASSERT_TRUE (engine.startVoice (test::makeDcLoopRequest (temp.file ("dc.wav"))));
    }

    /** The last sample of both channels after enough blocks for every ramp to settle. */
    float renderSteady (int blocks = 40)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < blocks; ++i)
            AudioEngineTestAccess::renderBlock (engine, buffer);
        EXPECT_FLOAT_EQ (buffer.getSample (0, block - 1), buffer.getSample (1, block - 1));
        return buffer.getSample (0, block - 1);
    }

    juce::PluginDescription goodPlugin()
    {
        const auto found = engine.getPluginHost().addPluginsFromFile (test::builtFixture (test::goodPlugin).getFullPathName());
        EXPECT_EQ (found.size(), 1);
        return found.isEmpty() ? juce::PluginDescription() : found[0];
    }

    test::TempFolder temp;
    AudioEngine engine;
};
} // namespace

TEST_F (EngineMasterChain, TheVst3FixtureLoadsIntoTheChainAndHalvesTheProgram)
{
    EXPECT_NEAR (renderSteady(), 0.5f, 1.0e-3f);

    juce::String error;
    ASSERT_TRUE (engine.addMasterPlugin (goodPlugin(), error)) << error;
    EXPECT_EQ (engine.getNumMasterPlugins(), 1);
    EXPECT_EQ (engine.getMasterPluginName (0), test::goodPlugin);

    EXPECT_NEAR (renderSteady (8), 0.25f, 1.0e-3f);

    // Taken out again, the program passes unchanged.
    engine.removeMasterPlugin (0);
    EXPECT_EQ (engine.getNumMasterPlugins(), 0);
    EXPECT_NEAR (renderSteady (8), 0.5f, 1.0e-3f);
}

TEST_F (EngineMasterChain, TwoInstancesInARowQuarterTheProgram)
{
    const auto description = goodPlugin();
    for (int i = 0; i < 2; ++i)
    {
        juce::String error;
        ASSERT_TRUE (engine.addMasterPlugin (description, error)) << error;
    }
    EXPECT_NEAR (renderSteady(), 0.125f, 1.0e-3f);
}

TEST (EngineMasterChainRunning, TheFixtureJoinsTheChainWhileTheClockRuns)
{
    AudioEngine engine;
    engine.initialise();
    const auto found = engine.getPluginHost().addPluginsFromFile (test::builtFixture (test::goodPlugin).getFullPathName());
    ASSERT_EQ (found.size(), 1);

    juce::String error;
    ASSERT_TRUE (engine.addMasterPlugin (found[0], error)) << error;

    // The clock goes on running the graph with the plug-in in it.
    const auto start = engine.getBlockCount();
    EXPECT_TRUE (test::pumpUntil ([&] {
        return engine.getBlockCount() - start >= 4u;
    }, 10000));
    EXPECT_EQ (engine.getNumMasterPlugins(), 1);
    engine.shutdown();
}
} // namespace cue
