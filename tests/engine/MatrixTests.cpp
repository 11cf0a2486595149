/*
 * Unit tests for the routing matrix, its output taps and its jingle slots. A fixture prepares a
 * matrix at 48 kHz with 1024-sample blocks, two taps and a ducking state. Tests publish routes,
 * render blocks of a DC program in place, and read the main buffer and the newest block written to
 * each tap. Program routes are checked sample by sample through their 1440-sample gain ramps.
 * Jingle tests cover fades, hold, stop, loop, seek, ducking key levels and range clamping. One
 * test checks that a double-length block equals two prepared blocks and allocates nothing.
 */
#include "engine/MasterGainProcessor.h"
#include "engine/MatrixProcessor.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace cue
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 1024;
    constexpr float programL = 0.5f;
    constexpr float programR = -0.25f;
    // Sample i of a ramp gets (i + 1) / 1440 of the gain change, so a ramp reaches its target
    // exactly at sample index 1439.
    constexpr int rampSamples = 1440; // 30 ms at 48 kHz

    // In these tests, device index 0 is the main output and 1 and 2 are the first and second taps
    // in the published list. A source of -1 carries the program; a source of 0 or more names a
    // jingle slot.
    MatrixRoute route (const juce::Uuid& zone, int channel, bool stereo, float gain = 1.0f,
                       int deviceIndex = 0, int source = -1, bool enabled = true)
    {
        MatrixRoute r;
        r.zone = zone;
        r.channel = channel;
        r.stereo = stereo;
        r.enabled = enabled;
        r.gain = gain;
        r.deviceIndex = deviceIndex;
        r.source = source;
        return r;
    }

    /** A matrix at 48 kHz with two taps: tap 0 opened with 8 channels, tap 1 with 2
        (both sinks hold 8 channels, so a write beyond the opened count would show). */
    struct MatrixFixture : ::testing::Test
    {
        MatrixProcessor matrix;
        DuckingState ducking;
        // An 8192-frame ring holds 8191 frames, as the capacity check in the OutputTap test shows
        // for 16 frames.
        OutputTap tap0 { 8, 8192 };
        OutputTap tap1 { 8, 8192 };
        // The second value is the opened channel count: tap 1 accepts only channels 0 and 1 even
        // though its ring has 8.
        std::vector<SecondaryTap> taps { { &tap0, 8 }, { &tap1, 2 } };
        juce::MidiBuffer midi;
        juce::Uuid zoneA, zoneB, zoneC;

        void SetUp() override
        {
            // The matrix is prepared before any publication or render in the tests.
            matrix.prepareToPlay (rate, block);
            matrix.setDucking (&ducking);
            tap0.setAccepting (true);
            tap1.setAccepting (true);
        }

        /** One block of the DC program (L 0.5, R -0.25) or of given values. */
        juce::AudioBuffer<float> render (float left = programL, float right = programR, int frames = block)
        {
            juce::AudioBuffer<float> buffer (2, frames);
            for (int i = 0; i < frames; ++i)
            {
                buffer.setSample (0, i, left);
                buffer.setSample (1, i, right);
            }
            matrix.processBlock (buffer, midi);
            return buffer;
        }

        void publish (const std::vector<MatrixRoute>& routes) { matrix.publishRouting (routes, taps); }

        /** The last block written into a tap (everything waiting is consumed). */
        static juce::AudioBuffer<float> lastBlockOf (OutputTap& tap, int frames = block)
        {
            // Reads everything waiting, up to 8192 frames, and keeps only the newest frames. If
            // fewer than frames are waiting the result stays silent, so an unfed tap reads as
            // zeros.
            juce::AudioBuffer<float> all (tap.getNumChannels(), 8192);
            const int got = tap.read (all, 8192);
            juce::AudioBuffer<float> last (tap.getNumChannels(), frames);
            last.clear();
            if (got >= frames)
                for (int c = 0; c < tap.getNumChannels(); ++c)
                    last.copyFrom (c, 0, all, c, got - frames, frames);
            return last;
        }

        void drainTaps()
        {
            tap0.discardAll();
            tap1.discardAll();
        }
    };

    // Compares every sample with a 1e-6 tolerance. A failing ASSERT_NEAR returns from this helper
    // only, so the calling test continues to its next check.
    void expectConstant (const juce::AudioBuffer<float>& buffer, int channel, float value, const char* what)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_NEAR (buffer.getSample (channel, i), value, 1.0e-6f) << what << " ch " << channel << " sample " << i;
    }

    /** Float samples of a known signal for the jingle slots. */
    struct JingleBuffer
    {
        std::vector<float> left, right;

        static JingleBuffer constant (int length, float l, float r)
        {
            return { std::vector<float> ((size_t) length, l), std::vector<float> ((size_t) length, r) };
        }
        // Each sample equals its index (negated on the right), so an output value shows exactly
        // which position was read.
        static JingleBuffer ramp (int length)
        {
            JingleBuffer b;
            for (int i = 0; i < length; ++i)
            {
                b.left.push_back ((float) i);
                b.right.push_back ((float) -i);
            }
            return b;
        }

        // The default 0.15 s fade-out lasts 7200 samples at 48 kHz. Loop, range and gain keep the
        // JingleSlot::Start defaults.
        JingleSlot::Start start (float fadeInSec = 0.0f, float fadeOutSec = 0.15f) const
        {
            JingleSlot::Start s;
            s.left = left.data();
            s.right = right.data();
            s.length = (int) left.size();
            s.fadeInSec = fadeInSec;
            s.fadeOutSec = fadeOutSec;
            return s;
        }
    };
} // namespace

//==============================================================================
// Sums, sample by sample, after the 30 ms fade-in of every new zone.

TEST_F (MatrixFixture, RoutesSumIntoTheirDestinationsSampleBySample)
{
    struct Expect
    {
        int destination; // 0 main output, 1 tap 0, 2 tap 1
        int channel;
        float value;
    };
    // Mono fold of the program: (0.5 + -0.25) * 0.5 = 0.125.
    const float mono = (programL + programR) * 0.5f;

    // Each edge case keeps only what fits. Device 3 has no tap, and channel 2 of a two-channel tap
    // is dropped. A stereo pair at channel 1 of that tap keeps its left half. Channel 2 of the
    // main output is beyond its two channels. A stereo pair at -1 drops its left half and puts the
    // right at channel 0.
    const struct Case
    {
        const char* name;
        std::vector<MatrixRoute> routes;
        std::vector<Expect> nonZero; // every other channel everywhere is silent
    } cases[] = {
        { "stereo to channels 0 and 1", { route (zoneA, 0, true) }, { { 0, 0, programL }, { 0, 1, programR } } },
        { "stereo to a tap at channels 4 and 5", { route (zoneA, 4, true, 0.5f, 1) }, { { 1, 4, 0.5f * programL }, { 1, 5, 0.5f * programR } } },
        { "mono to channel 2 of a tap", { route (zoneA, 2, false, 0.8f, 1) }, { { 1, 2, 0.8f * mono } } },
        { "two routes into one channel",
          { route (zoneA, 0, true), route (zoneB, 0, false, 0.5f) },
          { { 0, 0, programL + 0.5f * mono }, { 0, 1, programR } } },
        { "device index beyond the taps", { route (zoneA, 0, true, 1.0f, 3) }, {} },
        { "channel beyond a tap's opened channels", { route (zoneA, 2, false, 1.0f, 2) }, {} },
        { "stereo pair half beyond the tap", { route (zoneA, 1, true, 1.0f, 2) }, { { 2, 1, programL } } },
        { "channel beyond the engine's own two", { route (zoneA, 2, false) }, {} },
        { "negative channel", { route (zoneA, -1, true) }, { { 0, 0, programR } } },
        { "disabled route", { route (zoneA, 0, true, 1.0f, 0, -1, false) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh matrix and taps per case, so no ramp state or waiting frames carry over between
        // cases.
        MatrixProcessor m;
        m.prepareToPlay (rate, block);
        OutputTap t0 (8, 8192), t1 (8, 8192);
        t0.setAccepting (true);
        t1.setAccepting (true);
        m.publishRouting (c.routes, { { &t0, 8 }, { &t1, 2 } });

        juce::AudioBuffer<float> main;
        // Three blocks cover 3072 samples, past the 1440-sample fade-in, so the last block shows
        // steady gains.
        for (int b = 0; b < 3; ++b)
        {
            // The buffer is sized on the first pass and refilled each pass because processing
            // overwrites it in place.
            main.setSize (2, block);
            for (int i = 0; i < block; ++i)
            {
                main.setSample (0, i, programL);
                main.setSample (1, i, programR);
            }
            m.processBlock (main, midi);
        }

        // lastBlockOf drops the two earlier blocks in each tap and compares only the third.
        const juce::AudioBuffer<float> outputs[] = { main, lastBlockOf (t0), lastBlockOf (t1) };
        for (int d = 0; d < 3; ++d)
        {
            for (int ch = 0; ch < outputs[d].getNumChannels(); ++ch)
            {
                // Any channel not listed in nonZero is expected to be silent.
                float expected = 0.0f;
                for (const auto& e : c.nonZero)
                    if (e.destination == d && e.channel == ch)
                        expected = e.value;
                expectConstant (outputs[d], ch, expected, d == 0 ? "main" : (d == 1 ? "tap 0" : "tap 1"));
            }
        }
    }
}

TEST_F (MatrixFixture, EmptyRoutingPassesTheProgramThroughAndNothingElse)
{
    // A playing jingle with no route must add nothing to any output.
    const auto jingle = JingleBuffer::constant (48000, 1.0f, 1.0f);
    ASSERT_TRUE (matrix.getJingleSlot (0).tryStart (jingle.start()));

    publish ({});
    // Both blocks must equal the program exactly, so the passthrough has no fade-in when routing
    // is empty.
    for (int b = 0; b < 2; ++b)
    {
        const auto out = render();
        expectConstant (out, 0, programL, "main");
        expectConstant (out, 1, programR, "main");
    }
    const auto t0 = lastBlockOf (tap0);
    for (int ch = 0; ch < 8; ++ch)
        expectConstant (t0, ch, 0.0f, "tap 0");
}

// The single channel serves as both sides: with L = R = 0.3, the stereo route's channel 0 reads
// 0.3 once the fade-in ends in the third block.
TEST_F (MatrixFixture, OneChannelProgramFeedsBothSides)
{
    publish ({ route (zoneA, 0, true) });
    for (int b = 0; b < 3; ++b) // the last block after the 30 ms fade-in
    {
        juce::AudioBuffer<float> mono (1, block);
        for (int i = 0; i < block; ++i)
            mono.setSample (0, i, 0.3f);
        matrix.processBlock (mono, midi);
        if (b == 2)
            expectConstant (mono, 0, 0.3f, "left");
    }
}

//==============================================================================
// Ramps of program routes.

TEST_F (MatrixFixture, NewZoneReachesItsGainAtSample1439)
{
    publish ({ route (zoneA, 0, true) });
    // The first block covers samples 0 to 1023, all still ramping: the last one is 0.5 * 1024 /
    // 1440 ≈ 0.356.
    const auto out = render();
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (out.getSample (0, i), programL * (float) (i + 1) / rampSamples, 2.0e-5f) << i;
    const auto second = render();
    // Index 1439 lies in the second block at 1439 - 1024 = 415, where the gain first reaches 1.0;
    // index 414 is still below it.
    EXPECT_NEAR (second.getSample (0, 1439 - block), programL, 1.0e-6f);
    EXPECT_LT (second.getSample (0, 1438 - block), programL - 1.0e-4f);
    EXPECT_NEAR (second.getSample (1, block - 1), programR, 1.0e-6f);
}

TEST_F (MatrixFixture, DisablingFallsOver1440SamplesAndEnablingRisesAgain)
{
    publish ({ route (zoneA, 0, true) });
    render();
    render();

    publish ({ route (zoneA, 0, true, 1.0f, 0, -1, false) });
    std::vector<float> samples;
    for (int b = 0; b < 2; ++b)
    {
        const auto out = render();
        for (int i = 0; i < block; ++i)
            samples.push_back (out.getSample (0, i));
    }
    // Disabling falls as 1 - (i + 1) / 1440. Sample 1438 keeps 0.5 / 1440 > 0, and sample 1439 is
    // the first silent one.
    for (int i = 0; i < rampSamples; ++i)
        ASSERT_NEAR (samples[(size_t) i], programL * (1.0f - (float) (i + 1) / rampSamples), 2.0e-5f) << i;
    EXPECT_GT (samples[1438], 0.0f);
    // The rest of the 2048 collected samples stays silent once the route is off.
    for (size_t i = rampSamples - 1; i < samples.size(); ++i)
        ASSERT_NEAR (samples[i], 0.0f, 1.0e-6f) << i;

    // A gain change on the same zone ramps from where it is, not from silence.
    publish ({ route (zoneA, 0, true, 0.5f) });
    const auto up = render();
    // The route sat at zero, so the first sample is 0.5 * 0.5 / 1440 ≈ 0.000174.
    EXPECT_NEAR (up.getSample (0, 0), 0.5f * programL / rampSamples, 1.0e-6f);
}

TEST_F (MatrixFixture, VanishedZoneIsSilentInItsFirstBlockAndReturnsFromSilence)
{
    publish ({ route (zoneA, 0, true) });
    render();
    render();

    // Zone B goes to tap 0, so the main output shows only zone A's absence. The test expects it
    // silent at once, with no fade-out.
    publish ({ route (zoneB, 0, false, 1.0f, 1) });
    const auto gone = render();
    expectConstant (gone, 0, 0.0f, "vanished");
    expectConstant (gone, 1, 0.0f, "vanished");

    publish ({ route (zoneA, 0, true) });
    const auto back = render();
    // Zone A's earlier level is not remembered after it vanished, so it restarts at 1/1440 of its
    // gain.
    EXPECT_NEAR (back.getSample (0, 0), programL / rampSamples, 1.0e-6f);
}

TEST_F (MatrixFixture, ZoneAfterAnEmptyRoutingFadesInInsteadOfJumping)
{
    publish ({ route (zoneA, 0, true) });
    render();
    render();
    publish ({});
    // One block with no routes is enough for zone A's state to be forgotten.
    render();

    publish ({ route (zoneA, 0, true) });
    const auto back = render();
    EXPECT_NEAR (back.getSample (0, 0), programL / rampSamples, 1.0e-6f);
}

TEST_F (MatrixFixture, OneZoneRoutedToTwoPairsPlaysEachAtItsOwnGain)
{
    // Zone A to channels 0/1 of the first card at 1.0 and to 2/3 at 0.5, zone B between
    // them; every route fades in from silence over the first block to its own gain.
    publish ({ route (zoneA, 0, true, 1.0f, 1), route (zoneB, 4, false, 0.25f, 1), route (zoneA, 2, true, 0.5f, 1) });
    render();
    const auto first = lastBlockOf (tap0);
    const float mono = (programL + programR) * 0.5f;
    for (int i = 0; i < block; ++i)
    {
        const float ramp = (float) (i + 1) / (float) rampSamples;
        ASSERT_NEAR (first.getSample (0, i), programL * ramp, 1.0e-6f) << i;
        ASSERT_NEAR (first.getSample (1, i), programR * ramp, 1.0e-6f) << i;
        ASSERT_NEAR (first.getSample (2, i), 0.5f * programL * ramp, 1.0e-6f) << i;
        ASSERT_NEAR (first.getSample (3, i), 0.5f * programR * ramp, 1.0e-6f) << i;
        // Zone B's target on channel 4 is 0.25 * 0.125 = 0.03125, reached through the same ramp.
        ASSERT_NEAR (first.getSample (4, i), 0.25f * mono * ramp, 1.0e-6f) << i;
    }

    render();
    render();
    const auto steady = lastBlockOf (tap0);
    expectConstant (steady, 0, programL, "zone A on 0/1");
    expectConstant (steady, 1, programR, "zone A on 0/1");
    expectConstant (steady, 2, 0.5f * programL, "zone A on 2/3");
    expectConstant (steady, 3, 0.5f * programR, "zone A on 2/3");
    expectConstant (steady, 4, 0.25f * mono, "zone B");

    // A new gain on one route ramps that route alone; disabling the other fades it out
    // alone.
    publish ({ route (zoneA, 0, true, 1.0f, 1, -1, false), route (zoneB, 4, false, 0.25f, 1), route (zoneA, 2, true, 0.25f, 1) });
    render();
    const auto moving = lastBlockOf (tap0);
    // Ramps move from the current gain: the disabled route falls from 1.0 by 1/1440 per sample,
    // and the other route moves from 0.5 toward 0.25, so its first sample is 0.5 + (0.25 - 0.5) /
    // 1440.
    EXPECT_NEAR (moving.getSample (0, 0), programL * (1.0f - 1.0f / (float) rampSamples), 1.0e-6f);
    EXPECT_NEAR (moving.getSample (2, 0), programL * (0.5f - 0.25f / (float) rampSamples), 1.0e-6f);
    render();
    render();
    const auto settled = lastBlockOf (tap0);
    expectConstant (settled, 0, 0.0f, "zone A's disabled route");
    expectConstant (settled, 2, 0.25f * programL, "zone A's other route");

    float left = -1.0f, right = -1.0f;
    ASSERT_TRUE (matrix.getZonePeaks (zoneA, left, right));
    // Zone A's first listed route is the disabled one, now at zero, so the left peak reads 0 even
    // though its other route plays 0.125.
    EXPECT_EQ (left, 0.0f) << "the meters show the zone's first route";
}

TEST_F (MatrixFixture, ABlockTwiceThePreparedLengthIsTwoBlocksAndAllocatesNothing)
{
    // The guard sees the framework's own buffers (malloc) where the build lets it.
    if (test::AllocationGuard::countsCAllocations())
    {
        test::AllocationGuard guard;
        juce::AudioBuffer<float> grown (2, 4096);
        EXPECT_GT (guard.allocations(), 0);
    }

    // A twin matrix fed the same routing, program and jingle in two prepared blocks.
    MatrixProcessor twin;
    DuckingState twinDucking;
    OutputTap twinTap { 8, 8192 };
    twin.prepareToPlay (rate, block);
    twin.setDucking (&twinDucking);
    twinTap.setAccepting (true);

    // A 4096-sample sawtooth from 0 to 0.499 repeating every 500 samples, with only the left
    // pointer set. The 0.01 s fade-in lasts 480 samples.
    std::vector<float> jingle (4 * block);
    for (size_t i = 0; i < jingle.size(); ++i)
        jingle[i] = 0.001f * (float) (i % 500);
    JingleSlot::Start start;
    start.left = jingle.data();
    start.length = (int) jingle.size();
    start.fadeInSec = 0.01f;

    // Zone A carries the program in stereo to the main output. Zone B folds the program to channel
    // 3 of the tap at 0.5. Zone C sends jingle slot 0 in stereo to tap channels 0 and 1 at 0.75.
    const std::vector<MatrixRoute> routes { route (zoneA, 0, true), route (zoneB, 3, false, 0.5f, 1),
                                            route (zoneC, 0, true, 0.75f, 1, 0) };
    matrix.publishRouting (routes, { { &tap0, 8 } });
    twin.publishRouting (routes, { { &twinTap, 8 } });
    ASSERT_TRUE (matrix.getJingleSlot (0).tryStart (start));
    ASSERT_TRUE (twin.getJingleSlot (0).tryStart (start));

    // The period of 97 does not divide 1024, so a slice boundary falls mid-cycle and any
    // misalignment between the two renders would show.
    const auto program = [] (int i, int channel) { return (channel == 0 ? 0.4f : -0.3f) * (float) ((i % 97) - 48) / 48.0f; };

    juce::AudioBuffer<float> whole (2, 2 * block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2 * block; ++i)
            whole.setSample (c, i, program (i, c));

    // Both counter reads are cast to unsigned so the difference survives a wrap.
    const auto countBefore = (unsigned) matrix.getBlockCounter();
    std::int64_t allocations = -1;
    {
        test::AllocationGuard guard;
        matrix.processBlock (whole, midi);
        allocations = guard.allocations();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ ((unsigned) matrix.getBlockCounter() - countBefore, 2u) << "each slice counts as a block";

    juce::AudioBuffer<float> halves (2, 2 * block);
    for (int half = 0; half < 2; ++half)
    {
        juce::AudioBuffer<float> part (2, block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                part.setSample (c, i, program (half * block + i, c));
        twin.processBlock (part, midi);
        for (int c = 0; c < 2; ++c)
            halves.copyFrom (c, half * block, part, c, 0, block);
    }

    // Exact equality, not a tolerance: slicing the block must produce the same arithmetic as two
    // separate calls.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2 * block; ++i)
            ASSERT_EQ (whole.getSample (c, i), halves.getSample (c, i)) << "channel " << c << " sample " << i;

    // Each slice wrote one 1024-frame block to its tap, 2048 frames in all.
    ASSERT_EQ (tap0.getNumReady(), 2 * block);
    ASSERT_EQ (twinTap.getNumReady(), 2 * block);
    juce::AudioBuffer<float> a (8, 2 * block), b (8, 2 * block);
    tap0.read (a, 2 * block);
    twinTap.read (b, 2 * block);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 2 * block; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "tap channel " << c << " sample " << i;
    // These checks rule out a match of two silent outputs: channel 3 carries zone B and channel 0
    // carries the jingle.
    EXPECT_GT (a.getMagnitude (3, 0, 2 * block), 0.0f);
    EXPECT_GT (a.getMagnitude (0, 0, 2 * block), 0.0f);
    // Both slots must have advanced by the same number of samples.
    EXPECT_EQ (matrix.getJingleSlot (0).position.load(), twin.getJingleSlot (0).position.load());
}

TEST_F (MatrixFixture, NonFiniteRouteGainIsSilenceOrTheBound)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN gain must give silence, +inf the maxRouteGain bound, and -inf silence on tap 0.
    publish ({ route (zoneA, 0, false, nan), route (zoneB, 1, false, inf), route (zoneC, 0, false, -inf, 1) });
    render();
    render();
    const auto out = render();
    const float mono = (programL + programR) * 0.5f;
    expectConstant (out, 0, 0.0f, "NaN");
    // Worked example: the channel reads maxRouteGain * 0.125.
    expectConstant (out, 1, MatrixProcessor::maxRouteGain * mono, "+inf");
    expectConstant (lastBlockOf (tap0), 0, 0.0f, "-inf");
}

TEST_F (MatrixFixture, ZonePeaksFollowThePublishedRouting)
{
    publish ({ route (zoneA, 0, true, 0.5f), route (zoneB, 2, false, 1.0f, 1) });
    float l = 0, r = 0;
    // Peaks are reported only after a render.
    EXPECT_FALSE (matrix.getZonePeaks (zoneA, l, r)); // nothing rendered yet
    render();
    render();
    ASSERT_TRUE (matrix.getZonePeaks (zoneA, l, r));
    // Zone A at gain 0.5 peaks at 0.5 * 0.5 = 0.25 on the left and |0.5 * -0.25| = 0.125 on the
    // right, so peaks are magnitudes.
    EXPECT_NEAR (l, 0.25f, 1.0e-6f);
    EXPECT_NEAR (r, 0.125f, 1.0e-6f);
    ASSERT_TRUE (matrix.getZonePeaks (zoneB, l, r));
    EXPECT_NEAR (l, (programL + programR) * 0.5f, 1.0e-6f);
    // Zone C was never published, so it has no peaks.
    EXPECT_FALSE (matrix.getZonePeaks (zoneC, l, r));

    // A zone whose route goes nowhere reads 0.
    publish ({ route (zoneA, 0, true, 1.0f, 4) });
    render();
    ASSERT_TRUE (matrix.getZonePeaks (zoneA, l, r));
    EXPECT_EQ (l, 0.0f);
}

//==============================================================================
// Taps.

TEST_F (MatrixFixture, TapWhoseConsumerDoesNotReadOverflowsAfterTheFifoFills)
{
    publish ({ route (zoneA, 0, true, 1.0f, 1) });
    // 8192 frames hold 8191: seven blocks fit, the eighth is cut, the ninth finds no room.
    for (int b = 1; b <= 7; ++b)
    {
        render();
        EXPECT_EQ (tap0.getOverflows(), 0) << b;
    }
    // After seven blocks 7168 frames wait, and 8191 - 7168 leaves room for 1023 of the eighth
    // block's 1024. The cut write counts one overflow.
    render();
    EXPECT_EQ (tap0.getOverflows(), 1);
    EXPECT_EQ (tap0.getNumReady(), 8191);
    render();
    EXPECT_EQ (tap0.getOverflows(), 2);
    EXPECT_EQ (tap0.getNumReady(), 8191);

    // The consumer catches up and the blocks flow again.
    drainTaps();
    render();
    // The overflow count is cumulative and is not reset by draining.
    EXPECT_EQ (tap0.getOverflows(), 2);
    EXPECT_EQ (tap0.getNumReady(), block);
}

TEST_F (MatrixFixture, TapThatDoesNotAcceptIsNotFed)
{
    tap0.setAccepting (false);
    publish ({ route (zoneA, 0, true, 1.0f, 1) });
    render();
    // A tap that is not accepting counts no overflow either.
    EXPECT_EQ (tap0.getNumReady(), 0);
    EXPECT_EQ (tap0.getOverflows(), 0);
    // Tap 1 has no route, yet it receives a full block of silence.
    EXPECT_EQ (tap1.getNumReady(), block); // silence, but fed
}

TEST_F (MatrixFixture, PublicationKeepsAtMost256RoutesAnd4TapsAndBlockCounterAdvances)
{
    std::vector<MatrixRoute> many;
    // A default-constructed juce::Uuid is random, so the 300 routes name 300 distinct zones.
    for (int i = 0; i < 300; ++i)
        many.push_back (route (juce::Uuid(), 0, false, 0.0f));
    OutputTap extra[5];
    std::vector<SecondaryTap> fiveTaps;
    for (auto& t : extra)
    {
        t.setAccepting (true);
        fiveTaps.push_back ({ &t, 12 });
    }
    matrix.publishRouting (many, fiveTaps);

    const int before = matrix.getBlockCounter();
    render();
    render();
    EXPECT_EQ ((unsigned) (matrix.getBlockCounter() - before), 2u);
    // The first four of five taps each receive both blocks; the fifth is beyond the limit and gets
    // nothing.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (extra[t].getNumReady(), 2 * block) << t;
    EXPECT_EQ (extra[4].getNumReady(), 0);

    float l = 0, r = 0;
    // Route 255 is the last one kept and route 256 the first one dropped, so only 256 zones exist.
    EXPECT_TRUE (matrix.getZonePeaks (many[255].zone, l, r));
    EXPECT_FALSE (matrix.getZonePeaks (many[256].zone, l, r));
}

TEST (OutputTap, WritesWrapAroundAndMissingChannelsAreSilent)
{
    OutputTap tap (3, 16);
    // A 16-frame ring holds 15 frames.
    EXPECT_EQ (tap.getCapacity(), 15);
    tap.setAccepting (true);

    float a[10], b[10];
    for (int i = 0; i < 10; ++i)
    {
        a[i] = (float) i;
        b[i] = (float) (100 + i);
    }
    const float* sources[] = { a, b };

    EXPECT_EQ (tap.write (sources, 2, 10), 10);
    juce::AudioBuffer<float> out (4, 16);
    EXPECT_EQ (tap.read (out, 8), 8);
    // After 10 written and 8 read, 2 frames wait. The next 10 frames go past the ring's end, so 12
    // wait in all.
    EXPECT_EQ (tap.write (sources, 2, 10), 10); // wraps past the end of the ring
    EXPECT_EQ (tap.getNumReady(), 12);
    EXPECT_EQ (tap.getOverflows(), 0);

    EXPECT_EQ (tap.peek (out, 12), 12);
    EXPECT_EQ (tap.getNumReady(), 12); // peek leaves the frames waiting
    for (int i = 0; i < 12; ++i)
    {
        // The first two frames are the leftovers 8 and 9, then 0 to 9 from the second write.
        const int source = i < 2 ? 8 + i : i - 2;
        EXPECT_EQ (out.getSample (0, i), (float) source) << i;
        EXPECT_EQ (out.getSample (1, i), (float) (100 + source)) << i;
        // Channel 2 belongs to the ring but was never written, so it reads silence.
        EXPECT_EQ (out.getSample (2, i), 0.0f) << i;
        EXPECT_EQ (out.getSample (3, i), 0.0f) << i; // beyond the ring's channels
    }
    tap.release (5);
    EXPECT_EQ (tap.getNumReady(), 7);

    // With 7 frames waiting, 15 - 7 = 8 fit. The two frames that do not fit count as one overflow.
    EXPECT_EQ (tap.write (sources, 2, 10), 8); // room for 8 of 10
    EXPECT_EQ (tap.getOverflows(), 1);
}

//==============================================================================
// Jingle slots.

struct MatrixJingleFixture : MatrixFixture
{
    // Every test in this fixture drives jingle slot 0, routed in stereo to main channels 0 and 1
    // at full gain.
    JingleSlot& slot = matrix.getJingleSlot (0);

    void SetUp() override
    {
        MatrixFixture::SetUp();
        publish ({ route (zoneA, 0, true, 1.0f, 0, 0) }); // slot 0 to channels 0 and 1 at full gain
    }

    /** The left channel of the next frames rendered with a silent program. */
    std::vector<float> renderLeft (int frames)
    {
        std::vector<float> out;
        while ((int) out.size() < frames)
        {
            const auto b = render (0.0f, 0.0f);
            for (int i = 0; i < block; ++i)
                out.push_back (b.getSample (0, i));
        }
        out.resize ((size_t) frames);
        return out;
    }
};

TEST_F (MatrixJingleFixture, FadeInOfZeroStartsAtFullLevelAnd5MsTakes240Samples)
{
    const auto buffer = JingleBuffer::constant (48000, 1.0f, 1.0f);

    ASSERT_TRUE (slot.tryStart (buffer.start (0.0f)));
    // With a fade-in of zero the first sample is already full level.
    EXPECT_EQ (renderLeft (1)[0], 1.0f);

    // A separate matrix, because slot 0 of the fixture is now busy.
    MatrixProcessor other;
    other.prepareToPlay (rate, block);
    other.publishRouting ({ route (zoneA, 0, true, 1.0f, 0, 0) }, {});
    ASSERT_TRUE (other.getJingleSlot (0).tryStart (buffer.start (0.005f)));
    juce::AudioBuffer<float> out (2, block);
    out.clear();
    other.processBlock (out, midi);
    // 5 ms is 240 samples, and sample i reads (i + 1) / 240, so index 239 is exactly 1.0.
    for (int i = 0; i < 240; ++i)
        ASSERT_NEAR (out.getSample (0, i), (float) (i + 1) / 240.0f, 1.0e-5f) << i;
    EXPECT_EQ (out.getSample (0, 239), 1.0f);
    EXPECT_LT (out.getSample (0, 238), 1.0f);
    EXPECT_TRUE (other.getJingleSlot (0).fadeInDone.load());
}

TEST_F (MatrixJingleFixture, HoldFallsIn5MsKeepsPositionAndResumesAtTheSameRate)
{
    // A 2 s buffer cannot end during this test.
    const auto buffer = JingleBuffer::constant (96000, 1.0f, 1.0f);
    ASSERT_TRUE (slot.tryStart (buffer.start (0.0f)));
    renderLeft (block);
    const int positionBeforeHold = slot.position.load();

    slot.setHold (true);
    const auto held = renderLeft (block);
    // The hold falls over 240 samples as 1 - (i + 1) / 240, reaching 0 at index 239.
    for (int i = 0; i < 240; ++i)
        ASSERT_NEAR (held[(size_t) i], 1.0f - (float) (i + 1) / 240.0f, 1.0e-5f) << i;
    for (int i = 239; i < block; ++i)
        ASSERT_EQ (held[(size_t) i], 0.0f) << i;
    const int frozen = slot.position.load();
    EXPECT_EQ (frozen, positionBeforeHold + 240); // the last step renders at level 0
    renderLeft (block);
    // While held, the position stays frozen and the state remains playing.
    EXPECT_EQ (slot.position.load(), frozen);
    EXPECT_EQ (slot.getState(), JingleSlot::State::playing);

    slot.setHold (false);
    const auto resumed = renderLeft (block);
    // On resume the level rises over the same 240 samples; index 300 is past that rise.
    for (int i = 0; i < 240; ++i)
        ASSERT_NEAR (resumed[(size_t) i], (float) (i + 1) / 240.0f, 1.0e-5f) << i;
    EXPECT_EQ (resumed[300], 1.0f);
}

TEST_F (MatrixJingleFixture, StopOver150MsEndsAfter7200SamplesWithStateFree)
{
    const auto buffer = JingleBuffer::constant (96000, 1.0f, 1.0f);
    ASSERT_TRUE (slot.tryStart (buffer.start (0.0f, 0.15f)));
    renderLeft (block);

    EXPECT_TRUE (slot.requestStop());
    // Only the first stop request is accepted.
    EXPECT_FALSE (slot.requestStop()); // already stopping
    const auto fading = renderLeft (8 * block);
    // 0.15 s is 7200 samples. Sample 7198 keeps 1/7200 above zero, and 7199 is the first silent
    // one.
    for (int i = 0; i < 7199; ++i)
        ASSERT_NEAR (fading[(size_t) i], 1.0f - (float) (i + 1) / 7200.0f, 2.0e-5f) << i;
    EXPECT_GT (fading[7198], 0.0f);
    // 8 blocks are 8192 samples, enough to see the fade finish and the rest stay silent.
    for (int i = 7199; i < 8 * block; ++i)
        ASSERT_EQ (fading[(size_t) i], 0.0f) << i;
    EXPECT_EQ (slot.getState(), JingleSlot::State::free);
    EXPECT_FALSE (slot.requestStop()); // a stop never revives a finished slot
    EXPECT_EQ (slot.getState(), JingleSlot::State::free);
}

TEST_F (MatrixJingleFixture, HeldSlotAtSilenceEndsAtOnceWhenStopped)
{
    const auto buffer = JingleBuffer::constant (96000, 1.0f, 1.0f);
    ASSERT_TRUE (slot.tryStart (buffer.start (0.0f)));
    slot.setHold (true);
    // Two blocks of hold bring the level to zero, more than the 240-sample fall.
    renderLeft (2 * block);
    slot.requestStop();
    const auto out = renderLeft (block);
    // A stop at zero level ends the slot on its first sample instead of running the 7200-sample
    // fade-out.
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (slot.getState(), JingleSlot::State::free);
}

TEST_F (MatrixJingleFixture, LoopWrapsExactlyAndAStoppingLoopDoesNot)
{
    const auto buffer = JingleBuffer::ramp (1000);
    // A 1 s fade-out of 48000 samples is far longer than the 30-sample loop, so the stop reaches
    // the range end mid-fade.
    auto start = buffer.start (0.0f, 1.0f);
    start.start = 100;
    start.end = 130;
    start.loop = true;
    ASSERT_TRUE (slot.tryStart (start));

    const auto looped = renderLeft (3 * block);
    // Values go 100 to 129 and repeat: the loop wraps with no repeated or skipped sample.
    for (int i = 0; i < 3 * block; ++i)
        ASSERT_EQ (looped[(size_t) i], (float) (100 + i % 30)) << i;
    EXPECT_EQ (slot.getState(), JingleSlot::State::playing);

    // A stop with a long fade: it reaches the end of the range and ends there.
    slot.requestStop();
    const auto stopping = renderLeft (block);
    const int position = slot.position.load();
    EXPECT_EQ (position, 130);
    EXPECT_EQ (slot.getState(), JingleSlot::State::free);
    for (int i = 0; i < block; ++i)
    {
        if (stopping[(size_t) i] == 0.0f)
        {
            for (int k = i; k < block; ++k)
                ASSERT_EQ (stopping[(size_t) k], 0.0f) << k;
            // The range is 30 samples long, so silence starts within 30 samples of the stop: the
            // slot plays out to 130 instead of wrapping.
            EXPECT_LE (i, 30);
            break;
        }
        // End 130 is exclusive, so every sample before the silence reads below 130.
        ASSERT_LT (stopping[(size_t) i], 130.0f);
    }
}

TEST_F (MatrixJingleFixture, SeeksAreClampedToTheRange)
{
    const struct
    {
        int target;
        bool loop;
        float firstSample; // -1: silent, the slot ended there
        JingleSlot::State stateAfter;
    } cases[] = {
        { 150, false, 150.0f, JingleSlot::State::playing },
        { 10, false, 100.0f, JingleSlot::State::playing },  // before start: start
        { 999, false, -1.0f, JingleSlot::State::free },     // after end: end, which ends the slot
        { 999, true, 100.0f, JingleSlot::State::playing },  // at end with loop: wraps to start
        { 300, false, -1.0f, JingleSlot::State::free },     // exactly at end
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        MatrixProcessor m;
        m.prepareToPlay (rate, 64);
        m.publishRouting ({ route (zoneA, 0, true, 1.0f, 0, 0) }, {});
        const auto buffer = JingleBuffer::ramp (1000);
        auto start = buffer.start();
        start.start = 100;
        start.end = 300;
        start.loop = c.loop;
        auto& s = m.getJingleSlot (0);
        ASSERT_TRUE (s.tryStart (start));

        // The seek is requested before the first render, so the first output sample shows where it
        // landed.
        s.requestSeek (c.target);
        juce::AudioBuffer<float> out (2, 64);
        out.clear();
        m.processBlock (out, midi);
        // A firstSample of -1 stands for an ended slot and is compared against silence.
        EXPECT_EQ (out.getSample (0, 0), c.firstSample < 0 ? 0.0f : c.firstSample);
        EXPECT_EQ (s.getState(), c.stateAfter);
        // -1 means no seek is pending.
        EXPECT_EQ (s.seekRequest.load(), -1); // taken once
    }
}

TEST_F (MatrixJingleFixture, DuckFlaggedSlotsSetTheJingleKeyLevelForTheNextMasterBlock)
{
    const auto loud = JingleBuffer::constant (96000, 0.5f, -0.5f);
    const auto quiet = JingleBuffer::constant (96000, 0.2f, 0.2f);

    auto ducked = quiet.start();
    ducked.duck = true;
    ASSERT_TRUE (matrix.getJingleSlot (1).tryStart (ducked));
    ASSERT_TRUE (matrix.getJingleSlot (2).tryStart (loud.start())); // louder, but does not duck
    render();
    // The key level follows only slots flagged to duck: 0.2 from slot 1, although slot 2 is
    // louder.
    EXPECT_FLOAT_EQ (ducking.jingleKeyLevel.load(), 0.2f);

    matrix.getJingleSlot (2).setDuck (true);
    render();
    // With both slots ducking, the key reads 0.5, the larger of |0.5|, |-0.5| and 0.2.
    EXPECT_FLOAT_EQ (ducking.jingleKeyLevel.load(), 0.5f);

    // The master stage ducks on it from its next block, ducking switched off.
    MasterGainProcessor master;
    master.prepareToPlay (rate, block);
    master.setDucking (&ducking);
    juce::AudioBuffer<float> program (2, block);
    for (int i = 0; i < block; ++i)
        program.setSample (0, i, 1.0f), program.setSample (1, i, 1.0f);
    master.processBlock (program, midi);
    // A DC program of 1.0 must come out below 1.0 within the master block that follows.
    EXPECT_LT (ducking.currentGain.load(), 1.0f);
    EXPECT_LT (program.getSample (0, block - 1), 1.0f);

    matrix.getJingleSlot (1).requestStop();
    matrix.getJingleSlot (2).requestStop();
    // Ten blocks are 10240 samples, past both 7200-sample fade-outs, so no ducking slot remains
    // and the key falls to 0.
    for (int b = 0; b < 10; ++b)
        render();
    EXPECT_EQ (ducking.jingleKeyLevel.load(), 0.0f);
}

TEST_F (MatrixJingleFixture, JingleRoutesMixOnlyActiveSlotsAndFoldMonoRoutes)
{
    // Slot 1 plays a stereo jingle of 0.6 on the left and 0.2 on the right.
    const auto buffer = JingleBuffer::constant (96000, 0.6f, 0.2f);
    const struct Case
    {
        const char* name;
        std::vector<MatrixRoute> routes;
        // Case one: the mono fold is (0.6 + 0.2) * 0.5 = 0.4, and at gain 0.5 that gives 0.2 on
        // channel 0. Slot 2 is free and slot 7 does not exist, so channel 1 stays silent.
        float left, right; // channels 0 and 1
    } cases[] = {
        { "mono fold at half gain; a free slot and a bad source add nothing",
          { route (zoneA, 0, false, 0.5f, 0, 1), route (zoneB, 1, true, 1.0f, 0, 2), route (zoneC, 1, true, 1.0f, 0, 7) },
          (0.6f + 0.2f) * 0.5f * 0.5f, 0.0f },
        { "stereo keeps its sides", { route (zoneA, 0, true, 1.0f, 0, 1) }, 0.6f, 0.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MatrixProcessor m;
        m.prepareToPlay (rate, block);
        m.publishRouting (c.routes, {});
        // The jingle plays on slot 1 of a fresh matrix, so only this case's routes apply.
        ASSERT_TRUE (m.getJingleSlot (1).tryStart (buffer.start()));
        juce::AudioBuffer<float> out (2, block);
        out.clear();
        m.processBlock (out, midi);
        expectConstant (out, 0, c.left, "channel 0");
        expectConstant (out, 1, c.right, "channel 1");
    }
}

TEST_F (MatrixJingleFixture, OneChannelBufferPlaysOnBothSides)
{
    const auto buffer = JingleBuffer::constant (4800, 0.4f, 0.0f);
    auto start = buffer.start();
    // With no right pointer, the left channel plays on both sides.
    start.right = nullptr;
    ASSERT_TRUE (slot.tryStart (start));
    const auto out = render (0.0f, 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.4f);
    EXPECT_FLOAT_EQ (out.getSample (1, 10), 0.4f);
    // The slot's peak reports that one channel's 0.4.
    EXPECT_FLOAT_EQ (slot.peak.load(), 0.4f);
}

TEST_F (MatrixJingleFixture, StartRefusesBusySlotsAndEmptyBuffersAndClampsTheRange)
{
    const auto buffer = JingleBuffer::ramp (500);
    auto start = buffer.start();
    start.length = 0;
    // A zero length or a null left pointer is refused.
    EXPECT_FALSE (slot.tryStart (start));
    start = buffer.start();
    start.left = nullptr;
    EXPECT_FALSE (slot.tryStart (start));

    const struct
    {
        int start, end, expectedStart, expectedEnd;
    } ranges[] = {
        { 100, 200, 100, 200 },
        { 100, 0, 100, 500 },    // no out point: to the end
        { 100, 900, 100, 500 },  // beyond the end: to the end
        { 900, 0, 0, 500 },      // in point beyond the end: the whole buffer
        { 300, 200, 0, 500 },    // out before in: the whole buffer
        { -50, 200, 0, 200 },
    };
    for (const auto& r : ranges)
    {
        // A fresh slot per range, since a started slot refuses further starts.
        JingleSlot s;
        start = buffer.start();
        start.start = r.start;
        start.end = r.end;
        // A NaN gain is stored as 0.
        start.gain = std::numeric_limits<float>::quiet_NaN();
        ASSERT_TRUE (s.tryStart (start));
        EXPECT_EQ (s.start.load(), r.expectedStart) << r.start << " " << r.end;
        EXPECT_EQ (s.end.load(), r.expectedEnd) << r.start << " " << r.end;
        // Playback begins at the clamped in point.
        EXPECT_EQ (s.position.load(), r.expectedStart);
        EXPECT_EQ (s.gain.load(), 0.0f);
        EXPECT_FALSE (s.tryStart (buffer.start())); // busy
    }
}

TEST_F (MatrixJingleFixture, FieldsWrittenOneByOneCannotMakeTheRenderReadOutsideTheBuffer)
{
    // The jingle control writes fields one by one; an end beyond the length or a
    // position past it must not send the render outside the buffer.
    const auto buffer = JingleBuffer::ramp (100);
    slot.left.store (buffer.left.data());
    slot.right.store (buffer.right.data());
    slot.length.store (100);
    slot.start.store (90);
    slot.end.store (100000);
    slot.position.store (5000);
    // The range and position go beyond the 100-sample length, and the fade-in is NaN.
    slot.fadeInSec.store (std::numeric_limits<float>::quiet_NaN());
    slot.envelope.store (1.0f);
    slot.fadeInDone.store (true);
    // The state is stored last with release ordering, so a reader that acquires it also sees the
    // fields written before it.
    slot.state.store (JingleSlot::State::playing, std::memory_order_release);

    const auto out = renderLeft (block);
    // The test expects silence from the first sample and the slot freed, with no read past the
    // buffer.
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (slot.getState(), JingleSlot::State::free);
}

TEST_F (MatrixJingleFixture, NaturalEndFreesTheSlotAndLaterRoutesStaySilent)
{
    const auto buffer = JingleBuffer::constant (1500, 1.0f, 1.0f);
    ASSERT_TRUE (slot.tryStart (buffer.start()));
    const auto out = renderLeft (2 * block);
    // The last sample, index 1499, still plays at full level; index 1500 is silent, and the
    // position stops at the length.
    EXPECT_EQ (out[1499], 1.0f);
    EXPECT_EQ (out[1500], 0.0f);
    EXPECT_EQ (slot.getState(), JingleSlot::State::free);
    EXPECT_EQ (slot.position.load(), 1500);

    // The route still names slot 0, yet a freed slot contributes only silence.
    const auto after = renderLeft (block);
    for (float v : after)
        ASSERT_EQ (v, 0.0f);
}
} // namespace cue
