/*
 * Tests starting external programs, waiting for them to end, and interrupting a blocked thread.
 * The started children are real shell scripts or system programs. The tests read back what a
 * script wrote and reap each child themselves with waitpid, since startProcess leaves collecting
 * the child to the caller.
 */
#include "platform/Process.h"
#include "platform/ThreadInterrupt.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace cue::platform
{
namespace
{
    juce::File script (const test::TempFolder& temp, const juce::String& name, const juce::String& body)
    {
        const auto f = temp.file (name);
        // The body follows a sh shebang, and the file is made executable so it can be run
        // directly.
        f.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n");
        ::chmod (f.getFullPathName().toRawUTF8(), 0755);
        return f;
    }

    juce::String waitForText (const juce::File& f)
    {
        // This polls for up to 30 seconds until the file holds any text.
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        while (f.loadFileAsString().isEmpty() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (10);
        juce::Thread::sleep (20); // the writer may still be finishing its line
        return f.loadFileAsString();
    }
} // namespace

TEST (StartProcess, ArgumentsArriveAsGivenAndOnlyTheStandardDescriptorsAreOpen)
{
    test::TempFolder temp;
    const auto out = temp.file ("out.txt");
    // The script checks whether descriptor 57 is open in its own process. It then writes every
    // argument, plus that open or closed state, each followed by '|', into the file named by its
    // first argument.
    const auto program = script (temp, "probe", "fd=open; [ -e /proc/$$/fd/57 ] || fd=closed\n"
                                                "printf '%s|' \"$@\" \"$fd\" > \"$1\"\n");

    // An inheritable descriptor of ours, as a lock file or a socket of the program would be.
    int pipeEnds[2];
    ASSERT_EQ (::pipe (pipeEnds), 0);
    // Descriptor 57 is a copy of the pipe's read end without close-on-exec, so it would reach the
    // child unless startProcess closes it.
    ASSERT_EQ (::dup2 (pipeEnds[0], 57), 57);

    int pid = 0;
    const auto result = startProcess (program, { out.getFullPathName(), "two words", "$HOME;`x`", "" }, &pid);
    ::close (57);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_GT (pid, 0);

    // Arguments are passed without a shell: quotes, $HOME and backticks arrive literally, and the
    // empty argument shows as an empty field between two bars.
    EXPECT_EQ (waitForText (out), out.getFullPathName() + "|two words|$HOME;`x`||closed|");
    int status = 0;
    EXPECT_EQ (::waitpid ((pid_t) pid, &status, 0), (pid_t) pid);
}

TEST (StartProcess, FailsWhenTheProgramCannotRun)
{
    test::TempFolder temp;
    const auto plain = script (temp, "plain", "exit 0\n");
    ASSERT_TRUE (startProcess (plain, {}).wasOk()); // it runs while executable
    ::chmod (plain.getFullPathName().toRawUTF8(), 0644);

    // A file without execute permission, a missing path and a folder must all fail to start.
    for (const auto& f : { plain, temp.file ("missing"), temp.getRoot() })
        EXPECT_TRUE (startProcess (f, {}).failed()) << f.getFullPathName();
}

TEST (WaitForProcessToEnd, EndedRunningAndUncollected)
{
    // Pid 0 counts as ended at once, while this process itself never ends within the timeout.
    EXPECT_TRUE (waitForProcessToEnd (0, 10));
    EXPECT_FALSE (waitForProcessToEnd ((int) ::getpid(), 30));

    int sleeper = 0;
    ASSERT_TRUE (startProcess (juce::File ("/bin/sleep"), { "30" }, &sleeper).wasOk());
    EXPECT_FALSE (waitForProcessToEnd (sleeper, 50));
    ::kill ((pid_t) sleeper, SIGTERM);
    // Not collected yet: a zombie counts as ended.
    EXPECT_TRUE (waitForProcessToEnd (sleeper, 30000));
    int status = 0;
    EXPECT_EQ (::waitpid ((pid_t) sleeper, &status, 0), (pid_t) sleeper);
    EXPECT_TRUE (waitForProcessToEnd (sleeper, 10)); // collected: gone
}

TEST (ThreadInterrupt, WakesAThreadBlockedInPoll)
{
    int pipeEnds[2];
    ASSERT_EQ (::pipe2 (pipeEnds, O_CLOEXEC), 0);

    std::atomic<bool> returned { false };
    std::atomic<int> error { 0 };
    std::thread waiter ([&] {
        pollfd p { pipeEnds[0], POLLIN, 0 };
        // Only an interrupt can end this poll, unless the fallback write below runs.
        const int r = ::poll (&p, 1, -1); // nothing is ever written
        error = r < 0 ? errno : 0;
        returned = true;
    });

    // A signal that lands before the thread is inside poll() does nothing: repeat it.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (! returned && juce::Time::getMillisecondCounter() < end)
    {
        interruptThread (waiter.native_handle());
        juce::Thread::sleep (5);
    }
    EXPECT_TRUE (returned.load());
    // If the interrupt never took effect, a byte wakes poll so that join does not hang.
    if (! returned)
        (void) ::write (pipeEnds[1], "x", 1);
    waiter.join();
    // poll must have failed with EINTR rather than returned because data arrived.
    EXPECT_EQ (error.load(), EINTR);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}
} // namespace cue::platform
