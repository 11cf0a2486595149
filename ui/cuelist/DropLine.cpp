/*
 * Paints the insertion marker as a bar with a dot at each end, and works out its bounds from the
 * list's bounds and an optional edge y.
 */
#include "ui/cuelist/DropLine.h"

namespace cue
{
DropLine::DropLine()
{
    setInterceptsMouseClicks (false, false);
}

void DropLine::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float cy = b.getCentreY();
    g.setColour (juce::Colour (0xffd7dbe0));
    g.fillRoundedRectangle (b.getX() + 6.0f, cy - 1.5f, juce::jmax (0.0f, b.getWidth() - 12.0f), 3.0f, 1.5f);
    g.fillEllipse (b.getX() + 2.0f, cy - 4.0f, 8.0f, 8.0f);
    g.fillEllipse (b.getRight() - 10.0f, cy - 4.0f, 8.0f, 8.0f);
}

juce::Rectangle<int> dropLineBounds (juce::Rectangle<int> listBounds, std::optional<int> edgeY)
{
    int y = listBounds.getY();
    // No edge, or one above the list's top, stays at the top; a list spanning y 40 to 340 with
    // edge 400 centres at 340, giving bounds from 337 to 343.
    if (edgeY.has_value() && *edgeY >= listBounds.getY())
        y = juce::jmin (*edgeY, listBounds.getBottom());
    return { listBounds.getX(), y - 3, listBounds.getWidth(), 6 };
}
} // namespace cue
