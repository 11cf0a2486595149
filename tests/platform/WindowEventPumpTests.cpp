// A key the framework has read into Xlib's queue, but not dispatched, reaches the window
// through the pump: the read is the framework's own (asking the server where the focus
// is), as it happens while the program paints or checks its focus. The test runs on a
// private X server (the keyboard focus must be its window's).

#include "platform/WindowEventPump.h"

#include "support/MessagePump.h"
#include "support/PrivateXServerRun.h"
#include "support/XTestInput.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace cue
{
namespace
{
    constexpr const char* childMarker = "FERROLIN_WINDOW_EVENT_PUMP_CHILD";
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
} // namespace

TEST (WindowEventPump, AKeyReadEarlyIsDispatchedAtOnceAndByTheTimer)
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

    // Read early with the loop running: the pump's timer dispatches it, although the
    // socket never becomes readable for it again (nothing else happens on the server).
    platform::WindowEventPump pump;
    typeSpaceAndReadItEarly (input, window);
    EXPECT_TRUE (test::pumpUntil ([&] { return window.spaces == 2; }, patientMs)) << "the key stayed in the queue";
}
} // namespace cue
