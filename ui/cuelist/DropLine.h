#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace cue
{
/** The insertion marker over the cue list while rows or files are dragged over it: a
    bar with a dot at each end. It never takes the mouse; its owner places and shows it. */
class DropLine : public juce::Component
{
public:
    DropLine();

    void paint (juce::Graphics&) override;
};

/** Where the marker goes, in the list's parent coordinates: 6 px high, as wide as the
    list, centred on the insertion edge. The edge is the top of the row the insertion
    index names, or the bottom of the last row past the end; none without rows (the
    list's top). An edge below the list is held at its bottom; an edge above it (the row
    is scrolled out at the top) shows at the top. */
juce::Rectangle<int> dropLineBounds (juce::Rectangle<int> listBounds, std::optional<int> edgeY);
} // namespace cue
