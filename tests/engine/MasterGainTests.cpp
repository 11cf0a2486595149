/*
 * Tests the master output stage at 48 kHz with 1024-frame blocks. Gain changes must ramp linearly
 * over 960 samples, and decibel settings are clamped or zeroed so that non-finite values never
 * reach the audio. A shared DuckingState supplies a second gain, which ramps over 480 samples. The
 * detector is driven directly through the static runDetector, one call per block, to check attack,
 * hold, release, key freshness and the enabled/active conditions. Further cases cover the -18 dBFS
 * reference tone, the mono fold, peak meters read by exchange, and raisePeak under a concurrent
 * reader.
 */
#include "engine/MasterGainProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace cue
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 1024;
    // Each runDetector call here stands for one block, 1024 / 48000 s = 21.333 ms, so the hold and
    // key-age counts below are whole multiples of this.
    constexpr double blockMs = block * 1000.0 / rate; // 21.333 ms

    /** A master stage prepared at 48 kHz with a ducking record attached. */
    struct MasterGainFixture : ::testing::Test
    {
        MasterGainProcessor master;
        DuckingState ducking;
        juce::MidiBuffer midi;

        // Attaching the fixture's ducking record means every render also applies the duck gain,
        // not only the master gain.
        void SetUp() override
        {
            master.prepareToPlay (rate, block);
            master.setDucking (&ducking);
        }

        /** One block of constant left/right input through the processor. */
        juce::AudioBuffer<float> render (float left, float right, int frames = block)
        {
            juce::AudioBuffer<float> buffer (2, frames);
            for (int i = 0; i < frames; ++i)
            {
                buffer.setSample (0, i, left);
                buffer.setSample (1, i, right);
            }
            master.processBlock (buffer, midi);
            return buffer;
        }
    };

    float dbToGain (double db) { return (float) std::pow (10.0, db / 20.0); }
} // namespace

//==============================================================================
TEST_F (MasterGainFixture, GainStepRampsLinearlyOver960Samples)
{
    // Renders once at the initial gain before the change, so the ramp below is measured from 1.0.
    render (1.0f, 1.0f);
    master.setMasterGainDb (20.0 * std::log10 (0.5));
    const auto out = render (1.0f, 1.0f);

    // The ramp reaches its target on its last step: sample i is 1 - 0.5 * (i + 1) / 960, so sample
    // 0 is already 0.99948 and sample 959 is exactly 0.5.
    for (int i = 0; i < 960; ++i)
        ASSERT_NEAR (out.getSample (0, i), 1.0f - 0.5f * (float) (i + 1) / 960.0f, 1.0e-5f) << i;
    EXPECT_GT (out.getSample (0, 958), 0.5f + 1.0e-4f);
    EXPECT_NEAR (out.getSample (0, 959), 0.5f, 1.0e-6f);
    for (int i = 960; i < block; ++i)
        ASSERT_NEAR (out.getSample (1, i), 0.5f, 1.0e-6f) << i;

    // An unchanged gain starts no ramp.
    const auto steady = render (1.0f, 1.0f);
    EXPECT_NEAR (steady.getSample (0, 0), 0.5f, 1.0e-6f);
}

TEST (MasterGain, GainSetterMapsDecibelsAndKeepsNonFiniteValuesOffTheAudioPath)
{
    // -100 dB and below, NaN and -inf all give silence, while +inf and 400 dB clamp to the linear
    // gain of maxGainDb; the tolerance on the processed sample scales with gains above 1.
    const float bound = dbToGain (MasterGainProcessor::maxGainDb);
    const struct
    {
        double db;
        float expected;
    } cases[] = {
        { 0.0, 1.0f },
        { -6.0, dbToGain (-6.0) },
        { -99.9, dbToGain (-99.9) },
        { -100.0, 0.0f },
        { -140.0, 0.0f },
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { -std::numeric_limits<double>::infinity(), 0.0f },
        { std::numeric_limits<double>::infinity(), bound },
        { 400.0, bound },
    };

    for (const auto& c : cases)
    {
        MasterGainProcessor master;
        master.setMasterGainDb (c.db);
        EXPECT_FLOAT_EQ (master.getGain(), c.expected) << c.db;

        master.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        buffer.setSample (0, 10, 1.0f);
        juce::MidiBuffer midi;
        master.processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, 10))) << c.db;
        EXPECT_NEAR (buffer.getSample (0, 10), c.expected, 1.0e-5f * std::max (1.0f, c.expected)) << c.db;
    }
}

//==============================================================================
TEST_F (MasterGainFixture, DuckJingleDucksWithDuckingOffAndTheDuckGainRampsOver480Samples)
{
    // The jingle key ducks even with the detector disabled. With a 1 ms attack, the duck gain
    // reaches the -15 dB depth (0.1778) within one block, and the applied gain ramps from 1 down
    // to it over 480 samples.
    ASSERT_FALSE (ducking.enabled.load());
    ducking.setAttackMs (1.0);
    ducking.jingleKeyLevel.store (1.0f);

    const auto out = render (1.0f, 1.0f);
    const float duckGain = ducking.currentGain.load();
    const float depth = dbToGain (-15.0);
    EXPECT_NEAR (duckGain, depth, 1.0e-4f);

    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (out.getSample (0, i), 1.0f - (1.0f - duckGain) * (float) (i + 1) / 480.0f, 1.0e-5f) << i;
    EXPECT_GT (out.getSample (0, 478), duckGain + 1.0e-4f);
    EXPECT_NEAR (out.getSample (0, 479), duckGain, 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, 1023), duckGain, 1.0e-6f);
}

TEST_F (MasterGainFixture, DetectorDucksWithAttackHoldsThenReleasesPerBlock)
{
    ducking.setEnabled (true);
    ducking.setInputActive (true);
    const double depth = dbToGain (-15.0);
    // Per-block one-pole coefficients: exp(-21.333 / 20) ≈ 0.344 for the 20 ms attack and
    // exp(-21.333 / 800) ≈ 0.974 for the 800 ms release; after one block the gain is 0.344 * (1 -
    // 0.178) + 0.178 ≈ 0.461.
    const double attackA = std::exp (-blockMs / 20.0);
    const double releaseA = std::exp (-blockMs / 800.0);

    // A key at -20 dBFS (above the -30 dB threshold) pulls the gain toward -15 dB
    // with the 20 ms attack.
    ducking.publishKeyBlock (0.1f);
    MasterGainProcessor::runDetector (ducking, block, rate);
    EXPECT_NEAR (ducking.currentGain.load(), attackA * (1.0 - depth) + depth, 1.0e-5);
    for (int b = 0; b < 20; ++b)
    {
        ducking.publishKeyBlock (0.1f);
        MasterGainProcessor::runDetector (ducking, block, rate);
    }
    EXPECT_NEAR (ducking.currentGain.load(), depth, 1.0e-4);

    // The key falls silent (the device still delivers blocks): 1000 ms of hold is
    // 46 whole blocks of 21.33 ms; the 47th block starts the release.
    std::vector<double> gains;
    for (int b = 1; b <= 60; ++b)
    {
        ducking.publishKeyBlock (0.0f);
        MasterGainProcessor::runDetector (ducking, block, rate);
        gains.push_back (ducking.currentGain.load());
    }
    // Blocks 1 to 46 end at 981.3 ms, inside the 1000 ms hold; block 47 reaches 1002.7 ms and
    // starts the release, with each later block closing about 2.6 % of the remaining gap to unity.
    for (int b = 1; b <= 46; ++b)
        EXPECT_NEAR (gains[(size_t) b - 1], depth, 1.0e-4) << "held block " << b;
    for (int b = 47; b <= 60; ++b)
        EXPECT_NEAR (1.0 - gains[(size_t) b - 1], releaseA * (1.0 - gains[(size_t) b - 2]), 1.0e-5) << "release block " << b;
    EXPECT_GT (gains[46], gains[45] + 1.0e-3);
}

TEST_F (MasterGainFixture, KeyCountsWhileFreshAndNotAfter500Ms)
{
    ducking.setEnabled (true);
    ducking.setInputActive (true);
    // Only this one key block is published; the later runDetector calls publish nothing, so the
    // key just ages until it is dropped.
    ducking.publishKeyBlock (0.5f);

    MasterGainProcessor::runDetector (ducking, block, rate); // the block that sees the update
    EXPECT_FLOAT_EQ (ducking.lastKeyLevel.load(), 0.5f);

    for (int k = 1; k <= 30; ++k)
    {
        MasterGainProcessor::runDetector (ducking, block, rate);
        // k blocks after the update the key is k x 21.33 ms old: 490.7 ms at the 23rd, 512 at the 24th.
        EXPECT_FLOAT_EQ (ducking.lastKeyLevel.load(), k <= 23 ? 0.5f : 0.0f) << "block " << k;
    }
}

TEST_F (MasterGainFixture, KeyDeviceDucksOnlyWhenEnabledAndActive)
{
    const struct
    {
        bool enabled, active, ducks;
    } cases[] = { { true, true, true }, { false, true, false }, { true, false, false }, { false, false, false } };

    for (const auto& c : cases)
    {
        DuckingState d;
        d.setEnabled (c.enabled);
        d.setInputActive (c.active);
        for (int b = 0; b < 10; ++b)
        {
            d.publishKeyBlock (1.0f);
            MasterGainProcessor::runDetector (d, block, rate);
        }
        // Ten blocks at key level 1.0 must pull the gain below 0.5 only when both flags are set;
        // the jingle key stays at its default here.
        EXPECT_EQ (d.currentGain.load() < 0.5f, c.ducks) << c.enabled << c.active;
    }
}

TEST_F (MasterGainFixture, DepthAtOrBelowMinus100DucksToSilence)
{
    // Depths of -100 dB, lower, and NaN must all drive the gain under 1e-6 within two blocks at a
    // 1 ms attack, so a NaN depth acts as silence.
    for (double depth : { -100.0, -200.0, (double) std::numeric_limits<float>::quiet_NaN() })
    {
        DuckingState d;
        d.setDepthDb (depth);
        d.setAttackMs (1.0);
        d.jingleKeyLevel.store (1.0f);
        MasterGainProcessor::runDetector (d, block, rate);
        MasterGainProcessor::runDetector (d, block, rate);
        EXPECT_LT (d.currentGain.load(), 1.0e-6f) << depth;
    }
}

TEST (DuckingState, SettersClampTimesAndKeepNonFiniteValuesBounded)
{
    DuckingState d;
    d.setAttackMs (0.0);
    d.setReleaseMs (std::numeric_limits<double>::quiet_NaN());
    d.setHoldMs (-5.0);
    d.setKeyChannel (-3);
    d.setThresholdDb (-std::numeric_limits<double>::infinity());
    // Attack and release floor at 1 ms, the NaN release included; hold floors at 0, the key
    // channel at 0, and a -inf threshold at -120 dB.
    EXPECT_EQ (d.attackMs.load(), 1.0f);
    EXPECT_EQ (d.releaseMs.load(), 1.0f);
    EXPECT_EQ (d.holdMs.load(), 0.0f);
    EXPECT_EQ (d.keyChannel.load(), 0);
    EXPECT_EQ (d.thresholdDb.load(), -120.0f);

    d.setHoldMs (std::numeric_limits<double>::infinity());
    EXPECT_EQ (d.holdMs.load(), DuckingState::maxTimeMs);

    // -inf threshold is the floor: silence on the key does not duck.
    d.setEnabled (true);
    d.setInputActive (true);
    d.publishKeyBlock (0.0f);
    MasterGainProcessor::runDetector (d, block, rate);
    EXPECT_EQ (d.currentGain.load(), 1.0f);
}

//==============================================================================
TEST_F (MasterGainFixture, ReferenceToneReadsMinus18DbfsAtAnyGainWithContinuousPhase)
{
    master.setMasterGainDb (-40.0);
    ducking.setAttackMs (1.0);
    ducking.jingleKeyLevel.store (1.0f);
    master.setTestTone (true);

    // The phase advances by 2π · 1000 / 48000 per sample, and sampleIndex runs across all twelve
    // blocks, so any phase reset between blocks breaks the match. The tone must replace the random
    // input on both channels, unaffected by the -40 dB master gain and the active duck.
    const double step = 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
    juce::Random random (7);
    long long sampleIndex = 0;
    for (int b = 0; b < 12; ++b)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        master.processBlock (buffer, midi);

        for (int i = 0; i < block; ++i, ++sampleIndex)
        {
            const float expected = (float) std::sin ((double) sampleIndex * step) * MasterGainProcessor::toneAmplitude;
            ASSERT_NEAR (buffer.getSample (0, i), expected, 2.0e-6f) << sampleIndex;
            ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
        }
        // Over 1024 samples of a 1 kHz sine the per-block peak reaches toneAmplitude, 10^(-18/20)
        // ≈ 0.126, to within 0.01 dB.
        EXPECT_NEAR (20.0 * std::log10 (master.takePeakLeft()), -18.0, 0.01) << b;
        EXPECT_NEAR (20.0 * std::log10 (master.takePeakRight()), -18.0, 0.01) << b;
    }
    EXPECT_LT (ducking.currentGain.load(), 0.2f); // the duck gain was down all along
}

TEST_F (MasterGainFixture, MonoFoldOfLeftOnlyGivesHalfOnBothSides)
{
    master.setMono (true);
    // Left 1 and right 0 fold to (1 + 0) / 2 = 0.5 on both sides.
    const auto out = render (1.0f, 0.0f);
    for (int i : { 0, 500, block - 1 })
    {
        EXPECT_FLOAT_EQ (out.getSample (0, i), 0.5f);
        EXPECT_FLOAT_EQ (out.getSample (1, i), 0.5f);
    }
}

TEST_F (MasterGainFixture, MetersHoldTheLargestMagnitudeUntilRead)
{
    // Peaks keep the largest magnitude across both renders until taken: left is max(0.25, 0.5) =
    // 0.5 and right is max(0.75, 0.1) = 0.75, and each take resets the peak to 0.
    render (0.25f, -0.75f);
    render (-0.5f, 0.1f);
    EXPECT_FLOAT_EQ (master.takePeakLeft(), 0.5f);
    EXPECT_FLOAT_EQ (master.takePeakRight(), 0.75f);
    EXPECT_EQ (master.takePeakLeft(), 0.0f);
    EXPECT_EQ (master.takePeakRight(), 0.0f);

    juce::AudioBuffer<float> cleared (2, block);
    cleared.clear();
    master.processBlock (cleared, midi);
    EXPECT_EQ (master.takePeakLeft(), 0.0f);

    // A one-channel buffer feeds its only channel to both the left and right meters.
    juce::AudioBuffer<float> single (1, block);
    single.clear();
    single.setSample (0, 3, -0.6f);
    master.processBlock (single, midi);
    EXPECT_FLOAT_EQ (master.takePeakLeft(), 0.6f);
    EXPECT_FLOAT_EQ (master.takePeakRight(), 0.6f);
}

TEST (MasterGainPeaks, ConcurrentRaiseAndExchangeLoseNoUnreadMaximum)
{
    // The clock thread raises 1, 2, 3 ... while the meter reads by exchange. Every
    // value read must be new (no read repeats or goes back) and the final maximum
    // must be read exactly once.
    constexpr int count = 200000;
    std::atomic<float> meter { 0.0f };
    std::atomic<bool> writing { true };
    std::vector<float> reads;
    reads.reserve (count);

    std::thread reader ([&] {
        while (writing.load())
            if (const float v = meter.exchange (0.0f); v > 0.0f)
                reads.push_back (v);
    });

    // raisePeak runs here while the reader thread calls exchange(0), and 200000 is exactly
    // representable as a float. Strictly rising reads that end at count show that no raise
    // overwrote a larger unread value and that the last maximum was not lost.
    for (int i = 1; i <= count; ++i)
        MasterGainProcessor::raisePeak (meter, (float) i);
    writing.store (false);
    reader.join();
    if (const float v = meter.exchange (0.0f); v > 0.0f)
        reads.push_back (v);

    ASSERT_FALSE (reads.empty());
    EXPECT_EQ (reads.back(), (float) count);
    for (size_t i = 1; i < reads.size(); ++i)
        ASSERT_GT (reads[i], reads[i - 1]) << i;
}
} // namespace cue
