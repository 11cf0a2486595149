#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <utility>

namespace cue
{
/** Places a panel over the union of its children's rectangles (and of alsoCover, a
    part the panel paints itself), all given in the parent's coordinates, and each child
    at its rectangle inside the panel. Empty rectangles leave the child at an empty size
    and take no part in the union. Returns the panel's origin in the parent. */
inline juce::Point<int> placePanel (juce::Component& panel,
                                    std::initializer_list<std::pair<juce::Component*, juce::Rectangle<int>>> children,
                                    juce::Rectangle<int> alsoCover = {})
{
    juce::Rectangle<int> area = alsoCover;
    for (const auto& [child, r] : children)
        if (! r.isEmpty())
            area = area.isEmpty() ? r : area.getUnion (r);

    panel.setBounds (area);
    for (const auto& [child, r] : children)
        child->setBounds (r.isEmpty() ? juce::Rectangle<int>() : r - area.getPosition());
    return area.getPosition();
}
} // namespace cue
