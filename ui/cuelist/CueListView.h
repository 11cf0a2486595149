#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace cue
{
/** The cue list: a list box named "cues" with rows of 62 px on a transparent
    background that never takes the keyboard focus (the window keeps it, so the keys
    reach the commands). Its model supplies the rows; this class adds the list's own
    geometry that the model needs. Message thread only. */
class CueListView : public juce::ListBox
{
public:
    static constexpr int rowHeight = 62;

    CueListView();

    /** The y of the edge where the insertion index would put a row, in this list's
        coordinates: the top of row max(index, 0), or the bottom of the last row for an
        index past the end. None when the list has no rows. */
    std::optional<int> insertionEdgeY (int insertIndex) const;

    /** The insertion index at a point in this list's coordinates: -1 left or right of it. */
    int insertionIndexAt (juce::Point<int> point) const { return getInsertionIndexForPosition (point.x, point.y); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueListView)
};
} // namespace cue
