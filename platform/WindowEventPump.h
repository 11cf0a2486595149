#pragma once

#include <juce_events/juce_events.h>

namespace cue::platform
{
/** Keeps window-system input from waiting unseen in the framework's queue.

    On X11 the framework reads the server's connection when the message loop sees its
    socket readable. But any request that waits for an answer, or that looks for one
    kind of event (the framework does both on the message thread while it paints and
    when it asks where the focus is), first reads every event that has arrived into
    Xlib's own queue. The socket is then empty, so the loop does not look again until
    the next byte comes: a key pressed just before such a read waits, in a window that
    draws nothing under a pointer that does not move, until some other event arrives.
    GO by key would be late by any time.

    The pump learns from Xlib itself when an event enters that queue: it wraps the
    display's converters from wire events to queued ones, and each event they keep
    wakes the message loop once (coalesced while a wake is pending). The wake then runs
    the framework's own reading of the connection when events still wait in the queue,
    which dispatches them as the loop would have. Events that the framework reads in
    its own dispatch are handled there, and the wake finds nothing left. While nothing
    arrives, nothing runs: the pump costs no wake-ups when the program is idle. Without
    an X display (another window system, or none) it does nothing; should the wrapping
    be impossible, it falls back to looking at the queue every fallbackPeriodMs.

    The program has one pump, its main window's. Of two, the one made last is woken,
    and none once that one has gone.

    Threads: construction, destruction, the wake and dispatchWaiting on the message
    thread. The wrapped converters run on whichever thread reads the connection, with
    Xlib's display lock held; they only call the original converter and post the wake
    (an atomic flag and a message), and the pump they post to is cleared under the
    same lock before it is destroyed. */
class WindowEventPump : private juce::AsyncUpdater, private juce::Timer
{
public:
    /** The period of the fallback's looks at the queue, when the wrapping is impossible. */
    static constexpr int fallbackPeriodMs = 4;

    WindowEventPump();
    ~WindowEventPump() override;

    /** Dispatches the events waiting in Xlib's queue now; false when none waited (or
        there is no X display). Message thread. */
    static bool dispatchWaiting();

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (WindowEventPump)
};
} // namespace cue::platform
