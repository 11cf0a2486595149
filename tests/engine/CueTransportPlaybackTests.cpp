// The transport driving the real cue player: rapid GOs in CUE AUTO while every
// earlier cue still fades.

#include "engine/CueTransport.h"
#include "engine/PlaybackProcessor.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cue
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 1024;

class TransportPlaybackTest : public ::testing::Test
{
protected:
    test::TempFolder temp;
    ShowDocument show;
    PlaybackProcessor player;
    CueTransport transport { show, player };
    juce::MidiBuffer midi;

    void SetUp() override
    {
        player.prepareToPlay (rate, block);
        show.global.mode = PlayMode::cueAuto;
        show.global.globalFadeOutMs = 1500.0;
        show.global.globalFadeInMs = 0.0;

        test::WavSpec spec;
        spec.frames = (std::int64_t) (rate * 6);
        spec.signal = test::Signal::dc;
        spec.level = 0.05f;

        for (int k = 0; k < 17; ++k)
        {
            CueItem c;
            c.file = temp.file ("cue" + juce::String (k) + ".wav");
            ASSERT_TRUE (test::writeWav (c.file, spec));
            show.cues.push_back (c);
        }
    }

    /** Renders blocks; returns the largest absolute sample, or infinity on a non-finite one. */
    float render (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, block);
        float peak = 0.0f;

        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            player.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const auto s = buffer.getSample (c, i);
                    if (! std::isfinite (s))
                        return std::numeric_limits<float>::infinity();
                    peak = std::max (peak, std::abs (s));
                }
        }

        return peak;
    }
};

TEST_F (TransportPlaybackTest, SeventeenRapidGosWithLongFades)
{
    for (int k = 0; k < 16; ++k)
    {
        transport.go();
        EXPECT_TRUE (player.waitForReadAhead (10000));
        EXPECT_EQ (transport.getCurrentIndex(), k);
        EXPECT_EQ (player.getNumActiveVoices(), k + 1) << "every earlier cue still fades";
        EXPECT_LE (render (1), 16 * 0.05f + 1e-3f);
    }

    EXPECT_EQ (transport.getNextIndex(), 16);

    // The 17th GO finds every voice busy: the newest voice fades, nothing is stolen,
    // and the transport stays where it was.
    transport.go();
    EXPECT_EQ (player.getNumActiveVoices(), 16);
    EXPECT_EQ (transport.getCurrentIndex(), 15);
    EXPECT_EQ (transport.getNextIndex(), 16);

    // 1500 ms of fades later everything is quiet and the voices come back.
    const auto fadeBlocks = (int) std::ceil (1.6 * rate / block);
    EXPECT_TRUE (std::isfinite (render (fadeBlocks)));
    player.purgeFinished();
    EXPECT_EQ (player.getNumActiveVoices(), 0);
    EXPECT_EQ (render (2), 0.0f);

    transport.go();
    EXPECT_TRUE (player.waitForReadAhead (10000));
    EXPECT_EQ (transport.getCurrentIndex(), 16);
    EXPECT_EQ (player.getNumActiveVoices(), 1);
    EXPECT_NEAR (render (4), 0.05f, 0.01f) << "the last cue plays";
}
} // namespace
} // namespace cue
