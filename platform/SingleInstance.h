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
    for the reply before it ends. A socket address holds at most 107 bytes of path, and
    a runtime folder may be longer: such a socket is bound and reached through the
    folder's descriptor ("/proc/self/fd/N/<name>.sock", the same file), so every
    runtime folder serves.

    A second start that reaches no running instance (one that is quitting has stopped
    listening, one that hangs does not answer) does not drop its files: it waits for
    the lock to come free and then is the running instance itself, or tells its caller
    that no one took them.

    Threads: every operation on the thread that made the object (the message thread),
    but the listener's callback, which runs on the listener's own thread. */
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

    enum class HandOver
    {
        delivered,  // the running instance confirmed receipt
        tookOver,   // no instance was left: this process holds the lock now (as after acquire)
        unreachable // an instance holds the lock but took nothing within the wait
    };

    /** Second start: hands the command line to the running instance. When none answers,
        tries again until `waitMilliseconds` have passed, and takes the lock as soon as it
        comes free. A command line written to an instance that did not confirm it is
        never written again (the instance may still read it). */
    HandOver handOverOrTakeOver (const juce::String& commandLine, int waitMilliseconds);

    /** First instance, when it begins to quit: second starts are no longer taken (so
        none is confirmed and then lost); they wait for the lock instead. The lock stays
        held until the object goes. */
    void stopListening();

    juce::File getLockFile() const { return lockFile; }
    juce::File getSocketFile() const { return socketFile; }

    /** XDG_RUNTIME_DIR when it names a folder, else the private temporary root. */
    static juce::File runtimeFolder();

    /** Longest command line accepted from a second start. */
    static constexpr size_t maxMessageBytes = 256 * 1024;

private:
    enum class Delivery
    {
        confirmed,
        noListener, // nothing to connect to within the time
        noAnswer    // written, but not confirmed
    };
    Delivery deliver (const juce::String& commandLine, int connectMilliseconds, int replyMilliseconds);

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
