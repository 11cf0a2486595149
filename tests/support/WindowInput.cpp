/*
 * Drives a window as the X event handler would, by calling its ComponentPeer's mouse, wheel,
 * drag-and-drop, key and close entry points directly. The mouse helpers set the shared
 * ModifierKeys::currentModifiers before each event, because the peer tells a move, press, drag or
 * release apart by the button flags it is handed. Positions are converted from the target's own
 * coordinates to those of the peer's top-level component first.
 */
#include "support/WindowInput.h"

namespace cue::test
{
namespace
{
    /** The peer of the window, when it still exists: an event may close or delete it. */
    juce::ComponentPeer* peerOf (const juce::Component::SafePointer<juce::Component>& window)
    {
        // A SafePointer turns null once the window is deleted, so a later event finds no peer
        // instead of a dangling one.
        return window != nullptr ? window->getPeer() : nullptr;
    }

    void sendMouse (const juce::Component::SafePointer<juce::Component>& window, juce::Point<float> position)
    {
        if (auto* peer = peerOf (window))
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                    juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    /** The peer of the component's window and the point in the peer's coordinates. */
    juce::ComponentPeer* locate (juce::Component& target, juce::Point<float> position, juce::Point<float>& inPeer)
    {
        auto* peer = target.getPeer();
        // A component that is not showing yields no peer, so every caller returns false for it.
        if (peer == nullptr || ! target.isShowing())
            return nullptr;
        // Example: a target whose top-left sits at (40, 30) in the window maps its point (5, 5) to
        // (45, 35).
        inPeer = peer->getComponent().getLocalPoint (&target, position);
        return peer;
    }

    bool sendButton (juce::Component& target, juce::Point<float> position, bool down, bool toFront = false)
    {
        juce::Point<float> inPeer;
        auto* peer = locate (target, position, inPeer);
        if (peer == nullptr)
            return false;
        using Mods = juce::ModifierKeys;
        // The flags stay set after the call, so a following drag sees the button still held until
        // a release clears it.
        Mods::currentModifiers = down ? Mods::currentModifiers.withFlags (Mods::leftButtonModifier)
                                      : Mods::currentModifiers.withoutMouseButtons();
        // Only a press brings the window to the front first, as a real click activates it.
        if (toFront)
            peer->toFront (true);
        sendMouse (juce::Component::SafePointer<juce::Component> (&peer->getComponent()), inPeer);
        return true;
    }
} // namespace

bool pressThroughPeer (juce::Component& target, juce::Point<float> position)
{
    juce::Point<float> inPeer;
    auto* peer = locate (target, position, inPeer);
    if (peer == nullptr)
        return false;
    // The pointer arrives first, as it does before a real press.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    sendMouse (juce::Component::SafePointer<juce::Component> (&peer->getComponent()), inPeer);
    return sendButton (target, position, true, true);
}

bool dragThroughPeer (juce::Component& target, juce::Point<float> position)
{
    return sendButton (target, position, true);
}

bool releaseThroughPeer (juce::Component& target, juce::Point<float> position)
{
    return sendButton (target, position, false);
}

bool wheelThroughPeer (juce::Component& target, juce::Point<float> position, float deltaY)
{
    juce::Point<float> inPeer;
    auto* peer = locate (target, position, inPeer);
    if (peer == nullptr)
        return false;
    // One discrete step with no horizontal part, not smooth and not inertial.
    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer, juce::Time::currentTimeMillis(),
                            wheel);
    return true;
}

bool clickThroughPeer (juce::Component& target)
{
    auto* peer = target.getPeer();
    if (peer == nullptr || ! target.isShowing())
        return false;
    // Kept as a SafePointer because the press or release can close or delete the window.
    const juce::Component::SafePointer<juce::Component> window (&peer->getComponent());
    const auto position = window->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();

    using Mods = juce::ModifierKeys;
    // Move, press and release at one point; the buttons are cleared first so the first event is a
    // plain move.
    Mods::currentModifiers = Mods::currentModifiers.withoutMouseButtons();
    sendMouse (window, position);
    Mods::currentModifiers = Mods::currentModifiers.withFlags (Mods::leftButtonModifier);
    peer->toFront (true);
    sendMouse (window, position);
    Mods::currentModifiers = Mods::currentModifiers.withoutMouseButtons();
    sendMouse (window, position);
    return true;
}

bool dropFilesThroughPeer (juce::Component& target, juce::Point<int> position, const juce::StringArray& files)
{
    auto* peer = target.getPeer();
    if (peer == nullptr || ! target.isShowing())
        return false;
    juce::ComponentPeer::DragInfo info;
    info.files = files;
    info.position = peer->getComponent().getLocalPoint (&target, position);
    // The move lets the peer find the component under the point before the drop is delivered.
    peer->handleDragMove (info);
    peer->handleDragDrop (info);
    return true;
}

bool pressKeyThroughPeer (juce::Component& anyInWindow, const juce::KeyPress& key)
{
    auto* peer = anyInWindow.getPeer();
    if (peer == nullptr || ! anyInWindow.isShowing())
        return false;
    const juce::Component::SafePointer<juce::Component> window (&peer->getComponent());
    // Down, press, up: each later step looks the window up again, since handling the key may close
    // or delete it.
    peer->handleKeyUpOrDown (true);
    if (auto* p = peerOf (window))
        p->handleKeyPress (key);
    if (auto* p = peerOf (window))
        p->handleKeyUpOrDown (false);
    return true;
}

bool typeThroughPeer (juce::Component& anyInWindow, const juce::String& text)
{
    // Each character is its own key code with no modifiers, so "ab" sends codes 'a' then 'b';
    // typing stops at the first failed press.
    for (const auto c : text)
        if (! pressKeyThroughPeer (anyInWindow, juce::KeyPress ((int) c, juce::ModifierKeys(), c)))
            return false;
    return true;
}

bool closeThroughTitleBar (juce::Component& anyInWindow)
{
    auto* peer = anyInWindow.getPeer();
    if (peer == nullptr || ! anyInWindow.isShowing())
        return false;
    // What then happens is left to the window's own handling of a user's close request.
    peer->handleUserClosingWindow();
    return true;
}
} // namespace cue::test
