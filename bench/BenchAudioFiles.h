#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>

namespace cue::bench
{
/** Writes a copy of a WAV file in another format (read back through the basic formats). */
bool transcode (const juce::File& wav, juce::AudioFormat& format, const juce::File& target, int bits);

/** Encodes a WAV file to MP3 with the lame encoder at the given bit rate (kbit/s). */
bool encodeMp3 (const juce::File& wav, const juce::File& target, int kbps);

/** Puts the samples from `firstFrame` on into the first `count` frames of `block`. The
    block keeps what it held from one call to the next, so a signal that repeats with
    the block may fill it once. */
using BlockFill = std::function<void (juce::AudioBuffer<float>& block, std::int64_t firstFrame, int count)>;

/** Writes `seconds` of 16-bit stereo WAV at `rate` (replacing the file), in blocks of
    `blockFrames` that `fill` makes. False on a failure. */
bool writeLongWav (const juce::File& file, double rate, double seconds, int blockFrames, const BlockFill& fill);

/** An hour of it. */
inline bool writeHourWav (const juce::File& file, double rate, int blockFrames, const BlockFill& fill)
{
    return writeLongWav (file, rate, 3600.0, blockFrames, fill);
}

/** Reads the file once so the timed runs find it in the page cache. */
void warmPageCache (const juce::File& file);
} // namespace cue::bench
