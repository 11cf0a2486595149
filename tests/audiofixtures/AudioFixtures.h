#pragma once

// Audio files made when the tests are built: WAV sources written by
// ferrolin_write_audio_sources and their MP3 encodings made by lame.

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace cue::test::audiofixtures
{
/** One source: its name (the WAV is <name>.wav, the MP3s <name>.mp3 and, for those the
    build also encodes without the LAME/Xing header, <name>_notag.mp3), rate, channels
    and length. The build also encodes stereo48 at 32 kHz and 320 kbit/s
    (stereo32_320.mp3) and as a free-format stream of 400 kbit/s (stereo48_free400.mp3). */
struct Source
{
    const char* name;
    double sampleRate;
    int channels;
    std::int64_t frames;
    bool click = false; ///< a steady tone with one click instead of the partials
};

/** stereo48: two seconds of 48 kHz stereo, a loop of whole periods (every partial has a
    whole number of cycles in the file, so the file repeats without a step).
    mono48: one and a half seconds of its left channel in mono. stereo44: 44.1 kHz stereo.
    click48: eleven seconds of a steady tone with a click at clickFrame, for the loudness
    analysis's spike times. */
inline std::vector<Source> sources()
{
    return { { "stereo48", 48000.0, 2, 96000 },
             { "mono48", 48000.0, 1, 72000 },
             { "stereo44", 44100.0, 2, 66150 },
             { "click48", 48000.0, 1, 48000 * 11, true } };
}

constexpr std::int64_t clickFrame = 48000 * 15 / 2; ///< 7.5 s into click48

/** Ten partials from 110 Hz to 7.5 kHz per channel, each at 0.05, the right channel's
    apart from the left's: no lag but 0 lines a decode up with its source, and the two
    channels are told apart. Every partial is an even number of hertz, so each source
    (a whole number of half seconds) is a whole number of its periods long. */
inline float sourceSample (const Source& source, int channel, std::int64_t frame)
{
    if (source.click)
    {
        if (frame >= clickFrame && frame < clickFrame + 3)
            return 0.9f;
        return (float) (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) frame / source.sampleRate));
    }

    static constexpr double left[] = { 110, 220, 330, 558, 1000, 1500, 2300, 3512, 5004, 7002 };
    static constexpr double right[] = { 130, 248, 390, 614, 1202, 1778, 2610, 3908, 5502, 7508 };
    const auto& partials = channel == 0 ? left : right;
    const double t = (double) frame / source.sampleRate;
    double v = 0.0;
    for (int k = 0; k < 10; ++k)
        v += 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * partials[k] * t + 0.7 * k);
    return (float) v;
}

/** Everything a reader gives, from its start to its length, into `all`; false when a read
    fails (the decode stopped early). */
inline bool decodeWhole (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& all)
{
    all.setSize ((int) reader.numChannels, (int) reader.lengthInSamples);
    return reader.read (&all, 0, all.getNumSamples(), 0, true, true);
}

/** Everything a reader gives, from its start to its length. */
inline juce::AudioBuffer<float> decodeAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> all;
    decodeWhole (reader, all);
    return all;
}

/** The lag, in frames within +-maxLag, at which `decoded` best matches `source` on one
    channel: decoded[n + lag] ~ source[n]. Measured over the middle of the source. */
inline int lagOf (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& decoded, int channel = 0,
                  int maxLag = 2048)
{
    const int window = std::min (16384, source.getNumSamples() / 2);
    const int from = std::max (maxLag, source.getNumSamples() / 2 - window / 2);
    const auto* s = source.getReadPointer (channel);
    const auto* d = decoded.getReadPointer (std::min (channel, decoded.getNumChannels() - 1));

    int best = 0;
    double bestSum = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        if (from + lag < 0 || from + window + lag > decoded.getNumSamples())
            continue;
        double sum = 0.0;
        for (int n = from; n < from + window; ++n)
            sum += (double) s[n] * (double) d[n + lag];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

#ifdef FERROLIN_TEST_AUDIO_FIXTURES
inline juce::File fixtureFolder() { return juce::File (FERROLIN_TEST_AUDIO_FIXTURES); }
inline juce::File fixture (const juce::String& fileName) { return fixtureFolder().getChildFile (fileName); }
#endif
} // namespace cue::test::audiofixtures
