// Loudness levelling of a whole show: 100 cues of two-minute WAV files measured in the
// background until their gains are written, as the Settings menu's command runs it
// (the windows left out).

#include "bench/Bench.h"
#include "bench/ScratchFolder.h"

#include "app/loudness/LoudnessController.h"
#include "support/AppServicesKit.h"
#include "support/MessagePump.h"
#include "support/WavFixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

// The 100 cues share ten files: cue i plays files[i % 10], so each file stands behind ten cues.
constexpr int cueCount = 100;
constexpr int fileCount = 10;
constexpr double rate = 48000.0;
constexpr double fileSeconds = 120.0;

/** Programme-like material at a level of its own per file. */
std::function<float (int, std::int64_t)> programme (int file)
{
    // Each file gets its own level, from 0.1 for file 0 to 0.55 for file 9, so the measured
    // loudness differs from file to file.
    const double level = 0.1 + 0.05 * file;
    return [level] (int channel, std::int64_t frame) {
        const double t = (double) frame / rate;
        double v = 0.0;
        // Four partials, each divided by 4, keep the sum within ±1 before the level is applied.
        // The second channel runs 0.5 Hz higher than the first.
        for (double f : { 110.0, 440.0, 1318.5, 5274.0 })
            v += std::sin (2.0 * juce::MathConstants<double>::pi * (f + channel * 0.5) * t) / 4.0;
        // The 0.6 + 0.4·sin term swings the level between 0.2 and 1.0 of its value with a 10 s
        // period. For file 9 the peak is 0.55.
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
        // Each file holds 120 s × 48000 = 5,760,000 stereo frames of 16-bit samples.
        if (! cue::test::writeWav (file, rate, 2, cue::test::SampleFormat::int16, (std::int64_t) (fileSeconds * rate), programme (f)))
        {
            cue::bench::reportMissing ("levelling", "could not write the levelling files");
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

    // Either dialog callback marks the end of a run, whether levelling reports a message or its
    // results.
    bool done = false;
    cue::LevellingDialogs dialogs;
    dialogs.showMessage = [&done] (const juce::String&, const juce::String&) { done = true; };
    dialogs.showResults = [&done] (int, const std::vector<cue::PeakWarningEntry>&, std::function<void (int, bool)>) { done = true; };
    cue::LoudnessController levelling (kit.services, dialogs);

    // From the command to the written gains; the first run fills the page cache. A cue
    // that levelling leaves alone keeps the mark put on it before the run.
    const juce::String notLevelled = "not levelled by this run";
    const std::string figures = "levelling_100_cues_ms, levelling_100_cues_ms_max";
    std::vector<double> runs;
    std::string why;
    for (int run = 0; run < 4; ++run)
    {
        // Gains go back to 0 dB before every run, so each run starts from the same show.
        for (auto& c : show.cues)
        {
            c.gainDb = 0.0;
            c.peakWarning = notLevelled;
        }
        done = false;
        const auto start = Clock::now();
        levelling.normalizeLoudness();
        // The message loop keeps running while it waits, for at most 600000 ms.
        if (! cue::test::pumpUntil ([&] { return done; }, 600000))
        {
            cue::bench::reportMissing (figures, "levelling did not finish within 10 minutes");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        const auto left = std::count_if (show.cues.begin(), show.cues.end(), [&] (const cue::CueItem& c) { return c.peakWarning == notLevelled; });
        // Only the first timed run with unlevelled cues gives the reason, for example "run 2
        // levelled 97 of 100 cues".
        if (left > 0 && why.empty() && run > 0)
            why = "run " + std::to_string (run + 1) + " levelled " + std::to_string (cueCount - left) + " of " + std::to_string (cueCount) + " cues";
        // Run 0 is dropped and three runs are kept. A run that left any cue unlevelled counts as
        // failedSample, so percentile 50 is the median of three runs and percentile 100 is their
        // maximum.
        if (run > 0)
            runs.push_back (left == 0 ? ms : cue::bench::failedSample);
    }
    if (why.empty())
        why = "no samples";
    cue::bench::report ("levelling_100_cues_ms", cue::bench::percentile (runs, 50), "ms", why);
    cue::bench::report ("levelling_100_cues_ms_max", cue::bench::percentile (runs, 100), "ms", why);
    // The default number of scan workers is reported next to the timings.
    cue::bench::report ("levelling_workers", (double) cue::LoudnessScan::defaultWorkerCount(), "threads");
}
