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

    The pump looks at Xlib's queue every periodMs and, when events wait there, runs the
    framework's own reading of the connection, which dispatches them as the loop would
    have. Looking at the queue reads nothing from the server. Without an X display
    (another window system, or none) it does nothing.

    Message thread only: construction, destruction and the timer. */
class WindowEventPump : private juce::Timer
{
public:
    /** The longest an event read early waits for its dispatch (plus the timer's jitter). */
    static constexpr int periodMs = 4;

    WindowEventPump();
    ~WindowEventPump() override;

    /** Dispatches the events waiting in Xlib's queue now; false when none waited (or
        there is no X display). Message thread. */
    static bool dispatchWaiting();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (WindowEventPump)
};
} // namespace cue::platform
