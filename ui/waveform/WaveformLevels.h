#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The level data the waveform is drawn from: for every channel the lowest and the
// highest sample of each block of frames, in a pyramid of levels, each level four
// times coarser than the one below. A view of any span reads a few points per pixel.
//
// Threads: one worker writes a Levels object (through a LevelBuilder) while the message
// thread draws from it. The arrays are allocated when the object is made and never
// move; each level's count of ready points is the last thing written for that level
// (release) and the first thing the reader takes (acquire), so a reader only ever sees
// finished points. A Detail is made whole on the worker and handed over as an
// immutable object.

namespace cue::waveform
{
/** The lowest and the highest sample of a block, scaled to -32767 .. 32767. */
struct Peak
{
    std::int16_t low = 0;
    std::int16_t high = 0;
};

class Levels
{
public:
    static constexpr std::int64_t finestBlock = 256;       // frames per point of level 0, at least
    static constexpr std::int64_t maxBasePoints = 1 << 22; // level 0 of a very long file gets coarser blocks
    static constexpr int levelFactor = 4;
    static constexpr int maxChannels = 8; // a file with more shows its first eight

    /** Space for a file of this many frames (0 or more) and channels (1 .. maxChannels). */
    Levels (std::int64_t numFrames, int numChannels, double sampleRate);

    std::int64_t getNumFrames() const noexcept { return numFrames; }
    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumLevels() const noexcept { return (int) levels.size(); }

    std::int64_t framesPerPoint (int level) const noexcept { return at (level).framesPerPoint; }
    std::int64_t capacity (int level) const noexcept { return at (level).capacity; }

    /** Points of the level that are written and may be read (any thread). */
    std::int64_t readyPoints (int level) const noexcept { return at (level).ready.load (std::memory_order_acquire); }

    const Peak* points (int level, int channel) const noexcept
    {
        return at (level).peaks.data() + (size_t) channel * (size_t) at (level).capacity;
    }

    /** True once the whole file has been read (or the reading ended early for good). */
    bool isComplete() const noexcept { return complete.load (std::memory_order_acquire); }

    /** The frames the worker got through; the rest of the file shows nothing. */
    std::int64_t framesRead() const noexcept { return readFrames.load (std::memory_order_acquire); }

private:
    friend class LevelBuilder;

    struct Level
    {
        std::int64_t framesPerPoint = 0;
        std::int64_t capacity = 0;
        std::vector<Peak> peaks; // channel-major: channel c at [c * capacity, (c + 1) * capacity)
        std::atomic<std::int64_t> ready { 0 };
    };

    const Level& at (int level) const noexcept { return *levels[(size_t) level]; }
    Level& at (int level) noexcept { return *levels[(size_t) level]; }

    const std::int64_t numFrames;
    const int numChannels;
    const double sampleRate;
    std::vector<std::unique_ptr<Level>> levels;
    std::atomic<bool> complete { false };
    std::atomic<std::int64_t> readFrames { 0 };
};

/** Writes a Levels object from consecutive blocks of samples (the worker only). */
class LevelBuilder
{
public:
    explicit LevelBuilder (Levels& target);

    /** The next frames of every channel (-1 .. 1). Frames beyond the file's length are
        ignored. Publishes every point it completed. */
    void add (const float* const* channels, int numFrames);

    /** Writes the last, partial blocks and marks the data complete. */
    void finish();

private:
    void closeBaseBlock();
    void cascade (bool includePartial);

    Levels& levels;
    std::vector<std::int64_t> written; // per level
    std::int64_t frames = 0;
    std::int64_t framesInBlock = 0;
    std::vector<Peak> open; // the block being filled, per channel
};

/** Peaks of one stretch of the file at a finer resolution than level 0, read for a
    zoomed-in view. Immutable once made. */
struct Detail
{
    std::int64_t startFrame = 0;
    std::int64_t framesPerPoint = 1;
    std::int64_t numPoints = 0;
    int numChannels = 0;
    std::vector<Peak> peaks; // channel-major, numPoints per channel

    std::int64_t endFrame() const noexcept { return startFrame + numPoints * framesPerPoint; }
    const Peak* points (int channel) const noexcept { return peaks.data() + (size_t) channel * (size_t) numPoints; }
};

/** The lowest and highest level of one pixel column, -1 .. 1; empty when nothing of its
    stretch has been read yet. */
struct ColumnPeak
{
    float low = 0.0f;
    float high = 0.0f;
    bool empty = true;
};

/** For `columns` pixel columns, the first starting at startFrame and each
    framesPerColumn frames wide, the peaks of one channel from the finest data at hand:
    the detail where it covers a column and is finer, else the coarsest level that
    still has a point per column. */
void summariseColumns (const Levels& levels, const Detail* detail, int channel, double startFrame,
                       double framesPerColumn, int columns, std::vector<ColumnPeak>& out);

/** Converts a float sample to the peak scale. */
std::int16_t peakFromFloat (float sample) noexcept;
} // namespace cue::waveform
