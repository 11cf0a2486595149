#include "support/WindowInput.h"

namespace cue::test
{
namespace
{
    /** The peer of the window, when it still exists: an event may close or delete it. */
    juce::ComponentPeer* peerOf (const juce::Component::SafePointer<juce::Component>& window)
    {
        return window != nullptr ? window->getPeer() : nullptr;
    }

    void sendMouse (const juce::Component::SafePointer<juce::Component>& window, juce::Point<float> position)
    {
        if (auto* peer = peerOf (window))
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                    juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }
} // namespace

bool clickThroughPeer (juce::Component& target)
{
    auto* peer = target.getPeer();
    if (peer == nullptr || ! target.isShowing())
        return false;
    const juce::Component::SafePointer<juce::Component> window (&peer->getComponent());
    const auto position = window->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();

    using Mods = juce::ModifierKeys;
    Mods::currentModifiers = Mods::currentModifiers.withoutMouseButtons();
    sendMouse (window, position);
    Mods::currentModifiers = Mods::currentModifiers.withFlags (Mods::leftButtonModifier);
    peer->toFront (true);
    sendMouse (window, position);
    Mods::currentModifiers = Mods::currentModifiers.withoutMouseButtons();
    sendMouse (window, position);
    return true;
}

bool pressKeyThroughPeer (juce::Component& anyInWindow, const juce::KeyPress& key)
{
    auto* peer = anyInWindow.getPeer();
    if (peer == nullptr || ! anyInWindow.isShowing())
        return false;
    const juce::Component::SafePointer<juce::Component> window (&peer->getComponent());
    peer->handleKeyUpOrDown (true);
    if (auto* p = peerOf (window))
        p->handleKeyPress (key);
    if (auto* p = peerOf (window))
        p->handleKeyUpOrDown (false);
    return true;
}

bool closeThroughTitleBar (juce::Component& anyInWindow)
{
    auto* peer = anyInWindow.getPeer();
    if (peer == nullptr || ! anyInWindow.isShowing())
        return false;
    peer->handleUserClosingWindow();
    return true;
}
} // namespace cue::test
