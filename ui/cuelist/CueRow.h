#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cue
{
/** The component of one cue-list row. It knows no model: it carries the row's mouse
    gestures and tooltip to its owner, which knows what the row shows. The row itself
    is painted by the list under it (the list model's paintListBoxItem), so this
    component draws nothing and the row is painted once.

    The list makes and reuses these through its model's refreshComponentForRow.
    Message thread only. */
class CueRow : public juce::Component,
               public juce::TooltipClient
{
public:
    /** What a row asks of the list's owner. Positions are in row coordinates. */
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual void rowPressed (int row, int rowWidth, const juce::MouseEvent&) = 0;
        virtual void rowDragged (int row, int rowWidth, const juce::MouseEvent&) = 0;
        virtual void rowReleased (int row, const juce::MouseEvent&) = 0;
        virtual juce::String rowTooltip (int row) = 0;
    };

    explicit CueRow (Owner& owner);

    /** The cue index this component shows now; -1 until the list assigns one. */
    void setRow (int newRow) noexcept { row = newRow; }
    int getRow() const noexcept { return row; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::String getTooltip() override;

private:
    Owner& owner;
    int row = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueRow)
};
} // namespace cue
