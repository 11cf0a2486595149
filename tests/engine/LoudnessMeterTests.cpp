#include "engine/LoudnessAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace cue
{
namespace
{
    using namespace loudness;

    // ---------------------------------------------------------------------------------
    // Weighting filter design.

    TEST (LoudnessWeighting, CascadeGainsAtKnownFrequencies)
    {
        const auto shelf = designShelf (48000.0);
        const auto highPass = designHighPass (48000.0);

        // The cookbook shelf gives +0.44 dB at 1 kHz (the standard's table gives +0.69).
        EXPECT_NEAR (shelf.gainDbAt (1000.0, 48000.0) + highPass.gainDbAt (1000.0, 48000.0), 0.44, 0.01);
        // Shelf plateau: about +4 dB well above its corner.
        EXPECT_NEAR (shelf.gainDbAt (16000.0, 48000.0), 4.0, 0.15);
        // A cookbook high pass has a gain of Q at its corner frequency.
        EXPECT_NEAR (highPass.gainDbAt (38.13547, 48000.0), 20.0 * std::log10 (0.500327), 0.01);
        EXPECT_LT (highPass.gainDbAt (10.0, 48000.0), -20.0);
    }

    TEST (LoudnessWeighting, DesignIsStableFromPhoneRatesUp)
    {
        for (double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
        {
            EXPECT_TRUE (designShelf (rate).isStable()) << rate;
            EXPECT_TRUE (designHighPass (rate).isStable()) << rate;
            EXPECT_TRUE (LoudnessMeter (rate, 2).isUsable()) << rate;
        }
        // The shelf corner above Nyquist makes the cookbook shelf unstable.
        EXPECT_FALSE (designShelf (3000.0).isStable());
        EXPECT_FALSE (LoudnessMeter (3000.0, 2).isUsable());
    }

    TEST (LoudnessWeighting, StageOutputIsRoundedToSinglePrecision)
    {
        // A pass-through section still rounds what it gives on.
        Biquad unity;
        EXPECT_EQ (unity.process (0.1f), 0.1f);

        Biquad gain;
        gain.b0 = 1.0 / 3.0;
        EXPECT_EQ (gain.process (1.0f), (float) (1.0 / 3.0));
    }

    // ---------------------------------------------------------------------------------
    // Gating.

    TEST (LoudnessGating, FewerThanFourValuesGiveNoBlock)
    {
        EXPECT_EQ (integratedLoudness ({}), -70.0);
        EXPECT_EQ (integratedLoudness ({ 1.0, 1.0, 1.0 }), -70.0);
        EXPECT_NEAR (integratedLoudness ({ 1.0, 1.0, 1.0, 1.0 }), -0.691, 1e-12);
    }

    TEST (LoudnessGating, AbsoluteGateAndFloor)
    {
        // Mean square 1e-7 is -70.691 LUFS: below the gate.
        EXPECT_EQ (integratedLoudness (std::vector<double> (20, 1e-7)), -70.0);
        EXPECT_EQ (integratedLoudness (std::vector<double> (20, 0.0)), -70.0);
        // Just above the gate.
        EXPECT_NEAR (integratedLoudness (std::vector<double> (20, 1.2e-7)), 10.0 * std::log10 (1.2e-7) - 0.691, 1e-9);
    }

    TEST (LoudnessGating, RelativeGateDropsBlocksTenLuBelow)
    {
        // 4 s at mean square 1, then 4 s twenty dB lower. Blocks 0..36 are loud, 37..39
        // straddle the step (0.7525, 0.505, 0.2575), 40..76 are quiet (0.01). The
        // absolutely gated mean 38.885 / 77 reads -3.66 LUFS, so the relative gate
        // sits at -13.66: the quiet blocks (-20.69) fall out, the straddling ones stay.
        std::vector<double> values (40, 1.0);
        values.insert (values.end(), 40, 0.01);
        EXPECT_NEAR (integratedLoudness (values), 10.0 * std::log10 (38.515 / 40.0) - 0.691, 1e-9);
    }

    TEST (LoudnessGating, QuietPassageAboveTheRelativeGateCounts)
    {
        std::vector<double> values (40, 1.0);
        values.insert (values.end(), 40, 0.5); // 3 dB lower: inside the gate
        const double all = (37.0 + 0.875 + 0.75 + 0.625 + 37.0 * 0.5) / 77.0;
        EXPECT_NEAR (integratedLoudness (values), 10.0 * std::log10 (all) - 0.691, 1e-9);
    }

    // ---------------------------------------------------------------------------------
    // Spikes on lists of 10 ms peaks.

    /** A steady list of 10 ms peaks, long enough (50 s) that the handful of louder
        blocks each case adds stays above the 99.5th percentile. */
    std::vector<float> steady (size_t blocks, float level = 0.25f) { return std::vector<float> (blocks, level); }

    TEST (LoudnessSpikes, RunsOfUpTo50msAreSpikes)
    {
        struct Case
        {
            size_t runBlocks;
            bool spike;
        };
        for (const auto& c : { Case { 1, true }, Case { 4, true }, Case { 5, true }, Case { 6, false } })
        {
            auto peaks = steady (5000);
            for (size_t i = 0; i < c.runBlocks; ++i)
                peaks[300 + i] = 0.8f;
            const size_t loudest = 300 + std::min<size_t> (2, c.runBlocks - 1);
            peaks[loudest] = 0.9f;

            const auto r = findSpikes (peaks, 0.01, 0.0, 0.9);
            EXPECT_EQ (r.spikeTimesMs.size(), c.spike ? 1 : 0) << c.runBlocks;
            if (c.spike)
            {
                EXPECT_NEAR (r.spikeTimesMs[0], 10.0 * (double) loudest, 1e-9) << c.runBlocks;
            }
            EXPECT_FLOAT_EQ ((float) r.peakWithoutSpikes, c.spike ? 0.25f : 0.9f) << c.runBlocks;
        }
    }

    TEST (LoudnessSpikes, RunExtendsWhileAboveTheLowerThreshold)
    {
        // One block above twice the reference, then blocks above 1.4x but below 2x:
        // together longer than 50 ms, so the whole run is music, not a spike.
        auto peaks = steady (5000);
        peaks[500] = 0.6f;
        for (size_t i = 501; i < 507; ++i)
            peaks[i] = 0.4f; // 1.6x
        const auto r = findSpikes (peaks, 0.01, 0.0, 0.6);
        EXPECT_TRUE (r.spikeTimesMs.isEmpty());
        EXPECT_FLOAT_EQ ((float) r.peakWithoutSpikes, 0.6f);

        // Below 1.4x the run stops: the single block is a spike and the 1.3x blocks count.
        for (size_t i = 501; i < 507; ++i)
            peaks[i] = 0.325f;
        const auto split = findSpikes (peaks, 0.01, 0.0, 0.6);
        ASSERT_EQ (split.spikeTimesMs.size(), 1);
        EXPECT_NEAR (split.spikeTimesMs[0], 5000.0, 1e-9);
        EXPECT_FLOAT_EQ ((float) split.peakWithoutSpikes, 0.325f);
    }

    TEST (LoudnessSpikes, BlockAtMostTwiceTheReferenceIsNoSpike)
    {
        auto peaks = steady (5000);
        peaks[100] = 0.5f; // exactly 2x
        const auto r = findSpikes (peaks, 0.01, 0.0, 0.5);
        EXPECT_TRUE (r.spikeTimesMs.isEmpty());
        EXPECT_FLOAT_EQ ((float) r.peakWithoutSpikes, 0.5f);
    }

    TEST (LoudnessSpikes, SeveralSpikesInTimeOrderFromTheRangeStart)
    {
        auto peaks = steady (5000);
        peaks[10] = 0.9f;
        peaks[11] = 0.9f; // same value: dated by the first block holding it
        peaks[700] = 0.7f;
        const auto r = findSpikes (peaks, 0.01, 1500.0, 0.9);
        ASSERT_EQ (r.spikeTimesMs.size(), 2);
        EXPECT_NEAR (r.spikeTimesMs[0], 1600.0, 1e-9);
        EXPECT_NEAR (r.spikeTimesMs[1], 8500.0, 1e-9);
        EXPECT_FLOAT_EQ ((float) r.peakWithoutSpikes, 0.25f);
    }

    TEST (LoudnessSpikes, FloorsAndEmptyList)
    {
        EXPECT_DOUBLE_EQ (findSpikes ({}, 0.01, 0.0, 0.3).peakWithoutSpikes, 0.3);
        EXPECT_DOUBLE_EQ (findSpikes ({}, 0.01, 0.0, 0.0).peakWithoutSpikes, 1e-6);
        const auto silent = findSpikes (steady (500, 0.0f), 0.01, 0.0, 0.0);
        EXPECT_DOUBLE_EQ (silent.peakWithoutSpikes, 1e-6);
        EXPECT_TRUE (silent.spikeTimesMs.isEmpty());
    }

    // ---------------------------------------------------------------------------------
    // The streaming meter.

    struct Signal
    {
        std::vector<float> left, right;
        const float* channels[2];

        explicit Signal (size_t frames)
        {
            std::mt19937 random (7);
            std::normal_distribution<float> noise (0.0f, 0.1f);
            for (size_t i = 0; i < frames; ++i)
            {
                const float env = (float) (0.5 + 0.5 * std::sin ((double) i / 30000.0));
                left.push_back (env * noise (random));
                right.push_back (env * noise (random));
            }
            channels[0] = left.data();
            channels[1] = right.data();
        }
    };

    TEST (LoudnessMeterStreaming, ResultDoesNotDependOnHowTheSamplesArrive)
    {
        const Signal signal (48000 * 7 + 1234);
        const auto frames = (int) signal.left.size();

        LoudnessMeter whole (48000.0, 2);
        whole.process (signal.channels, frames);
        const auto expected = whole.finish();
        ASSERT_TRUE (expected.ok);

        std::mt19937 random (3);
        std::uniform_int_distribution<int> size (1, 5000);
        LoudnessMeter pieces (48000.0, 2);
        for (int done = 0; done < frames;)
        {
            const int n = std::min (size (random), frames - done);
            const float* at[2] = { signal.channels[0] + done, signal.channels[1] + done };
            pieces.process (at, n);
            done += n;
        }
        const auto r = pieces.finish();

        EXPECT_EQ (r.integratedLufs, expected.integratedLufs);
        EXPECT_EQ (r.samplePeakDb, expected.samplePeakDb);
        EXPECT_EQ (r.peakWithoutSpikesDb, expected.peakWithoutSpikesDb);
        EXPECT_EQ (r.spikeTimesMs, expected.spikeTimesMs);
    }

    TEST (LoudnessMeterStreaming, FinishTwiceGivesTheSameResult)
    {
        const Signal signal (48000 + 77);
        LoudnessMeter meter (48000.0, 2);
        meter.process (signal.channels, (int) signal.left.size());
        const auto first = meter.finish();
        const auto second = meter.finish();
        EXPECT_EQ (first.integratedLufs, second.integratedLufs);
        EXPECT_EQ (first.samplePeakDb, second.samplePeakDb);
    }

    TEST (LoudnessMeterStreaming, UnusableSetupsAndNoFramesGiveTheNotAnalysedResult)
    {
        for (const auto& meter : { LoudnessMeter (0.0, 2), LoudnessMeter (-48000.0, 2), LoudnessMeter (48000.0, 0),
                                   LoudnessMeter (std::nan (""), 2), LoudnessMeter (48000.0, 2) })
        {
            auto copy = meter;
            const auto r = copy.finish();
            EXPECT_FALSE (r.ok);
            EXPECT_EQ (r.integratedLufs, -70.0);
            EXPECT_EQ (r.samplePeakDb, -120.0);
        }
    }

    TEST (LoudnessMeterStreaming, OnlyTheFirstTwoChannelsAreRead)
    {
        const Signal signal (48000);
        LoudnessMeter two (48000.0, 2), six (48000.0, 6);
        EXPECT_EQ (six.getNumAnalysedChannels(), 2);
        EXPECT_EQ (LoudnessMeter (48000.0, 1).getNumAnalysedChannels(), 1);
        two.process (signal.channels, 48000);
        six.process (signal.channels, 48000); // would read past two pointers otherwise
        EXPECT_EQ (two.finish().integratedLufs, six.finish().integratedLufs);
    }
} // namespace
} // namespace cue
