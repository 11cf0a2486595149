#pragma once

#include <functional>
#include <thread>

namespace cue
{
/** Turns SIGTERM and SIGINT into a request to quit, as if the window were closed.
    The handler only writes a byte into a pipe; a thread of this object reads it and
    calls the callback, which posts the quit to the message thread. One at a time. */
class QuitSignal
{
public:
    explicit QuitSignal (std::function<void()> onSignal);
    ~QuitSignal();

    QuitSignal (const QuitSignal&) = delete;
    QuitSignal& operator= (const QuitSignal&) = delete;

private:
    std::function<void()> callback;
    std::thread watcher;
    bool installed = false;
};
} // namespace cue
