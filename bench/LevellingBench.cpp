// Loudness levelling of a whole show: 100 cues of two-minute WAV files measured in the
// background until their gains are written, as the Settings menu's command runs it
// (the windows left out).

#include "bench/Bench.h"
#include "bench/ScratchFolder.h"

#include "app/loudness/LoudnessController.h"
#include "support/AppServicesKit.h"
#include "support/MessagePump.h"
#include "support/WavFixture.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int cueCount = 100;
constexpr int fileCount = 10;
constexpr double rate = 48000.0;
constexpr double fileSeconds = 120.0;

/** Programme-like material at a level of its own per file. */
std::function<float (int, std::int64_t)> programme (int file)
{
    const double level = 0.1 + 0.05 * file;
    return [level] (int channel, std::int64_t frame) {
        const double t = (double) frame / rate;
        double v = 0.0;
        for (double f : { 110.0, 440.0, 1318.5, 5274.0 })
            v += std::sin (2.0 * juce::MathConstants<double>::pi * (f + channel * 0.5) * t) / 4.0;
        return (float) (level * (0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.1 * t)) * v);
    };
}
} // namespace

FERROLIN_BENCH (levelling)
{
    const cue::bench::ScratchFolder folder ("ferrolin-levelling-bench");

    juce::Array<juce::File> files;
    for (int f = 0; f < fileCount; ++f)
    {
        const auto file = folder.getChildFile ("cue" + juce::String (f) + ".wav");
        if (! cue::test::writeWav (file, rate, 2, cue::test::SampleFormat::int16, (std::int64_t) (fileSeconds * rate), programme (f)))
        {
            std::fprintf (stderr, "could not write the levelling files\n");
            return;
        }
        files.add (file);
    }

    cue::test::AppServicesKit kit (folder.getChildFile ("app.xml"));
    auto& show = kit.show;
    for (int i = 0; i < cueCount; ++i)
    {
        cue::CueItem c;
        c.name = "Cue " + juce::String (i + 1);
        c.file = files[i % fileCount];
        show.cues.push_back (c);
    }

    bool done = false;
    cue::LevellingDialogs dialogs;
    dialogs.showMessage = [&done] (const juce::String&, const juce::String&) { done = true; };
    dialogs.showResults = [&done] (int, const std::vector<cue::PeakWarningEntry>&, std::function<void (int, bool)>) { done = true; };
    cue::LoudnessController levelling (kit.services, dialogs);

    // From the command to the written gains; the first run fills the page cache.
    std::vector<double> runs;
    for (int run = 0; run < 4; ++run)
    {
        for (auto& c : show.cues)
            c.gainDb = 0.0;
        done = false;
        const auto start = Clock::now();
        levelling.normalizeLoudness();
        if (! cue::test::pumpUntil ([&] { return done; }, 600000))
        {
            std::fprintf (stderr, "levelling did not finish\n");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        if (run > 0)
            runs.push_back (ms);
        if (show.cues[0].gainDb == 0.0 && show.cues[1].gainDb == 0.0)
            std::fprintf (stderr, "levelling wrote no gains\n");
    }
    cue::bench::report ("levelling_100_cues_ms", cue::bench::percentile (runs, 50), "ms");
    cue::bench::report ("levelling_100_cues_ms_max", cue::bench::percentile (runs, 100), "ms");
    cue::bench::report ("levelling_workers", (double) cue::LoudnessScan::defaultWorkerCount(), "threads");
}
