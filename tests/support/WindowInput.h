#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse and key input delivered to a window's peer the way the X event handler
// delivers what the server sends: the same entry points, so hit testing, modal
// blocking, focus and key dispatch all run as for the operator's own clicks and keys,
// without a shared X server's pointer or focus in the way. Message thread.

namespace cue::test
{
/** A left click (move, press, release) at the centre of the component. False when the
    component is not on screen. */
bool clickThroughPeer (juce::Component& target);

/** The left button pressed at a point of the component (its own coordinates), moved
    with the button held, and released: each false when the component is not on screen.
    A drag is a press, any number of moves and a release. */
bool pressThroughPeer (juce::Component& target, juce::Point<float> position);
bool dragThroughPeer (juce::Component& target, juce::Point<float> position);
bool releaseThroughPeer (juce::Component& target, juce::Point<float> position);

/** A turn of the mouse wheel over a point of the component (positive deltaY: away from
    the user). */
bool wheelThroughPeer (juce::Component& target, juce::Point<float> position, float deltaY);

/** Files dragged from another program over a point of a component and dropped there,
    as the peer delivers a drop it has received (the drop itself arrives from the message
    loop). False when the window is not on screen. */
bool dropFilesThroughPeer (juce::Component& target, juce::Point<int> position, const juce::StringArray& files);

/** A key pressed and released in the window that holds the component. False when the
    window is not on screen. */
bool pressKeyThroughPeer (juce::Component& anyInWindow, const juce::KeyPress& key);

/** Each character of the text typed as a key press (character code as key code) into
    the window that holds the component. False when the window is not on screen. */
bool typeThroughPeer (juce::Component& anyInWindow, const juce::String& text);

/** What the title bar's close button (or the window manager) asks of the window that
    holds the component. False when the window is not on screen. */
bool closeThroughTitleBar (juce::Component& anyInWindow);
} // namespace cue::test
