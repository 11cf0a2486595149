/*
 * Runs a command-line tool as a child process and collects its combined output. runTool resolves
 * arguments[0] through findProgramOnPath and spawns it with stdin from /dev/null, with stdout and
 * stderr into one pipe, and with an environment built by childEnvironment. It then loops: it reaps
 * the child, checks the cancel flag and the deadline, and drains the non-blocking pipe into a
 * buffer that keeps only the last maxOutputBytes.
 */
#include "platform/ToolRunner.h"

#include "platform/Clock.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace cue::platform
{
namespace
{
    constexpr std::size_t maxOutputBytes = 16 * 1024;

    bool isExecutableFile (const std::string& path)
    {
        struct stat st {};
        return ::stat (path.c_str(), &st) == 0 && S_ISREG (st.st_mode) && ::access (path.c_str(), X_OK) == 0;
    }

    /** This process's environment with the overrides applied, as "NAME=value" texts. */
    std::vector<std::string> childEnvironment (const ToolRunOptions& options)
    {
        std::map<std::string, std::string> vars;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto eq = entry.find ('=');
            if (eq != std::string::npos)
                vars[entry.substr (0, eq)] = entry.substr (eq + 1);
        }
        // The search path replaces any inherited PATH, and the overrides replace same-named
        // variables; the map leaves one entry per name, sorted by name.
        vars["PATH"] = options.searchPath.toStdString();
        for (const auto& key : options.environment.getAllKeys())
            vars[key.toStdString()] = options.environment[key].toStdString();

        std::vector<std::string> out;
        out.reserve (vars.size());
        for (const auto& [name, value] : vars)
            out.push_back (name + "=" + value);
        return out;
    }

    void keepTail (std::string& output, const char* data, std::size_t size)
    {
        output.append (data, size);
        // Trims from the front: 16384 bytes kept plus 4096 appended make 20480, of which the last
        // 16384 remain.
        if (output.size() > maxOutputBytes)
            output.erase (0, output.size() - maxOutputBytes);
    }

    /** Reads what the pipe holds now; false once it is closed. */
    bool drainPipe (int fd, std::string& output)
    {
        char chunk[4096];
        for (;;)
        {
            const auto n = ::read (fd, chunk, sizeof (chunk));
            if (n > 0)
            {
                keepTail (output, chunk, (std::size_t) n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // n == 0 is end of file (every writer closed), so false; EAGAIN means empty for now
            // but still open, so true.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
} // namespace

juce::File findProgramOnPath (const juce::String& name, const juce::String& searchPath)
{
    if (name.isEmpty())
        return {};
    // A name with a slash is checked as given, and a relative one is resolved against the current
    // working directory.
    if (name.containsChar ('/'))
        return isExecutableFile (name.toStdString()) ? juce::File::getCurrentWorkingDirectory().getChildFile (name) : juce::File();

    for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", ""))
    {
        // An empty entry would mean the current folder: never looked in.
        if (! folder.startsWithChar ('/'))
            continue;
        const auto candidate = folder.trimCharactersAtEnd ("/") + "/" + name;
        if (isExecutableFile (candidate.toStdString()))
            return juce::File (candidate);
    }
    return {};
}

ToolRun runTool (const juce::StringArray& arguments, const ToolRunOptions& options)
{
    ToolRun run;
    if (arguments.isEmpty())
        return run;

    const auto program = findProgramOnPath (arguments[0], options.searchPath);
    if (program == juce::File())
    {
        run.status = ToolRun::Status::notFound;
        return run;
    }

    std::vector<std::string> args;
    for (const auto& a : arguments)
        args.push_back (a.toStdString());
    // argv and envp point into args and envTexts, which must stay alive until posix_spawn returns.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    auto envTexts = childEnvironment (options);
    std::vector<char*> envp;
    for (auto& e : envTexts)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    int pipeFds[2];
    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
        return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child's stdin is /dev/null, and its stdout and stderr both go to the pipe's write end.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // A process group of its own, whose id equals its pid, lets killpg reach everything it starts;
    // the empty mask and default actions undo this process's signal setup.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup (&attributes, 0);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    // These two actions cannot be changed, so they are left out of the set reset to default.
    sigdelset (&all, SIGKILL);
    sigdelset (&all, SIGSTOP);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);

    pid_t pid = -1;
    const auto path = program.getFullPathName().toStdString();
    const int spawned = ::posix_spawn (&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (pipeFds[1]);

    if (spawned != 0)
    {
        ::close (pipeFds[0]);
        return run;
    }

    ::fcntl (pipeFds[0], F_SETFL, ::fcntl (pipeFds[0], F_GETFL) | O_NONBLOCK);
    // A negative timeout counts as zero; 10'000 ms gives a deadline 10'000'000'000 ns ahead.
    const auto deadline = monotonicNanos() + (std::int64_t) std::max (0, options.timeoutMs) * 1'000'000;
    std::string output;
    bool pipeOpen = true;

    for (;;)
    {
        int status = 0;
        const auto reaped = ::waitpid (pid, &status, WNOHANG);
        // A waitpid failure other than EINTR also ends the loop, reported as exited with exitCode
        // -1.
        if (reaped == pid || (reaped < 0 && errno != EINTR))
        {
            if (pipeOpen)
                drainPipe (pipeFds[0], output);
            run.status = ToolRun::Status::exited;
            // A tool killed by signal 9 reports 128 + 9 = 137, as shells do.
            if (reaped == pid && WIFEXITED (status))
                run.exitCode = WEXITSTATUS (status);
            else if (reaped == pid && WIFSIGNALED (status))
                run.exitCode = 128 + WTERMSIG (status);
            break;
        }

        const bool cancelled = options.cancel != nullptr && options.cancel->load (std::memory_order_relaxed);
        if (cancelled || monotonicNanos() >= deadline)
        {
            ::killpg (pid, SIGKILL);
            // Reaps the killed child, retrying while interrupted.
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            if (pipeOpen)
                drainPipe (pipeFds[0], output);
            run.status = cancelled ? ToolRun::Status::cancelled : ToolRun::Status::timedOut;
            break;
        }

        // Polls for at most 5 ms, so cancel and deadline are checked often. Once the pipe has
        // closed but the child has not exited, the loop sleeps 1 ms per pass instead.
        if (pipeOpen)
        {
            pollfd p { pipeFds[0], POLLIN, 0 };
            if (::poll (&p, 1, 5) > 0)
                pipeOpen = drainPipe (pipeFds[0], output);
        }
        else
        {
            ::usleep (1000);
        }
    }

    ::close (pipeFds[0]);
    run.output = juce::String::fromUTF8 (output.data(), (int) output.size());
    return run;
}
} // namespace cue::platform
