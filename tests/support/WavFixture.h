#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace cue::test
{
enum class Signal
{
    silence,
    dc,     // every sample = level
    ramp,   // index ramp: frame f holds (f mod 32768) / 32768, exact in every format
    sine,   // level * sin(2 pi frequency t), phase 0 at frame 0
    click,  // zero except clickLength frames of level from clickAt
};

enum class SampleFormat
{
    uint8,  // 8-bit WAV: unsigned, a zero byte is full-scale negative
    int16,
    int24,
    float32,
};

struct WavSpec
{
    double sampleRate = 48000.0;
    int channels = 2;
    SampleFormat format = SampleFormat::float32;
    std::int64_t frames = 48000;
    Signal signal = Signal::dc;
    float level = 0.5f;
    double frequency = 1000.0;
    std::int64_t clickAt = 0;
    int clickLength = 1;
    /** Per-channel factor; channel c uses channelGains[c] when present, else 1. */
    std::vector<float> channelGains;
};

/** The value of one sample of the signal before it is stored. */
float signalValue (const WavSpec& spec, int channel, std::int64_t frame);

/** The value of one sample as a reader gets it back from the file (stored precision). */
float expectedSample (const WavSpec& spec, int channel, std::int64_t frame);

/** Writes a WAV file as the WavSpec describes (the folder is created). Returns false on failure. */
bool writeWav (const juce::File& file, const WavSpec& spec);

/** Writes a WAV file whose samples come from a function of (channel, frame). */
bool writeWav (const juce::File& file, double sampleRate, int channels, SampleFormat format,
               std::int64_t frames, const std::function<float (int, std::int64_t)>& sample);

/** Bits per sample of a format. */
int bitsOf (SampleFormat format);
} // namespace cue::test
