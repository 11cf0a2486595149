// The signals that end a program from outside (kill, Ctrl+C, a closed terminal, a
// logout) reach it as a request to quit. Each case runs in a child process of its own
// (a death test), since a signal not taken over ends the whole process.

#include "app/QuitSignal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace cue
{
namespace
{
    constexpr int quitRequested = 7;

    /** Raises the signal with the quit signal in place; the destructor joins the thread
        that calls back, so a signal taken over has asked to quit before it returns. The
        child ends with quitRequested when the callback ran, else with 0. */
    [[noreturn]] void raiseWithQuitSignal (int signalNumber)
    {
        {
            QuitSignal quit ([] { std::_Exit (quitRequested); });
            ::raise (signalNumber);
        }
        std::_Exit (0);
    }
} // namespace

TEST (QuitSignalTest, TermInterruptAndHangUpAskToQuitInsteadOfEndingTheProcess)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP })
        EXPECT_EXIT (raiseWithQuitSignal (signalNumber), testing::ExitedWithCode (quitRequested), "")
            << ::strsignal (signalNumber);
}

TEST (QuitSignalTest, AHangUpIgnoredAtStartStaysIgnored)
{
    // Started under nohup, the program is meant to outlive the terminal.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            ::signal (SIGHUP, SIG_IGN);
            raiseWithQuitSignal (SIGHUP);
        },
        testing::ExitedWithCode (0), "");
}
} // namespace cue
