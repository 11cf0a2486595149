#pragma once

#include "app/layout/WindowLayout.h"
#include "model/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cue
{
/** The borderless window's own frame behaviour: maximise and restore on the display
    that holds the window, the bounds it opens with, dragging by the header strip, and
    the state written to the settings. The operating system's maximised state is not
    used. Every operation takes the window it acts on; without one it does nothing.

    Message thread only. */
class WindowFrame
{
public:
    void toggleMaximised (juce::ResizableWindow* window);
    bool isMaximised() const noexcept { return maximised; }

    /** The bounds the window opens with, from the saved ones (see placeWindow). */
    void restore (juce::ResizableWindow& window, const AppSettings& settings);

    /** The maximised state and the normal bounds (the ones kept while maximised) into
        the settings, when the window is on the screen. */
    void store (const juce::ResizableWindow* window, AppSettings& settings) const;

    /** A press on the content at y: within the header strip it starts a drag. */
    void press (juce::ResizableWindow* window, const juce::MouseEvent& event);
    void drag (juce::ResizableWindow* window, const juce::MouseEvent& event);
    void release() noexcept { dragging = false; }

    /** The displays as the layout functions see them. */
    static std::vector<DisplayArea> currentDisplays();

private:
    juce::ComponentDragger dragger;
    bool dragging = false;
    bool maximised = false;
    juce::Rectangle<int> restoreBounds;
};
} // namespace cue
