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

/** A key pressed and released in the window that holds the component. False when the
    window is not on screen. */
bool pressKeyThroughPeer (juce::Component& anyInWindow, const juce::KeyPress& key);

/** What the title bar's close button (or the window manager) asks of the window that
    holds the component. False when the window is not on screen. */
bool closeThroughTitleBar (juce::Component& anyInWindow);
} // namespace cue::test
