/*
 * Routes quit signals through a pipe: the handler writes a byte, and a watcher thread reads it and
 * calls the callback, so the callback never runs inside the handler. The pipe and the saved
 * actions are file-scope, so only the first live object installs anything. The destructor restores
 * the saved actions, then writes a zero byte, which ends the thread, before closing the pipe.
 */
#include "app/QuitSignal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cue
{
namespace
{
    int signalPipe[2] { -1, -1 };
    struct sigaction previousTerm {}, previousInt {}, previousHangUp {};

    // Does only a write and keeps errno for the interrupted code. Because the write end is
    // non-blocking, a full pipe drops the byte instead of hanging the handler.
    extern "C" void onQuitSignal (int)
    {
        const int savedErrno = errno;
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write (signalPipe[1], &byte, 1);
        errno = savedErrno;
    }
} // namespace

QuitSignal::QuitSignal (std::function<void()> onSignal) : callback (std::move (onSignal))
{
    if (signalPipe[0] >= 0 || ::pipe2 (signalPipe, O_CLOEXEC) != 0)
        return;
    ::fcntl (signalPipe[1], F_SETFL, O_NONBLOCK);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, &previousTerm);
    ::sigaction (SIGINT, &action, &previousInt);
    // Without this the default action ends the process at once: no settings saved, the
    // work folder with the show's media left in the temporary folder.
    if (::sigaction (SIGHUP, nullptr, &previousHangUp) == 0 && previousHangUp.sa_handler != SIG_IGN)
        hangUpInstalled = ::sigaction (SIGHUP, &action, nullptr) == 0;
    installed = true;

    watcher = std::thread ([this] {
        for (;;)
        {
            char byte = 0;
            const auto n = ::read (signalPipe[0], &byte, 1);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file, a read error or the zero stop byte ends the thread.
            if (n <= 0 || byte == 0)
                return;
            if (callback)
                callback();
        }
    });
}

QuitSignal::~QuitSignal()
{
    if (! installed)
        return;
    ::sigaction (SIGTERM, &previousTerm, nullptr);
    ::sigaction (SIGINT, &previousInt, nullptr);
    if (hangUpInstalled)
        ::sigaction (SIGHUP, &previousHangUp, nullptr);
    const char stop = 0;
    [[maybe_unused]] const auto n = ::write (signalPipe[1], &stop, 1);
    watcher.join();
    ::close (signalPipe[0]);
    ::close (signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}
} // namespace cue
