#include "platform/SingleInstance.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace cue::platform
{
namespace
{
    /** The address of a socket file. A path too long for an address is reached
        through a descriptor of its folder, whose /proc name is short and leads to the
        same file; the descriptor stays open as long as the address is used. */
    class SocketAddress
    {
    public:
        explicit SocketAddress (const juce::File& file)
        {
            address.sun_family = AF_UNIX;
            auto path = file.getFullPathName().toStdString();
            if (path.size() >= sizeof (address.sun_path))
            {
                folderFd = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (folderFd < 0)
                    return;
                path = "/proc/self/fd/" + std::to_string (folderFd) + "/" + file.getFileName().toStdString();
                if (path.size() >= sizeof (address.sun_path))
                    return;
            }
            std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
            valid = true;
        }

        ~SocketAddress()
        {
            if (folderFd >= 0)
                ::close (folderFd);
        }

        SocketAddress (const SocketAddress&) = delete;
        SocketAddress& operator= (const SocketAddress&) = delete;

        bool isValid() const noexcept { return valid; }
        const sockaddr* get() const noexcept { return reinterpret_cast<const sockaddr*> (&address); }
        static socklen_t size() noexcept { return sizeof (sockaddr_un); }

    private:
        sockaddr_un address {};
        int folderFd = -1;
        bool valid = false;
    };

    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::send (fd, data, size, MSG_NOSIGNAL);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += n;
            size -= (size_t) n;
        }
        return true;
    }

    void setTimeouts (int fd, int milliseconds)
    {
        timeval tv { milliseconds / 1000, (milliseconds % 1000) * 1000 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof (tv));
    }

    constexpr char reply[] = "ok\n";
    constexpr auto replySize = sizeof (reply) - 1;
} // namespace

/** What the listener and the taker of one command line share: the second start's socket,
    open while the listener waits, and the decision, made once. */
struct SingleInstance::Receipt::State
{
    explicit State (int clientSocket) : client (clientSocket) {}

    bool confirm()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (decision != Decision::waiting)
            return false;
        // A few bytes into the reply direction, empty until now: the send never waits. It
        // fails when the second start has closed its end (it gave up waiting).
        auto sent = ::send (client, reply, replySize, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (sent < 0 && errno == EINTR)
            sent = ::send (client, reply, replySize, MSG_NOSIGNAL | MSG_DONTWAIT);
        decision = sent == (ssize_t) replySize ? Decision::confirmed : Decision::refused;
        decided.notify_all();
        return decision == Decision::confirmed;
    }

    void refuse()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (decision == Decision::waiting)
            decision = Decision::refused;
        decided.notify_all();
    }

    /** The listener's wait. Whatever is still undecided afterwards is refused, so the
        socket is never touched here once the listener closes it. */
    void awaitDecision (int milliseconds)
    {
        std::unique_lock<std::mutex> lock (mutex);
        decided.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return decision != Decision::waiting; });
        if (decision == Decision::waiting)
            decision = Decision::refused;
    }

private:
    enum class Decision
    {
        waiting,
        confirmed,
        refused
    };

    std::mutex mutex;
    std::condition_variable decided;
    const int client;
    Decision decision = Decision::waiting;
};

/** Shared by the copies of one Receipt: the last copy to go refuses what it did not confirm. */
struct SingleInstance::Receipt::Holder
{
    explicit Holder (std::shared_ptr<State> s) : state (std::move (s)) {}
    ~Holder() { state->refuse(); }

    Holder (const Holder&) = delete;
    Holder& operator= (const Holder&) = delete;

    const std::shared_ptr<State> state;
};

bool SingleInstance::Receipt::confirm()
{
    return holder != nullptr && holder->state->confirm();
}

juce::File SingleInstance::runtimeFolder()
{
    if (const char* dir = std::getenv ("XDG_RUNTIME_DIR"); dir != nullptr && *dir == '/')
    {
        const juce::File folder { juce::String (juce::CharPointer_UTF8 (dir)) };
        if (folder.isDirectory())
            return folder;
    }
    return getPrivateTempRoot();
}

SingleInstance::SingleInstance (const juce::String& name, int takeWaitMilliseconds) : takeWaitMs (takeWaitMilliseconds)
{
    const auto folder = runtimeFolder();
    if (folder != juce::File())
    {
        lockFile = folder.getChildFile (name + ".lock");
        socketFile = folder.getChildFile (name + ".sock");
    }
}

SingleInstance::~SingleInstance()
{
    stopListening();
    if (lockFd >= 0)
        ::close (lockFd); // releases the lock
}

void SingleInstance::stopListening()
{
    {
        // A command line handed on but not yet taken is refused: its second start gets no
        // answer and keeps its files.
        const std::lock_guard<std::mutex> lock (waitingMutex);
        stopping = true;
        if (waiting != nullptr)
            waiting->refuse();
    }
    if (listener.joinable())
    {
        const char wake = 1;
        [[maybe_unused]] const auto n = ::write (wakePipe[1], &wake, 1);
        listener.join();
    }
    for (int& fd : wakePipe)
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    if (listenFd >= 0)
    {
        // Only the lock holder ever made the socket, so removing it is ours to do. The
        // file goes first: a second start then finds nothing to connect to, rather than
        // a socket that never answers.
        ::unlink (socketFile.getFullPathName().toRawUTF8());
        ::close (listenFd);
        listenFd = -1;
    }
}

SingleInstance::Role SingleInstance::acquire()
{
    if (lockFile == juce::File())
        return Role::unavailable;

    lockFd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return Role::unavailable;

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        const bool held = errno == EWOULDBLOCK;
        ::close (lockFd);
        lockFd = -1;
        return held ? Role::secondary : Role::unavailable;
    }

    // We hold the lock, so a socket file left here belongs to an instance that died.
    const auto socketPath = socketFile.getFullPathName();
    const SocketAddress address (socketFile);
    if (! address.isValid())
        return Role::primary;
    ::unlink (socketPath.toRawUTF8());

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return Role::primary;

    // Created with 0600 from the start: no moment in which another user may connect.
    const auto oldMask = ::umask (0177);
    const bool bound = ::bind (listenFd, address.get(), SocketAddress::size()) == 0;
    ::umask (oldMask);

    if (! bound || ::chmod (socketPath.toRawUTF8(), 0600) != 0 || ::listen (listenFd, 8) != 0)
    {
        if (bound)
            ::unlink (socketPath.toRawUTF8());
        ::close (listenFd);
        listenFd = -1;
    }
    return Role::primary;
}

void SingleInstance::startListening (std::function<void (const std::string&, Receipt)> onCommandLine)
{
    if (listenFd < 0 || listener.joinable() || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
        return;
    callback = std::move (onCommandLine);
    {
        const std::lock_guard<std::mutex> lock (waitingMutex);
        stopping = false;
    }
    listener = std::thread ([this] { serve(); });
}

void SingleInstance::serve()
{
    for (;;)
    {
        pollfd fds[2] { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;

        const int client = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        handleConnection (client);
        ::close (client);
    }
}

void SingleInstance::handleConnection (int client)
{
    ucred peer {};
    socklen_t length = sizeof (peer);
    if (::getsockopt (client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
        return;

    // A peer that stalls must not hold up the next one for long.
    setTimeouts (client, 2000);

    std::string message;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::recv (client, buffer, sizeof (buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n < 0)
                return; // timed out or broken: the message is incomplete
            break;
        }
        if (message.size() + (size_t) n > maxMessageBytes)
            return;
        message.append (buffer, (size_t) n);
    }

    // Answered only once taken: a program that begins to quit before it takes the command
    // line answers nothing, and the second start keeps its files.
    const auto state = std::make_shared<Receipt::State> (client);
    {
        const std::lock_guard<std::mutex> lock (waitingMutex);
        if (stopping)
            return;
        waiting = state;
    }
    if (callback)
        callback (message, Receipt (std::make_shared<Receipt::Holder> (state)));
    state->awaitDecision (takeWaitMs);

    const std::lock_guard<std::mutex> lock (waitingMutex);
    waiting.reset();
}

bool SingleInstance::sendToRunningInstance (const std::string& commandLine, int timeoutMilliseconds)
{
    return deliver (commandLine, timeoutMilliseconds, timeoutMilliseconds) == Delivery::confirmed;
}

SingleInstance::Delivery SingleInstance::deliver (const std::string& commandLine, int connectMilliseconds,
                                                  int replyMilliseconds)
{
    if (socketFile == juce::File())
        return Delivery::noListener;
    const SocketAddress address (socketFile);
    if (! address.isValid())
        return Delivery::noListener;

    const auto deadline = monotonicNanos() + (std::int64_t) connectMilliseconds * 1'000'000;
    for (;;)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Delivery::noListener;

        if (::connect (fd, address.get(), SocketAddress::size()) == 0)
        {
            setTimeouts (fd, juce::jmax (100, replyMilliseconds));
            bool ok = writeAll (fd, commandLine.data(), commandLine.size()) && ::shutdown (fd, SHUT_WR) == 0;
            char answer[8] {};
            size_t received = 0;
            while (ok && received < replySize)
            {
                const auto n = ::recv (fd, answer + received, replySize - received, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    ok = false;
                else
                    received += (size_t) n;
            }
            ::close (fd);
            return ok && std::memcmp (answer, reply, replySize) == 0 ? Delivery::confirmed : Delivery::noAnswer;
        }
        ::close (fd);

        // The first instance may hold the lock but not listen yet: try again shortly.
        if (monotonicNanos() >= deadline)
            return Delivery::noListener;
        ::usleep (20'000);
    }
}

SingleInstance::HandOver SingleInstance::handOverOrTakeOver (const std::string& commandLine, int waitMilliseconds,
                                                            int replyMilliseconds)
{
    const auto deadline = monotonicNanos() + (std::int64_t) waitMilliseconds * 1'000'000;
    if (replyMilliseconds <= 0)
        replyMilliseconds = juce::jlimit (100, 5000, waitMilliseconds);
    bool written = false;
    for (;;)
    {
        if (! written)
        {
            const auto delivery = deliver (commandLine, 0, replyMilliseconds);
            if (delivery == Delivery::confirmed)
                return HandOver::delivered;
            written = delivery == Delivery::noAnswer;
        }

        // An instance that quits has stopped listening and lets go of the lock soon.
        if (acquire() == Role::primary)
            return HandOver::tookOver;
        if (monotonicNanos() >= deadline)
            return HandOver::unreachable;
        ::usleep (50'000);
    }
}
} // namespace cue::platform
