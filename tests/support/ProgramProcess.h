#pragma once

// Starts the built program as a child process with an environment of its own,
// reads its event lines from standard output, signals it and waits for its end.
// Header-only, so the benchmarks and the soak use it as well.

#include <juce_graphics/juce_graphics.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace cue::test
{
class ProgramProcess
{
public:
    /** The program of a build folder. */
    static juce::File programIn (const juce::File& buildFolder) { return buildFolder.getChildFile ("bin/Ferrolin"); }

    /** The program of the build folder that this executable lies one folder below
        (<build>/bench/ferrolin_bench, <build>/soak/ferrolin_soak -> <build>/bin/Ferrolin). */
    static juce::File programBesideThisExecutable()
    {
        return programIn (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory());
    }

    /** Starts the program with the current environment plus the given variables, in
        the given working directory (by default the caller's own). */
    bool start (const juce::File& program, const juce::StringArray& arguments,
                const std::map<std::string, std::string>& environment, const juce::File& workingDirectory = {})
    {
        int out[2];
        if (::pipe2 (out, O_CLOEXEC) != 0)
            return false;

        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto eq = entry.find ('=');
            if (eq != std::string::npos)
                env[entry.substr (0, eq)] = entry.substr (eq + 1);
        }
        for (auto& [k, v] : environment)
            env[k] = v;

        std::vector<std::string> envStrings, argStrings;
        for (auto& [k, v] : env)
            envStrings.push_back (k + "=" + v);
        argStrings.push_back (program.getFullPathName().toStdString());
        for (auto& a : arguments)
            argStrings.push_back (a.toStdString());

        std::vector<char*> envp, argv;
        for (auto& s : envStrings)
            envp.push_back (s.data());
        envp.push_back (nullptr);
        for (auto& s : argStrings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
        if (workingDirectory != juce::File())
            posix_spawn_file_actions_addchdir_np (&actions, workingDirectory.getFullPathName().toRawUTF8());
        const int rc = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        ::close (out[1]);
        if (rc != 0)
        {
            ::close (out[0]);
            pid = -1;
            return false;
        }
        outFd = out[0];
        return true;
    }

    ~ProgramProcess()
    {
        if (pid > 0 && ! exitCode)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (outFd >= 0)
            ::close (outFd);
    }

    /** The next event line that starts with the prefix, or none within the time-out. */
    std::optional<juce::String> waitForLine (const juce::String& prefix, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            while (true)
            {
                const auto newline = buffer.find ('\n');
                if (newline == std::string::npos)
                    break;
                const auto line = juce::String::fromUTF8 (buffer.data(), (int) newline);
                buffer.erase (0, newline + 1);
                lines.add (line);
                if (line.startsWith (prefix))
                    return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || outFd < 0)
                return std::nullopt;
            pollfd p { outFd, POLLIN, 0 };
            if (::poll (&p, 1, (int) left) <= 0)
                continue;
            char chunk[4096];
            const auto n = ::read (outFd, chunk, sizeof (chunk));
            if (n <= 0)
            {
                ::close (outFd);
                outFd = -1;
                continue;
            }
            buffer.append (chunk, (size_t) n);
        }
    }

    /** The first line read so far that starts with the prefix, else the next one within
        the time-out. For a line that may come before another one waited for first. */
    std::optional<juce::String> findOrWaitForLine (const juce::String& prefix, int timeoutMs)
    {
        for (const auto& line : lines)
            if (line.startsWith (prefix))
                return line;
        return waitForLine (prefix, timeoutMs);
    }

    bool signal (int sig) const { return pid > 0 && ::kill (pid, sig) == 0; }

    /** The exit code once the process has ended within the time-out (a signal death
        gives 128 + the signal), or none. */
    std::optional<int> waitForExit (int timeoutMs)
    {
        if (exitCode)
            return exitCode;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (pid > 0)
        {
            int status = 0;
            const auto r = ::waitpid (pid, &status, WNOHANG);
            if (r == pid)
            {
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                return exitCode;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            ::usleep (10'000);
        }
        return std::nullopt;
    }

    pid_t getPid() const noexcept { return pid; }
    const juce::StringArray& getLines() const noexcept { return lines; }

private:
    pid_t pid = -1;
    int outFd = -1;
    std::string buffer;
    juce::StringArray lines;
    std::optional<int> exitCode;
};

/** Starts a private X server (Xvfb, no TCP) with one screen of the given geometry
    (for example "1280x800x24") in `xserver`, and returns its DISPLAY value (":n");
    none when it could not be started or named no display within the time-out. */
inline std::optional<std::string> startPrivateXServer (ProgramProcess& xserver, const juce::String& screen,
                                                      int timeoutMs = 30000)
{
    if (! xserver.start (juce::File ("/usr/bin/Xvfb"), { "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp" }, {}))
        return std::nullopt;
    const auto number = xserver.waitForLine ("", timeoutMs);
    if (! number)
        return std::nullopt;
    return ":" + number->trim().toStdString();
}
} // namespace cue::test
