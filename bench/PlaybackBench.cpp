/*
 * Benchmarks the playback processor's streamed voices on a generated 40 s stereo WAV at 44.1 kHz,
 * played in a 48 kHz graph. It measures the render time of one block with every voice in a long
 * equal-power fade, the time startVoice takes on WAV, FLAC and MP3 files already read once, and
 * read-ahead misses per minute when compressed voices render paced at real time. Each measurement
 * builds its own PlaybackProcessor, so no voice state passes between them. A file that cannot be
 * written, a voice that does not start or a read-ahead that does not fill reports the affected
 * figures as missing instead of giving a value.
 */
#include "bench/Bench.h"
#include "bench/BenchAudioFiles.h"
#include "bench/ScratchFolder.h"

#include "engine/PlaybackProcessor.h"
#include "support/WavFixture.h"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double graphRate = 48000.0;
// At 48 kHz one block of 1024 frames lasts 1024 / 48000 ≈ 21.3 ms, the render budget and the
// pacing period used below.
constexpr int blockFrames = 1024;
constexpr double fileRate = 44100.0;
constexpr double fileSeconds = 40.0;

/** Programme-like stereo material at 44.1 kHz. */
float programme (int channel, std::int64_t frame)
{
    const double t = (double) frame / fileRate;
    double v = 0.0;
    for (double f : { 98.0, 392.0, 1174.7, 4698.6 })
        v += std::sin (2.0 * juce::MathConstants<double>::pi * (f + channel * 0.7) * t) / 4.0;
    const auto hash = (std::uint32_t) ((std::uint64_t) frame * 2654435761u + (std::uint64_t) channel * 40503u);
    // (hash >> 8) / 16777216 lies in [0, 1), so the noise term spans ±0.015 around half the sum of
    // the four partials.
    return (float) (0.5 * v + ((double) (hash >> 8) / 16777216.0 - 0.5) * 0.03);
}

/** Reads a file once so that its starts measure decoding, not the disk. */
void warmPageCache (const juce::File& file)
{
    juce::MemoryBlock block;
    // The loaded data is thrown away; only the read itself matters.
    file.loadFileAsData (block);
}

cue::VoiceRequest streamedRequest (const juce::File& file, double fadeInMs)
{
    cue::VoiceRequest r;
    r.cueId = juce::Uuid();
    r.file = file;
    r.fadeInMs = fadeInMs;
    r.fadeOutMs = 0.0;
    r.fadeShape = cue::FadeShape::equalPower;
    return r;
}

void stopAll (cue::PlaybackProcessor& player)
{
    // One block is rendered after the zero-length fade-out and before purgeFinished, so the next
    // start in startTimes begins with the voices cleared.
    player.fadeOutAll (0.0);
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;
    player.processBlock (buffer, midi);
    player.purgeFinished();
}

/** One 1024-frame render with 16 streamed 44.1 kHz voices in equal-power fades. */
void renderTimes (const juce::File& wav)
{
    cue::PlaybackProcessor player;
    player.prepareToPlay (graphRate, blockFrames);

    const std::string figures = "voices_render_us_p50, voices_render_us_p99, voices_render_us_max";
    for (int i = 0; i < cue::PlaybackProcessor::numVoices; ++i)
        if (! player.startVoice (streamedRequest (wav, 20000.0)))
        {
            cue::bench::reportMissing (figures, "voice " + std::to_string (i + 1) + " of 16 did not start");
            return;
        }
    // Full rings: the renders below never run dry.
    if (! player.waitForReadAhead (30000))
    {
        cue::bench::reportMissing (figures, "the read-ahead did not fill the voices within 30 s");
        return;
    }

    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;
    std::vector<double> micros;

    // 400 blocks are about 8.5 s of audio, well inside the 20 s fade-in and the 40 s file.
    for (int b = 0; b < 400; ++b)
    {
        // Block 200 falls about 4.3 s in, so the first half is timed during fade-ins and the
        // second during fade-outs.
        if (b == 200)
            player.fadeOutAll (20000.0); // the second half in equal-power fade-outs

        const auto t0 = Clock::now();
        player.processBlock (buffer, midi);
        micros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - t0).count());
    }

    // A block in which a voice found its read-ahead empty rendered less than 16 voices.
    if (const auto misses = player.getReadAheadMisses(); misses != 0)
    {
        cue::bench::reportMissing (figures, std::to_string (misses) + " blocks found a voice's read-ahead empty");
        return;
    }
    cue::bench::report ("voices_render_us_p50", cue::bench::percentile (micros, 50.0), "us");
    cue::bench::report ("voices_render_us_p99", cue::bench::percentile (micros, 99.0), "us");
    // The 100th percentile is the slowest of the 400 blocks.
    cue::bench::report ("voices_render_us_max", cue::bench::percentile (micros, 100.0), "us");
}

/** startVoice on a streamed WAV, FLAC and MP3 whose files are in the page cache. */
void startTimes (const std::vector<juce::File>& files)
{
    cue::PlaybackProcessor player;
    player.prepareToPlay (graphRate, blockFrames);
    std::vector<double> millis;

    for (const auto& file : files)
    {
        warmPageCache (file);
        for (int run = 0; run < 10; ++run)
        {
            const auto t0 = Clock::now();
            // Only startVoice is timed; the page cache was warmed above and stopAll runs outside
            // the measurement.
            const bool ok = player.startVoice (streamedRequest (file, 0.0));
            const double ms = std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
            if (! ok)
            {
                cue::bench::reportMissing ("voice_start_ms_p50, voice_start_ms_max", file.getFileName().toStdString() + " did not start");
                return;
            }
            millis.push_back (ms);
            // Each of the 30 starts (10 per file) is followed by a stop, so the timed starts do
            // not pile up voices in the player.
            stopAll (player);
        }
    }

    cue::bench::report ("voice_start_ms_p50", cue::bench::percentile (millis, 50.0), "ms");
    cue::bench::report ("voice_start_ms_max", cue::bench::percentile (millis, 100.0), "ms");
}

/** 16 compressed voices rendered at real time: blocks the read-ahead did not fill. */
void missesAtRealTime (const juce::File& flac, const juce::File& mp3, double seconds)
{
    cue::PlaybackProcessor player;
    player.prepareToPlay (graphRate, blockFrames);

    for (int i = 0; i < cue::PlaybackProcessor::numVoices; ++i)
        if (! player.startVoice (streamedRequest (i % 2 == 0 ? flac : mp3, 0.0)))
        {
            cue::bench::reportMissing ("readahead_misses_per_min", "compressed voice " + std::to_string (i + 1) + " of 16 did not start");
            return;
        }

    // Taking the count here leaves out misses from before the paced loop begins.
    const auto before = player.getReadAheadMisses();
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;
    // 1024 / 48000 s ≈ 21.33 ms, converted to the steady clock's own tick.
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockFrames / graphRate));
    // With 20 s this gives 20 × 48000 / 1024 = 937.5, truncated to 937 blocks.
    const int blocks = (int) (seconds * graphRate / blockFrames);
    auto deadline = Clock::now();

    for (int b = 0; b < blocks; ++b)
    {
        // The deadline advances from the previous deadline, not from now, so a late block shortens
        // the following sleeps and the average pace stays at real time.
        deadline += period;
        std::this_thread::sleep_until (deadline);
        player.processBlock (buffer, midi);
    }

    // 937 × 1024 / 48000 / 60 ≈ 0.333 minutes, so the reported rate is about three times the
    // counted misses.
    const double minutes = blocks * blockFrames / graphRate / 60.0;
    cue::bench::report ("readahead_misses_per_min", (double) (player.getReadAheadMisses() - before) / minutes, "misses/min");
}
} // namespace

FERROLIN_BENCH (voices)
{
    const cue::bench::ScratchFolder folder ("ferrolin-voices-bench");

    const auto wav = folder.getChildFile ("programme.wav");
    if (! cue::test::writeWav (wav, fileRate, 2, cue::test::SampleFormat::int16, (std::int64_t) (fileSeconds * fileRate), programme))
    {
        cue::bench::reportMissing ("voices", "could not write the test file");
        return;
    }

    renderTimes (wav);

    // The starts and the misses are of the three formats: none without the FLAC and the
    // MP3 file.
    const auto flac = folder.getChildFile ("programme.flac");
    const auto mp3 = folder.getChildFile ("programme.mp3");
    juce::FlacAudioFormat flacFormat;
    const std::string figures = "voice_start_ms_p50, voice_start_ms_max, readahead_misses_per_min";
    // The MP3 is encoded only after the FLAC file has been written, and both must exist before the
    // start and miss figures are measured.
    if (! cue::bench::transcode (wav, flacFormat, flac, 16))
        cue::bench::reportMissing (figures, "could not write the FLAC file");
    else if (! cue::bench::encodeMp3 (wav, mp3, 192))
        cue::bench::reportMissing (figures, "could not encode the MP3 file (is lame installed?)");
    else
    {
        startTimes ({ wav, flac, mp3 });
        missesAtRealTime (flac, mp3, 20.0);
    }
}
