/*
 * Builds WAV test files and predicts what a reader gets back from them. signalValue computes each
 * sample from a WavSpec, writeWav streams those values through JUCE's WAV writer in blocks, and
 * expectedSample applies the rounding and clamping of the chosen bit depth, so a test can compare
 * decoded samples with exact expected values.
 */
#include "support/WavFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace cue::test
{
int bitsOf (SampleFormat format)
{
    switch (format)
    {
        case SampleFormat::uint8: return 8;
        case SampleFormat::int16: return 16;
        case SampleFormat::int24: return 24;
        case SampleFormat::float32: return 32;
    }
    return 32;
}

float signalValue (const WavSpec& spec, int channel, std::int64_t frame)
{
    float v = 0.0f;
    switch (spec.signal)
    {
        case Signal::silence: v = 0.0f; break;
        case Signal::dc: v = spec.level; break;
        // The ramp ignores level and restarts every 32768 frames: frame 40000 gives 7232 / 32768,
        // about 0.2207.
        case Signal::ramp: v = (float) (frame % 32768) / 32768.0f; break;
        case Signal::sine:
            // Example: at 48000 Hz and 1000 Hz, frame 12 is a quarter period, so the value is
            // level times 1.
            v = (float) (spec.level * std::sin (2.0 * juce::MathConstants<double>::pi * spec.frequency
                                                * (double) frame / spec.sampleRate));
            break;
        case Signal::click:
            // With clickAt 100 and clickLength 3, frames 100, 101 and 102 hold level.
            v = (frame >= spec.clickAt && frame < spec.clickAt + spec.clickLength) ? spec.level : 0.0f;
            break;
    }
    // Channels past the end of channelGains keep the unscaled value.
    if (channel < (int) spec.channelGains.size())
        v *= spec.channelGains[(size_t) channel];
    return v;
}

float expectedSample (const WavSpec& spec, int channel, std::int64_t frame)
{
    const float v = signalValue (spec, channel, frame);
    if (spec.format == SampleFormat::float32)
        return v;

    const double scale = spec.format == SampleFormat::uint8 ? 128.0 : spec.format == SampleFormat::int16 ? 32768.0 : 8388608.0;
    // Rounded to the integer grid and clamped to [-scale, scale - 1]: in int16, 0.5 gives 16384
    // and returns 0.5, while 1.0 gives 32768, is clamped to 32767 and returns about 0.99997.
    const double q = juce::jlimit (-scale, scale - 1.0, (double) juce::roundToInt (v * scale));
    return (float) (q / scale);
}

bool writeWav (const juce::File& file, double sampleRate, int channels, SampleFormat format,
               std::int64_t frames, const std::function<float (int, std::int64_t)>& sample)
{
    file.getParentDirectory().createDirectory();
    // A JUCE FileOutputStream on an existing file appends at its end, so the old file is removed
    // first.
    file.deleteFile();

    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    if (! static_cast<juce::FileOutputStream*> (stream.get())->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels,
                                                                          bitsOf (format), {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now

    constexpr int chunk = 8192;
    juce::AudioBuffer<float> buffer (channels, chunk);
    for (std::int64_t start = 0; start < frames; start += chunk)
    {
        // The last block is shorter: 20000 frames go out as 8192, 8192 and 3616, and only the
        // first n samples of each channel are filled and written.
        const int n = (int) std::min<std::int64_t> (chunk, frames - start);
        for (int c = 0; c < channels; ++c)
        {
            auto* dst = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                dst[i] = sample (c, start + i);
        }
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    // Destroying the writer flushes and closes the file before its existence is checked.
    writer.reset();
    return file.existsAsFile();
}

bool writeWav (const juce::File& file, const WavSpec& spec)
{
    return writeWav (file, spec.sampleRate, spec.channels, spec.format, spec.frames,
                     [&spec] (int c, std::int64_t f) { return signalValue (spec, c, f); });
}
} // namespace cue::test
