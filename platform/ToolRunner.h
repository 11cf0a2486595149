#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace cue::platform
{
/** How one run of a command-line tool ended. */
struct ToolRun
{
    enum class Status
    {
        exited,      ///< ran to its end; see exitCode
        notFound,    ///< no executable of that name on the search path
        startFailed, ///< found, but could not be started
        timedOut,    ///< killed at the deadline
        cancelled,   ///< killed because the caller cancelled
    };

    Status status = Status::startFailed;
    int exitCode = -1;   ///< the exit status when it exited, else -1
    juce::String output; ///< its standard output and error together (the last 16 KB)

    bool succeeded() const noexcept { return status == Status::exited && exitCode == 0; }
};

struct ToolRunOptions
{
    /** The PATH the tool is looked up on, and the PATH it runs with. */
    juce::String searchPath;
    /** Variables set for the tool on top of this process's environment. */
    juce::StringPairArray environment;
    int timeoutMs = 10'000;
    /** Polled while the tool runs; when it becomes true the tool is killed. */
    const std::atomic<bool>* cancel = nullptr;
};

/** The first executable file of that name in the folders of a PATH value, or an
    invalid File. A name with a '/' is taken as a path instead. */
juce::File findProgramOnPath (const juce::String& name, const juce::String& searchPath);

/** Runs a tool (arguments[0] is looked up on the search path) with standard input from
    /dev/null, and waits for it up to the timeout. The tool gets a process group of its
    own, and a tool that times out or is cancelled is killed with everything it started.

    Threads: any thread, several at once; it blocks the calling thread until the tool
    ends, so the message thread hands it to a worker. The cancel flag is only read. */
ToolRun runTool (const juce::StringArray& arguments, const ToolRunOptions& options);

/** A way to run a tool: runTool in the program, a recording fake in tests. */
using ToolRunnerFunction = std::function<ToolRun (const juce::StringArray&, const ToolRunOptions&)>;
} // namespace cue::platform
