/*
 * Support for the benchmarks that run a child on Linux: a process's CPU time read from /proc, a
 * temporary home tree whose variables keep a child out of the user's own folders, an Xvfb server
 * on a free display, and the path of this program so it can run itself again.
 */
#include "bench/BenchProcess.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::bench
{
double cpuSeconds (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may hold spaces or ')', so parsing starts after the
    // last ')'. An unreadable file gives empty text and 0.0.
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // The first token after ") " is field 3; utime is field 14 and stime field 15, both in clock
    // ticks.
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
    // Ticks become seconds, for example 250 ticks at 100 per second gives 2.5.
    return (double) (utime + stime) / (double) ::sysconf (_SC_CLK_TCK);
}

PrivateHome::PrivateHome()
{
    root = juce::File::createTempFile ("ferrolin-bench");
    // createDirectory also creates the missing temporary root along with the first folder; the
    // runtime folder is then limited to its owner.
    for (auto* sub : { "home", "config", "runtime", "tmp" })
    {
        root.getChildFile (sub).createDirectory();
        root.getChildFile (sub).setExecutePermission (true);
    }
    ::chmod (root.getChildFile ("runtime").getFullPathName().toRawUTF8(), 0700);
}

PrivateHome::~PrivateHome() { root.deleteRecursively(); }

std::map<std::string, std::string> PrivateHome::environment (const std::string& display) const
{
    return { { "HOME", root.getChildFile ("home").getFullPathName().toStdString() },
             { "XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toStdString() },
             { "XDG_RUNTIME_DIR", root.getChildFile ("runtime").getFullPathName().toStdString() },
             { "TMPDIR", root.getChildFile ("tmp").getFullPathName().toStdString() },
             { "DISPLAY", display },
             { "FERROLIN_REPORT_EVENTS", "1" } };
}

std::optional<std::string> startPrivateXServer (cue::test::ProgramProcess& xserver)
{
    // With -displayfd 1, Xvfb picks a free display and writes its number on its output; -nolisten
    // tcp keeps it off the network.
    if (! xserver.start (juce::File ("/usr/bin/Xvfb"), { "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp" }, {}))
        return std::nullopt;
    // Waits up to ten seconds for that first line.
    const auto displayNumber = xserver.waitForLine ("", 10000);
    if (! displayNumber)
        return std::nullopt;
    return ":" + displayNumber->trim().toStdString();
}

juce::File benchProgram()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}
} // namespace cue::bench
