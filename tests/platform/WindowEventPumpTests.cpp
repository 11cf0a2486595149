// A key the framework has read into Xlib's queue, but not dispatched, reaches the window
// through the pump: the read is the framework's own (asking the server where the focus
// is), as it happens while the program paints or checks its focus. And while nothing
// waits, the pump leaves the message loop asleep. The tests run on a private X server
// (the keyboard focus must be its window's; no other window's events reach it).

#include "platform/WindowEventPump.h"

#include "support/MessagePump.h"
#include "support/PrivateXServerRun.h"
#include "support/XTestInput.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace juce
{
// One step of the framework's message loop: it sleeps until a message, a timer or an
// event of the window system arrives, then dispatches what has come.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace cue
{
namespace
{
    constexpr const char* childMarker = "FERROLIN_WINDOW_EVENT_PUMP_CHILD";
    constexpr const char* idleChildMarker = "FERROLIN_WINDOW_EVENT_PUMP_IDLE_CHILD";
    constexpr int patientMs = 20000;

    class KeyWindow : public juce::Component
    {
    public:
        KeyWindow()
        {
            setWantsKeyboardFocus (true);
            setBounds (100, 100, 400, 300);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
        }

        ~KeyWindow() override { removeFromDesktop(); }

        bool keyPressed (const juce::KeyPress& key) override
        {
            if (key == juce::KeyPress::spaceKey)
                ++spaces;
            return true;
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

        int spaces = 0;
    };

    /** The window once it has the server's keyboard focus (no window manager: it asks
        until the server has mapped it) and nothing waits in the queue. */
    bool takeFocus (KeyWindow& window)
    {
        return test::pumpUntil (
            [&] {
                window.grabKeyboardFocus();
                return window.getPeer() != nullptr && window.getPeer()->isFocused()
                       && ! platform::WindowEventPump::dispatchWaiting() && window.hasKeyboardFocus (false);
            },
            patientMs);
    }

    /** Types space, then lets the framework ask the server where the focus is before the
        message loop runs: the answer comes after the key, so the key is read into Xlib's
        queue and the connection's socket is left empty. */
    void typeSpaceAndReadItEarly (test::XTestInput& input, KeyWindow& window)
    {
        ASSERT_TRUE (input.typeKey (XK_space)); // the server has handled it on return
        ASSERT_TRUE (window.getPeer()->isFocused());
    }

    /** How many times the message loop wakes in a second in which nothing happens. */
    int wakesOfTheMessageLoopInASecond()
    {
        std::atomic<bool> over { false };
        std::thread alarm ([&over] {
            std::this_thread::sleep_for (std::chrono::seconds (1));
            over.store (true);
            juce::MessageManager::callAsync ([] {}); // the loop's last wake
        });
        int wakes = 0;
        while (! over.load())
        {
            juce::dispatchNextMessageOnSystemQueue (false);
            ++wakes;
        }
        alarm.join();
        return wakes;
    }
} // namespace

TEST (WindowEventPump, WhileNothingWaitsTheMessageLoopSleeps)
{
    if (test::ranOnPrivateXServer (idleChildMarker, "1024x768x24"))
        return;

    juce::Desktop::getInstance().getDisplays(); // the framework's connection to the server is open
    platform::WindowEventPump pump;
    ASSERT_TRUE (test::pumpPosted());

    // No window, no input, no timer of the framework: only the end of the second wakes
    // the loop (a little slack for a message of the framework's own).
    EXPECT_LE (wakesOfTheMessageLoopInASecond(), 3) << "the pump woke the loop with nothing to do";
}

TEST (WindowEventPump, AKeyReadEarlyIsDispatchedAtOnceAndByThePump)
{
    if (test::ranOnPrivateXServer (childMarker, "1024x768x24"))
        return;

    test::XTestInput input;
    ASSERT_TRUE (input.isAvailable());
    KeyWindow window;
    ASSERT_TRUE (takeFocus (window));

    // Nothing waiting: nothing to do.
    EXPECT_FALSE (platform::WindowEventPump::dispatchWaiting());

    // Read early, dispatched by a direct call, before the loop runs again.
    typeSpaceAndReadItEarly (input, window);
    EXPECT_EQ (window.spaces, 0);
    EXPECT_TRUE (platform::WindowEventPump::dispatchWaiting()) << "the key was not waiting in the queue";
    EXPECT_EQ (window.spaces, 1);

    // Read early with the loop running: the pump dispatches it, although the socket
    // never becomes readable for it again (nothing else happens on the server). Each
    // time, not only the first: the pump has settled (anything it had to do when it was
    // made is done) before the key comes.
    platform::WindowEventPump pump;
    ASSERT_TRUE (test::pumpPosted());
    for (int spaces = 2; spaces <= 4; ++spaces)
    {
        typeSpaceAndReadItEarly (input, window);
        EXPECT_TRUE (test::pumpUntil ([&] { return window.spaces == spaces; }, patientMs)) << "the key stayed in the queue";
        ASSERT_TRUE (test::pumpPosted());
    }
}
} // namespace cue
