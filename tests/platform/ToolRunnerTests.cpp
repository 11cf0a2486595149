/*
 * Checks runTool and findProgramOnPath against shell scripts that each test writes into its own
 * bin folder. The fixture builds options whose search path puts that folder before the system
 * folders, and the scripts see that path as their PATH. The tests cover exit codes, the combined
 * output, the environment, the search-path rules, and the killing of a tool's whole process tree
 * on time-out or cancel.
 */
#include "platform/ToolRunner.h"
#include "support/ShellScript.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <thread>

namespace cue::platform
{
class ToolRunner : public cue::test::IsolatedTest
{
protected:
    juce::File bin() const { return temp.file ("bin"); }

    void writeTool (const juce::String& name, const juce::String& body)
    {
        // A failed assertion here returns only from this helper, not from the calling test, though
        // gtest still records the failure.
        ASSERT_TRUE (cue::test::writeShellScript (bin().getChildFile (name), body));
    }

    ToolRunOptions options (int timeoutMs = 30'000) const
    {
        ToolRunOptions o;
        // bin comes first so the written tools are found by name, and /usr/bin and /bin keep the
        // commands the scripts call reachable.
        o.searchPath = bin().getFullPathName() + ":/usr/bin:/bin";
        o.timeoutMs = timeoutMs;
        return o;
    }
};

TEST_F (ToolRunner, ExitCodeOutputAndEnvironment)
{
    writeTool ("speak", "echo \"out $1 $GREETING $PATH\"; echo err >&2; exit \"$2\"");
    auto o = options();
    o.environment.set ("GREETING", "ahoj");

    // "one arg" reaches the script as a single $1, so arguments are passed without being split by
    // a shell.
    const auto ok = runTool ({ "speak", "one arg", "0" }, o);
    EXPECT_TRUE (ok.succeeded());
    // Standard error follows standard output in the one output string, and $PATH echoes the search
    // path unchanged.
    EXPECT_EQ (ok.output, "out one arg ahoj " + o.searchPath + "\nerr\n");

    // Exit code 7 is still a normal exit, but succeeded() is false, so success needs exit code
    // zero as well.
    const auto failed = runTool ({ "speak", "x", "7" }, o);
    EXPECT_EQ (failed.status, ToolRun::Status::exited);
    EXPECT_EQ (failed.exitCode, 7);
    EXPECT_FALSE (failed.succeeded());
}

TEST_F (ToolRunner, LooksOnlyInAbsoluteFoldersOfTheSearchPath)
{
    writeTool ("present", "exit 0");
    EXPECT_EQ (findProgramOnPath ("present", "/nowhere:" + bin().getFullPathName()), bin().getChildFile ("present"));
    EXPECT_EQ (findProgramOnPath ("present", "/nowhere"), juce::File());
    EXPECT_EQ (findProgramOnPath ("sh", "/usr/bin:/bin").getFileName(), "sh");

    // A relative entry (the current folder) is never searched.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (bin().setAsCurrentWorkingDirectory());
    // ":." has only relative entries, the empty one and ".", so nothing is found even though the
    // current folder is bin.
    EXPECT_EQ (findProgramOnPath ("present", ":."), juce::File());
    cwd.setAsCurrentWorkingDirectory();

    // replaceWithText sets no execute bit, so this file is not runnable.
    ASSERT_TRUE (bin().getChildFile ("not-executable").replaceWithText ("#!/bin/sh\n", false, false, "\n"));
    EXPECT_EQ (findProgramOnPath ("not-executable", bin().getFullPathName()), juce::File());
    // A file that cannot be run is reported like a missing tool.
    EXPECT_EQ (runTool ({ "not-executable" }, options()).status, ToolRun::Status::notFound);
    EXPECT_EQ (runTool ({ "absent-tool" }, options()).status, ToolRun::Status::notFound);
}

TEST_F (ToolRunner, TimeOutAndCancelKillEverythingTheToolStarted)
{
    const auto pids = temp.file ("pids");
    // The sleep started in the background runs before the trap and keeps TERM; after `trap ''
    // TERM` the shell ignores TERM, and so does the foreground sleep that inherits it, so a TERM
    // to the script alone cannot end the run.
    writeTool ("stubborn", "sleep 600 & echo $! > '" + pids.getFullPathName() + "'; trap '' TERM; sleep 600");

    // Gone, or a zombie waiting for init to reap it.
    const auto ended = [] (pid_t pid) {
        // Polls for about 10 seconds, at 1000 tries of 10 ms each.
        for (int i = 0; i < 1000; ++i)
        {
            const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
            // The state letter follows the last ')' because the command name in parentheses may
            // itself contain one; Z marks a zombie.
            if (stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWithChar ('Z'))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    };

    const auto timedOut = runTool ({ "stubborn" }, options (3000));
    EXPECT_EQ (timedOut.status, ToolRun::Status::timedOut);
    EXPECT_EQ (timedOut.exitCode, -1);
    const auto background = (pid_t) pids.loadFileAsString().trim().getIntValue();
    ASSERT_GT (background, 0);
    EXPECT_TRUE (ended (background)) << "the tool's own child was killed with it";

    // Deleting the file makes the canceller wait for this run's pid, not the earlier one.
    ASSERT_TRUE (pids.deleteFile());
    std::atomic<bool> cancel { false };
    auto o = options();
    o.cancel = &cancel;
    std::thread canceller ([&] {
        // The trailing newline from echo shows the pid is fully written, so the tool is running
        // before the cancel is raised.
        while (! pids.loadFileAsString().endsWithChar ('\n'))
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        cancel = true;
    });
    const auto cancelled = runTool ({ "stubborn" }, o);
    canceller.join();
    EXPECT_EQ (cancelled.status, ToolRun::Status::cancelled);
    EXPECT_TRUE (ended ((pid_t) pids.loadFileAsString().trim().getIntValue()));
}
} // namespace cue::platform
