/*
 * Tests the peak levels that a LevelBuilder fills and the screen columns that summariseColumns
 * draws from them. A random Signal held in memory is fed to the builder in chunks, as a reader
 * would deliver it. Each level holds, per channel, the low and high peak of each block of frames:
 * 256 frames a point at level 0 for these lengths, and four times as many at each coarser level.
 * Every point is compared with the extremes computed directly from the samples through
 * peakFromFloat. Column values come back scaled by 1/32767, and an optional Detail overrides the
 * levels where it covers.
 */
#include "ui/waveform/WaveformLevels.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace cue::waveform
{
namespace
{
    /** A signal of a few channels held in memory, fed to a builder in chunks. */
    struct Signal
    {
        // One vector per channel, all of the same length; frames() reads the first.
        std::vector<std::vector<float>> channels;

        // The seed makes each run repeat exactly; samples span [-1.1, 1.1) so that peakFromFloat's
        // clamping is exercised too.
        Signal (int numChannels, std::int64_t frames, int seed)
        {
            juce::Random random (seed);
            channels.resize ((size_t) numChannels);
            for (auto& c : channels)
            {
                c.resize ((size_t) frames);
                for (auto& s : c)
                    s = random.nextFloat() * 2.2f - 1.1f; // beyond full scale too
            }
        }

        std::int64_t frames() const { return (std::int64_t) channels[0].size(); }

        // `to` is cut at the end, so a last partial block is compared only with the frames that
        // exist, e.g. 512..600 of a 600-frame signal.
        Peak expected (int channel, std::int64_t from, std::int64_t to) const
        {
            const auto& c = channels[(size_t) channel];
            to = std::min (to, frames());
            const auto [lo, hi] = std::minmax_element (c.begin() + from, c.begin() + to);
            return { peakFromFloat (*lo), peakFromFloat (*hi) };
        }

        /** Feeds frames [from, to) in chunks of the given size. */
        void feed (LevelBuilder& builder, std::int64_t from, std::int64_t to, int chunk) const
        {
            // One pointer per channel, repointed at `position` for each chunk, so the builder gets
            // a separate array per channel.
            std::vector<const float*> pointers (channels.size());
            for (auto position = from; position < to; position += chunk)
            {
                // The last chunk is shorter: 255 frames in chunks of 100 go in as 100, 100 and 55.
                const int count = (int) std::min<std::int64_t> (chunk, to - position);
                for (size_t c = 0; c < channels.size(); ++c)
                    pointers[c] = channels[c].data() + position;
                builder.add (pointers.data(), count);
            }
        }
    };

    /** Levels of the signal's first `upTo` frames, fed in chunks; finished when that is
        the whole signal. */
    std::unique_ptr<Levels> levelsOf (const Signal& signal, std::int64_t upTo, int chunk)
    {
        // Sized for the whole signal even when only part is fed, so unread stretches stay unready.
        auto levels = std::make_unique<Levels> (signal.frames(), (int) signal.channels.size(), 48000.0);
        LevelBuilder builder (*levels);
        signal.feed (builder, 0, upTo, chunk);
        // A partly fed signal is left unfinished, as it would be with a reader stopped mid-file.
        if (upTo == signal.frames())
            builder.finish();
        return levels;
    }

    void expectLevelsMatch (const Levels& levels, const Signal& signal, const char* what)
    {
        for (int level = 0; level < levels.getNumLevels(); ++level)
        {
            const auto block = levels.framesPerPoint (level);
            // After finish every level must be full, with no point left unready.
            ASSERT_EQ (levels.readyPoints (level), levels.capacity (level)) << what << " level " << level;
            for (int c = 0; c < levels.getNumChannels(); ++c)
                for (std::int64_t p = 0; p < levels.readyPoints (level); ++p)
                {
                    // Point p of a level covers frames [p * block, (p + 1) * block).
                    const auto want = signal.expected (c, p * block, (p + 1) * block);
                    const auto got = levels.points (level, c)[p];
                    ASSERT_EQ (got.low, want.low) << what << " level " << level << " channel " << c << " point " << p;
                    ASSERT_EQ (got.high, want.high) << what << " level " << level << " channel " << c << " point " << p;
                }
        }
    }
} // namespace

TEST (WaveformLevels, EveryLevelHoldsTheExtremesOfItsBlocks)
{
    struct Case
    {
        std::int64_t frames;
        int channels;
        int chunk;
    };
    // Lengths just under, at and over one 256-frame block, chunks of a single frame and chunks
    // that do not divide a block, three channels, and a long file.
    const Case cases[] = {
        { 1, 1, 7 },
        { 255, 2, 100 },
        { 256, 2, 256 },
        { 257, 2, 1 },
        { 1024 * 4 + 3, 3, 1000 },
        { 300000, 2, 32768 },
        { 300000, 2, 4999 },
    };
    for (const auto& c : cases)
    {
        // Seeding with the length gives each case its own signal.
        const Signal signal (c.channels, c.frames, (int) c.frames);
        Levels levels (c.frames, c.channels, 48000.0);
        LevelBuilder builder (levels);
        signal.feed (builder, 0, c.frames, c.chunk);
        builder.finish();
        EXPECT_TRUE (levels.isComplete());
        EXPECT_EQ (levels.framesRead(), c.frames);
        // The coarsest level is a single point for the whole file.
        EXPECT_EQ (levels.capacity (levels.getNumLevels() - 1), 1); // the top is one point for the file
        expectLevelsMatch (levels, signal, juce::String (c.frames).toRawUTF8());
    }
}

TEST (WaveformLevels, PointsAppearAsTheyAreReadAndOnlyWhenWhole)
{
    const Signal signal (2, 200000, 7);
    Levels levels (signal.frames(), 2, 48000.0);
    LevelBuilder builder (levels);

    // After 100,000 frames, level 0 has 390 whole points (100000 / 256 = 390.6) and level 1 has
    // 97. A part-filled block is not published, and the top level, which spans the file, has
    // nothing yet.
    signal.feed (builder, 0, 100000, 3000);
    EXPECT_FALSE (levels.isComplete());
    EXPECT_EQ (levels.framesRead(), 100000);
    EXPECT_EQ (levels.readyPoints (0), 100000 / 256);
    EXPECT_EQ (levels.readyPoints (1), 100000 / 256 / 4);
    EXPECT_EQ (levels.readyPoints (levels.getNumLevels() - 1), 0);
    for (std::int64_t p = 0; p < levels.readyPoints (1); ++p)
    {
        const auto want = signal.expected (1, p * 1024, (p + 1) * 1024);
        EXPECT_EQ (levels.points (1, 1)[p].low, want.low);
        EXPECT_EQ (levels.points (1, 1)[p].high, want.high);
    }

    // Feeding the rest and finishing must give the same levels as one pass.
    signal.feed (builder, 100000, signal.frames(), 3000);
    builder.finish();
    expectLevelsMatch (levels, signal, "whole");
}

TEST (WaveformLevels, FramesBeyondTheLengthAreIgnored)
{
    const Signal signal (1, 1000, 3);
    // 1000 frames are fed into levels sized for 600. Level 0 ends with three points, the last
    // covering only 512..600, and completed by finish.
    Levels levels (600, 1, 48000.0);
    LevelBuilder builder (levels);
    signal.feed (builder, 0, 1000, 400);
    builder.finish();
    EXPECT_EQ (levels.framesRead(), 600);
    EXPECT_EQ (levels.readyPoints (0), 3);
    const auto want = signal.expected (0, 512, 600);
    EXPECT_EQ (levels.points (0, 0)[2].low, want.low);
    EXPECT_EQ (levels.points (0, 0)[2].high, want.high);
}

TEST (WaveformLevels, SizeIsBoundedForAnyLength)
{
    // A length read from a header can be anything: the finest level gets coarser blocks
    // instead of more points, and a file of many channels shows its first eight.
    const Levels huge (std::int64_t (1) << 40, 1, 48000.0);
    // With 2^40 frames the point count stays bounded because each point covers more frames.
    EXPECT_LE (huge.capacity (0), Levels::maxBasePoints);
    EXPECT_GT (huge.framesPerPoint (0), Levels::finestBlock);

    const Levels wide (1000, 64, 48000.0);
    EXPECT_EQ (wide.getNumChannels(), Levels::maxChannels);

    // A zero-length file has no points and a single level.
    const Levels empty (0, 2, 48000.0);
    EXPECT_EQ (empty.capacity (0), 0);
    EXPECT_EQ (empty.getNumLevels(), 1);
}

TEST (WaveformLevels, PeaksFromFloatSamples)
{
    // Samples scale by 32767 and clamp to ±32767; 0.5 gives 16384 (16383.5 rounded up), and NaN
    // gives 0.
    const std::pair<float, int> cases[] = { { 0.0f, 0 }, { 1.0f, 32767 }, { -1.0f, -32767 }, { 2.5f, 32767 },
                                            { -7.0f, -32767 }, { 0.5f, 16384 }, { std::nanf (""), 0 } };
    for (auto [sample, peak] : cases)
        EXPECT_EQ (peakFromFloat (sample), peak) << sample;
}

TEST (WaveformColumns, EachColumnShowsTheExtremesOfItsStretch)
{
    const Signal signal (2, 1 << 20, 11);
    const auto built = levelsOf (signal, signal.frames(), 32768);
    const auto& levels = *built;

    // Column widths that fall on the blocks of several levels: each column is exact.
    for (const double framesPerColumn : { 256.0, 1024.0, 4096.0, 65536.0 })
    {
        std::vector<ColumnPeak> out;
        // For example, 2^20 / 65536 gives 16 columns.
        const int columns = (int) (signal.frames() / (std::int64_t) framesPerColumn);
        // Channel 1, starting at frame 0.
        summariseColumns (levels, nullptr, 1, 0.0, framesPerColumn, columns, out);
        ASSERT_EQ ((int) out.size(), columns);
        // Every 17th column is sampled to keep the check short.
        for (int i = 0; i < columns; i += 17)
        {
            const auto want = signal.expected (1, (std::int64_t) (i * framesPerColumn), (std::int64_t) ((i + 1) * framesPerColumn));
            EXPECT_FALSE (out[(size_t) i].empty);
            EXPECT_FLOAT_EQ (out[(size_t) i].low, (float) want.low / 32767.0f) << framesPerColumn << " " << i;
            EXPECT_FLOAT_EQ (out[(size_t) i].high, (float) want.high / 32767.0f) << framesPerColumn << " " << i;
        }
    }

    // Columns past the end of the file are empty.
    std::vector<ColumnPeak> out;
    // Starting 512 frames before the end with 256-frame columns, the first two columns lie inside
    // the file and the last two lie past it.
    summariseColumns (levels, nullptr, 0, (double) signal.frames() - 512.0, 256.0, 4, out);
    EXPECT_FALSE (out[0].empty);
    EXPECT_FALSE (out[1].empty);
    EXPECT_TRUE (out[2].empty);
    EXPECT_TRUE (out[3].empty);
}

TEST (WaveformColumns, UnreadStretchesStayEmpty)
{
    const Signal signal (1, 100000, 5);
    // Only the first 50,000 frames are read, and the levels are left unfinished.
    const auto built = levelsOf (signal, 50000, 10000);
    const auto& levels = *built;

    std::vector<ColumnPeak> out;
    // 1000-frame columns: column 48 (frames 48000..49000) is read, and column 50 onward starts at
    // frame 50,000 or later and is unread.
    summariseColumns (levels, nullptr, 0, 0.0, 1000.0, 100, out);
    EXPECT_FALSE (out[10].empty);
    EXPECT_FALSE (out[48].empty);
    EXPECT_TRUE (out[50].empty);
    EXPECT_TRUE (out[99].empty);
}

TEST (WaveformColumns, AFinerDetailIsUsedWhereItCovers)
{
    const Signal signal (1, 100000, 9);
    const auto built = levelsOf (signal, signal.frames(), 32768);
    const auto& levels = *built;

    // Sample-exact detail for frames 40,000 .. 41,000.
    Detail detail;
    // Per-frame peaks for one channel, starting at frame 40,000.
    detail.startFrame = 40000;
    detail.framesPerPoint = 1;
    detail.numPoints = 1000;
    detail.numChannels = 1;
    for (std::int64_t f = 40000; f < 41000; ++f)
        detail.peaks.push_back (signal.expected (0, f, f + 1));

    // Four frames per column from frame 40,000: exact while the detail covers the column.
    std::vector<ColumnPeak> out;
    // 300 columns of 4 frames span 1200 frames. The first 250 lie within the detail's 1000 frames,
    // and the rest do not.
    summariseColumns (levels, &detail, 0, 40000.0, 4.0, 300, out);
    for (int i = 0; i < 250; ++i)
    {
        const auto want = signal.expected (0, 40000 + 4 * i, 40004 + 4 * i);
        ASSERT_FLOAT_EQ (out[(size_t) i].high, (float) want.high / 32767.0f) << i;
        ASSERT_FLOAT_EQ (out[(size_t) i].low, (float) want.low / 32767.0f) << i;
    }
    // Beyond the detail the coarser level 0 answers: its 256-frame block.
    const auto block = signal.expected (0, 41000 / 256 * 256, 41000 / 256 * 256 + 256);
    EXPECT_FLOAT_EQ (out[250].high, (float) block.high / 32767.0f);

    // Half a frame per column: neighbouring columns show the same sample.
    summariseColumns (levels, &detail, 0, 40000.0, 0.5, 4, out);
    EXPECT_FLOAT_EQ (out[0].high, out[1].high);
    EXPECT_FLOAT_EQ (out[2].high, out[3].high);
    EXPECT_FLOAT_EQ (out[2].high, (float) signal.expected (0, 40001, 40002).high / 32767.0f);
}
} // namespace cue::waveform
