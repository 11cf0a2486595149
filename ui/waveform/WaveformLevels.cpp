/*
 * Builds and reads the waveform pyramid. A LevelBuilder, fed consecutive sample blocks on the
 * worker, folds each base block of frames into one min/max Peak per channel and writes it to level
 * 0. It then merges every four finished points into one point of the level above and stores each
 * level's ready count after that level's points. finish closes the last partial block and merges
 * partial groups, so every level reaches the file's end. summariseColumns turns that data, plus an
 * optional finer Detail, into one ColumnPeak per pixel column.
 */
#include "ui/waveform/WaveformLevels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace cue::waveform
{
namespace
{
    constexpr std::int16_t fullScale = 32767;

    // Combining two peaks keeps the wider range, so merging with emptyPeak returns the other peak
    // unchanged.
    Peak merged (Peak a, Peak b) noexcept
    {
        return { std::min (a.low, b.low), std::max (a.high, b.high) };
    }

    // An inverted range, low above high, marks a peak that nothing has been merged into yet; any
    // real peak replaces both ends.
    constexpr Peak emptyPeak { std::numeric_limits<std::int16_t>::max(), std::numeric_limits<std::int16_t>::min() };
} // namespace

std::int16_t peakFromFloat (float sample) noexcept
{
    // NaN is the only value unequal to itself, and it draws as silence.
    if (! (sample == sample)) // NaN
        return 0;
    // Samples are clipped before scaling: 0.5 gives lround(16383.5) = 16384, and 1.3 gives 32767.
    const float scaled = std::clamp (sample, -1.0f, 1.0f) * (float) fullScale;
    return (std::int16_t) std::lround (scaled);
}

Levels::Levels (std::int64_t frames, int channels, double rate)
    : numFrames (std::max<std::int64_t> (0, frames)),
      numChannels (std::clamp (channels, 1, maxChannels)),
      sampleRate (rate)
{
    // The base block doubles until level 0 fits in maxBasePoints, so files of up to 2^30 frames
    // keep 256-frame blocks.
    std::int64_t block = finestBlock;
    while ((numFrames + block - 1) / block > maxBasePoints)
        block *= 2;

    std::int64_t points = (numFrames + block - 1) / block;
    // Each level has ceil(points / 4) points and four-times-larger blocks, down to a single point.
    // For example, 1,000,000 frames give 3907, 977, 245, 62, 16, 4 and 1 points. An empty file
    // gets one level of capacity 0.
    for (;;)
    {
        auto level = std::make_unique<Level>();
        level->framesPerPoint = block;
        level->capacity = points;
        level->peaks.resize ((size_t) points * (size_t) numChannels);
        levels.push_back (std::move (level));
        if (points <= 1)
            break;
        points = (points + levelFactor - 1) / levelFactor;
        block *= levelFactor;
    }
}

LevelBuilder::LevelBuilder (Levels& target)
    : levels (target),
      written ((size_t) target.getNumLevels(), 0),
      open ((size_t) target.getNumChannels(), emptyPeak)
{
}

void LevelBuilder::add (const float* const* channels, int count)
{
    const auto block = levels.framesPerPoint (0);
    const int numChannels = levels.getNumChannels();
    // Frames past the file's length are dropped: at 900 of 1,000 frames, a batch of 256 counts as
    // 100.
    count = (int) std::clamp<std::int64_t> (levels.getNumFrames() - frames, 0, count);

    int done = 0;
    while (done < count)
    {
        // Each step fills at most the rest of the open block, so one batch can close several base
        // blocks and leave the last one open for the next call.
        const int take = (int) std::min<std::int64_t> (count - done, block - framesInBlock);
        for (int c = 0; c < numChannels; ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c] + done, take);
            open[(size_t) c] = merged (open[(size_t) c], { peakFromFloat (range.getStart()), peakFromFloat (range.getEnd()) });
        }
        done += take;
        framesInBlock += take;
        if (framesInBlock == block)
            closeBaseBlock();
    }
    frames += count;
    cascade (false);
    // This is stored after cascade has published every level's ready count, so a reader that sees
    // this frame count also sees those points.
    levels.readFrames.store (frames, std::memory_order_release);
}

void LevelBuilder::closeBaseBlock()
{
    auto& base = levels.at (0);
    const auto index = written[0];
    // A block beyond level 0's capacity is not stored, but the open peaks are still reset.
    if (index < base.capacity)
    {
        for (int c = 0; c < levels.getNumChannels(); ++c)
            base.peaks[(size_t) c * (size_t) base.capacity + (size_t) index] = open[(size_t) c];
        written[0] = index + 1;
    }
    std::fill (open.begin(), open.end(), emptyPeak);
    framesInBlock = 0;
}

void LevelBuilder::cascade (bool includePartial)
{
    const int numChannels = levels.getNumChannels();
    levels.at (0).ready.store (written[0], std::memory_order_release);
    for (int k = 1; k < levels.getNumLevels(); ++k)
    {
        auto& below = levels.at (k - 1);
        auto& level = levels.at (k);
        // While reading, only complete groups of four points below are merged, so no point is
        // published before all its inputs. With 10 points below, that gives 2 points; finish's
        // partial pass gives 3.
        const auto complete = written[(size_t) k - 1] / Levels::levelFactor;
        const auto target = includePartial
                                ? (written[(size_t) k - 1] + Levels::levelFactor - 1) / Levels::levelFactor
                                : complete;
        // Starting at the level's own written count means each point is computed once, and later
        // calls only extend the level.
        for (auto p = written[(size_t) k]; p < std::min (target, level.capacity); ++p)
        {
            const auto first = p * Levels::levelFactor;
            const auto last = std::min (first + Levels::levelFactor, written[(size_t) k - 1]);
            for (int c = 0; c < numChannels; ++c)
            {
                const Peak* src = below.peaks.data() + (size_t) c * (size_t) below.capacity;
                Peak m = emptyPeak;
                for (auto i = first; i < last; ++i)
                    m = merged (m, src[i]);
                level.peaks[(size_t) c * (size_t) level.capacity + (size_t) p] = m;
            }
            written[(size_t) k] = p + 1;
        }
        // The release store follows the point writes, so the reader's acquire load never counts an
        // unwritten point.
        level.ready.store (written[(size_t) k], std::memory_order_release);
    }
}

void LevelBuilder::finish()
{
    // A trailing partial block still gets a point of its own.
    if (framesInBlock > 0)
        closeBaseBlock();
    cascade (true);
    levels.readFrames.store (frames, std::memory_order_release);
    levels.complete.store (true, std::memory_order_release);
}

void summariseColumns (const Levels& levels, const Detail* detail, int channel, double startFrame,
                       double framesPerColumn, int columns, std::vector<ColumnPeak>& out)
{
    // Columns start empty, so a bad argument or an unread stretch leaves them blank.
    out.assign ((size_t) std::max (0, columns), ColumnPeak {});
    if (columns <= 0 || channel < 0 || channel >= levels.getNumChannels() || ! (framesPerColumn > 0.0))
        return;

    // The coarsest level with at least one point per column.
    int level = 0;
    // The walk goes up while the next level's block still fits in one column. At 3000 frames per
    // column, with blocks of 256, 1024 and 4096, it stops at 1024.
    while (level + 1 < levels.getNumLevels() && (double) levels.framesPerPoint (level + 1) <= framesPerColumn)
        ++level;
    const auto block = levels.framesPerPoint (level);
    const auto ready = levels.readyPoints (level);
    const Peak* points = levels.points (level, channel);

    const bool detailFiner = detail != nullptr && channel < detail->numChannels && detail->framesPerPoint < block
                             && detail->numPoints > 0;
    const auto fileEnd = levels.getNumFrames();

    auto toColumn = [] (Peak p) {
        return ColumnPeak { (float) p.low / (float) fullScale, (float) p.high / (float) fullScale, false };
    };

    for (int i = 0; i < columns; ++i)
    {
        const auto f0 = (std::int64_t) std::floor (startFrame + (double) i * framesPerColumn);
        auto f1 = (std::int64_t) std::floor (startFrame + (double) (i + 1) * framesPerColumn);
        // Each column is at least one frame wide and ends at the file's end, so columns past the
        // end stay empty.
        f1 = std::min (std::max (f1, f0 + 1), fileEnd);
        if (f0 < 0 || f0 >= f1)
            continue;

        Peak m = emptyPeak;
        // The detail serves only columns it covers wholly; partly covered columns read the levels.
        if (detailFiner && f0 >= detail->startFrame && f1 <= detail->endFrame())
        {
            const auto p0 = (f0 - detail->startFrame) / detail->framesPerPoint;
            const auto p1 = std::min (detail->numPoints,
                                      (f1 - detail->startFrame + detail->framesPerPoint - 1) / detail->framesPerPoint);
            const Peak* d = detail->points (channel);
            for (auto p = p0; p < p1; ++p)
                m = merged (m, d[p]);
        }
        else
        {
            const auto p0 = f0 / block;
            // Points not yet ready are left out, so a column shows only what the worker has read.
            const auto p1 = std::min (ready, (f1 + block - 1) / block);
            for (auto p = p0; p < p1; ++p)
                m = merged (m, points[p]);
        }
        // A range that is still inverted means no point was merged, and the column stays empty.
        if (m.low <= m.high)
            out[(size_t) i] = toColumn (m);
    }
}
} // namespace cue::waveform
