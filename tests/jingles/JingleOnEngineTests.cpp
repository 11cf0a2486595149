// The jingle control and library on a running engine driven by its virtual clock.

#include "app/routing/RoutingPlan.h"
#include "jingles/JingleControl.h"

#include "support/JingleEngines.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace cue
{
namespace
{
using Binding = ZoneBinding; // the routing plan's, as the application hands it over
struct JinglesOnTheEngine : ::testing::Test
{
    test::TempFolder temp;
    platform::FakeMicrophonePermission permission;
    AudioEngine engine { permission };
    OutputTap card { 8, 1 << 16 };
    test::RunningEngineJingles jingles { engine, { { &card, 8 } } };
    ShowDocument show;
    JingleLibrary library { jingles };
    JingleControl control { library, jingles, show };
    juce::Uuid zone;

    void SetUp() override
    {
        engine.initialise();
        // The graph finishes its set-up on the message thread; let it, as the program
        // does, before anything else happens.
        const auto start = engine.getBlockCount();
        ASSERT_TRUE (test::pumpUntil ([&] { return engine.getBlockCount() - start >= 2u; }, 20000));
        card.setAccepting (true);
        control.setRouting ({}, std::map<juce::String, Binding> { { zone.toString(), { 1, 4, true } } });
    }

    void TearDown() override
    {
        engine.shutdown();
    }

    juce::Uuid add (const juce::String& name, double seconds, float level)
    {
        test::WavSpec spec;
        spec.sampleRate = 44100.0;
        spec.frames = (std::int64_t) (seconds * 44100.0);
        spec.level = level;
        const auto file = temp.file (name + ".wav");
        EXPECT_TRUE (test::writeWav (file, spec));
        EXPECT_EQ (library.addFile (file, -1), "");
        auto& item = *library.find (library.getItems().back().id);
        item.sends = { { zone, true, -6.0 } };
        item.fadeInMs = 0.0;
        return item.id;
    }

    /** Reads what the card got until `frames` frames of channel `channel` came in. */
    std::vector<float> listen (int channel, int frames)
    {
        std::vector<float> heard;
        juce::AudioBuffer<float> chunk (8, 4096);
        test::pumpUntil ([&] {
            const int got = card.read (chunk, std::min (4096, frames - (int) heard.size()));
            heard.insert (heard.end(), chunk.getReadPointer (channel), chunk.getReadPointer (channel) + got);
            return (int) heard.size() >= frames;
        }, 20000);
        return heard;
    }
};

TEST_F (JinglesOnTheEngine, AJingleIsHeardInItsZoneAtItsGainAndStopFadesIt)
{
    const auto id = add ("bed", 30.0, 0.5f);
    library.find (id)->fadeOutMs = 300.0;

    card.discardAll();
    control.playJingle (id);
    ASSERT_TRUE (control.isJinglePlaying (id));

    // The first blocks after the start carry it at the send's gain, on the zone's pair.
    const auto heard = listen (4, 20 * 1024);
    const auto first = std::find_if (heard.begin(), heard.end(), [] (float v) { return v != 0.0f; });
    ASSERT_NE (first, heard.end());
    const float expected = 0.5f * std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (heard.back(), expected, 1e-3f);

    control.stopAllJingles();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! control.isJinglePlaying (id); }, 20000));
    card.discardAll();
    for (float v : listen (4, 4096))
        ASSERT_EQ (v, 0.0f) << "silent once stopped";
}

TEST_F (JinglesOnTheEngine, ABufferIsFreedOnlyAfterAConfirmedStop)
{
    const auto a = add ("a", 20.0, 0.25f);
    const auto b = add ("b", 20.0, 0.25f);
    library.find (a)->fadeOutMs = 50.0; // the wait gives a fade 500 ms

    // Confirmed: the buffer goes while the clock runs (AddressSanitizer would see a read
    // of freed memory otherwise).
    control.playJingle (a);
    ASSERT_TRUE (test::pumpUntil ([&] { return control.jingleLevel (a) > 0.0f; }, 20000));
    library.removeItems (a);
    const bool stopped = jingles.stopJinglesAndWait();
    ASSERT_TRUE (stopped);
    library.pruneCache (stopped);
    EXPECT_EQ (library.getNumDecoded(), 1);
    EXPECT_EQ (library.getNumRetired(), 0);
    listen (4, 8 * 1024);

    // Not confirmed (the graph stalls while the device plays): retired, still readable.
    control.playJingle (b);
    ASSERT_TRUE (test::pumpUntil ([&] { return control.jingleLevel (b) > 0.0f; }, 20000));
    AudioEngineTestAccess::stallGraph (engine);
    library.removeItems (b);
    const bool confirmed = jingles.stopJinglesAndWait();
    EXPECT_FALSE (confirmed);
    library.pruneCache (confirmed);
    EXPECT_EQ (library.getNumDecoded(), 0);
    EXPECT_EQ (library.getNumRetired(), 1);

    AudioEngineTestAccess::resumeGraph (engine);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! engine.getJingleSlot (0).isBusy(); }, 20000));
    library.pruneCache (jingles.stopJinglesAndWait());
    EXPECT_EQ (library.getNumRetired(), 0);
}
} // namespace
} // namespace cue
