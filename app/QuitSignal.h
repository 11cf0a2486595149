#pragma once

#include <functional>
#include <thread>

namespace cue
{
/** Turns SIGTERM, SIGINT and SIGHUP (the terminal that started the program closed, or
    the user logged out) into a request to quit, as if the window were closed, so the
    settings are saved and the show's work folder goes. A SIGHUP that the program was
    started to ignore (nohup) stays ignored.

    Threads: the handler only writes a byte into a pipe; a thread of this object reads
    it and calls the callback, which posts the quit to the message thread. One object at
    a time, made and destroyed on the message thread. */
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
    bool hangUpInstalled = false;
};
} // namespace cue
