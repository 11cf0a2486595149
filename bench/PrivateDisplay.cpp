#include "bench/PrivateDisplay.h"

#include "support/ProgramProcess.h"

#include <csignal>
#include <cstdio>

namespace cue::bench
{
bool runGroupOnPrivateDisplay (const char* group, const char* childMarker, const juce::String& screen, int childTimeoutMs)
{
    cue::test::ProgramProcess xserver;
    const auto display = cue::test::startPrivateXServer (xserver, screen, 10000);
    if (! display)
    {
        std::fprintf (stderr, "%s: Xvfb could not be started or gave no display\n", group);
        return false;
    }

    cue::test::ProgramProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    if (child.start (self, { group }, { { "DISPLAY", *display }, { childMarker, "1" } }))
    {
        // The child's figures, as it prints them.
        while (const auto line = child.waitForLine ("", childTimeoutMs))
            std::printf ("%s\n", line->toRawUTF8());
        std::fflush (stdout);
        child.waitForExit (60000);
    }
    xserver.signal (SIGTERM);
    xserver.waitForExit (5000);
    return true;
}
} // namespace cue::bench
