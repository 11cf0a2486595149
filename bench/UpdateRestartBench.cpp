// The restart after an update, with real programs on an X server of their own: the new
// program is started with the restart marker while the old one is asked to quit, and the
// figure runs until the new one has the show back from the saved session.

#include "bench/Bench.h"
#include "bench/PrivateDisplay.h"
#include "bench/BenchShows.h"
#include "support/PrivateHome.h"

#include "support/ProgramProcess.h"

#include "app/files/SessionRestore.h"

#include <chrono>
#include <csignal>
#include <cstdio>

FERROLIN_BENCH (update_restart)
{
    const auto built = cue::bench::builtProgram ("update_restart");
    if (! built)
        return;
    const auto& program = *built;
    const cue::bench::PrivateDisplay privateDisplay ("update_restart");
    if (! privateDisplay.isRunning())
        return;

    // An untitled show of 20 cues on 100 MB of WAV, as the old program saves it.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ferrolin-update-restart-bench-" + juce::String (juce::Time::currentTimeMillis()));
    const auto show = root.getChildFile ("show.tambrel");
    constexpr int cues = 20;
    const double secondsPerFile = 100.0 * 1048576.0 / cues / (48000.0 * 2.0);
    if (! cue::bench::writeShow (show, root.getChildFile ("media"), cues, cues, secondsPerFile, -1.0))
    {
        std::fprintf (stderr, "update_restart: the show could not be written\n");
        root.deleteRecursively();
        return;
    }

    using Clock = std::chrono::steady_clock;
    const auto msSince = [] (Clock::time_point t0) { return std::chrono::duration<double, std::milli> (Clock::now() - t0).count(); };
    std::vector<double> gapMs, oldQuitMs;
    for (int run = 0; run < 5; ++run)
    {
        cue::test::PrivateHome home;
        const auto environment = home.environment (privateDisplay.getName());
        cue::test::ProgramProcess old, next;
        if (! cue::bench::programListensOnAFreePort (home.root) || ! old.start (program, {}, environment)
            || ! old.waitForLine ("ready", 60000))
            break;

        const auto session = cue::SessionFiles::in (home.root.getChildFile ("config/Ferrolin"));
        if (! show.copyFileTo (session.package)
            || ! session.note.replaceWithText (cue::sessionNoteText ({ session.package, true })))
            break;

        const auto t0 = Clock::now();
        if (! next.start (program, { "--after-update=" + juce::String (old.getPid()) }, environment))
            break;
        old.signal (SIGTERM);
        if (old.waitForExit (60000) != std::optional<int> (0))
            break;
        oldQuitMs.push_back (msSince (t0));
        const auto restored = next.waitForLine ("session restored", 60000);
        if (! restored || *restored != "session restored " + juce::String (cues) + " cues")
        {
            std::fprintf (stderr, "update_restart: the show did not come back\n");
            break;
        }
        gapMs.push_back (msSince (t0));
        next.signal (SIGTERM);
        next.waitForExit (20000);
    }
    if (! gapMs.empty())
    {
        cue::bench::report ("update_restart_gap_ms", cue::bench::percentile (gapMs, 50), "ms");
        cue::bench::report ("update_restart_gap_ms_max", cue::bench::percentile (gapMs, 100), "ms");
        cue::bench::report ("update_restart_old_quit_ms", cue::bench::percentile (oldQuitMs, 50), "ms");
    }

    root.deleteRecursively();
}
