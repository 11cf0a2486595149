#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

namespace cue::platform
{
/** Keeps the program to one running instance per user, and carries the command line
    of a second start to the first.

    The first instance holds an exclusive flock on "<name>.lock" in the user's runtime
    folder (XDG_RUNTIME_DIR, else the private temporary root); the kernel drops it when
    the process ends, also on a crash, so a stale file never blocks a start. Beside it
    the first instance listens on the Unix socket "<name>.sock" (mode 0600, peers of
    another user refused); a second start connects, writes its command line and waits
    for the reply before it ends. */
class SingleInstance
{
public:
    enum class Role
    {
        primary,   // this process is the running instance
        secondary, // another instance holds the lock
        unavailable // no lock could be made: run without the guard
    };

    explicit SingleInstance (const juce::String& name);
    ~SingleInstance();

    SingleInstance (const SingleInstance&) = delete;
    SingleInstance& operator= (const SingleInstance&) = delete;

    /** Takes the lock and, as the first instance, opens the socket at once, so a second
        start that comes while this one is still starting waits in its queue. */
    Role acquire();

    /** First instance: serves second starts on a thread of its own. The callback runs
        on that thread with each command line received. */
    void startListening (std::function<void (const juce::String&)> onCommandLine);

    /** Second start: hands the command line to the running instance; true once it has
        confirmed receipt. Retries the connection until the time-out passes. */
    bool sendToRunningInstance (const juce::String& commandLine, int timeoutMilliseconds = 5000);

    juce::File getLockFile() const { return lockFile; }
    juce::File getSocketFile() const { return socketFile; }

    /** XDG_RUNTIME_DIR when it names a folder, else the private temporary root. */
    static juce::File runtimeFolder();

    /** Longest command line accepted from a second start. */
    static constexpr size_t maxMessageBytes = 256 * 1024;

private:
    void serve();
    void handleConnection (int client);

    juce::File lockFile, socketFile;
    int lockFd = -1;
    int listenFd = -1;
    int wakePipe[2] { -1, -1 };
    std::thread listener;
    std::function<void (const juce::String&)> callback;
};
} // namespace cue::platform
