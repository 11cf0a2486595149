/*
 * Keeps the borderless window's own maximised flag and the bounds to return to, so maximising is
 * simply a setBounds to a display's user area. toggleMaximised saves the normal bounds before
 * filling the display and puts them back when toggled off. restore and store carry the same flag
 * and bounds through AppSettings. press, drag and release move the window with a ComponentDragger,
 * but only for presses inside the header strip.
 */
#include "app/layout/WindowFrame.h"

namespace cue
{
std::vector<DisplayArea> WindowFrame::currentDisplays()
{
    std::vector<DisplayArea> displays;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        displays.push_back ({ d.totalArea, d.userArea, d.isMain });
    return displays;
}

void WindowFrame::toggleMaximised (juce::ResizableWindow* window)
{
    if (window == nullptr)
        return;

    if (maximised)
    {
        // Zero-size restore bounds (never recorded) leave the window where it is, and the flag is
        // still cleared.
        if (restoreBounds.getWidth() > 0 && restoreBounds.getHeight() > 0)
            window->setBounds (restoreBounds);
        maximised = false;
        return;
    }

    restoreBounds = window->getBounds();
    const auto displays = currentDisplays();
    // The display holding the window is used. If there is none, or the window lies outside that
    // display's total area, the primary display is used instead. With no displays at all, the
    // bounds stay unchanged.
    const auto* display = displayForRect (window->getScreenBounds(), displays);
    if (display == nullptr || ! display->total.intersects (window->getScreenBounds()))
        display = primaryDisplay (displays);
    if (display != nullptr)
        window->setBounds (display->user);
    maximised = true;
}

void WindowFrame::restore (juce::ResizableWindow& window, const AppSettings& s)
{
    const auto placement = placeWindow (s.savedBounds, s.savedMaximised, s.savedBoundsValid, window.getBounds(),
                                        currentDisplays());
    window.setBounds (placement.bounds);
    maximised = placement.maximised;
    // restoreBounds is replaced only for a maximised start; otherwise it keeps its earlier value.
    if (placement.maximised)
        restoreBounds = placement.restoreBounds;
}

void WindowFrame::store (const juce::ResizableWindow* window, AppSettings& s) const
{
    if (window == nullptr || ! window->isOnDesktop())
        return;

    s.savedMaximised = maximised;
    // While maximised, the normal bounds are saved, so the window can be restored to them after
    // the next start. Zero-size bounds leave the previously saved ones untouched.
    const auto bounds = maximised ? restoreBounds : window->getBounds();
    if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
    {
        s.savedBounds = bounds;
        s.savedBoundsValid = true;
    }
}

void WindowFrame::press (juce::ResizableWindow* window, const juce::MouseEvent& e)
{
    // A press below the header strip starts no drag, and later drag events then do nothing.
    dragging = e.getPosition().y < headerStripHeight;
    if (dragging && window != nullptr)
        dragger.startDraggingComponent (window, e.getEventRelativeTo (window));
}

void WindowFrame::drag (juce::ResizableWindow* window, const juce::MouseEvent& e)
{
    // A drag event arriving without the left button held ends the drag.
    if (! e.mods.isLeftButtonDown())
    {
        dragging = false;
        return;
    }
    if (dragging && window != nullptr)
        dragger.dragComponent (window, e.getEventRelativeTo (window), nullptr);
}
} // namespace cue
