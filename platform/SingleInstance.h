#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace cue::platform
{
/** Keeps the program to one running instance per user, and carries the command line
    of a second start to the first (a message of bytes, passed on exactly as sent).

    The first instance holds an exclusive flock on "<name>.lock" in the user's runtime
    folder (XDG_RUNTIME_DIR, else the private temporary root); the kernel drops it when
    the process ends, also on a crash, so a stale file never blocks a start. Beside it
    the first instance listens on the Unix socket "<name>.sock" (mode 0600, peers of
    another user refused); a second start connects, writes its command line and waits
    for the reply before it ends. A socket address holds at most 107 bytes of path, and
    a runtime folder may be longer: such a socket is bound and reached through the
    folder's descriptor ("/proc/self/fd/N/<name>.sock", the same file), so every
    runtime folder serves.

    The running instance answers a second start only once its command line has been
    taken: the listener hands it on with a Receipt, and whoever takes it (the message
    thread of a program that is not quitting) confirms it. A command line that is not
    taken (the program began to quit first, the receipt was dropped, the second start
    stopped waiting) gets no answer at all, and the second start knows it still holds
    its files.

    A second start that reaches no running instance (one that is quitting has stopped
    listening, one that hangs does not answer) does not drop its files: it waits for
    the lock to come free and then is the running instance itself, or tells its caller
    that no one took them.

    Threads: every operation on the thread that made the object (the message thread),
    but the listener's callback, which runs on the listener's own thread, and
    Receipt::confirm, which any thread may call (the state it shares with the listener is
    behind a mutex of its own, held only for a non-blocking send). */
class SingleInstance
{
public:
    enum class Role
    {
        primary,   // this process is the running instance
        secondary, // another instance holds the lock
        unavailable // no lock could be made: run without the guard
    };

    /** `takeWaitMilliseconds`: the longest the listener waits for a received command
        line to be taken (tests give a longer one, to tell a wait cut short from one
        that ran out). */
    explicit SingleInstance (const juce::String& name, int takeWaitMilliseconds = defaultTakeWaitMilliseconds);
    ~SingleInstance();

    SingleInstance (const SingleInstance&) = delete;
    SingleInstance& operator= (const SingleInstance&) = delete;

    /** Takes the lock and, as the first instance, opens the socket at once, so a second
        start that comes while this one is still starting waits in its queue. */
    Role acquire();

    /** A command line received from a second start, waiting to be taken. Copies share
        one state; when the last copy goes unconfirmed, the command line is refused. */
    class Receipt
    {
    public:
        /** Tells the second start that its command line is taken, so that it ends. True
            when it was told; false when it no longer waits for an answer (it gave up, or
            this program stopped listening, so it keeps its files): then nothing is taken.
            Never blocks. The first call decides; later ones return false. */
        bool confirm();

    private:
        friend class SingleInstance;
        struct State;
        struct Holder;
        explicit Receipt (std::shared_ptr<Holder> h) : holder (std::move (h)) {}

        std::shared_ptr<Holder> holder;
    };

    /** First instance: serves second starts on a thread of its own. The callback runs
        on that thread with each command line received and its receipt; the listener
        waits (up to its take wait, or until stopListening) for the receipt to be
        confirmed or dropped before it serves the next one. */
    void startListening (std::function<void (const std::string&, Receipt)> onCommandLine);

    /** Longest the listener waits for a received command line to be taken. */
    static constexpr int defaultTakeWaitMilliseconds = 10000;

    /** Second start: hands the command line to the running instance; true once it has
        confirmed receipt. Retries the connection until the time-out passes. */
    bool sendToRunningInstance (const std::string& commandLine, int timeoutMilliseconds = 5000);

    enum class HandOver
    {
        delivered,  // the running instance confirmed receipt
        tookOver,   // no instance was left: this process holds the lock now (as after acquire)
        unreachable // an instance holds the lock but took nothing within the wait
    };

    /** Second start: hands the command line to the running instance. When none answers,
        tries again until `waitMilliseconds` have passed, and takes the lock as soon as it
        comes free. A command line written to an instance that did not confirm it is
        never written again (the instance may still read it). Each answer is awaited for
        `replyMilliseconds` (by default the wait, from 100 ms to 5 s). */
    HandOver handOverOrTakeOver (const std::string& commandLine, int waitMilliseconds, int replyMilliseconds = 0);

    /** First instance, when it begins to quit: second starts are no longer taken (so
        none is confirmed and then lost; a receipt not yet confirmed is refused, and
        confirms nothing later); they wait for the lock instead. The lock stays held until
        the object goes. */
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
    Delivery deliver (const std::string& commandLine, int connectMilliseconds, int replyMilliseconds);

    void serve();
    void handleConnection (int client);

    juce::File lockFile, socketFile;
    int lockFd = -1;
    int listenFd = -1;
    int wakePipe[2] { -1, -1 };
    std::thread listener;
    std::function<void (const std::string&, Receipt)> callback;

    /** The receipt the listener waits on, and whether stopListening has begun: the
        listener registers the one, stopListening sets the other and refuses the one. */
    std::mutex waitingMutex;
    std::shared_ptr<Receipt::State> waiting;
    bool stopping = false;
    const int takeWaitMs;
};
} // namespace cue::platform
