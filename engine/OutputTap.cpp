/*
 * Implements a single-producer, single-consumer ring of float frames: a juce::AbstractFifo handles
 * the positions and an AudioBuffer holds the samples. write makes writeSequence odd, copies the
 * block in, stores the time and the block length, and then makes the sequence even with release
 * ordering. getReading takes the ready count and the stamp only between two equal, even loads of
 * that sequence. peek copies without freeing, release frees, and read does both in that order.
 */
#include "engine/OutputTap.h"

#include "platform/Clock.h"

#include <algorithm>

namespace cue
{
namespace
{
    // The default source, returned by TimeSource::monotonic and used whenever no other source is
    // set.
    class MonotonicTimeSource final : public TimeSource
    {
    public:
        std::int64_t nowNanos() const noexcept override { return platform::monotonicNanos(); }
    };

    /** Tries of a reader that finds the writer busy before it takes the plain count. */
    constexpr int readingTries = 4;
} // namespace

const TimeSource& TimeSource::monotonic() noexcept
{
    static const MonotonicTimeSource source;
    return source;
}

//==============================================================================
OutputTap::OutputTap() : OutputTap (2, defaultCapacity) {}

OutputTap::OutputTap (int numChannels, int capacityFrames)
{
    prepare (numChannels, capacityFrames);
}

OutputTap::~OutputTap() = default;

void OutputTap::prepare (int numChannels, int capacityFrames)
{
    // Channels are clamped to 1..8, and the size to at least 2 so that getCapacity is at least 1;
    // for example, prepare (12, 0) gives 8 channels and 2 frames, which hold 1 frame at once.
    const int channels = std::clamp (numChannels, 1, maxChannels);
    const int size = std::max (capacityFrames, 2);

    if (fifoBuffer.getNumChannels() != channels || fifoBuffer.getNumSamples() != size)
        fifoBuffer.setSize (channels, size);
    // clear() zeroes the samples only when the buffer is not flagged clear, so the flag is dropped
    // first to force the zeroing.
    fifoBuffer.setNotClear();
    fifoBuffer.clear();
    fifoBuffer.setNotClear(); // the producer never consults the flag; keep it fixed

    if (fifo.getTotalSize() != size)
        fifo.setTotalSize (size);
    // reset empties the ring whether or not it was resized.
    fifo.reset();
    overflows.store (0, std::memory_order_relaxed);
    lastWriteNanos.store (0, std::memory_order_relaxed);
    lastBlockFrames.store (0, std::memory_order_relaxed);
}

void OutputTap::setTimeSource (const TimeSource* source) noexcept
{
    // Null falls back to the monotonic source, so nowNanos always has a source to call.
    timeSource.store (source != nullptr ? source : &TimeSource::monotonic(), std::memory_order_relaxed);
}

int OutputTap::write (const float* const* sources, int numSources, int numFrames) noexcept
{
    // An empty block leaves the sequence and the last stamp untouched.
    if (numFrames <= 0)
        return 0;

    // Odd from here until the stamp below is complete: a reader that overlaps retries.
    const auto sequence = writeSequence.load (std::memory_order_relaxed);
    writeSequence.store (sequence + 1, std::memory_order_relaxed);
    // Pairs with the reader's acquire fence, so a reader that sees any of the stores below also
    // sees the odd sequence and retries.
    std::atomic_thread_fence (std::memory_order_release);

    const int written = copyIn (sources, numSources, numFrames);

    lastWriteNanos.store (nowNanos(), std::memory_order_relaxed);
    lastBlockFrames.store (numFrames, std::memory_order_relaxed);
    // The release store publishes the stamp together with the even value that getReading compares.
    writeSequence.store (sequence + 2, std::memory_order_release);
    return written;
}

int OutputTap::copyIn (const float* const* sources, int numSources, int numFrames) noexcept
{
    // m is what fits. With 100 frames free and numFrames 256, 100 frames are written and one
    // overflow is counted.
    const int m = std::min (fifo.getFreeSpace(), numFrames);
    if (m < numFrames)
        overflows.fetch_add (1, std::memory_order_relaxed);
    if (m <= 0)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The two regions split a write that wraps past the end of the ring; size2 is 0 when it does
    // not wrap.
    fifo.prepareToWrite (m, start1, size1, start2, size2);

    for (int c = 0; c < fifoBuffer.getNumChannels(); ++c)
    {
        // A null array, a null channel pointer or a channel past numSources gives silence, and
        // sources beyond the ring's channels are ignored.
        const float* src = (sources != nullptr && c < numSources) ? sources[c] : nullptr;
        auto* dest = fifoBuffer.getWritePointer (c);

        if (src != nullptr)
        {
            juce::FloatVectorOperations::copy (dest + start1, src, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy (dest + start2, src + size1, size2);
        }
        else
        {
            juce::FloatVectorOperations::clear (dest + start1, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::clear (dest + start2, size2);
        }
    }

    // The frames become visible to the consumer only after every channel is filled.
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

TapReading OutputTap::getReading() const noexcept
{
    for (int attempt = 0; attempt < readingTries; ++attempt)
    {
        const auto before = writeSequence.load (std::memory_order_acquire);
        // Odd means a write is under way; the try is spent without reading anything.
        if ((before & 1u) != 0)
            continue;

        TapReading r;
        r.ready = fifo.getNumReady();
        r.lastWriteNanos = lastWriteNanos.load (std::memory_order_relaxed);
        r.lastBlockFrames = lastBlockFrames.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);

        // An unchanged even sequence shows that the count and the stamp came from the same
        // finished write.
        if (writeSequence.load (std::memory_order_relaxed) == before)
            return r;
    }

    // After readingTries busy tries, only the count is returned; the stamp stays 0, as TapReading
    // documents.
    TapReading plain;
    plain.ready = fifo.getNumReady();
    return plain;
}

int OutputTap::peek (juce::AudioBuffer<float>& dest, int numFrames) const noexcept
{
    // n is also bounded by dest's length, so peek never writes past its end.
    const int n = std::min ({ numFrames, fifo.getNumReady(), dest.getNumSamples() });
    if (n <= 0)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (n, start1, size1, start2, size2);

    // Only read pointers on this side: the producer owns the buffer's flags.
    for (int c = 0; c < dest.getNumChannels(); ++c)
    {
        // Channels of dest beyond the ring's are filled with silence.
        auto* out = dest.getWritePointer (c);
        if (c < fifoBuffer.getNumChannels())
        {
            const float* src = fifoBuffer.getReadPointer (c);
            juce::FloatVectorOperations::copy (out, src + start1, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy (out + size1, src + start2, size2);
        }
        else
        {
            juce::FloatVectorOperations::clear (out, size1 + size2);
        }
    }
    return size1 + size2;
}

void OutputTap::release (int numFrames) noexcept
{
    // Clamped so that releasing more than is waiting frees only what is ready.
    const int n = std::min (numFrames, fifo.getNumReady());
    if (n > 0)
        fifo.finishedRead (n);
}

int OutputTap::read (juce::AudioBuffer<float>& dest, int numFrames) noexcept
{
    // Only what was actually copied is released.
    const int n = peek (dest, numFrames);
    release (n);
    return n;
}
} // namespace cue
