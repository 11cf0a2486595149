// The framework's X11 declarations (its display and lock) are compiled in only on
// request, and only into this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "platform/WindowEventPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>

 #include <array>
 #include <atomic>
 #include <dlfcn.h>
#endif

namespace cue::platform
{
#if (JUCE_LINUX || JUCE_BSD) && JUCE_GUI_BASICS_INCLUDE_XHEADERS
namespace
{
    // Xlib's converter from an event as it came over the wire to the event it queues
    // (XESetWireToEvent): false drops the event. The wire event's first byte is its
    // type, and Xlib picks the converter by the type's low seven bits.
    using WireConverter = Bool (*) (::Display*, XEvent*, void* wire);
    using SetWireConverter = WireConverter (*) (::Display*, int type, WireConverter);
    constexpr int numWireTypes = 128;
    constexpr int firstEventType = 2; // 0 and 1 are errors and replies

    /** The converters found before ours, for the display they were taken from. Written
        on the message thread before ours are set (each set takes the display lock, as
        every call of a converter holds it), read by our converter. */
    struct Wrapping
    {
        ::Display* display = nullptr;
        std::array<WireConverter, numWireTypes> original {};
    };

    Wrapping& wrapping()
    {
        static Wrapping w;
        return w;
    }

    /** The pump that a queued event wakes; null while there is none. Changed under the
        display lock, so that no converter is halfway through a call with the old one. */
    std::atomic<juce::AsyncUpdater*> wakeTarget { nullptr };

    Bool convertAndWake (::Display* display, XEvent* event, void* wire)
    {
        const auto type = static_cast<const unsigned char*> (wire)[0] & 0x7f;
        const auto original = wrapping().original[(size_t) type];
        const Bool queued = original != nullptr ? original (display, event, wire) : False;
        if (queued)
            if (auto* target = wakeTarget.load (std::memory_order_acquire))
                target->triggerAsyncUpdate(); // an atomic flag; posts only when no wake is pending
        return queued;
    }

    ::Display* frameworkDisplay (bool open)
    {
        auto* windowSystem = open ? juce::XWindowSystem::getInstance() : juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    SetWireConverter findSetWireConverter()
    {
        // The framework has loaded the library; this only looks it up.
        static const auto set = [] {
            auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
            return library != nullptr ? reinterpret_cast<SetWireConverter> (::dlsym (library, "XESetWireToEvent")) : nullptr;
        }();
        return set;
    }

    /** Puts our converter in front of every event type of the display (once per
        display). False when Xlib's entry point cannot be found. */
    bool wrapConverters (::Display* display)
    {
        auto& w = wrapping();
        if (w.display == display)
            return true;
        const auto set = findSetWireConverter();
        if (set == nullptr)
            return false;

        w.display = display;
        for (int type = firstEventType; type < numWireTypes; ++type)
        {
            const auto previous = set (display, type, &convertAndWake);
            if (previous != &convertAndWake)
                w.original[(size_t) type] = previous;
        }
        return true;
    }

    void setWakeTarget (juce::AsyncUpdater* target)
    {
        if (frameworkDisplay (false) != nullptr)
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            wakeTarget.store (target, std::memory_order_release);
        }
        else
            wakeTarget.store (target, std::memory_order_release);
    }
} // namespace

WindowEventPump::WindowEventPump()
{
    auto* display = frameworkDisplay (true);
    if (display == nullptr)
        return;

    bool wrapped = false;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        wrapped = wrapConverters (display);
    }
    if (! wrapped)
    {
        startTimer (fallbackPeriodMs);
        return;
    }

    setWakeTarget (this);
    // What was read before the wrapping waits with nothing to announce it.
    triggerAsyncUpdate();
}

WindowEventPump::~WindowEventPump()
{
    stopTimer();
    if (wakeTarget.load() == static_cast<juce::AsyncUpdater*> (this))
        setWakeTarget (nullptr);
    cancelPendingUpdate();
}

bool WindowEventPump::dispatchWaiting()
{
    auto* display = frameworkDisplay (false);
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
}
#else
WindowEventPump::WindowEventPump() = default;
WindowEventPump::~WindowEventPump() = default;
bool WindowEventPump::dispatchWaiting() { return false; }
#endif

void WindowEventPump::handleAsyncUpdate() { dispatchWaiting(); }

void WindowEventPump::timerCallback() { dispatchWaiting(); }
} // namespace cue::platform
