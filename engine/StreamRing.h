#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace cue
{
/** A lock-free single-producer single-consumer ring of multichannel float frames.

    The producer (the read-ahead thread) writes decoded frames; the consumer (the clock
    thread) reads them. Both positions count frames since the last reset and never wrap,
    so "write - read" is always the number of frames held. The producer publishes its
    position with a release store after copying, the consumer publishes its own after
    reading: each side sees only frames, or free space, that the other has finished with.

    allocate() and reset() are for the owner while neither side runs. */
class StreamRing
{
public:
    void allocate (int channels, int capacityFrames)
    {
        numChannels = std::max (1, channels);
        capacity = std::max (1, capacityFrames);
        storage.setSize (numChannels, capacity, false, false, true);
        reset();
    }

    void reset() noexcept
    {
        readPos.store (0, std::memory_order_relaxed);
        writePos.store (0, std::memory_order_release);
    }

    int getNumChannels() const noexcept { return numChannels; }
    int getCapacity() const noexcept { return capacity; }

    //==========================================================================
    // Producer side

    /** The producer's own position (frames written since the reset). */
    std::int64_t getWritePosition() const noexcept { return writePos.load (std::memory_order_relaxed); }

    /** Frames the producer may write now. */
    int getFreeFrames() const noexcept
    {
        return capacity - (int) (writePos.load (std::memory_order_relaxed) - readPos.load (std::memory_order_acquire));
    }

    /** Copies n frames (n <= getFreeFrames()) from src, one pointer per ring channel. */
    void write (const float* const* src, int n) noexcept
    {
        const auto w = writePos.load (std::memory_order_relaxed);
        const int at = (int) (w % capacity);
        const int first = std::min (n, capacity - at);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* dst = storage.getWritePointer (c);
            std::copy (src[c], src[c] + first, dst + at);
            std::copy (src[c] + first, src[c] + n, dst);
        }

        writePos.store (w + n, std::memory_order_release);
    }

    //==========================================================================
    // Consumer side

    std::int64_t getReadPosition() const noexcept { return readPos.load (std::memory_order_relaxed); }

    /** The producer's position as published (acquire). */
    std::int64_t getPublishedWritePosition() const noexcept { return writePos.load (std::memory_order_acquire); }

    int getAvailableFrames() const noexcept
    {
        return (int) (writePos.load (std::memory_order_acquire) - readPos.load (std::memory_order_relaxed));
    }

    /** Reads up to n frames into dst (numDst channels, each from offset on); returns the
        number read. Ring channels beyond numDst are skipped. */
    int read (float* const* dst, int numDst, int offset, int n) noexcept
    {
        const auto r = readPos.load (std::memory_order_relaxed);
        const int m = std::min (n, (int) (writePos.load (std::memory_order_acquire) - r));

        if (m <= 0)
            return 0;

        const int at = (int) (r % capacity);
        const int first = std::min (m, capacity - at);

        for (int c = 0; c < std::min (numDst, numChannels); ++c)
        {
            const auto* src = storage.getReadPointer (c);
            std::copy (src + at, src + at + first, dst[c] + offset);
            std::copy (src, src + (m - first), dst[c] + offset + first);
        }

        readPos.store (r + m, std::memory_order_release);
        return m;
    }

    /** Drops everything before pos (pos must lie between the read position and the
        published write position). */
    void skipTo (std::int64_t pos) noexcept
    {
        if (pos > readPos.load (std::memory_order_relaxed))
            readPos.store (pos, std::memory_order_release);
    }

private:
    juce::AudioBuffer<float> storage;
    int numChannels = 1;
    int capacity = 1;
    alignas (64) std::atomic<std::int64_t> writePos { 0 };
    alignas (64) std::atomic<std::int64_t> readPos { 0 };
};
} // namespace cue
