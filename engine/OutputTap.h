#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace cue
{
/** The time a sink stamps its writes with and its card reads them against: the
    monotonic clock, or a simulated one on a test's or a benchmark's timeline. Read on
    the clock and card threads, so it neither blocks nor allocates. */
class TimeSource
{
public:
    virtual ~TimeSource() = default;
    virtual std::int64_t nowNanos() const noexcept = 0;

    /** platform::monotonicNanos(). */
    static const TimeSource& monotonic() noexcept;
};

/** What the card's thread sees of the ring at one moment: `ready` frames wait, and the
    producer's last block of `lastBlockFrames` frames was written at `lastWriteNanos`.
    `lastBlockFrames` is 0 when nothing was written since the ring was prepared, or when
    the producer was writing at that very moment (the count is then the plain one). */
struct TapReading
{
    int ready = 0;
    int lastBlockFrames = 0;
    std::int64_t lastWriteNanos = 0;
};

/** The buffer between the output matrix and one sound card: a single-producer,
    single-consumer ring of audio frames. The matrix writes one block of the card's
    channels per clock period (clock thread); the card's own device thread reads.

    The accepting flag says whether the matrix may write: the owner raises it (release)
    once the buffers are sized and the card plays, and lowers it before touching them
    again. A block that does not fit is cut and counted as an overflow.

    Each write is stamped with its time and length, so that the reader can tell how far
    the clock has got since (see getReading()). The ring's count and the stamp are
    published under a sequence number that the writer makes odd while it writes and
    even when done (a sequence lock): the writer never waits, and the reader takes a
    count and a stamp that belong together, or, should the writer be busy through a few
    tries, the count alone. Every field the two threads share is atomic. */
class OutputTap
{
public:
    static constexpr int defaultCapacity = 8192;
    static constexpr int maxChannels = 8;

    OutputTap();
    OutputTap (int numChannels, int capacityFrames);
    ~OutputTap();

    //==============================================================================
    // Owner (message thread), only while the matrix cannot write (not accepting,
    // or no published tap to this sink).

    /** Sizes the ring to numChannels (1..8) x capacityFrames (of which one frame stays
        free, as in any juce::AbstractFifo) and empties it; keeps the accepting flag and
        the time source, resets the overflow counter and forgets the last write.
        Allocates only when the shape changes. */
    void prepare (int numChannels, int capacityFrames);

    /** The clock that stamps writes and that the card reads; null = the monotonic one. */
    void setTimeSource (const TimeSource* source) noexcept;

    void setAccepting (bool shouldAccept) noexcept { accepting.store (shouldAccept, std::memory_order_release); }
    bool isAccepting() const noexcept              { return accepting.load (std::memory_order_acquire); }

    int getNumChannels() const noexcept { return fifoBuffer.getNumChannels(); }
    /** Frames the ring can hold at once. */
    int getCapacity() const noexcept    { return fifo.getTotalSize() - 1; }
    int getOverflows() const noexcept   { return overflows.load (std::memory_order_relaxed); }

    //==============================================================================
    // Producer (clock thread).

    /** Writes up to numFrames frames: channel c of the ring takes sources[c] when
        c < numSources and sources[c] is set, else silence. When fewer than numFrames
        fit, the rest is dropped and one overflow is counted. The block is stamped with
        the time source's time and numFrames. Returns frames written. */
    int write (const float* const* sources, int numSources, int numFrames) noexcept;

    //==============================================================================
    // Consumer (the card's thread).

    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** The frames waiting and the last write's stamp, taken together. */
    TapReading getReading() const noexcept;

    /** The time source's time. */
    std::int64_t nowNanos() const noexcept { return timeSource.load (std::memory_order_relaxed)->nowNanos(); }

    /** Copies the first numFrames waiting frames (at most what is waiting) into dest
        from its sample 0 without releasing them; channels beyond the ring's are
        cleared. Returns frames copied. */
    int peek (juce::AudioBuffer<float>& dest, int numFrames) const noexcept;

    /** Releases numFrames waiting frames (at most what is waiting). */
    void release (int numFrames) noexcept;

    /** Copies and releases; returns frames read. */
    int read (juce::AudioBuffer<float>& dest, int numFrames) noexcept;

    /** Drops everything waiting (a restart of the card). */
    void discardAll() noexcept { release (fifo.getNumReady()); }

private:
    int copyIn (const float* const* sources, int numSources, int numFrames) noexcept;

    juce::AbstractFifo fifo { defaultCapacity };
    juce::AudioBuffer<float> fifoBuffer;
    std::atomic<int> overflows { 0 };
    std::atomic<bool> accepting { false };
    std::atomic<const TimeSource*> timeSource { &TimeSource::monotonic() };

    // The last write, under writeSequence (odd while the producer writes).
    std::atomic<std::uint32_t> writeSequence { 0 };
    std::atomic<std::int64_t> lastWriteNanos { 0 };
    std::atomic<int> lastBlockFrames { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputTap)
};
} // namespace cue
