/*
 * Two benchmarks of the AudioEngine on its virtual clock, both using a WAV written to a temporary
 * folder that is deleted at the end. engine_go_to_sound starts one streamed voice 200 times and
 * times both the startVoice call and the first non-zero sample out of the master tap, first
 * draining the tap and waiting for idle voices so that each trial starts from silence.
 * engine_render loads every voice, four looping ducking jingles and 256 routes to the clock device
 * and four taps. A thread drains the taps while the main thread samples the engine's longest tick
 * every 5 ms for 30 s.
 */
#include "bench/Bench.h"
#include "bench/TapSound.h"

#include "engine/AudioEngine.h"
#include "engine/OutputTap.h"
#include "support/AudioEngineTestAccess.h"
#include "support/WavFixture.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
using cue::bench::drainHasSound;

using Clock = std::chrono::steady_clock;

// The tick budget is one 1024-frame block at 48 kHz: 1024 × 1000 / 48000 = 21.333 ms. A tick
// longer than this counts as a late block.
constexpr double budgetMs = 1024.0 * 1000.0 / 48000.0;

double msSince (Clock::time_point t0)
{
    // Uses the steady clock and a double millisecond duration, so fractions of a millisecond are
    // kept.
    return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
}

juce::File benchFolder()
{
    // A random hex suffix keeps separate runs apart in the temp directory.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("ferrolin-engine-bench-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    folder.createDirectory();
    return folder;
}

/** Starts the engine once the group's cue file is written; otherwise reports the group
    missing, deletes its folder and returns false. */
bool startWithCueFile (const char* group, cue::AudioEngine& engine, bool written, const juce::File& folder)
{
    std::string failed;
    // Only the first reason is kept: a file that was not written skips initialise entirely.
    if (! written)
        failed = "could not write the cue file";
    else if (const auto started = engine.initialise(); started.failed())
        failed = "the engine did not start: " + started.getErrorMessage().toStdString();
    if (failed.empty())
        return true;
    cue::bench::reportMissing (group, failed);
    folder.deleteRecursively();
    return false;
}

/** Waits until every voice has finished and gone back to idle. */
void waitForIdleVoices (cue::AudioEngine& engine)
{
    const auto t0 = Clock::now();
    // Gives up silently after 2 s and the caller carries on, so a voice that never finishes shows
    // up as a slow or failed trial rather than a hang.
    while (msSince (t0) < 2000.0)
    {
        // Finished voices are purged before counting, so a voice that has ended but is not yet
        // purged is not counted as active.
        cue::AudioEngineTestAccess::graph (engine).playback->purgeFinished();
        if (engine.getNumActiveVoices() == 0)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace

//==============================================================================
// From startVoice on a streamed WAV to the first non-zero sample that the matrix
// writes into a card's buffer, through the running virtual clock.
FERROLIN_BENCH (engine_go_to_sound)
{
    const auto folder = benchFolder();
    const auto file = folder.getChildFile ("dc.wav");
    cue::test::WavSpec spec;
    spec.frames = 48000 * 5;
    spec.level = 0.5f;
    cue::AudioEngine engine;
    if (! startWithCueFile ("engine_go_to_sound", engine, cue::test::writeWav (file, spec), folder))
        return;

    // The tap has 2 channels and room for 48000 frames. The value returned by listenToTheMaster is
    // held until the group ends.
    cue::OutputTap tap (2, 48000);
    const auto listening = cue::bench::listenToTheMaster (engine, tap);

    // A GO whose voice did not start, or was not heard within 1 s, is a failed sample.
    juce::AudioBuffer<float> scratch (2, 8192);
    std::vector<double> samples, startCalls;

    for (int trial = 0; trial < 200; ++trial)
    {
        // Leftover sound from the previous trial is drained after the matrix block, so only the
        // new voice can make the tap report sound.
        waitForIdleVoices (engine);
        engine.waitForMatrix();
        drainHasSound (tap, scratch);

        // The waits above end just after a block; spread the starts over the block grid.
        std::this_thread::sleep_for (std::chrono::microseconds ((trial * 3701) % 21333));

        cue::VoiceRequest request;
        request.file = file;
        const auto t0 = Clock::now();
        if (! engine.startVoice (request))
        {
            // A failed start pushes failedSample into both lists, so each list keeps one entry per
            // trial.
            samples.push_back (cue::bench::failedSample);
            startCalls.push_back (cue::bench::failedSample);
            continue;
        }
        startCalls.push_back (msSince (t0));

        bool heard = false;
        // Polls every 200 µs for up to 1 s from t0, so the latency includes the startVoice call
        // itself.
        while (! heard && msSince (t0) < 1000.0)
        {
            heard = drainHasSound (tap, scratch);
            if (! heard)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        samples.push_back (heard ? msSince (t0) : cue::bench::failedSample);

        // A zero-length fade stops the voice, so the next trial's idle wait ends quickly.
        engine.fadeOutAll (0.0);
    }

    const auto why = cue::bench::whyNoValue (samples, "GOs did not start or were not heard within 1 s");
    cue::bench::report ("go_to_sound_ms_p50", cue::bench::percentile (samples, 50.0), "ms", why);
    cue::bench::report ("go_to_sound_ms_p99", cue::bench::percentile (samples, 99.0), "ms", why);
    cue::bench::report ("go_to_sound_start_call_ms_p50", cue::bench::percentile (startCalls, 50.0), "ms",
                        cue::bench::whyNoValue (startCalls, "voices did not start"));

    engine.shutdown();
    folder.deleteRecursively();
}

//==============================================================================
// The whole graph under a show's heaviest load on the virtual clock: 16 streamed
// voices, ducking on, 256 routes to the clock device and four cards, and four ducking
// jingles. Each clock tick's duration is taken from the engine's statistics.
FERROLIN_BENCH (engine_render)
{
    const auto folder = benchFolder();
    const auto file = folder.getChildFile ("programme.wav");
    // 35 s of 24-bit stereo: a 220 Hz sine on the left and 223 Hz on the right at 0.2. With the v
    // × 100 ms start offsets, up to 50 voices still have audio through the 30 s window.
    const bool written = cue::test::writeWav (file, 48000.0, 2, cue::test::SampleFormat::int24, 48000 * 35,
                                              [] (int channel, std::int64_t frame) {
                                                  const double t = (double) frame / 48000.0;
                                                  return (float) (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + channel * 3.0) * t));
                                              });

    cue::AudioEngine engine;
    if (! startWithCueFile ("engine_render", engine, written, folder))
        return;
    cue::DuckingParameters ducking;
    // Ducking is enabled so the jingles started with duck = true engage it during the measurement.
    ducking.enabled = true;
    ducking.thresholdDb = -40.0;
    engine.setDuckingParameters (ducking);

    // Four cards, drained by a stand-in for their device threads.
    std::array<cue::OutputTap, 4> taps;
    std::vector<cue::SecondaryTap> tapList;
    for (auto& t : taps)
    {
        // Each tap holds 16384 frames of 8 channels and must be accepting, or it takes no output.
        t.prepare (8, 16384);
        t.setAccepting (true);
        tapList.push_back ({ &t, 8 });
    }

    std::vector<cue::MatrixRoute> routes;
    for (int i = 0; i < 256; ++i)
    {
        cue::MatrixRoute r;
        r.enabled = true;
        // i % 5 picks device 0 (the clock device) or one of the four taps. For example, i = 70
        // gives device 0, channel 0, stereo, source −1; i = 71 gives device 1, channel (71/5) % 7
        // = 0, stereo, source 3.
        r.deviceIndex = i % 5;
        r.channel = r.deviceIndex == 0 ? 0 : (i / 5) % 7;
        r.stereo = (i % 3) != 0;
        r.gain = 0.5f;
        r.source = i < 64 ? -1 : (i % 4); // 64 program zones, the rest jingle sends
        routes.push_back (r);
    }
    const cue::bench::PublishedRouting published (engine, routes, tapList);

    int jingles = 0;
    // Ten seconds of mono per jingle, with left and right pointing at the same data. These vectors
    // must outlive the jingles, which are stopped at the end before they go out of scope.
    std::vector<std::vector<float>> jingleAudio (4, std::vector<float> (48000 * 10));
    for (int j = 0; j < 4; ++j)
    {
        for (size_t i = 0; i < jingleAudio[(size_t) j].size(); ++i)
            jingleAudio[(size_t) j][i] = 0.1f * (float) std::sin ((double) i * 0.01 * (j + 1));

        cue::JingleSlot::Start s;
        s.left = s.right = jingleAudio[(size_t) j].data();
        s.length = (int) jingleAudio[(size_t) j].size();
        s.loop = true;
        s.duck = true;
        jingles += engine.getJingleSlot (j).tryStart (s) ? 1 : 0;
    }

    int started = 0;
    for (int v = 0; v < cue::PlaybackProcessor::numVoices; ++v)
    {
        cue::VoiceRequest request;
        request.file = file;
        request.playFromMs = v * 100.0;
        request.gainDb = -12.0;
        started += engine.startVoice (request) ? 1 : 0;
    }

    std::atomic<bool> stop { false };
    // Reads whatever each tap has ready, at most 4096 frames, every 5 ms, so the taps keep room.
    // The thread shares only the taps and the stop flag with the main thread.
    std::thread cards ([&] {
        juce::AudioBuffer<float> scratch (8, 4096);
        while (! stop.load())
        {
            for (auto& t : taps)
                t.read (scratch, std::min (t.getNumReady(), scratch.getNumSamples()));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    engine.getStats(); // start the longest-tick window now
    // The late count is taken as a baseline, so only resyncs during the 30 s window are counted.
    const int lateBefore = engine.getStats().virtualClockLateCount;

    std::vector<double> tickMs;
    const auto t0 = Clock::now();
    while (msSince (t0) < 30000.0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        const auto stats = engine.getStats();
        // A zero maximum means no tick since the last call and is skipped. The percentiles are
        // therefore over per-poll maxima, not over every tick.
        if (stats.maxTickMs > 0.0)
            tickMs.push_back (stats.maxTickMs);
    }

    // Late blocks are the resyncs plus the polls whose longest tick went over budget. A 22 ms
    // maximum counts once; a 20 ms one does not.
    const int resyncs = engine.getStats().virtualClockLateCount - lateBefore;
    int overBudget = 0;
    for (double ms : tickMs)
        overBudget += ms > budgetMs ? 1 : 0;

    // The thread is stopped and joined before the taps, which it reads, go out of scope.
    stop.store (true);
    cards.join();

    // The load is the show's heaviest only with every voice and jingle playing.
    if (started != cue::PlaybackProcessor::numVoices || jingles != 4)
        cue::bench::reportMissing ("engine_render_us_p99, engine_render_us_p50, engine_late_blocks",
                                   std::to_string (started) + " of " + std::to_string (cue::PlaybackProcessor::numVoices)
                                       + " voices and " + std::to_string (jingles) + " of 4 jingles started");
    else
    {
        // The tick maxima are in milliseconds; × 1000 reports them in microseconds.
        cue::bench::report ("engine_render_us_p99", cue::bench::percentile (tickMs, 99.0) * 1000.0, "us");
        cue::bench::report ("engine_render_us_p50", cue::bench::percentile (tickMs, 50.0) * 1000.0, "us");
        cue::bench::report ("engine_late_blocks", resyncs + overBudget, "blocks");
    }
    // Reported even when not every voice started, so a partial load still shows how many did.
    cue::bench::report ("engine_render_voices", started, "voices");
    cue::bench::report ("engine_render_readahead_misses", (double) cue::AudioEngineTestAccess::graph (engine).playback->getReadAheadMisses(), "blocks");

    // Jingles are stopped before shutdown and before their sample vectors are freed.
    engine.stopJinglesAndWait();
    engine.shutdown();
    folder.deleteRecursively();
}
