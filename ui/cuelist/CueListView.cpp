/*
 * Sets up the cue list box and turns an insertion index into the y of the row edge where a dropped
 * row would go, using the list's own row positions.
 */
#include "ui/cuelist/CueListView.h"

namespace cue
{
CueListView::CueListView() : juce::ListBox ("cues", nullptr)
{
    setRowHeight (rowHeight);
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    setWantsKeyboardFocus (false);
    setMultipleSelectionEnabled (false);
}

std::optional<int> CueListView::insertionEdgeY (int insertIndex) const
{
    const int count = getModel() != nullptr ? getModel()->getNumRows() : 0;
    if (count <= 0)
        return std::nullopt;
    // An index past the end, e.g. 5 with 5 rows, takes the bottom of row 4; a negative index takes
    // row 0's top.
    if (insertIndex < count)
        return getRowPosition (juce::jmax (insertIndex, 0), true).getY();
    return getRowPosition (count - 1, true).getBottom();
}
} // namespace cue
