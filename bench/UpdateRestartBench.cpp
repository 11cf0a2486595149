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
#include <optional>
#include <string>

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
    const std::string figures = "update_restart_gap_ms, update_restart_gap_ms_max, update_restart_old_quit_ms";
    if (! cue::bench::writeShow (show, root.getChildFile ("media"), cues, cues, secondsPerFile, -1.0))
    {
        cue::bench::reportMissing (figures, "the show could not be written");
        root.deleteRecursively();
        return;
    }

    using Clock = std::chrono::steady_clock;
    const auto msSince = [] (Clock::time_point t0) { return std::chrono::duration<double, std::milli> (Clock::now() - t0).count(); };
    std::vector<double> gapMs, oldQuitMs;
    std::string failed; // why a restart could not be measured; the runs stop there
    for (int run = 0; run < 5; ++run)
    {
        cue::test::PrivateHome home;
        const auto environment = home.environment (privateDisplay.getName());
        cue::test::ProgramProcess old, next;
        if (! cue::bench::programListensOnAFreePort (home.root) || ! old.start (program, {}, environment)
            || ! old.waitForLine ("ready", 60000))
        {
            failed = "the old program did not come up";
            break;
        }

        const auto session = cue::SessionFiles::in (home.root.getChildFile ("config/Ferrolin"));
        if (! show.copyFileTo (session.package)
            || ! session.note.replaceWithText (cue::sessionNoteText ({ session.package, true })))
        {
            failed = "the saved session could not be written";
            break;
        }

        const auto t0 = Clock::now();
        if (! next.start (program, { "--after-update=" + juce::String (old.getPid()) }, environment))
        {
            failed = "the new program did not start";
            break;
        }
        old.signal (SIGTERM);
        if (const auto quit = old.waitForExit (60000); quit != std::optional<int> (0))
        {
            failed = quit ? "the old program exited with " + std::to_string (*quit) : std::string ("the old program did not quit within 60 s");
            break;
        }
        oldQuitMs.push_back (msSince (t0));
        const auto restored = next.waitForLine ("session restored", 60000);
        if (! restored || *restored != "session restored " + juce::String (cues) + " cues")
        {
            failed = "the show did not come back" + (restored ? ": " + restored->toStdString() : std::string());
            break;
        }
        gapMs.push_back (msSince (t0));
        next.signal (SIGTERM);
        next.waitForExit (20000);
    }
    if (! failed.empty())
        cue::bench::reportMissing (figures, failed);
    else
    {
        cue::bench::report ("update_restart_gap_ms", cue::bench::percentile (gapMs, 50), "ms");
        cue::bench::report ("update_restart_gap_ms_max", cue::bench::percentile (gapMs, 100), "ms");
        cue::bench::report ("update_restart_old_quit_ms", cue::bench::percentile (oldQuitMs, 50), "ms");
    }

    root.deleteRecursively();
}
