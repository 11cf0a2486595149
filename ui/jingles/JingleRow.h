#pragma once

#include "jingles/JingleItem.h"
#include "ui/common/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
class JingleLibrary;
class MatrixConfig;

/** Seconds as "m:ss", rounded to whole seconds; negative and NaN as "0:00". */
juce::String formatMinutesSeconds (double seconds);

/** The two time texts of a row and the remaining time's colour. Not active: the segment
    length and nothing; active: "-" and the remaining time (orange under 20 s, red under
    10 s) over "elapsed / length". */
struct JingleTimeTexts
{
    juce::String time, segment;
    juce::Colour timeColour;
};
JingleTimeTexts describeJingleTime (bool active, float progress, double segmentSeconds);

/** A zone tile's meter level: the jingle's peak at the zone's gain (clamped to 0..1), 0
    while the jingle does not play or the zone is switched off. */
float zoneTileLevel (bool active, bool zoneOn, double gainDb, float jingleLevel);

/** The filled part (0..1) of a tile's meter: -48 dB and below empty, 0 dB full, and
    nothing at all up to 0.00025. */
float zoneMeterFraction (float meterLevel);

/** One jingle on the jingle page, 132 pixels high: play/pause and stop, title and file
    name, remaining and elapsed time, the loop, duck, exclusive and stop-player toggles,
    edit and remove, one ZoneTile per zone (the jingle's send there: on, gain, meter)
    and a SeekStrip along the bottom.

    The row writes the flags and sends of its jingle straight into the library's item and
    reports everything else through its callbacks, which the page wires; a click whose
    jingle is gone from the library changes nothing. The row itself never moves while it
    is dragged: onDragMove and onDragDrop give the y in the parent's coordinates, and the
    page shows where it would land. None of its controls takes the keyboard focus, so the
    GO key always reaches the window.

    Message thread only. */
class JingleRow : public juce::Component
{
public:
    static constexpr int height = 132;
    /** A drag starts once the mouse is this far (more than this) from where it went down. */
    static constexpr int dragThreshold = 6;

    class ZoneTile;
    class SeekStrip;

    JingleRow (JingleLibrary& library, const MatrixConfig& zones);
    ~JingleRow() override;

    /** The jingle shown: its id, texts, flags and sends (set without notification). A tile
        whose zone has no send shows off at 0 dB; nothing is added to the item. A drag under
        way ends here. */
    void show (const JingleItem& item);
    const juce::Uuid& getJingleId() const noexcept { return id; }

    /** The playing state, ten times a second from the page. Repaints only what changed. */
    void updateState (bool active, float progress, double segmentSeconds, bool selected, float level, bool paused);

    std::function<void()> onSelect, onToggle, onStop, onEdit, onRemove, onFlagsChanged, onRoutingChanged;
    std::function<void (float fraction)> onSeek;
    std::function<void (int y)> onDragMove, onDragDrop;

    //==============================================================================
    // What the row shows, for tests and the page.
    enum class Flag
    {
        loop,
        duck,
        exclusive,
        stopPlayer
    };
    juce::Button& getPlayButton() noexcept { return playButton; }
    juce::Button& getStopButton() noexcept { return stopButton; }
    juce::Button& getEditButton() noexcept { return editButton; }
    juce::Button& getRemoveButton() noexcept { return removeButton; }
    juce::Button& getFlagToggle (Flag flag) noexcept;
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getFileLabel() noexcept { return fileLabel; }
    juce::Label& getTimeLabel() noexcept { return timeLabel; }
    juce::Label& getSegmentLabel() noexcept { return segmentLabel; }
    int getNumZoneTiles() const noexcept { return zoneTiles.size(); }
    ZoneTile& getZoneTile (int index) noexcept { return *zoneTiles.getUnchecked (index); }
    SeekStrip& getSeekStrip() noexcept { return *seekStrip; }
    bool isShownActive() const noexcept { return active; }
    bool isShownPaused() const noexcept { return paused; }
    bool isShownSelected() const noexcept { return selected; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void flagClicked (Flag flag, juce::Button& toggle);
    void sendChanged (ZoneTile& tile, bool switched);
    int yInParent (const juce::MouseEvent& e);
    static void call (const std::function<void()>& f)
    {
        if (f)
            f();
    }

    juce::Uuid id;
    JingleLibrary& library;

    juce::TextButton playButton, stopButton;
    GlyphButton editButton, removeButton;
    IconToggleButton loopToggle { 1 }, duckToggle { 0 }, exclusiveToggle { 4 }, stopPlayerToggle { 5 };
    juce::Label titleLabel, fileLabel, timeLabel, segmentLabel;
    juce::OwnedArray<ZoneTile> zoneTiles;
    std::unique_ptr<SeekStrip> seekStrip;

    bool active = false, paused = false, selected = false, dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JingleRow)
};

/** A zone of the jingle: switched on or off, its gain, and the level it plays at. */
class JingleRow::ZoneTile : public juce::Component
{
public:
    explicit ZoneTile (const MatrixZone& zone);

    const juce::Uuid& getZone() const noexcept { return zone; }
    juce::Colour getColour() const noexcept { return colour; }
    juce::Button& getToggle() noexcept { return toggle; }
    WheelSlider& getGainSlider() noexcept { return gainSlider; }
    float getMeterLevel() const noexcept { return meterLevel; }
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }

    /** Stores the level and repaints the meter only when it moved by more than 0.003. */
    void setMeterLevel (float level);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (bool switched)> onChange;

private:
    juce::Uuid zone;
    juce::Colour colour { 0xff808080 };
    juce::TextButton toggle;
    WheelSlider gainSlider { juce::Slider::LinearBar, juce::Slider::TextBoxBelow };
    float meterLevel = 0.0f;
    juce::Rectangle<int> meterArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneTile)
};

/** The jingle's progress along the bottom of the row; a press or drag seeks. */
class JingleRow::SeekStrip : public juce::Component
{
public:
    SeekStrip();

    float getProgress() const noexcept { return progress; }
    /** Stores and repaints when it moved by more than 0.001. */
    void setProgress (float fraction);

    std::function<void (float fraction)> onSeek;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void seekTo (float x);

    float progress = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeekStrip)
};
} // namespace cue
