#pragma once

// What the benchmarks that need a window share: a private X server, a private home for
// a child process, and the CPU time a process has used.

#include "../tests/app/ProgramProcess.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace cue::bench
{
/** CPU time (user + system) of a process in seconds, from /proc. */
double cpuSeconds (pid_t pid);

/** A fresh home, configuration, runtime and temporary folder, deleted with the object. */
struct PrivateHome
{
    PrivateHome();
    ~PrivateHome();

    /** The variables that point a child at this home and the display. */
    std::map<std::string, std::string> environment (const std::string& display) const;

    juce::File root;
};

/** Starts Xvfb on a free display; its name (":n"), or none when it did not start. */
std::optional<std::string> startPrivateXServer (cue::test::ProgramProcess& xserver);

/** This benchmark program itself, to run a part of a benchmark as a child process. */
juce::File benchProgram();
} // namespace cue::bench
