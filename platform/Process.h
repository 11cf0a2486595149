#pragma once

#include <juce_core/juce_core.h>

namespace cue::platform
{
/** The running program's own file (the target of /proc/self/exe). An invalid File when
    the link cannot be read. */
juce::File currentExecutableFile();

/** Starts a program as a new process, without a shell: posix_spawn with the argument
    vector { program, arguments... } and this process's environment. The new process
    gets only descriptors 0, 1 and 2 (every other descriptor of ours, inheritable or not,
    is closed in it: it must hold none of our locks, sockets or files), an empty signal
    mask and the default action for every signal. Fails when the program cannot be
    executed (the error is reported by posix_spawn itself, not by a later exit).
    On success `pid` receives the new process's id when given. Any thread. */
juce::Result startProcess (const juce::File& program, const juce::StringArray& arguments, int* pid = nullptr);

/** Waits until the process has ended (it no longer exists, or it is a zombie that its
    parent has not collected yet) or the time-out passes, polling every 10 ms. True when
    it has ended; a pid of 0 or below counts as ended. Blocks the calling thread. */
bool waitForProcessToEnd (int pid, int timeoutMs);
} // namespace cue::platform
