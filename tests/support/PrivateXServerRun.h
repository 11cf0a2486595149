#pragma once

// Runs the current test once more, as a child process of the test binary, on an X server
// of its own: keyboard and pointer input sent through that server (XTest) then reach
// only the child's windows, whatever other tests show on the shared display meanwhile.

#include "support/ProgramProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace cue::test
{
/** The child's exit code and everything it printed. */
struct PrivateXServerRun
{
    std::optional<int> exitCode;
    juce::StringArray output;
};

/** Starts Xvfb with the screen geometry, runs this test again in a child with DISPLAY
    pointing there and the given variables set (one of them tells the child it is the
    child), waits for it and stops the server. No exit code when it did not end in time
    or could not start. */
inline PrivateXServerRun rerunCurrentTestOnPrivateXServer (const juce::String& screen,
                                                          const std::map<std::string, std::string>& environment,
                                                          int timeoutMs)
{
    PrivateXServerRun run;
    ProgramProcess xserver;
    const auto display = startPrivateXServer (xserver, screen);
    if (! display)
    {
        run.output.add ("no private X server");
        return run;
    }

    auto childEnvironment = environment;
    childEnvironment["DISPLAY"] = *display;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    ProgramProcess child;
    if (child.start (self,
                     { juce::String ("--gtest_filter=") + info->test_suite_name() + "." + info->name(), "--gtest_color=no" },
                     childEnvironment))
    {
        child.waitForLine ("\x01", timeoutMs); // everything the child prints, up to its end
        run.exitCode = child.waitForExit (30000);
        run.output = child.getLines();
    }

    xserver.signal (SIGTERM);
    xserver.waitForExit (10000);
    return run;
}

/** For a test that runs whole in the child (it needs the keyboard focus, an open pop-up
    menu or the server's own pixels, any of which another test's window on the shared
    display can take): in the test process it reruns the test on a private X server,
    reports the child's outcome as this test's and returns true, and the test returns;
    in the child (childMarker set) it returns false and the test runs. */
inline bool ranOnPrivateXServer (const char* childMarker, const juce::String& screen = "1920x1080x24",
                                 int timeoutMs = 300000)
{
    if (std::getenv (childMarker) != nullptr)
        return false;
    const auto run = rerunCurrentTestOnPrivateXServer (screen, { { childMarker, "1" } }, timeoutMs);
    EXPECT_EQ (run.exitCode, std::optional<int> (0)) << run.output.joinIntoString ("\n");
    return true;
}
} // namespace cue::test
