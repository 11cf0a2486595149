#pragma once

// Files that are not MP3 but hold what a lenient MP3 decoder takes for frame headers:
// sound in formats the program does not read (a WAV with a format tag it does not
// know, a WAV of 0 bits per sample, MS-ADPCM, Sun audio) and headerless PCM. Quiet
// 16-bit noise is full of 0xff bytes followed by bytes with their top bits set, which
// is how an MPEG frame header starts. Made from fixed seeds: the same bytes every run.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <random>
#include <vector>

namespace cue::test
{
/** Little-endian 16-bit noise within +-amplitude, `frames` frames of `channels`. */
inline juce::MemoryBlock quietNoise (std::uint32_t seed, int frames, int channels, int amplitude)
{
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> value (-amplitude, amplitude);
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames * channels; ++i)
        out.writeShort ((short) value (random));
    return out.getMemoryBlock();
}

/** A RIFF/WAVE file: a "fmt " chunk with the given fields (and `extra` bytes after
    them, preceded by their count) and a "data" chunk. */
inline juce::MemoryBlock riffWave (int formatTag, int channels, int rate, int bitsPerSample, int blockAlign,
                                   const juce::MemoryBlock& extra, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream fmt;
    fmt.writeShort ((short) formatTag);
    fmt.writeShort ((short) channels);
    fmt.writeInt (rate);
    fmt.writeInt (rate * blockAlign);
    fmt.writeShort ((short) blockAlign);
    fmt.writeShort ((short) bitsPerSample);
    if (formatTag != 1)
    {
        fmt.writeShort ((short) extra.getSize());
        fmt.write (extra.getData(), extra.getSize());
    }

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (4 + 8 + fmt.getDataSize() + 8 + data.getSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt ((int) fmt.getDataSize());
    out.write (fmt.getData(), fmt.getDataSize());
    out.write ("data", 4);
    out.writeInt ((int) data.getSize());
    out.write (data.getData(), data.getSize());
    return out.getMemoryBlock();
}

/** Sun audio (".snd"): big-endian header, 16-bit linear PCM, `data` as given. */
inline juce::MemoryBlock sunAudio (int channels, int rate, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    out.write (".snd", 4);
    out.writeIntBigEndian (24);
    out.writeIntBigEndian ((int) data.getSize());
    out.writeIntBigEndian (3); // 16-bit linear PCM
    out.writeIntBigEndian (rate);
    out.writeIntBigEndian (channels);
    out.write (data.getData(), data.getSize());
    return out.getMemoryBlock();
}

/** MS-ADPCM's format extension: 2036 samples per 1024-byte stereo block and the seven
    standard coefficient pairs. */
inline juce::MemoryBlock msAdpcmExtension()
{
    juce::MemoryOutputStream out;
    out.writeShort (2036);
    out.writeShort (7);
    for (const auto& pair : { std::pair { 256, 0 }, { 512, -256 }, { 0, 0 }, { 192, 64 }, { 240, 0 }, { 460, -208 }, { 392, -232 } })
    {
        out.writeShort ((short) pair.first);
        out.writeShort ((short) pair.second);
    }
    return out.getMemoryBlock();
}

struct NotMp3File
{
    const char* what;
    juce::String name;
    juce::MemoryBlock bytes;
};

/** One of each kind, a few seconds long. */
inline std::vector<NotMp3File> filesThatAreNotMp3()
{
    constexpr int rate = 44100, frames = 44100 * 3;
    const auto noise = [] (std::uint32_t seed) { return quietNoise (seed, frames, 2, 64); };
    return {
        { "a WAV with a format tag nothing reads, holding quiet 16-bit noise", "unknown-tag.wav",
          riffWave (0x2222, 2, rate, 16, 4, {}, noise (1)) },
        { "a WAV of 0 bits per sample", "zero-bits.wav", riffWave (1, 2, rate, 0, 4, {}, noise (2)) },
        { "an MS-ADPCM WAV", "adpcm.wav", riffWave (2, 2, rate, 4, 1024, msAdpcmExtension(), noise (3)) },
        { "Sun audio", "sun.au", sunAudio (2, rate, noise (4)) },
        { "headerless 16-bit noise named .mp3", "raw.mp3", noise (5) },
        // Near-silence: every -1 sample is 0xff 0xff, and with a 0 or 1 after it, the
        // header of a free-format frame.
        { "headerless 16-bit near-silence named .mp3", "dither.mp3", quietNoise (6, frames, 2, 1) },
        { "the unknown-tag WAV named .mp3", "unknown-tag.mp3", riffWave (0x2222, 2, rate, 16, 4, {}, noise (1)) },
    };
}
} // namespace cue::test
