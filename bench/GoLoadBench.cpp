// GO on an hour-long cue with its IN at 50:00: the message thread's time from the
// command to the voice started (the file opened and the read-ahead's first quarter
// second in), for a 192 kbit/s MP3 and for the same audio as WAV, once the show has
// been open for a few seconds (the file-status sweep has met the file and its MP3
// frame index is built). For comparison, the MP3's GO when no index is kept for it,
// as for a GO in the first moments after the show is opened.

#include "bench/Bench.h"
#include "bench/BenchAudioFiles.h"
#include "bench/ScratchFolder.h"

#include "app/cuelist/FileStatusSweep.h"
#include "engine/CueTransport.h"
#include "engine/Mp3IndexBuilder.h"
#include "engine/Mp3IndexCache.h"
#include "engine/PlaybackProcessor.h"
#include "model/ShowDocument.h"
#include "support/MessagePump.h"

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double rate = 48000.0;
constexpr double inMs = 50.0 * 60.0 * 1000.0;
constexpr int runs = 15;

/** One second of programme-like material (partials and a little noise), repeated. */
void programme (juce::AudioBuffer<float>& block, std::int64_t firstFrame, int)
{
    if (firstFrame != 0)
        return;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const double t = (double) i / rate;
            double v = 0.0;
            for (double f : { 110.0, 331.0, 1318.0, 3520.0, 7040.0 })
                v += std::sin (2.0 * juce::MathConstants<double>::pi * (f + c) * t) / 5.0;
            const auto hash = (std::uint32_t) ((std::uint64_t) i * 2654435761u + (std::uint64_t) c * 40503u);
            block.setSample (c, i, (float) (0.4 * v + ((double) (hash >> 8) / 16777216.0 - 0.5) * 0.05));
        }
}

/** The show holding one cue of the file, IN at 50:00, played by a player of its own. */
struct OneCueShow
{
    explicit OneCueShow (const juce::File& file)
    {
        cue::CueItem cue;
        cue.file = file;
        cue.playFromMs = inMs;
        show.cues.push_back (cue);
        player.prepareToPlay (rate, 1024);
    }

    /** Milliseconds the message thread spends in GO; a failed sample when no voice started. */
    double timeGo()
    {
        transport.select (0);
        const auto start = Clock::now();
        transport.go();
        const double ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        const bool started = player.getNumActiveVoices() == 1;

        player.fadeOutAll (0.0);
        juce::AudioBuffer<float> block (2, 1024);
        juce::MidiBuffer midi;
        player.processBlock (block, midi);
        player.purgeFinished();
        return started ? ms : cue::bench::failedSample;
    }

    cue::ShowDocument show;
    cue::PlaybackProcessor player;
    cue::CueTransport transport { show, player };
};

/** Opens the show as the program does as far as the files go: the file-status sweep
    meets the cue's file, and its worker builds what it builds. */
bool openShow (OneCueShow& opened)
{
    cue::FileStatusSweep sweep;
    bool answered = false;
    sweep.onResults = [&answered] (std::vector<cue::FileStatusSweep::Result>&&) { answered = true; };
    return sweep.start (cue::fileStatusItems (opened.show)) && cue::test::pumpUntil ([&] { return answered; }, 60000)
        && cue::test::pumpUntil ([] { return cue::Mp3IndexBuilder::workersRunning() == 0; }, 60000);
}

/** The GOs of a figure, each after `beforeEach` (which may fail one: false). */
std::vector<double> goMs (OneCueShow& opened, const std::function<bool()>& beforeEach = {})
{
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run)
        ms.push_back (! beforeEach || beforeEach() ? opened.timeGo() : cue::bench::failedSample);
    return ms;
}

void reportMedianGo (const std::string& name, const std::vector<double>& ms, const std::string& failure)
{
    cue::bench::report (name, cue::bench::percentile (ms, 50), "ms", cue::bench::whyNoValue (ms, failure));
}
} // namespace

FERROLIN_BENCH (go_load)
{
    const cue::bench::ScratchFolder folder ("ferrolin-go-load-bench");
    const auto wav = folder.getChildFile ("hour.wav");
    const auto mp3 = folder.getChildFile ("hour.mp3");
    if (! cue::bench::writeHourWav (wav, rate, (int) rate, programme) || ! cue::bench::encodeMp3 (wav, mp3, 192))
    {
        cue::bench::reportMissing ("go_load", "could not make the hour's files (is lame installed?)");
        return;
    }
    cue::bench::warmPageCache (wav);
    cue::bench::warmPageCache (mp3);

    for (const auto& [name, file] : { std::pair { "go_load_ms_wav_60min", wav }, std::pair { "go_load_ms_mp3_60min", mp3 } })
    {
        OneCueShow opened (file);
        if (! openShow (opened))
        {
            cue::bench::reportMissing (name, "the file-status sweep did not finish");
            continue;
        }
        reportMedianGo (name, goMs (opened), "GOs started no voice");
    }

    // The MP3 with no index kept: each GO finds the file touched since (another
    // modification time), as in the moments before the sweep has met it.
    OneCueShow unindexed (mp3);
    auto stamp = juce::Time::getCurrentTime();
    reportMedianGo ("go_load_ms_mp3_60min_without_index", goMs (unindexed, [&] {
                        stamp = stamp + juce::RelativeTime::seconds (1.0);
                        return mp3.setLastModificationTime (stamp);
                    }),
                    "GOs started no voice or found the file's time unchanged");
}
