// The framework's X11 declarations (its display and lock) are compiled in only on
// request, and only into this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/WindowEventPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace cue::platform
{
WindowEventPump::WindowEventPump() { startTimer (periodMs); }

WindowEventPump::~WindowEventPump() { stopTimer(); }

bool WindowEventPump::dispatchWaiting()
{
#if (JUCE_LINUX || JUCE_BSD) && JUCE_GUI_BASICS_INCLUDE_XHEADERS
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    int connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        auto& x = *juce::X11Symbols::getInstance();
        if (x.xEventsQueued (display, QueuedAlready) <= 0) // the queue as it is: no request, no read
            return false;
        connection = x.xConnectionNumber (display);
    }
    // The same reading the message loop does when the socket is readable: it takes the
    // lock itself and dispatches every queued event.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
#else
    return false;
#endif
}

void WindowEventPump::timerCallback() { dispatchWaiting(); }
} // namespace cue::platform
