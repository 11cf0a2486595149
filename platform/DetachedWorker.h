#pragma once

#include <atomic>
#include <functional>

namespace cue::platform
{
/** Starts the work on a thread of its own that nobody joins: for background work that
    must never hold up the thread that started it, and that owns (through the work's
    captures) everything it touches, so it may end after its starter has gone.

    `running` counts such threads while they run (raised here, lowered when the work
    has returned and its captures are destroyed), so tests and shutdown can see them
    end. False when the system gave no thread: the work was not run and `running` is
    as before. Any thread. */
bool startDetachedWorker (std::atomic<int>& running, std::function<void()> work);
} // namespace cue::platform
