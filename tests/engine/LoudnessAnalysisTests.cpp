/*
 * Tests analyseLoudness by writing WAV fixtures and checking its result fields: integrated
 * loudness, sample peak, peak without spikes, spike times and the ok flag. The fixture owns a
 * temporary folder and a format manager. writeTones builds 1 kHz sines whose level steps through
 * segments, with optional per-channel gains. writeClick lays a block of constant value over a
 * steady sine. analyse forwards a file, a play range in milliseconds and an optional cancel
 * callback to analyseLoudness. The tests cover a reference table, gating at range edges, spike
 * detection, range clamping, channel count, cancellation, and unreadable or hostile input.
 */
#include "engine/LoudnessAnalysis.h"

#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cue
{
namespace
{
    using test::SampleFormat;

    constexpr double pi = juce::MathConstants<double>::pi;

    // Converts a peak level in dBFS to a linear amplitude. For example, -23 gives 10^(-1.15) ≈
    // 0.0708, and +23 gives ≈ 14.1, which is used as a gain to lift a -23 dBFS channel to 0 dBFS.
    double linearOf (double dbfs) { return std::pow (10.0, dbfs / 20.0); }

    /** One stretch of a 1 kHz sine at a peak level in dBFS. */
    struct Segment
    {
        double dbfs;
        double seconds;
    };

    /** A steady 1 kHz sine whose level steps through the segments, phase continuous. */
    struct ToneSpec
    {
        // Played in order; the file's length is the sum of their durations.
        std::vector<Segment> segments;
        int channels = 2;
        double sampleRate = 48000.0;
        SampleFormat format = SampleFormat::float32;
        // When shorter than the channel count, the remaining channels get gain 1 (see the lookup
        // in writeTones).
        std::vector<float> channelGains; // per channel, 1 when absent
    };

    // Leaves the rate at 48000 Hz and the format at 32-bit float; tests change those fields
    // afterwards when they need to.
    ToneSpec tones (std::vector<Segment> segments, int channels = 2, std::vector<float> channelGains = {})
    {
        ToneSpec spec;
        spec.segments = std::move (segments);
        spec.channels = channels;
        spec.channelGains = std::move (channelGains);
        return spec;
    }

    /** Steady sine with a block of constant value laid over it (a click or a burst). */
    struct ClickSpec
    {
        // The defaults give a 10 s sine peaking at 0.25 with a 3 ms click at 0.9 from 5 s, which
        // is 144 frames at 48 kHz.
        double seconds = 10.0;
        double sineLevel = 0.25;
        double clickAtSeconds = 5.0;
        double clickSeconds = 0.003;
        float clickLevel = 0.9f;
    };

    // A 16-bit file of zeros; with 0 frames it is a valid header with no audio.
    test::WavSpec silence (std::int64_t frames)
    {
        test::WavSpec spec;
        spec.format = SampleFormat::int16;
        spec.frames = frames;
        spec.signal = test::Signal::silence;
        return spec;
    }

    // The values every test expects when analysis refuses or fails: ok false, loudness -70, both
    // peaks -120 and no spikes.
    void expectNotAnalysed (const LoudnessResult& r)
    {
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.integratedLufs, -70.0);
        EXPECT_EQ (r.samplePeakDb, -120.0);
        EXPECT_EQ (r.peakWithoutSpikesDb, -120.0);
        EXPECT_TRUE (r.spikeTimesMs.isEmpty());
    }

    class LoudnessAnalysisTest : public ::testing::Test
    {
    protected:
        // Registers the basic formats so the manager can read the WAV files the fixtures write.
        LoudnessAnalysisTest() { formats.registerBasicFormats(); }

        // Segment ends are rounded from the running total of seconds, so rounding never
        // accumulates. For example, segments of 10 s and 20 s at 48 kHz end at frames 480000 and
        // 1440000, and the file has ends.back() frames.
        juce::File writeTones (const juce::String& name, const ToneSpec& spec)
        {
            std::vector<std::int64_t> ends;
            std::vector<float> amps;
            double seconds = 0.0;
            for (const auto& s : spec.segments)
            {
                seconds += s.seconds;
                ends.push_back (std::llrint (seconds * spec.sampleRate));
                amps.push_back ((float) linearOf (s.dbfs));
            }

            const auto file = temp.file (name);
            const bool written = test::writeWav (file, spec.sampleRate, spec.channels, spec.format, ends.back(),
                [&] (int c, std::int64_t f)
                {
                    // The search always stops in range: f stays below ends.back(), the total frame
                    // count. The sine uses the absolute frame f, so the phase stays continuous
                    // across level steps.
                    size_t seg = 0;
                    while (f >= ends[seg])
                        ++seg;
                    const float gain = c < (int) spec.channelGains.size() ? spec.channelGains[(size_t) c] : 1.0f;
                    return gain * amps[seg] * (float) std::sin (2.0 * pi * 1000.0 * (double) f / spec.sampleRate);
                });
            // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
            // returning void.
            EXPECT_TRUE (written) << name;
            return file;
        }

        // Always 48 kHz stereo float, with both channels carrying the same sample.
        juce::File writeClick (const juce::String& name, const ClickSpec& spec)
        {
            const double rate = 48000.0;
            // With the defaults, the click covers frames 240000 up to but not including 240144.
            const auto clickStart = std::llrint (spec.clickAtSeconds * rate);
            const auto clickEnd = clickStart + std::llrint (spec.clickSeconds * rate);
            const auto file = temp.file (name);
            EXPECT_TRUE (test::writeWav (file, rate, 2, SampleFormat::float32, std::llrint (spec.seconds * rate),
                [&] (int, std::int64_t f)
                {
                    if (f >= clickStart && f < clickEnd)
                        return spec.clickLevel;
                    return (float) (spec.sineLevel * std::sin (2.0 * pi * 1000.0 * (double) f / rate));
                }));
            return file;
        }

        // A toMs of 0 means "to the end of the file", as the play-range cases show. An empty
        // cancel means the analysis is never cancelled.
        LoudnessResult analyse (const juce::File& file, double fromMs = 0.0, double toMs = 0.0,
                                const std::function<bool()>& cancel = {})
        {
            return analyseLoudness (formats, file, fromMs, toMs, cancel);
        }

        test::TempFolder temp;
        juce::AudioFormatManager formats;
    };

    // ---------------------------------------------------------------------------------
    // Reference levels: the filter as designed reads about 0.25 LU below a standard
    // meter for a 1 kHz tone, which the levelling does not care about (it is relative).

    struct ReferenceCase
    {
        const char* name;
        ToneSpec tone;
        double expectedLufs;
    };

    TEST_F (LoudnessAnalysisTest, IntegratedLoudnessMatchesReferenceTable)
    {
        // A one-channel-of-two or mono signal halves the summed power, so it reads about 3 dB
        // under stereo. The gated cases expect quiet or near-silent ends to drop out, while the
        // -26 ends lie above the relative gate and still pull the result to -23.24.
        const std::vector<ReferenceCase> cases {
            { "stereo 0 dBFS", tones ({ { 0.0, 10.0 } }), -0.25 },
            { "one channel of two at 0 dBFS", tones ({ { 0.0, 10.0 } }, 2, { 1.0f, 0.0f }), -3.26 },
            { "mono file at 0 dBFS counts once", tones ({ { 0.0, 10.0 } }, 1), -3.26 },
            { "stereo -23 dBFS", tones ({ { -23.0, 20.0 } }), -23.25 },
            { "stereo -33 dBFS", tones ({ { -33.0, 20.0 } }), -33.25 },
            { "quiet ends under the relative gate", tones ({ { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }), -23.27 },
            { "near-silent ends under the absolute gate", tones ({ { -72.0, 10.0 }, { -36.0, 20.0 }, { -23.0, 60.0 }, { -36.0, 20.0 }, { -72.0, 10.0 } }), -23.27 },
            { "ends above the relative gate", tones ({ { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }), -23.24 },
        };

        for (const auto& c : cases)
        {
            // Each case overwrites the same file name, so cases do not leak into one another.
            const auto r = analyse (writeTones ("reference.wav", c.tone));
            EXPECT_TRUE (r.ok) << c.name;
            EXPECT_NEAR (r.integratedLufs, c.expectedLufs, 0.05) << c.name;
            EXPECT_TRUE (r.spikeTimesMs.isEmpty()) << c.name;
        }
    }

    TEST_F (LoudnessAnalysisTest, FullScaleSineReportsItsPeaks)
    {
        const auto r = analyse (writeTones ("full.wav", tones ({ { 0.0, 10.0 } })));
        ASSERT_TRUE (r.ok);
        EXPECT_NEAR (r.samplePeakDb, 0.0, 0.01);
        EXPECT_NEAR (r.peakWithoutSpikesDb, 0.0, 0.01);
        EXPECT_TRUE (r.spikeTimesMs.isEmpty());
    }

    TEST_F (LoudnessAnalysisTest, RateAndSampleFormatDoNotChangeTheResult)
    {
        // The 48 kHz float file is the baseline that the other rates and sample formats must match
        // within 0.01.
        const auto reference = analyse (writeTones ("ref.wav", tones ({ { -23.0, 10.0 } })));
        ASSERT_TRUE (reference.ok);

        struct Variant
        {
            const char* name;
            double rate;
            SampleFormat format;
        };
        for (const auto& v : { Variant { "44.1 kHz float", 44100.0, SampleFormat::float32 },
                               Variant { "48 kHz 16-bit", 48000.0, SampleFormat::int16 },
                               Variant { "48 kHz 24-bit", 48000.0, SampleFormat::int24 },
                               Variant { "44.1 kHz 16-bit", 44100.0, SampleFormat::int16 } })
        {
            auto tone = tones ({ { -23.0, 10.0 } });
            tone.sampleRate = v.rate;
            tone.format = v.format;
            const auto r = analyse (writeTones ("variant.wav", tone));
            ASSERT_TRUE (r.ok) << v.name;
            EXPECT_NEAR (r.integratedLufs, reference.integratedLufs, 0.01) << v.name;
            EXPECT_NEAR (r.samplePeakDb, reference.samplePeakDb, 0.01) << v.name;
        }
    }

    // ---------------------------------------------------------------------------------
    // Gating blocks at the edges of a range.

    TEST_F (LoudnessAnalysisTest, ShortRangesAndTheLastPartialBlock)
    {
        // 350 ms: three full 100 ms values and a half one measured over its own frames,
        // so exactly one gating block at the tone's level (not pulled down by the half).
        const auto r350 = analyse (writeTones ("350.wav", tones ({ { 0.0, 0.35 } })));
        ASSERT_TRUE (r350.ok);
        // The half 100 ms value is measured over its own frames, so the single gating block reads
        // the tone's level.
        EXPECT_NEAR (r350.integratedLufs, -0.25, 0.05);

        // 250 ms: three 100 ms values, no gating block: analysed, but -70.
        const auto r250 = analyse (writeTones ("250.wav", tones ({ { 0.0, 0.25 } })));
        ASSERT_TRUE (r250.ok);
        // The file is analysed, but with no gating block the loudness stays at the -70 floor while
        // the peak is still measured.
        EXPECT_EQ (r250.integratedLufs, -70.0);
        EXPECT_NEAR (r250.samplePeakDb, 0.0, 0.01);
    }

    TEST_F (LoudnessAnalysisTest, ToneBelowTheAbsoluteGateReadsMinus70)
    {
        // A -72 dBFS tone lies under the absolute gate, so every block is gated out; the sample
        // peak still reports -72.
        const auto r = analyse (writeTones ("quiet.wav", tones ({ { -72.0, 10.0 } })));
        ASSERT_TRUE (r.ok);
        EXPECT_EQ (r.integratedLufs, -70.0);
        EXPECT_NEAR (r.samplePeakDb, -72.0, 0.01);
    }

    TEST_F (LoudnessAnalysisTest, SilenceIsAnalysedWithTheFloors)
    {
        const auto file = temp.file ("silence.wav");
        // Five seconds of 16-bit zeros. The expected sample peak is -140, while the peak without
        // spikes stops at -120, so the two floors differ.
        ASSERT_TRUE (test::writeWav (file, silence (48000 * 5)));
        const auto r = analyse (file);
        EXPECT_TRUE (r.ok);
        EXPECT_EQ (r.integratedLufs, -70.0);
        EXPECT_NEAR (r.samplePeakDb, -140.0, 1e-9);
        EXPECT_NEAR (r.peakWithoutSpikesDb, -120.0, 1e-9);
        EXPECT_TRUE (r.spikeTimesMs.isEmpty());
    }

    // ---------------------------------------------------------------------------------
    // Spikes.

    TEST_F (LoudnessAnalysisTest, ShortClickIsASpikeAndLeavesTheCleanPeak)
    {
        // The spike is dated at the click's start, 5000 ms. The clean peak falls back to the sine:
        // 20·log10(0.25) = -12.04. The sample peak keeps the click: 20·log10(0.9) ≈ -0.92.
        const auto r = analyse (writeClick ("click.wav", {}));
        ASSERT_TRUE (r.ok);
        ASSERT_EQ (r.spikeTimesMs.size(), 1);
        EXPECT_NEAR (r.spikeTimesMs[0], 5000.0, 1e-6);
        EXPECT_NEAR (r.peakWithoutSpikesDb, -12.04, 0.01);
        EXPECT_NEAR (r.samplePeakDb, 20.0 * std::log10 (0.9), 0.01);
    }

    TEST_F (LoudnessAnalysisTest, SpikeTimeIsTheBlockHoldingTheClickPeak)
    {
        // A click that straddles two 10 ms blocks is dated by the block of its peak.
        const auto rate = 48000.0;
        const auto file = temp.file ("straddle.wav");
        // 48 frames at 0.7 end the 10 ms block before frame 240000, and 48 frames at 0.9 start the
        // next one. 240000 / 480 frames per block = block 500, which begins at 5000 ms.
        ASSERT_TRUE (test::writeWav (file, rate, 2, SampleFormat::float32, 48000 * 10, [&] (int, std::int64_t f)
        {
            if (f >= 240000 - 48 && f < 240000)
                return 0.7f; // end of block 499
            if (f >= 240000 && f < 240000 + 48)
                return 0.9f; // start of block 500, the peak
            return (float) (0.25 * std::sin (2.0 * pi * 1000.0 * (double) f / rate));
        }));
        const auto r = analyse (file);
        ASSERT_EQ (r.spikeTimesMs.size(), 1);
        EXPECT_NEAR (r.spikeTimesMs[0], 5000.0, 1e-6);
    }

    TEST_F (LoudnessAnalysisTest, BurstLongerThan50msIsNoSpike)
    {
        struct Case
        {
            double seconds;
            bool spike;
        };
        // 0.05 s is 2400 frames and still counts as a spike. 0.06 s is 2880 frames and does not,
        // so its 0.9 stays in the peak without spikes.
        for (const auto& c : { Case { 0.05, true }, Case { 0.06, false } })
        {
            ClickSpec burst;
            burst.clickSeconds = c.seconds;
            const auto r = analyse (writeClick ("burst.wav", burst));
            ASSERT_TRUE (r.ok) << c.seconds;
            EXPECT_EQ (r.spikeTimesMs.size(), c.spike ? 1 : 0) << c.seconds;
            EXPECT_NEAR (r.peakWithoutSpikesDb, c.spike ? -12.04 : 20.0 * std::log10 (0.9), 0.01) << c.seconds;
        }
    }

    TEST_F (LoudnessAnalysisTest, ClickInARangeOfOneSecondIsNoSpike)
    {
        ClickSpec shortFile;
        // In a 1 s file the same 3 ms click is not reported, and the clean peak equals the sample
        // peak.
        shortFile.seconds = 1.0;
        shortFile.clickAtSeconds = 0.5;
        const auto r = analyse (writeClick ("short.wav", shortFile));
        ASSERT_TRUE (r.ok);
        EXPECT_TRUE (r.spikeTimesMs.isEmpty());
        EXPECT_NEAR (r.peakWithoutSpikesDb, r.samplePeakDb, 1e-9);
    }

    TEST_F (LoudnessAnalysisTest, SpikeTimesCountFromTheStartOfTheFile)
    {
        ClickSpec late;
        late.seconds = 16.0;
        late.clickAtSeconds = 12.0;
        const auto file = writeClick ("late.wav", late);

        // Although analysis starts at 10 s, the click is dated 12000 ms, counting from the file's
        // first frame.
        const auto r = analyse (file, 10000.0, 0.0);
        ASSERT_EQ (r.spikeTimesMs.size(), 1);
        EXPECT_NEAR (r.spikeTimesMs[0], 12000.0, 1.0);

        // A play-from before the start of the file measures from its first frame.
        const auto early = analyse (file, -500.0, 0.0);
        ASSERT_EQ (early.spikeTimesMs.size(), 1);
        EXPECT_NEAR (early.spikeTimesMs[0], 12000.0, 1.0);
    }

    // ---------------------------------------------------------------------------------
    // The play range.

    TEST_F (LoudnessAnalysisTest, OnlyThePlayRangeIsMeasured)
    {
        // Three 10 s steps at -36, -23 and -6 dBFS, so each range picks out one level.
        const auto file = writeTones ("steps.wav", tones ({ { -36.0, 10.0 }, { -23.0, 10.0 }, { -6.0, 10.0 } }));

        struct Case
        {
            double fromMs, toMs, lufs, peakDb;
        };
        // Each range expects its step's level minus the 0.25 LU offset. A toMs of 0 and a toMs
        // past the end both run to the end of the file.
        for (const auto& c : { Case { 0.0, 10000.0, -36.25, -36.0 },
                               Case { 10000.0, 20000.0, -23.25, -23.0 },
                               Case { 20000.0, 0.0, -6.25, -6.0 },       // to the end
                               Case { 20000.0, 99999.0, -6.25, -6.0 } }) // past the end
        {
            const auto r = analyse (file, c.fromMs, c.toMs);
            ASSERT_TRUE (r.ok) << c.fromMs << ".." << c.toMs;
            EXPECT_NEAR (r.integratedLufs, c.lufs, 0.05) << c.fromMs << ".." << c.toMs;
            EXPECT_NEAR (r.samplePeakDb, c.peakDb, 0.01) << c.fromMs << ".." << c.toMs;
        }
    }

    TEST_F (LoudnessAnalysisTest, EmptyOrInvalidRangesAreNotAnalysed)
    {
        const auto file = writeTones ("range.wav", tones ({ { -23.0, 2.0 } }));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();

        struct Case
        {
            const char* name;
            double fromMs, toMs;
        };
        // Every one of these ranges is empty, reversed or beyond the 2 s file, so each must return
        // the not-analysed values.
        for (const auto& c : { Case { "end before start", 1500.0, 1000.0 },
                               Case { "start past the end", 5000.0, 0.0 },
                               Case { "start at the end", 2000.0, 0.0 },
                               Case { "same point", 1000.0, 1000.0 },
                               Case { "huge start", 1e300, 0.0 },
                               Case { "infinite start", inf, 0.0 } })
            expectNotAnalysed (analyse (file, c.fromMs, c.toMs));

        // Times that are not numbers fall back to the whole file instead of garbage.
        const auto whole = analyse (file);
        // These values must give exactly the whole-file loudness. NaN on either end, a
        // minus-infinite start and a huge end all mean the whole file.
        for (const auto& c : { Case { "NaN start", nan, 0.0 }, Case { "NaN end", 0.0, nan },
                               Case { "minus infinity start", -inf, 0.0 }, Case { "huge end", 0.0, 1e300 } })
        {
            const auto r = analyse (file, c.fromMs, c.toMs);
            EXPECT_TRUE (r.ok) << c.name;
            EXPECT_EQ (r.integratedLufs, whole.integratedLufs) << c.name;
        }
    }

    // ---------------------------------------------------------------------------------
    // Channels, cancellation and bad files.

    TEST_F (LoudnessAnalysisTest, FourChannelFileIsMeasuredOnItsFirstTwo)
    {
        auto tone = tones ({ { -23.0, 10.0 } }, 4);
        // Channels 3 and 4 are lifted by +23 dB to 0 dBFS. A result still at -23.25 with a -23
        // peak shows that they were ignored.
        tone.channelGains = { 1.0f, 1.0f, (float) linearOf (23.0), (float) linearOf (23.0) }; // 3 and 4 at 0 dBFS
        const auto r = analyse (writeTones ("quad.wav", tone));
        ASSERT_TRUE (r.ok);
        EXPECT_NEAR (r.integratedLufs, -23.25, 0.05);
        EXPECT_NEAR (r.samplePeakDb, -23.0, 0.01);
    }

    TEST_F (LoudnessAnalysisTest, CancelIsAskedBeforeEveryChunk)
    {
        const auto file = writeTones ("cancel.wav", tones ({ { -23.0, 10.0 } })); // 480000 frames: 15 chunks

        int asked = 0;
        // Never cancelling, the callback is asked once per chunk of the 10 s file.
        const auto whole = analyse (file, 0.0, 0.0, [&] { ++asked; return false; });
        EXPECT_TRUE (whole.ok);
        EXPECT_EQ (asked, 15);

        asked = 0;
        // Cancelling at the first ask stops before any chunk is read.
        expectNotAnalysed (analyse (file, 0.0, 0.0, [&] { ++asked; return true; }));
        EXPECT_EQ (asked, 1);

        asked = 0;
        // Cancelling on the fourth ask stops mid-file, and the partial measurement is discarded
        // rather than returned.
        expectNotAnalysed (analyse (file, 0.0, 0.0, [&] { return ++asked > 3; }));
        EXPECT_EQ (asked, 4);
    }

    TEST_F (LoudnessAnalysisTest, UnreadableFilesAreNotAnalysed)
    {
        // A RIFF tag followed by text, a zero-byte file and a directory all carry a .wav name but
        // contain no readable audio.
        const auto garbage = temp.file ("garbage.wav");
        ASSERT_TRUE (garbage.replaceWithText ("RIFF this is not audio at all"));
        const auto empty = temp.file ("empty.wav");
        ASSERT_TRUE (empty.create());
        const auto folder = temp.file ("folder.wav");
        ASSERT_TRUE (folder.createDirectory());

        // A valid file without a single frame has a rate and channels but an empty range.
        const auto headerOnly = temp.file ("noframes.wav");
        ASSERT_TRUE (test::writeWav (headerOnly, silence (0)));

        // A missing file is included alongside the others; each must fail the same way.
        for (const auto& f : { temp.file ("missing.wav"), garbage, empty, folder, headerOnly })
        {
            SCOPED_TRACE (f.getFileName().toStdString());
            expectNotAnalysed (analyse (f));
        }
    }

    TEST_F (LoudnessAnalysisTest, RateTooLowForTheWeightingIsNotAnalysed)
    {
        // Below about 3.4 kHz the shelf lies above the Nyquist frequency and the
        // cookbook design is unstable: no result rather than an infinite loudness.
        auto low = tones ({ { -23.0, 2.0 } });
        // At 2000 Hz the weighting cannot be built, and the test expects a refusal rather than an
        // infinite value.
        low.sampleRate = 2000.0;
        expectNotAnalysed (analyse (writeTones ("2k.wav", low)));

        auto phone = tones ({ { -23.0, 2.0 } });
        phone.sampleRate = 8000.0;
        // At 8 kHz the analysis must succeed with a finite loudness.
        const auto r = analyse (writeTones ("8k.wav", phone));
        EXPECT_TRUE (r.ok);
        EXPECT_TRUE (std::isfinite (r.integratedLufs));
    }

    TEST_F (LoudnessAnalysisTest, NonFiniteSamplesDoNotPoisonTheResult)
    {
        const auto file = temp.file ("nan.wav");
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
        ASSERT_TRUE (test::writeWav (file, 48000.0, 2, SampleFormat::float32, 48000 * 10, [&] (int c, std::int64_t f)
        {
            if (f >= 100000 && f < 100003)
                return bad[(f - 100000 + c) % 3];
            return (float) (linearOf (-23.0) * std::sin (2.0 * pi * 1000.0 * (double) f / 48000.0));
        }));

        const auto r = analyse (file);
        ASSERT_TRUE (r.ok);
        // The expected results equal the plain -23 dBFS tone, as though the three bad frames were
        // absent from both loudness and peaks.
        EXPECT_NEAR (r.integratedLufs, -23.25, 0.05);
        EXPECT_NEAR (r.samplePeakDb, -23.0, 0.01);
        EXPECT_NEAR (r.peakWithoutSpikesDb, -23.0, 0.01);
    }
} // namespace
} // namespace cue
