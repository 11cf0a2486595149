#include "bench/Bench.h"
#include "bench/BenchAudioFiles.h"
#include "bench/ScratchFolder.h"

#include "engine/AudioFileReader.h"
#include "engine/LoudnessAnalysis.h"
#include "support/WavFixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double fileSeconds = 600.0;
constexpr double rate = 48000.0;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Programme-like material: a few partials under a slow envelope plus a little noise. */
float programme (int channel, std::int64_t frame)
{
    const double t = (double) frame / rate;
    const double envelope = 0.35 + 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.05 * t);
    double v = 0.0;
    for (double f : { 110.0, 440.0, 1318.5, 5274.0 })
        v += std::sin (2.0 * juce::MathConstants<double>::pi * (f + channel * 0.5) * t) / 4.0;
    const auto hash = (std::uint32_t) ((std::uint64_t) frame * 2654435761u + (std::uint64_t) channel * 40503u);
    const double noise = ((double) (hash >> 8) / 16777216.0 - 0.5) * 0.05;
    return (float) (envelope * v + noise);
}

/** Best of three full analyses, as a multiple of real time; no value when an analysis
    fails. */
double timesRealTime (juce::AudioFormatManager& formats, const juce::File& file)
{
    double best = 1e30;
    for (int run = 0; run < 3; ++run)
    {
        const auto start = Clock::now();
        const auto result = cue::analyseLoudness (formats, file, 0.0, 0.0);
        const double elapsed = secondsSince (start);
        if (! result.ok)
            return std::numeric_limits<double>::quiet_NaN();
        best = std::min (best, elapsed);
    }
    return fileSeconds / best;
}

/** Why a figure of the file has no value. */
std::string analysisFailed (const juce::File& file)
{
    return "the analysis of " + file.getFileName().toStdString() + " failed";
}

/** Milliseconds from raising the cancel flag to the return of the analysis, over a
    number of cancels at different points of the file. An analysis that had already
    ended well when the flag went up was not cancelled and gives nothing; one that had
    failed before gives a failed sample. */
std::vector<double> cancelLatencies (juce::AudioFormatManager& formats, const juce::File& file, int count)
{
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i)
    {
        std::atomic<bool> cancel { false };
        std::atomic<bool> cancelled { false }, failed { false };
        Clock::time_point returnedAt;
        std::thread worker ([&]
        {
            const auto r = cue::analyseLoudness (formats, file, 0.0, 0.0, [&] { return cancel.load (std::memory_order_relaxed); });
            returnedAt = Clock::now();
            cancelled = ! r.ok && cancel.load();
            failed = ! r.ok && ! cancelled;
        });
        std::this_thread::sleep_for (std::chrono::milliseconds (50 + 37 * i));
        const auto cancelledAt = Clock::now();
        cancel = true;
        worker.join();
        if (cancelled)
            latencies.push_back (std::chrono::duration<double, std::milli> (returnedAt - cancelledAt).count());
        else if (failed)
            latencies.push_back (cue::bench::failedSample);
    }
    return latencies;
}
} // namespace

FERROLIN_BENCH (loudness)
{
    const cue::bench::ScratchFolder folder ("ferrolin-loudness-bench");

    juce::AudioFormatManager formats;
    cue::registerAudioFormats (formats);

    const auto wav = folder.getChildFile ("programme.wav");
    if (! cue::test::writeWav (wav, rate, 2, cue::test::SampleFormat::int24, (std::int64_t) (fileSeconds * rate), programme))
    {
        cue::bench::reportMissing ("loudness", "could not write the test file");
        return;
    }
    cue::bench::report ("loudness_x_realtime_wav48", timesRealTime (formats, wav), "x", analysisFailed (wav));

    // One second of noise, then digital silence to the end: the filter states decay
    // towards subnormal numbers, which cost many times a normal sample unless they are
    // flushed to zero. Goal: within 20 % of the programme figure above.
    const auto silentTail = folder.getChildFile ("silent_tail.wav");
    const auto noiseOrSilence = [] (int channel, std::int64_t frame) -> float
    {
        if (frame >= (std::int64_t) rate)
            return 0.0f;
        const auto hash = (std::uint32_t) ((std::uint64_t) frame * 2654435761u + (std::uint64_t) channel * 40503u);
        return (float) (((double) (hash >> 8) / 16777216.0 - 0.5) * 0.5);
    };
    if (cue::test::writeWav (silentTail, rate, 2, cue::test::SampleFormat::int24, (std::int64_t) (fileSeconds * rate), noiseOrSilence))
        cue::bench::report ("loudness_x_realtime_silent_tail", timesRealTime (formats, silentTail), "x", analysisFailed (silentTail));
    else
        cue::bench::reportMissing ("loudness_x_realtime_silent_tail", "could not write the silent-tail file");

    const auto flac = folder.getChildFile ("programme.flac");
    juce::FlacAudioFormat flacFormat;
    if (cue::bench::transcode (wav, flacFormat, flac, 24))
        cue::bench::report ("loudness_x_realtime_flac", timesRealTime (formats, flac), "x", analysisFailed (flac));
    else
        cue::bench::reportMissing ("loudness_x_realtime_flac", "could not write the FLAC file");

    // lame reads 16-bit PCM most reliably.
    const auto wav16 = folder.getChildFile ("programme16.wav");
    const auto mp3 = folder.getChildFile ("programme.mp3");
    juce::WavAudioFormat wavFormat;
    const bool haveMp3 = cue::bench::transcode (wav, wavFormat, wav16, 16) && cue::bench::encodeMp3 (wav16, mp3, 256);
    const std::string noMp3 = "could not encode the MP3 file (is lame installed?)";
    if (haveMp3)
        cue::bench::report ("loudness_x_realtime_mp3", timesRealTime (formats, mp3), "x", analysisFailed (mp3));
    else
        cue::bench::reportMissing ("loudness_x_realtime_mp3", noMp3);

    const auto whyNoCancel = [] (const std::vector<double>& cancels) {
        return cancels.empty() ? std::string ("no analysis was still running when it was cancelled")
                               : cue::bench::whyNoValue (cancels, "analyses failed before they were cancelled");
    };
    const auto wavCancels = cancelLatencies (formats, wav, 10);
    cue::bench::report ("loudness_cancel_ms", cue::bench::percentile (wavCancels, 50), "ms", whyNoCancel (wavCancels));
    cue::bench::report ("loudness_cancel_ms_max", cue::bench::percentile (wavCancels, 100), "ms", whyNoCancel (wavCancels));
    if (haveMp3)
    {
        const auto mp3Cancels = cancelLatencies (formats, mp3, 10);
        cue::bench::report ("loudness_cancel_ms_mp3", cue::bench::percentile (mp3Cancels, 50), "ms", whyNoCancel (mp3Cancels));
    }
    else
        cue::bench::reportMissing ("loudness_cancel_ms_mp3", noMp3);
}
