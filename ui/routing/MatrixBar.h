#pragma once

#include "ui/common/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cue
{
/** What a zone's block shows of its zone: the name, colour and width of the zone, and
    the playlist's send to it (off at 0 dB when there is no send). */
struct ZoneBlockView
{
    juce::String name;
    juce::Colour colour;
    bool stereo = false;
    bool on = false;
    double gainDb = 0.0;
};

class MatrixBar;

/** One zone in the strip: a button that switches the player's feed to the zone, a
    wheel for its level and a meter of what the zone plays. It knows the zone by id
    only and asks the bar's describeZone on every use, so a zone removed since the last
    rebuild draws grey and its block does nothing.

    Message thread only; its 30 Hz timer reads the levels through the bar's query. */
class MatrixZoneBlock : public juce::Component,
                        private juce::Timer
{
public:
    static constexpr juce::uint32 goneColour = 0xff808080;
    static constexpr int timerHz = 30;
    static constexpr float decayPerTick = 0.55f;

    MatrixZoneBlock (MatrixBar& bar, const juce::Uuid& zone);
    ~MatrixZoneBlock() override;

    const juce::Uuid& getZone() const noexcept { return zone; }

    /** The meters' values (linear) after the last tick. */
    float getLeftLevel() const noexcept { return leftLevel; }
    float getRightLevel() const noexcept { return rightLevel; }

    /** One meter tick: the levels decay by 0.55 unless the zone's peaks are higher;
        only the meter area is repainted, and only when a bar moves. The timer calls it
        30 times a second. */
    void tick();

    /** The button, wheel and meter colours from the zone's colour (grey once it is
        gone) and the button's state. */
    void updateColours();

    /** The colour the block draws in now: the zone's, or grey when it is gone. */
    juce::Colour currentColour() const;

    juce::TextButton& getButton() noexcept { return button; }
    WheelSlider& getWheel() noexcept { return wheel; }
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }

    /** The next meter value: the old one decayed by one tick, or the new peak when higher. */
    static float decay (float level, float peak) noexcept;

    /** The width of a level's bar in a bar area of this width: none (0) at or below
        0.00025 or -48 dB, else the level's place on the -48..0 dB scale, at least 2 px
        and at most the whole width. */
    static float levelBarWidth (float level, float barWidth) noexcept;

    /** The speaker in the icon area: its filled parts (body and cone). */
    static juce::Path speakerShape (juce::Rectangle<float> area);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override { tick(); }
    std::optional<ZoneBlockView> describe() const;
    void switched();
    void levelChanged();
    void drawSpeakerIcon (juce::Graphics&, juce::Colour colour, bool on) const;
    void drawLevelBar (juce::Graphics&, juce::Colour colour, bool stereo) const;

    MatrixBar& bar;
    const juce::Uuid zone;
    std::function<void (const juce::Uuid&, float&, float&)> levelQuery;
    juce::TextButton button;
    WheelSlider wheel { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Rectangle<int> iconArea, meterArea;
    float leftLevel = 0.0f, rightLevel = 0.0f;
    bool shownGone = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatrixZoneBlock)
};

/** The zone strip under the toolbar: one block per output zone. It knows no model:
    the main component's routing hands it the zone ids (rebuild) and answers
    describeZone; a block's gestures come out through onRoutingChanged (the feed to a
    zone switched) and onGainsChanged (its level moved), and its meter reads
    levelsForZone.

    Message thread only. */
class MatrixBar : public juce::Component
{
public:
    static constexpr int blockWidth = 273;

    MatrixBar() = default;

    /** What a zone's block shows; none once the zone is gone. */
    std::function<std::optional<ZoneBlockView> (const juce::Uuid& zone)> describeZone;
    /** The operator switched the feed to a zone on or off. */
    std::function<void (const juce::Uuid& zone, bool on)> onRoutingChanged;
    /** The operator moved a zone's level. */
    std::function<void (const juce::Uuid& zone, double gainDb)> onGainsChanged;
    /** The zone's peaks of the last block (linear); a block takes a copy when it is made. */
    std::function<void (const juce::Uuid& zone, float& left, float& right)> levelsForZone;

    /** Deletes every block and makes one per zone, in this order; then lays them out. */
    void rebuild (const std::vector<juce::Uuid>& zones);

    int getNumBlocks() const noexcept { return (int) blocks.size(); }
    MatrixZoneBlock* getBlock (int index) const;

    /** Where the blocks go in a bar of this size: from x = 6, 273 px wide each with 6 px
        between, as far as the width less 12 reaches; a block for which 39 px or less
        remain gets empty bounds. */
    static std::vector<juce::Rectangle<int>> layoutBlocks (int width, int height, int count);

    void resized() override;

private:
    std::vector<std::unique_ptr<MatrixZoneBlock>> blocks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatrixBar)
};
} // namespace cue
