#pragma once

#include "ui/dialogs/DialogParts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace cue
{
/** The results window of loudness levelling: how many cues were levelled, and one row
    for each cue whose peak is made of short spikes, with the spike times and a toggle
    "ignorovat (limiter)" that chooses the louder gain. The rows scroll between the
    header and "Hotovo" when there are more than the window's height holds. It knows no
    show: a toggle reports its row and state; "Hotovo", Escape and the close button
    close it.

    Message thread only. */
class LoudnessResultsComponent : public dialogs::DialogContent
{
public:
    struct Entry
    {
        juce::String name;
        juce::String peakTimes;
    };

    /** The width, and the height for a number of rows (44 each, 220..720 in all). */
    static constexpr int defaultWidth = 600;
    static int heightForRows (int rows) noexcept;

    LoudnessResultsComponent (int levelledCount, const std::vector<Entry>& entries,
                              std::function<void (int row, bool ignoreSpikes)> onToggle);

    class Row : public juce::Component
    {
    public:
        Row (int index, const Entry& entry, std::function<void (int, bool)> onToggle);

        juce::ToggleButton& getToggle() noexcept { return toggle; }
        const juce::Label& getNameLabel() const noexcept { return nameLabel; }
        const juce::Label& getPeaksLabel() const noexcept { return peaksLabel; }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        const int index;
        juce::Label nameLabel, peaksLabel;
        juce::ToggleButton toggle;
        std::function<void (int, bool)> onToggle;
    };

    int getNumRows() const noexcept { return rows.size(); }
    Row& getRow (int index) { return *rows[index]; }
    const juce::Label& getHeader() const noexcept { return header; }
    juce::TextButton& getDoneButton() noexcept { return doneButton; }

    void resized() override;

private:
    juce::Label header;
    juce::OwnedArray<Row> rows;
    juce::Component rowList; // the rows, stacked, inside the viewport
    juce::Viewport viewport;
    juce::TextButton doneButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessResultsComponent)
};

/** The header text for a levelled count. */
juce::String loudnessResultsHeader (int levelledCount);

/** Opens the results window ("Srovnat hlasitosti"; modal, asynchronous, not resizable);
    returns its content, which the window owns (closeEnclosingDialog closes it). */
LoudnessResultsComponent* showLoudnessResults (int levelledCount, const std::vector<LoudnessResultsComponent::Entry>& entries,
                          std::function<void (int row, bool ignoreSpikes)> onToggle);
} // namespace cue
