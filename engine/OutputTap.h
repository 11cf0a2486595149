#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace cue
{
/** The buffer between the output matrix and one sound card: a single-producer,
    single-consumer ring of audio frames. The matrix writes one block of the card's
    channels per clock period (clock thread); the card's own device thread reads.

    `accepting` says whether the matrix may write: the owner raises it (release) once
    the buffers are sized and the card plays, and lowers it before touching them
    again. A block that does not fit is cut and counted in `overflows`. */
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
        free, as in any juce::AbstractFifo) and empties it; keeps the
        accepting flag and resets the overflow counter. Allocates only when the shape
        changes. */
    void prepare (int numChannels, int capacityFrames);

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
        fit, the rest is dropped and one overflow is counted. Returns frames written. */
    int write (const float* const* sources, int numSources, int numFrames) noexcept;

    //==============================================================================
    // Consumer (the card's thread).

    int getNumReady() const noexcept { return fifo.getNumReady(); }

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

    //==============================================================================
    juce::AbstractFifo fifo { defaultCapacity };
    juce::AudioBuffer<float> fifoBuffer;
    std::atomic<int> overflows { 0 };
    std::atomic<bool> accepting { false };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputTap)
};
} // namespace cue
