// MP3 decoding: our libmpg123 reader against the framework's, on the same file in one
// run, and where each puts the source's first sample.

#include "bench/Bench.h"
#include "bench/BenchAudioFiles.h"
#include "bench/ScratchFolder.h"

#include "audiofixtures/AudioFixtures.h"
#include "engine/AudioFileReader.h"
#include "engine/Mp3AudioFormat.h"
#include "support/WavFixture.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double seconds = 600.0;
constexpr double rate = 48000.0;
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

/** Programme-like material: partials under a slow envelope plus a little noise. */
float programme (int channel, std::int64_t frame)
{
    const double t = (double) frame / rate;
    const double envelope = 0.35 + 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.1 * t);
    double v = 0.0;
    for (double f : { 110.0, 331.0, 1318.5, 3520.0, 7040.0 })
        v += std::sin (2.0 * juce::MathConstants<double>::pi * (f + channel * 1.5) * t) / 5.0;
    const auto hash = (std::uint32_t) ((std::uint64_t) frame * 2654435761u + (std::uint64_t) channel * 40503u);
    const double noise = ((double) (hash >> 8) / 16777216.0 - 0.5) * 0.05;
    return (float) (envelope * v + noise);
}

std::unique_ptr<juce::AudioFormatReader> openWith (juce::AudioFormat& format, const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return nullptr;
    // The format keeps the stream only when it opens it; otherwise it stays ours.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.get(), false));
    if (reader != nullptr)
        stream.release(); // the reader owns it
    return reader;
}

/** Best of three: opening the file and decoding it whole in blocks of 4096 frames, as a
    multiple of real time; no value when the format does not open the file or a read
    fails (the decode stopped early), and `why` then says which of the two. */
double timesRealTime (juce::AudioFormat& format, const juce::File& file, const std::string& readerName, std::string& why)
{
    double best = 1e30;
    juce::AudioBuffer<float> block (2, 4096);
    for (int run = 0; run < 3; ++run)
    {
        const auto start = Clock::now();
        const auto reader = openWith (format, file);
        if (reader == nullptr)
        {
            why = readerName + " does not open the MP3 file";
            return noValue;
        }
        for (juce::int64 at = 0; at < reader->lengthInSamples; at += block.getNumSamples())
            if (! reader->read (&block, 0, (int) std::min<juce::int64> (block.getNumSamples(), reader->lengthInSamples - at), at, true, true))
            {
                why = readerName + " stopped decoding the MP3 file at frame " + std::to_string (at) + " of "
                    + std::to_string (reader->lengthInSamples);
                return noValue;
            }
        best = std::min (best, std::chrono::duration<double> (Clock::now() - start).count());
    }
    return seconds / best;
}

/** Best of three: milliseconds to open the file as the program does, the first time
    (the whole file is scanned for its exact length and seek index) or, `indexed`, once
    its index is kept; no value when it does not open. */
double openMs (const juce::File& file, bool indexed)
{
    juce::AudioFormatManager formats;
    if (indexed)
    {
        cue::registerAudioFormats (formats);
        if (cue::createAudioFileReader (formats, file) == nullptr)
            return noValue;
    }
    else
    {
        // The program's formats, but an MP3 format that keeps no index: every open scans.
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
        formats.registerFormat (new juce::FlacAudioFormat(), false);
        formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
        formats.registerFormat (new cue::Mp3AudioFormat(), false);
    }
    double best = 1e30;
    for (int run = 0; run < 3; ++run)
    {
        const auto start = Clock::now();
        const auto reader = cue::createAudioFileReader (formats, file);
        if (reader == nullptr)
            return noValue;
        best = std::min (best, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    return best;
}

/** The lag of the best match of a decode against its source, in frames; no value when
    the format does not open the file or the decode stops early, and `why` then says
    which. */
double delayFrames (juce::AudioFormat& format, const juce::File& mp3, const juce::AudioBuffer<float>& source,
                    const std::string& readerName, std::string& why)
{
    const auto reader = openWith (format, mp3);
    if (reader == nullptr)
    {
        why = readerName + " does not open the partials' MP3 file";
        return noValue;
    }
    juce::AudioBuffer<float> decoded;
    if (! cue::test::audiofixtures::decodeWhole (*reader, decoded))
    {
        why = readerName + " stopped decoding the partials' MP3 file";
        return noValue;
    }
    return cue::test::audiofixtures::lagOf (source, decoded);
}
} // namespace

FERROLIN_BENCH (mp3)
{
    const cue::bench::ScratchFolder folder ("ferrolin-mp3-bench");

    const auto wav = folder.getChildFile ("programme.wav");
    const auto mp3 = folder.getChildFile ("programme.mp3");
    if (! cue::test::writeWav (wav, rate, 2, cue::test::SampleFormat::int16, (std::int64_t) (seconds * rate), programme)
        || ! cue::bench::encodeMp3 (wav, mp3, 192))
    {
        cue::bench::reportMissing ("mp3", "could not make the MP3 file (is lame installed?)");
        return;
    }

    juce::MP3AudioFormat framework;
    cue::Mp3AudioFormat ours;
    const std::string frameworkReader = "the framework's reader", ourReader = "our reader";
    std::string frameworkWhy, ourWhy;
    const double frameworkSpeed = timesRealTime (framework, mp3, frameworkReader, frameworkWhy);
    const double ourSpeed = timesRealTime (ours, mp3, ourReader, ourWhy);
    const std::string oursRefuses = "our reader does not open the MP3 file";
    cue::bench::report ("mp3_decode_x_realtime_framework", frameworkSpeed, "x", frameworkWhy);
    cue::bench::report ("mp3_decode_x_realtime", ourSpeed, "x", ourWhy);
    cue::bench::report ("mp3_decode_vs_framework_x", ourSpeed / frameworkSpeed, "x", std::isfinite (ourSpeed) ? frameworkWhy : ourWhy);
    cue::bench::report ("mp3_open_ms_10min", openMs (mp3, false), "ms", oursRefuses);
    cue::bench::report ("mp3_open_ms_10min_indexed", openMs (mp3, true), "ms", oursRefuses);

    // The delay on the partials the tests use, which line up at one lag only (the
    // programme above repeats itself too closely for that).
    const auto partialsWav = folder.getChildFile ("partials.wav");
    const auto partialsMp3 = folder.getChildFile ("partials.mp3");
    cue::test::audiofixtures::Source partials { "partials", rate, 2, (std::int64_t) (10 * rate) };
    juce::WavAudioFormat wavFormat;
    if (! cue::test::writeWav (partialsWav, rate, 2, cue::test::SampleFormat::int16, partials.frames,
                               [&partials] (int c, std::int64_t f) { return cue::test::audiofixtures::sourceSample (partials, c, f); })
        || ! cue::bench::encodeMp3 (partialsWav, partialsMp3, 192))
    {
        cue::bench::reportMissing ("mp3_decoder_delay_frames, mp3_decoder_delay_frames_framework", "could not make the partials' MP3 file");
        return;
    }
    const auto wavReader = openWith (wavFormat, partialsWav);
    juce::AudioBuffer<float> source;
    if (wavReader == nullptr || ! cue::test::audiofixtures::decodeWhole (*wavReader, source))
    {
        cue::bench::reportMissing ("mp3_decoder_delay_frames, mp3_decoder_delay_frames_framework", "the partials' WAV file does not read");
        return;
    }
    cue::bench::report ("mp3_decoder_delay_frames", delayFrames (ours, partialsMp3, source, ourReader, ourWhy), "frames", ourWhy);
    cue::bench::report ("mp3_decoder_delay_frames_framework", delayFrames (framework, partialsMp3, source, frameworkReader, frameworkWhy),
                        "frames", frameworkWhy);
}
