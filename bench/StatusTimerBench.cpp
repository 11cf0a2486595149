// One tick of the status timer with a long show, one cue playing in REGULAR PLAYER, the
// real cue list behind the list hooks and the player's panels (no window on screen).

#include "bench/Bench.h"

#include "app/cuelist/CueListController.h"
#include "app/player/PlayerPageController.h"
#include "app/status/StatusTimer.h"
#include "platform/Clock.h"
#include "support/AppServicesKit.h"
#include "support/WavFixture.h"
#include "ui/cuelist/CueListView.h"
#include "ui/cuelist/DropLine.h"
#include "ui/player/PlayerToolbar.h"
#include "ui/player/TransportButtons.h"

#include <thread>


FERROLIN_BENCH (status_timer)
{
    // The name carries the current milliseconds so each run gets its own folder; every exit path
    // below deletes it.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ferrolin-status-bench-" + juce::String (juce::Time::currentTimeMillis()));
    const auto wav = root.getChildFile ("long.wav");
    cue::test::WavSpec spec;
    spec.channels = 1;
    spec.format = cue::test::SampleFormat::int16;
    // That is 5,760,000 frames, long enough that the cue is still playing through all 3000 ticks
    // (at least 1.5 s of sleeping).
    spec.frames = 48000 * 120;
    spec.level = 0.05f;
    if (! cue::test::writeWav (wav, spec))
    {
        cue::bench::reportMissing ("status_timer", "could not write the cue file");
        return;
    }

    cue::test::AppServicesKit kit { root.getChildFile ("app.xml") };
    auto& show = kit.show;
    auto& engine = kit.engine;
    auto& transport = kit.transport;
    // The engine has to be running before go() can start a voice; on failure the folder is still
    // removed.
    if (const auto started = engine.initialise(); started.failed())
    {
        cue::bench::reportMissing ("status_timer", "the engine did not start: " + started.getErrorMessage().toStdString());
        root.deleteRecursively();
        return;
    }
    cue::PlayerToolbar toolbar;
    cue::TransportButtons buttons;

    // The real cue list behind the hooks, as the window wires it (not on screen).
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::Component parent;
    parent.setBounds (0, 0, 1160, 680);
    cue::CueListView list;
    cue::DropLine dropLine;
    parent.addAndMakeVisible (list);
    parent.addChildComponent (dropLine);
    list.setBounds (12, 140, 1136, 480);
    cue::CueListController cueList { kit.services, formats, list, dropLine };
    cue::CueListHooks hooks;
    // The lambdas capture cueList by reference. It is declared before hooks, playerPage and timer,
    // so it is destroyed after them.
    hooks.showPlayback = [&] (const cue::NowPlayingInfo& snapshot) {
        cueList.setNowPlaying (snapshot);
        cueList.trackPlayback();
    };
    hooks.restartSweep = [&] { cueList.restartFileStatusSweep(); };
    cue::PlayerPageController playerPage { kit.services, toolbar, hooks };
    cue::StatusTimer timer { kit.services, playerPage, toolbar, buttons, hooks, {} };

    show.global.mode = cue::PlayMode::regularPlayer;
    // All 5000 cues share the one WAV, so the file is written once and only the list is long.
    for (int i = 0; i < 5000; ++i)
    {
        cue::CueItem c;
        c.name = "cue " + juce::String (i);
        c.file = wav;
        show.cues.push_back (c);
    }
    cueList.refreshContent();
    transport.select (4990); // late in the list: the longest search for the playing cue
    transport.go();
    // No active voice means go() started nothing, so the figures would time a tick with no playing
    // cue.
    if (engine.getNumActiveVoices() == 0)
    {
        cue::bench::reportMissing ("status_tick_us_p50, status_tick_us_p99", "the cue did not start");
        // The sweep is stopped before the engine shuts down, the same order as the cleanup at the
        // end.
        cueList.stopFileStatusSweep();
        engine.shutdown();
        root.deleteRecursively();
        return;
    }

    std::vector<double> us;
    for (int i = 0; i < 3000; ++i)
    {
        // The 500 µs sleep gives each tick its own moment and lies outside the timed span.
        std::this_thread::sleep_for (std::chrono::microseconds (500));
        const auto start = cue::platform::monotonicNanos();
        timer.tick();
        // Nanoseconds are divided by 1000 for microseconds: 12,500 ns is stored as 12.5.
        us.push_back ((double) (cue::platform::monotonicNanos() - start) / 1000.0);
    }
    cue::bench::report ("status_tick_us_p50", cue::bench::percentile (us, 50), "us");
    cue::bench::report ("status_tick_us_p99", cue::bench::percentile (us, 99), "us");

    // Teardown: stop the sweep, fade every voice out with a zero fade, shut the engine down, then
    // delete the files the cues point at.
    cueList.stopFileStatusSweep();
    engine.fadeOutAll (0.0);
    engine.shutdown();
    root.deleteRecursively();
}
