// The cue list: applying one file-status sweep (cue_list), and painting the real window
// while a long list scrolls under a playing cue and a drop of a thousand files
// (cue_list_window).
//
// The window figures run in a child of this program on an X server of its own, so
// the framework meets its display only there.

#include "bench/Bench.h"
#include "bench/PrivateDisplay.h"

#include "app/MainWindow.h"
#include "app/cuelist/FileStatusSweep.h"
#include "support/MessagePump.h"
#include "support/WavFixture.h"
#include "support/X11Windows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr const char* childMarker = "FERROLIN_BENCH_CUE_LIST_CHILD";

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
}

/** Counts the paints of the area it covers, without drawing: a frame counts only when
    the peer really painted (it skips a paint while the server has not taken the last
    one). */
struct PaintProbe : juce::Component
{
    PaintProbe() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

cue::CueItem benchCue (int index, const juce::File& file)
{
    cue::CueItem cue;
    cue.name = "Cue " + juce::String (index + 1);
    cue.description = index % 3 == 0 ? juce::String ("Who comes on") : juce::String();
    cue.file = file;
    cue.sourceLengthMs = 60000.0;
    cue.gainDb = (index % 7) - 3.0;
    cue.loop = index % 11 == 0;
    return cue;
}

/** The show replaced by count cues on one file, shown in the list. */
void fillShow (cue::MainComponent& content, int count, const juce::File& file)
{
    auto& show = content.getShow();
    show.cues.clear();
    show.cues.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
        show.cues.push_back (benchCue (i, file));
    content.getCueList().refreshContent();
    content.updateTrackCountLabel();
}

void frameBenchmark (cue::MainComponent& content, juce::ComponentPeer& peer, const juce::File& wav)
{
    fillShow (content, 5000, wav);
    auto& engine = content.getEngine();
    auto& list = content.getCueListView();
    content.getTransport().select (2500);
    content.getTransport().go();
    if (! cue::test::pumpUntil ([&] { return engine.getNowPlaying().active; }, 10000))
    {
        cue::bench::reportMissing ("cue_list_frame_ms_p50, cue_list_frame_ms_p99", "the cue did not start");
        return;
    }

    PaintProbe probe;
    content.addAndMakeVisible (probe);
    probe.setBounds (list.getBounds());

    // Rows 2490 to 2510 and back, a row per frame: the playing row 2500 comes and goes.
    constexpr int frameCount = 400;
    std::vector<double> frames;
    int skipped = 0;
    for (int frame = 0; frame < frameCount; ++frame)
    {
        const int step = frame % 40;
        const int top = 2490 + (step < 20 ? step : 40 - step);
        // Two ticks of the peer's repaint timer: the server's answer to the last paint
        // is taken in, and nothing is left to paint.
        cue::test::pumpMessages (25);

        const int paintsBefore = probe.paints;
        const auto t0 = Clock::now();
        content.setNowPlaying (engine.getNowPlaying());
        content.getCueList().repaintList();
        list.getViewport()->setViewPosition (0, top * list.getRowHeight());
        peer.performAnyPendingRepaintsNow();
        const double ms = msSince (t0);

        if (probe.paints > paintsBefore)
            frames.push_back (ms);
        else
            ++skipped;
    }
    content.removeChildComponent (&probe);
    engine.fadeOutAll (10.0);

    if (skipped > 0)
        std::fprintf (stderr, "cue list: %d of %d frames not painted at once (server busy), left out\n", skipped, frameCount);
    cue::bench::report ("cue_list_frame_ms_p50", cue::bench::percentile (frames, 50), "ms");
    cue::bench::report ("cue_list_frame_ms_p99", cue::bench::percentile (frames, 99), "ms");
}

void dropBenchmark (cue::MainComponent& content, juce::ComponentPeer& peer, const juce::File& wav, const juce::File& folder)
{
    const std::string dropFigures = "cue_drop_1000_files_ms, cue_drop_1000_files_ms_max";
    // A tree of ten folders of a hundred short files.
    cue::test::WavSpec spec;
    spec.channels = 1;
    spec.format = cue::test::SampleFormat::int16;
    spec.frames = 2400;
    for (int f = 0; f < 10; ++f)
        for (int i = 0; i < 100; ++i)
            if (! cue::test::writeWav (folder.getChildFile ("part " + juce::String (f)).getChildFile ("take " + juce::String (i) + ".wav"), spec))
            {
                cue::bench::reportMissing (dropFigures, "could not write the drop files");
                return;
            }

    auto& list = content.getCueListView();
    const auto point = list.getBounds().getCentre();
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run)
    {
        fillShow (content, 1000, wav);
        list.getViewport()->setViewPosition (0, 480 * list.getRowHeight());
        cue::test::pumpMessages (50);

        // The drop's message, the files read in the background, their cues in the list
        // and the list painted.
        const auto t0 = Clock::now();
        content.filesDropped ({ folder.getFullPathName() }, point.x, point.y);
        auto* messages = juce::MessageManager::getInstance();
        while (content.getShow().getNumCues() != 2000 && msSince (t0) < 60000.0)
            messages->runDispatchLoopUntil (1);
        peer.performAnyPendingRepaintsNow();
        const double ms = msSince (t0);
        if (content.getShow().getNumCues() != 2000)
        {
            cue::bench::reportMissing (dropFigures, "the drop brought " + std::to_string (content.getShow().getNumCues() - 1000)
                                                        + " cues of 1000");
            return;
        }
        runs.push_back (ms);
    }
    cue::bench::report ("cue_drop_1000_files_ms", cue::bench::percentile (runs, 50), "ms");
    cue::bench::report ("cue_drop_1000_files_ms_max", cue::bench::percentile (runs, 100), "ms");
}
} // namespace

/** The window figures, measured by a child of this benchmark on its own X server. */
FERROLIN_BENCH (cue_list_window)
{
    if (std::getenv (childMarker) == nullptr)
    {
        cue::bench::runGroupOnPrivateDisplay ("cue_list_window", childMarker, "1920x1080x24", 600000);
        return;
    }

    cue::test::holdWindowManagerAtoms(); // a bare server may not know them yet
    cue::MainWindow window;
    auto* content = window.getMainComponent();
    if (! cue::test::pumpUntil ([&] { return content->isShowing() && window.getPeer() != nullptr; }, 20000))
    {
        cue::bench::reportMissing ("cue_list_window", "the window did not show");
        return;
    }
    auto& peer = *window.getPeer();

    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("cue-list-bench");
    work.deleteRecursively();
    cue::test::WavSpec spec;
    spec.frames = 48000 * 60;
    const auto wav = work.getChildFile ("long.wav");
    if (! cue::test::writeWav (wav, spec))
    {
        cue::bench::reportMissing ("cue_list_window", "could not write the cue file");
        return;
    }

    frameBenchmark (*content, peer, wav);
    dropBenchmark (*content, peer, wav, work.getChildFile ("drop"));
    work.deleteRecursively();
}

FERROLIN_BENCH (cue_list)
{
    // Applying a sweep's answer on the message thread, for 5,000 cues whose flags all
    // change; then the same after a move at the top shifted every cue's index.
    cue::ShowDocument show;
    for (int i = 0; i < 5000; ++i)
        show.cues.push_back (benchCue (i, juce::File ("/bench/show/cue " + juce::String (i) + ".wav")));
    auto results = std::vector<cue::FileStatusSweep::Result>();
    for (const auto& item : cue::fileStatusItems (show))
        results.push_back ({ item.id, item.path, false });

    const auto measure = [&] {
        std::vector<double> ms;
        for (int round = 0; round < 60; ++round)
        {
            for (auto& r : results)
                r.missing = ! r.missing;
            const auto t0 = Clock::now();
            cue::applyFileStatusResults (show, results);
            ms.push_back (msSince (t0));
        }
        return ms;
    };
    const auto inPlace = measure();
    cue::bench::report ("sweep_apply_ms", cue::bench::percentile (inPlace, 50), "ms");
    cue::bench::report ("sweep_apply_ms_p99", cue::bench::percentile (inPlace, 99), "ms");
    show.moveCue (4999, 0);
    cue::bench::report ("sweep_apply_moved_ms", cue::bench::percentile (measure(), 50), "ms");
}
