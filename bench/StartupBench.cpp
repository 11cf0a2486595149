// Start-up time and idle load of the real program, started as a child process on an
// X server of its own (Xvfb), with a private home so nothing of the user's is read.

#include "bench/Bench.h"
#include "bench/PrivateDisplay.h"
#include "support/PrivateHome.h"

#include "support/ProgramProcess.h"
#include "model/AppSettings.h"
#include "model/MatrixConfig.h"

#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
/** CPU time (user + system) in seconds from a /proc stat file (a process or a thread);
    not a number when it could not be read. */
double cpuSecondsOf (const std::string& statPath)
{
    std::ifstream stat (statPath);
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return std::numeric_limits<double>::quiet_NaN();
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i)
    {
        if (i == 14)
            utime = std::stoull (field);
        else if (i == 15)
        {
            stime = std::stoull (field);
            break;
        }
    }
    return (double) (utime + stime) / (double) ::sysconf (_SC_CLK_TCK);
}

/** CPU seconds of the process's threads by what they do: the message thread, the
    virtual clock, the framework's timer thread and the rest. */
std::map<std::string, double> cpuSecondsByThread (pid_t pid)
{
    std::map<std::string, double> seconds { { "message", 0.0 }, { "clock", 0.0 }, { "timer", 0.0 }, { "other", 0.0 } };
    const auto tasks = juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false);
    for (const auto& task : tasks)
    {
        const auto name = task.getChildFile ("comm").loadFileAsString().trim();
        const auto kind = task.getFileName() == juce::String (pid) ? "message"
                          : name == "CueVirtualClock"             ? "clock"
                          : name == "JUCE Timer"                  ? "timer"
                                                                  : "other";
        // A thread that ended since the folder was listed has no time left to count.
        if (const double used = cpuSecondsOf (task.getChildFile ("stat").getFullPathName().toStdString()); ! std::isnan (used))
            seconds[kind] += used;
    }
    return seconds;
}
} // namespace

FERROLIN_BENCH (startup)
{
    const auto built = cue::bench::builtProgram ("startup");
    if (! built)
        return;
    const auto& program = *built;
    const cue::bench::PrivateDisplay privateDisplay ("startup");
    if (! privateDisplay.isRunning())
        return;
    const std::string& display = privateDisplay.getName();

    // Start-up: process start until the window is shown and the clock has run a block,
    // with a foreign language's table to read and install (the system's language German).
    std::vector<double> startMs;
    std::string failed; // why a start could not be measured; the runs stop there
    for (int run = 0; run < 5; ++run)
    {
        cue::test::PrivateHome home;
        auto environment = home.environment (display);
        environment["LANGUAGE"] = "de";
        cue::test::ProgramProcess ferrolin;
        if (! cue::bench::programListensOnAFreePort (home.root))
        {
            failed = "its settings could not be written";
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (! ferrolin.start (program, {}, environment) || ! ferrolin.waitForLine ("ready", 30000))
        {
            failed = "the program was not ready within 30 s";
            break;
        }
        startMs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
        ferrolin.signal (SIGTERM);
        ferrolin.waitForExit (20000);
    }
    if (! failed.empty())
        cue::bench::reportMissing ("startup_to_ready_ms, startup_to_ready_ms_max", failed);
    else
    {
        cue::bench::report ("startup_to_ready_ms", cue::bench::percentile (startMs, 50), "ms");
        cue::bench::report ("startup_to_ready_ms_max", cue::bench::percentile (startMs, 100), "ms");
    }

    // Idle: the program left alone for 20 s after start-up, without zones and with eight
    // zones in the strip (each with its 30 Hz meter), and where that time goes by thread.
    for (const int zones : { 0, 8 })
    {
        cue::test::PrivateHome home;
        const std::string name = zones > 0 ? "idle_cpu_percent_zones" : "idle_cpu_percent";
        if (zones > 0)
        {
            cue::MatrixConfig routing;
            for (int i = 0; i < zones; ++i)
                routing.addZone();
            cue::AppSettings settings;
            settings.matrixJson = routing.toText();
            if (const auto saved = cue::saveAppSettings (settings, home.root.getChildFile ("config/Ferrolin/app.xml")); saved.failed())
            {
                cue::bench::reportMissing (name, "the zones could not be saved: " + saved.getErrorMessage().toStdString());
                continue;
            }
        }
        cue::test::ProgramProcess ferrolin;
        if (! cue::bench::programListensOnAFreePort (home.root) || ! ferrolin.start (program, {}, home.environment (display))
            || ! ferrolin.waitForLine ("ready", 30000))
            cue::bench::reportMissing (zones > 0 ? name
                                                 : name + ", idle_cpu_clock_thread_percent, idle_cpu_message_thread_percent, "
                                                          "idle_cpu_other_thread_percent, idle_cpu_timer_thread_percent",
                                       "the program was not ready within 30 s");
        else
        {
            std::this_thread::sleep_for (std::chrono::seconds (1));
            const auto pid = ferrolin.getPid();
            const auto stat = "/proc/" + std::to_string (pid) + "/stat";
            const double before = cpuSecondsOf (stat);
            const auto threadsBefore = cpuSecondsByThread (pid);
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for (std::chrono::seconds (20));
            const double used = cpuSecondsOf (stat) - before;
            const auto threadsAfter = cpuSecondsByThread (pid);
            const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            const std::string unreadable = "the program's CPU times could not be read from /proc";
            cue::bench::report (name, 100.0 * used / wall, "%", unreadable);
            if (zones == 0)
                for (const auto& [kind, seconds] : threadsAfter)
                    cue::bench::report ("idle_cpu_" + kind + "_thread_percent", 100.0 * (seconds - threadsBefore.at (kind)) / wall, "%", unreadable);
            ferrolin.signal (SIGTERM);
            ferrolin.waitForExit (20000);
        }
    }
}
