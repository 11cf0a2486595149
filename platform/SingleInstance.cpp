#include "platform/SingleInstance.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <cerrno>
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
    bool makeAddress (const juce::File& file, sockaddr_un& address)
    {
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        const auto path = file.getFullPathName().toStdString();
        if (path.size() >= sizeof (address.sun_path))
            return false;
        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        return true;
    }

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
} // namespace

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

SingleInstance::SingleInstance (const juce::String& name)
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
    if (listener.joinable())
    {
        const char wake = 1;
        [[maybe_unused]] const auto n = ::write (wakePipe[1], &wake, 1);
        listener.join();
    }
    for (int fd : wakePipe)
        if (fd >= 0)
            ::close (fd);

    if (listenFd >= 0)
    {
        ::close (listenFd);
        // Only the lock holder ever made the socket, so removing it is ours to do.
        ::unlink (socketFile.getFullPathName().toRawUTF8());
    }
    if (lockFd >= 0)
        ::close (lockFd); // releases the lock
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
    sockaddr_un address {};
    if (! makeAddress (socketFile, address))
        return Role::primary;
    ::unlink (address.sun_path);

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return Role::primary;

    // Created with 0600 from the start: no moment in which another user may connect.
    const auto oldMask = ::umask (0177);
    const bool bound = ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::umask (oldMask);

    if (! bound || ::chmod (address.sun_path, 0600) != 0 || ::listen (listenFd, 8) != 0)
    {
        ::close (listenFd);
        listenFd = -1;
    }
    return Role::primary;
}

void SingleInstance::startListening (std::function<void (const juce::String&)> onCommandLine)
{
    if (listenFd < 0 || listener.joinable() || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
        return;
    callback = std::move (onCommandLine);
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

    writeAll (client, reply, sizeof (reply) - 1);
    if (callback)
        callback (juce::String::fromUTF8 (message.data(), (int) message.size()));
}

bool SingleInstance::sendToRunningInstance (const juce::String& commandLine, int timeoutMilliseconds)
{
    sockaddr_un address {};
    if (socketFile == juce::File() || ! makeAddress (socketFile, address))
        return false;

    const auto deadline = monotonicNanos() + (std::int64_t) timeoutMilliseconds * 1'000'000;
    for (;;)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;

        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
        {
            setTimeouts (fd, juce::jmax (100, timeoutMilliseconds));
            const auto text = commandLine.toStdString();
            bool ok = writeAll (fd, text.data(), text.size()) && ::shutdown (fd, SHUT_WR) == 0;
            char answer[8] {};
            size_t received = 0;
            while (ok && received < sizeof (reply) - 1)
            {
                const auto n = ::recv (fd, answer + received, sizeof (reply) - 1 - received, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    ok = false;
                else
                    received += (size_t) n;
            }
            ::close (fd);
            return ok && std::memcmp (answer, reply, sizeof (reply) - 1) == 0;
        }
        ::close (fd);

        // The first instance may hold the lock but not listen yet: try again shortly.
        if (monotonicNanos() >= deadline)
            return false;
        ::usleep (20'000);
    }
}
} // namespace cue::platform
