// A 60-minute WAV added on the jingle page of the real main window: how long the
// message thread is ever busy at a stretch from the click on "+ Přidat jingle" until
// the jingle's audio is there, and how long that takes. The window needs an X server, so the group starts one of
// its own (Xvfb) and runs itself again as a child on it.

#include "bench/Bench.h"
#include "bench/BenchAudioFiles.h"
#include "bench/PrivateDisplay.h"
#include "bench/StallProbe.h"

#include "app/MainWindow.h"
#include "support/WindowInput.h"
#include "support/X11Windows.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr const char* childMarker = "FERROLIN_JINGLE_ADD_BENCH_CHILD";
constexpr double rate = 48000.0;
constexpr int runs = 3;

double msSince (Clock::time_point start) { return std::chrono::duration<double, std::milli> (Clock::now() - start).count(); }

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = Clock::now();
    while (! condition())
    {
        if (msSince (start) > timeoutMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

/** An hour of 16-bit stereo: one second of two partials written 3600 times. */
bool writeHour (const juce::File& file)
{
    return cue::bench::writeHourWav (file, rate, (int) rate, [] (juce::AudioBuffer<float>& second, std::int64_t first, int) {
        if (first > 0)
            return; // the same second again
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < second.getNumSamples(); ++i)
            {
                const double t = (double) i / rate;
                second.setSample (c, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                                 + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (1760.0 + c) * t)));
            }
    });
}

void runOnThisDisplay()
{
    cue::test::holdWindowManagerAtoms(); // an Xvfb without a window manager lacks them
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("jingle-add-bench", {});
    folder.createDirectory();
    const auto hour = folder.getChildFile ("hour.wav");
    if (! writeHour (hour))
    {
        cue::bench::reportMissing ("jingle_add", "could not write " + hour.getFullPathName().toStdString());
        folder.deleteRecursively();
        return;
    }
    cue::bench::warmPageCache (hour);

    auto window = std::make_unique<cue::MainWindow>();
    auto* content = window->getMainComponent();
    if (! pumpUntil ([&] { return content->getClockBlockCount() > 2; }, 20000))
    {
        cue::bench::reportMissing ("jingle_add", "the clock did not run");
        window.reset();
        folder.deleteRecursively();
        return;
    }
    auto& library = content->getJingleLibrary();
    auto& page = content->getJinglePanel();
    content->showJinglePage (true);
    if (! pumpUntil ([&] { return page.isShowing() && window->getPeer() != nullptr; }, 10000))
        std::fprintf (stderr, "jingle_add: the jingle page is not on screen\n");
    pumpUntil ([] { return false; }, 500); // the window drawn, its first work done

    std::vector<double> busy, arrivals;
    for (int run = 0; run < runs; ++run)
    {
        std::vector<double> runBusy;
        {
            cue::bench::StallProbe probe;
            pumpUntil ([] { return false; }, 50);
            const auto start = Clock::now();
            if (! cue::test::clickThroughPeer (page.getButton (cue::JinglePanel::Action::add))
                || ! content->getFileChooser().answerForTest ({ hour }))
                std::fprintf (stderr, "jingle_add: the page's file dialog did not open\n");
            const bool arrived = pumpUntil (
                [&] { return library.getNumItems() > 0 && library.bufferFor (library.getItems().back().id) != nullptr; },
                120000);
            if (! arrived)
                std::fprintf (stderr, "jingle_add: the audio did not arrive\n");
            else if (library.decodedSeconds (library.getItems().back().id) < 3599.0)
                std::fprintf (stderr, "jingle_add: the audio is not an hour long\n");
            else
                arrivals.push_back (msSince (start));
            pumpUntil ([] { return false; }, 200);
            probe.stop();
            runBusy = probe.busy();
        }
        busy.insert (busy.end(), runBusy.begin(), runBusy.end());

        // The next run starts from an empty page: the 1.4 GB go again.
        if (library.getNumItems() > 0)
            content->removeJingle (library.getItems().back().id);
        pumpUntil ([] { return false; }, 200);
    }
    cue::bench::report ("jingle_add_ui_stall_ms_max", cue::bench::percentile (busy, 100), "ms");
    cue::bench::report ("jingle_add_audio_ms", cue::bench::percentile (arrivals, 50), "ms");

    window.reset();
    folder.deleteRecursively();
}
} // namespace

FERROLIN_BENCH (jingle_add)
{
    if (std::getenv (childMarker) != nullptr)
    {
        runOnThisDisplay();
        return;
    }
    // The child keeps its settings and work files to a private home.
    cue::bench::runGroupOnPrivateDisplay ("jingle_add", childMarker, "1600x1000x24", 10 * 60 * 1000);
}
