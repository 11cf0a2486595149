/*
 * Forwards each mouse gesture and tooltip request of one row component to its owner, tagged with
 * the row index the list last assigned it.
 */
#include "ui/cuelist/CueRow.h"

namespace cue
{
CueRow::CueRow (Owner& o) : owner (o)
{
    setInterceptsMouseClicks (true, false);
}

void CueRow::mouseDown (const juce::MouseEvent& e) { owner.rowPressed (row, getWidth(), e); }
void CueRow::mouseDrag (const juce::MouseEvent& e) { owner.rowDragged (row, getWidth(), e); }
void CueRow::mouseUp (const juce::MouseEvent& e)   { owner.rowReleased (row, e); }
juce::String CueRow::getTooltip()                  { return owner.rowTooltip (row); }
} // namespace cue
