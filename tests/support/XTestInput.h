#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Input that goes through the X server itself (the XTest extension): the pointer moves
// and the keyboard types as if the operator did it, and the server picks the window
// by position and focus. On a shared server another process's window can be in the
// way, so tests that use it run their own server. The libraries are loaded at run time.

namespace cue::test
{
class XTestInput
{
public:
    /** Connects to the server named (":1"), or to the one DISPLAY names. */
    explicit XTestInput (const char* displayName = nullptr);
    ~XTestInput();
    XTestInput (const XTestInput&) = delete;
    XTestInput& operator= (const XTestInput&) = delete;

    /** False when there is no server, no X library or no XTest extension. */
    bool isAvailable() const;

    /** Moves the pointer to a point of the screen in physical pixels. */
    bool moveTo (juce::Point<int> physicalPosition);

    /** Presses (true) or releases (false) a mouse button (1 = left). */
    bool button (int number, bool down);

    /** Presses and releases the key of an X key symbol (for example XK_Escape). */
    bool typeKey (unsigned long keySymbol);

private:
    struct Library;
    std::unique_ptr<Library> x;
};

/** The centre of a component on screen in physical pixels, for XTestInput::moveTo. */
juce::Point<int> physicalScreenCentre (const juce::Component&);

/** Moves the pointer onto the component and clicks it through the server, each step
    once the window has seen the one before (message thread, running its loop meanwhile).
    The button is held for a while: a pop-up menu looks at the buttons 20 times a second
    and ignores its first 250 ms. False when a step failed or the pointer never arrived. */
bool clickThroughServer (XTestInput& input, juce::Component& target, int timeoutMs = 20000);

/** The pop-up menu on screen: a desktop window that is neither the given main window nor
    a dialog nor a tooltip; null when none is open. */
juce::Component* findPopupMenu (const juce::Component& mainWindow);

/** The visible items of an open pop-up menu, from the top down (separators included). */
std::vector<juce::Component*> popupMenuItems (juce::Component& menu);
} // namespace cue::test
