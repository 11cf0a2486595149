#pragma once

#include <pthread.h>

namespace cue::platform
{
/** Wakes one thread of this process out of a blocking system call (select, poll,
    connect, a socket read), which then fails with EINTR.

    A network library that waits in select() cannot be woken by closing its socket from
    another thread: the wait runs on until its own time-out. After such a request has
    been cancelled (its sockets closed), interrupting the waiting thread makes the wait
    end at once. The signal is SIGURG, whose default action is to be ignored, with a
    handler that does nothing, installed once without SA_RESTART before the first
    signal is sent. Call it only for a thread that has not been joined yet; a signal that
    arrives outside a blocking call does nothing, so a caller that must be sure repeats
    it until the thread reports that it has left the call. Any thread may call it. */
void interruptThread (pthread_t thread) noexcept;
} // namespace cue::platform
