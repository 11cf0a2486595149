#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace cue::bench
{
/** Writes a copy of a WAV file in another format (read back through the basic formats). */
bool transcode (const juce::File& wav, juce::AudioFormat& format, const juce::File& target, int bits);

/** Encodes a WAV file to MP3 with the lame encoder at the given bit rate (kbit/s). */
bool encodeMp3 (const juce::File& wav, const juce::File& target, int kbps);
} // namespace cue::bench
