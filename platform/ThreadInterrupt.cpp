/*
 * Sends SIGURG to a thread, first installing, once per process, a do-nothing handler without
 * SA_RESTART, so the thread's blocking call fails with EINTR.
 */
#include "platform/ThreadInterrupt.h"

#include <csignal>
#include <mutex>

namespace cue::platform
{
namespace
{
    void ignoreInterrupt (int) {}

    void installHandler()
    {
        struct sigaction action {};
        action.sa_handler = ignoreInterrupt;
        sigemptyset (&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the interrupted call returns EINTR
        ::sigaction (SIGURG, &action, nullptr);
    }
} // namespace

void interruptThread (pthread_t thread) noexcept
{
    static std::once_flag installed;
    // The handler must exist before the first send, since an ignored signal interrupts nothing.
    std::call_once (installed, installHandler);
    ::pthread_kill (thread, SIGURG);
}
} // namespace cue::platform
