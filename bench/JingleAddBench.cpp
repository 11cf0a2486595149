// A 60-minute WAV added on the jingle page of the real main window: how long the
// message thread ever keeps a message waiting (and how long it is busy at a stretch)
// from the click on "+ Přidat jingle" until the jingle's audio is there, and how long
// that takes. An add that did not bring the whole file's audio leaves the figures
// without a value. The window needs an X server, so the group starts one of its own
// (Xvfb) and runs itself again as a child on it.

#include "bench/Bench.h"
#include "bench/BenchAudioFiles.h"
#include "bench/PrivateDisplay.h"
#include "bench/ScratchFolder.h"
#include "bench/StallProbe.h"

#include "app/MainWindow.h"
#include "support/WindowInput.h"
#include "support/X11Windows.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr const char* childMarker = "FERROLIN_JINGLE_ADD_BENCH_CHILD";
constexpr double rate = 48000.0;
constexpr int runs = 3;
constexpr const char* figures[] { "jingle_add_ui_stall_ms_max", "jingle_add_ui_busy_ms_max", "jingle_add_audio_ms" };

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

/** The length of the added file in seconds: an hour, or as many as
    FERROLIN_BENCH_JINGLE_ADD_SECONDS says (fewer, down to none) for a quick run. */
int fileSeconds()
{
    return cue::bench::countFromEnvironment ("FERROLIN_BENCH_JINGLE_ADD_SECONDS", 3600);
}

/** 16-bit stereo: one second of two partials written again for every second. */
bool writeFile (const juce::File& file, int seconds)
{
    return cue::bench::writeLongWav (file, rate, seconds, (int) rate, [] (juce::AudioBuffer<float>& second, std::int64_t first, int) {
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

/** Why a click on the page would not reach its button now; empty when it would. */
std::string whyClicksMissThePage()
{
    // A dialog in front takes every click (a message about the add before, for one).
    if (auto* dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        return "the dialog \"" + dialog->getName().toStdString() + "\" is in front";
    return {};
}

void runOnThisDisplay()
{
    cue::test::holdWindowManagerAtoms(); // an Xvfb without a window manager lacks them
    const cue::bench::ScratchFolder folder ("jingle-add-bench"); // goes after the window
    const int seconds = fileSeconds();
    const auto hour = folder.getChildFile ("hour.wav");
    if (! writeFile (hour, seconds))
        return cue::bench::reportMissing (figures, "could not write " + hour.getFullPathName().toStdString());
    cue::bench::warmPageCache (hour);

    auto window = std::make_unique<cue::MainWindow>();
    auto* content = window->getMainComponent();
    if (! pumpUntil ([&] { return content->getClockBlockCount() > 2; }, 20000))
        return cue::bench::reportMissing (figures, "the clock did not run");
    auto& library = content->getJingleLibrary();
    auto& page = content->getJinglePanel();
    content->showJinglePage (true);
    if (! pumpUntil ([&] { return page.isShowing() && window->getPeer() != nullptr; }, 10000))
        return cue::bench::reportMissing (figures, "the jingle page is not on screen");
    pumpUntil ([] { return false; }, 500); // the window drawn, its first work done

    // The message thread watched and the times of the adds; why an add did not bring
    // the file's whole audio.
    cue::bench::StallSamples samples;
    std::vector<double> arrivals;
    std::vector<std::string> failures;
    for (int run = 0; run < runs; ++run)
    {
        std::string failure;
        {
            cue::bench::StallProbe probe;
            pumpUntil ([] { return false; }, 50);
            const int rowsBefore = library.getNumItems();
            const auto start = Clock::now();
            if (! cue::test::clickThroughPeer (page.getButton (cue::JinglePanel::Action::add))
                || ! content->getFileChooser().answerForTest ({ hour }))
            {
                const auto why = whyClicksMissThePage();
                failure = "the page's file dialog did not open" + (why.empty() ? std::string() : ": " + why);
            }
            else if (library.getNumItems() == rowsBefore)
                failure = "the chosen file did not become a row";
            else
            {
                // The row is there at once, awaiting its audio.
                const auto id = library.getItems().back().id;
                const auto arrived = [&] { return library.bufferFor (id) != nullptr; };
                if (! pumpUntil ([&] { return arrived() || ! content->getJinglePage().isDecodingJingles(); }, 120000))
                    failure = "the audio did not arrive within 120 s";
                else if (! arrived())
                {
                    const auto why = whyClicksMissThePage();
                    failure = "the file brought no audio" + (why.empty() ? std::string() : ": " + why);
                }
                else if (const double decoded = library.decodedSeconds (id); decoded < seconds - 1.0)
                    failure = "the audio is " + std::to_string (decoded) + " s long, not " + std::to_string (seconds);
                else
                    arrivals.push_back (msSince (start));
            }
            pumpUntil ([] { return false; }, 200);
            probe.stop();
            samples.add (probe);
        }
        if (! failure.empty())
            failures.push_back (failure);

        // The next run starts from an empty page: the 1.4 GB go again.
        if (library.getNumItems() > 0)
            content->removeJingle (library.getItems().back().id);
        pumpUntil ([] { return false; }, 200);
    }
    // An add that failed leaves its figures without a value: what the others measured
    // is not the figure of every add.
    if (failures.empty())
    {
        cue::bench::report (figures[0], cue::bench::percentile (samples.stalls, 100), "ms");
        cue::bench::report (figures[1], cue::bench::percentile (samples.busy, 100), "ms");
        cue::bench::report (figures[2], cue::bench::percentile (arrivals, 50), "ms");
    }
    else if ((int) failures.size() == runs)
        cue::bench::reportMissing (figures, "no add brought the audio: " + failures.front());
    else
        cue::bench::reportMissing (figures, std::to_string (failures.size()) + " of " + std::to_string (runs) + " adds brought no audio: " + failures.front());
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
