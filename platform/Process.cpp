/*
 * Starts helper programs and watches for their end. startProcess launches a program by its full
 * path via posix_spawn, using the caller's environment. The child starts with only descriptors 0–2
 * open, no blocked signals and every catchable signal at its default action. waitForProcessToEnd
 * polls every 10 ms. It counts a process as ended once it is gone or a zombie, without reaping it.
 */
#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace cue::platform
{
juce::File currentExecutableFile()
{
    std::vector<char> buffer (4096);
    for (;;)
    {
        // readlink adds no terminator and silently truncates, so a result that fills the buffer
        // may have been cut; the buffer is then doubled and the call repeated.
        const auto n = ::readlink ("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if ((size_t) n < buffer.size())
            return juce::File (juce::String (juce::CharPointer_UTF8 (std::string (buffer.data(), (size_t) n).c_str())));
        buffer.resize (buffer.size() * 2);
    }
}

juce::Result startProcess (const juce::File& program, const juce::StringArray& arguments, int* pid)
{
    const auto path = program.getFullPathName().toStdString();
    // argv[0] is the full path. These strings own the text that argv points into, so they must
    // outlive posix_spawn.
    std::vector<std::string> texts { path };
    for (const auto& a : arguments)
        texts.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& t : texts)
        argv.push_back (t.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init (&actions) != 0)
        return juce::Result::fail ("cannot prepare the start of " + program.getFullPathName());
    if (::posix_spawnattr_init (&attributes) != 0)
    {
        ::posix_spawn_file_actions_destroy (&actions);
        return juce::Result::fail ("cannot prepare the start of " + program.getFullPathName());
    }

    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    // SIGKILL and SIGSTOP cannot have their action changed, so they are left out of the set passed
    // to setsigdefault.
    sigdelset (&all, SIGKILL);
    sigdelset (&all, SIGSTOP);
    // Closing every descriptor from 3 upward leaves only standard input, output and error to the
    // child, whatever this process holds open without close-on-exec.
    int error = ::posix_spawn_file_actions_addclosefrom_np (&actions, 3);
    if (error == 0)
        error = ::posix_spawnattr_setsigmask (&attributes, &none);
    if (error == 0)
        error = ::posix_spawnattr_setsigdefault (&attributes, &all);
    // The mask and default settings take effect only with these flags set.
    if (error == 0)
        error = ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    // posix_spawn, unlike posix_spawnp, uses the path as given with no PATH search.
    if (error == 0)
        error = ::posix_spawn (&child, path.c_str(), &actions, &attributes, argv.data(), environ);

    ::posix_spawnattr_destroy (&attributes);
    ::posix_spawn_file_actions_destroy (&actions);

    // posix_spawn returns the error number rather than setting errno, so that number is passed to
    // strerror.
    if (error != 0)
        return juce::Result::fail ("cannot start " + program.getFullPathName() + ": " + juce::String (std::strerror (error)));
    if (pid != nullptr)
        *pid = (int) child;
    return juce::Result::ok();
}

namespace
{
    bool hasEnded (int pid)
    {
        // ESRCH means there is no such process. EPERM (the process exists under another owner)
        // falls through to the /proc check.
        if (::kill ((pid_t) pid, 0) != 0 && errno == ESRCH)
            return true;

        // A process that has ended but not been collected by its parent still answers
        // kill(); its state letter in /proc says so ("Z" zombie, "X" dead).
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        // A missing or unreadable stat file is taken to mean the process is gone.
        if (stat.isEmpty())
            return true;
        // The name in parentheses may itself contain ')' or spaces, so the state is read after the
        // last one: "42 (a) b) Z 1" gives "Z 1".
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trimStart();
        return afterName.startsWith ("Z") || afterName.startsWith ("X");
    }
} // namespace

bool waitForProcessToEnd (int pid, int timeoutMs)
{
    // For 0 and negative ids, kill() would address process groups, so such ids count as already
    // ended.
    if (pid <= 0)
        return true;
    // A negative time-out counts as 0: one check and no waiting.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
    for (;;)
    {
        if (hasEnded (pid))
            return true;
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        juce::Thread::sleep (10);
    }
}
} // namespace cue::platform
