/*
 * Tests for the routing bar of zone blocks, MatrixBar, and its per-zone MatrixZoneBlock. The
 * static helpers for meter width and block layout are checked on their own. The ZoneStrip fixture
 * wires the bar's std::function hooks to maps the test controls. describeZone is the view of a
 * zone by id, with nullopt when the zone is gone. levelsForZone supplies the peaks, and the two
 * change callbacks are recorded. Tests call rebuild with a list of ids, then click, turn the wheel
 * and call tick on the blocks, and check what was drawn or reported.
 */
#include "ui/routing/MatrixBar.h"

#include "platform/Text.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace cue
{
namespace
{
    /** A bar on a routing of the test's own: zones by id, with what their blocks show;
        the gestures and the level queries are recorded. */
    struct ZoneStrip : testing::Test
    {
        ZoneStrip()
        {
            // The zone is looked up by its id string. A missing entry returns nullopt, which the
            // bar takes as a zone that is gone.
            bar.describeZone = [this] (const juce::Uuid& id) -> std::optional<ZoneBlockView> {
                const auto it = zones.find (id.toString());
                if (it == zones.end())
                    return std::nullopt;
                return it->second;
            };
            bar.onRoutingChanged = [this] (const juce::Uuid& id, bool on) { switched.push_back ({ id, on }); };
            bar.onGainsChanged = [this] (const juce::Uuid& id, double db) { levels.push_back ({ id, db }); };
            // std::map::operator[] inserts a 0, 0 pair for an id with no entry, so a zone without
            // peaks reads silence.
            bar.levelsForZone = [this] (const juce::Uuid& id, float& l, float& r) {
                l = peaks[id.toString()].first;
                r = peaks[id.toString()].second;
            };
            // The bar is 900 x 90; the expected block and meter rectangles follow from this size.
            bar.setSize (900, 90);
        }

        const juce::Uuid a, b;
        // In the views, the second bool is the state the button shows: on for the first zone and
        // off for the second. The last field is the gain in dB.
        std::map<juce::String, ZoneBlockView> zones {
            { a.toString(), { "Foyer", juce::Colour (0xff9ccf9f), false, true, -6.0 } },
            { b.toString(), { CUE_TEXT ("Sál"), juce::Colour (0xff202040), true, false, 3.5 } },
        };
        std::map<juce::String, std::pair<float, float>> peaks;
        std::vector<std::pair<juce::Uuid, bool>> switched;
        std::vector<std::pair<juce::Uuid, double>> levels;
        MatrixBar bar;
    };
} // namespace

// The bar width is width * (48 + dB) / 48. -48 dB and anything quieter draw nothing, and any level
// above the floor draws at least 2 px: -47.99 dB computes to about 0.02 px and is raised to 2. A
// level of 0.5 (-6.02 dB) gives 87.46 of 100, and anything at or above full scale gives the whole
// width. Negative and NaN levels draw nothing.
TEST (MatrixZoneBlock, TheMeterDrawsFromMinus48DecibelsAtLeastTwoPixelsAndAtMostTheWidth)
{
    struct Row
    {
        float level, expectedWidth;
    };
    const float minus48 = std::pow (10.0f, -48.0f / 20.0f);
    const Row rows[] = {
        { 0.0f, 0.0f },
        { 0.00025f, 0.0f },                               // the silence threshold itself
        { minus48, 0.0f },                                // -48 dB is the floor: no bar
        { std::pow (10.0f, -47.99f / 20.0f), 2.0f },      // just above: the shortest bar
        { 0.5f, 100.0f * (48.0f + 20.0f * std::log10 (0.5f)) / 48.0f },
        { 1.0f, 100.0f },
        { 4.0f, 100.0f },                                 // louder than full scale: full
        { -1.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (MatrixZoneBlock::levelBarWidth (r.level, 100.0f), r.expectedWidth, 1e-3f) << "level " << r.level;
}

TEST (MatrixBarLayout, BlocksAre273WideAndOneWithoutRoomIsNotShown)
{
    using R = juce::Rectangle<int>;
    // Blocks are inset 6 px across and 4 px down (90 - 8 = 82 high), and each steps 279 px (273 +
    // 6). In 300 px the second block would start at 285 with only 9 px left, so it and every later
    // block get an empty rectangle.
    EXPECT_EQ (MatrixBar::layoutBlocks (300, 90, 3), (std::vector<R> { R (6, 4, 273, 82), R(), R() }))
        << "the second block would get 9 px";
    // In 900 px the fourth block starts at 843 and keeps the 51 px that remain.
    EXPECT_EQ (MatrixBar::layoutBlocks (900, 90, 4),
               (std::vector<R> { R (6, 4, 273, 82), R (285, 4, 273, 82), R (564, 4, 273, 82), R (843, 4, 51, 82) }));
    EXPECT_EQ (MatrixBar::layoutBlocks (900, 90, 0), std::vector<R>());
}

// Building blocks from the describeZone view must not fire onRoutingChanged or onGainsChanged;
// both logs stay empty.
TEST_F (ZoneStrip, BlocksShowTheirZonesWithoutTellingAnyone)
{
    bar.rebuild ({ a, b });
    ASSERT_EQ (bar.getNumBlocks(), 2);
    auto& foyer = *bar.getBlock (0);
    auto& hall = *bar.getBlock (1);
    EXPECT_EQ (foyer.getBounds(), juce::Rectangle<int> (6, 4, 273, 82));
    EXPECT_EQ (foyer.getButton().getButtonText(), "Foyer");
    EXPECT_TRUE (foyer.getButton().getToggleState());
    EXPECT_EQ (foyer.getWheel().getValue(), -6.0);
    EXPECT_EQ (foyer.getWheel().getMinimum(), -60.0);
    EXPECT_EQ (foyer.getWheel().getMaximum(), 12.0);
    // The wheel runs from -60 to +12 dB and shows one decimal with a dB suffix.
    EXPECT_EQ (foyer.getWheel().getTextFromValue (-6.0), "-6.0 dB");
    EXPECT_FALSE (hall.getButton().getToggleState());
    EXPECT_EQ (hall.getWheel().getValue(), 3.5);
    EXPECT_TRUE (switched.empty());
    EXPECT_TRUE (levels.empty());

    // Inside a 90 px strip: the meter is the last 10 px row, full width.
    EXPECT_EQ (foyer.getMeterArea(), juce::Rectangle<int> (6, 61, 261, 10));

    // The on text is dark on a light zone colour and light on a dark one.
    EXPECT_EQ (foyer.getButton().findColour (juce::TextButton::textColourOnId), juce::Colour (0xff000000));
    EXPECT_EQ (hall.getButton().findColour (juce::TextButton::textColourOnId), juce::Colour (0xffffffff));
    // The button's fill is the zone colour at 0.2 alpha.
    EXPECT_EQ (hall.getButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff202040).withAlpha (0.2f));

    bar.rebuild ({});
    EXPECT_EQ (bar.getNumBlocks(), 0);
}

TEST_F (ZoneStrip, TheButtonSwitchesTheZoneAndTheWheelSetsItsLevel)
{
    bar.rebuild ({ a, b });
    auto& hall = *bar.getBlock (1);

    // triggerClick delivers the click asynchronously, so the message queue is pumped before the
    // log is read.
    hall.getButton().triggerClick();
    test::pumpMessages (20);
    ASSERT_EQ (switched.size(), 1u);
    // The second zone was off, so one click reports it switched on.
    EXPECT_EQ (switched[0], std::make_pair (b, true));

    hall.getWheel().setValue (-12.3, juce::sendNotificationSync);
    ASSERT_EQ (levels.size(), 1u);
    EXPECT_EQ (levels[0].first, b);
    EXPECT_NEAR (levels[0].second, -12.3, 1e-9);
}

// A block keeps the id it was built with. Once describeZone no longer finds the id, tick recolours
// the block with goneColour, and the block reports no gestures.
TEST_F (ZoneStrip, AZoneGoneSinceTheRebuildDrawsGreyAndEditsNothing)
{
    bar.rebuild ({ a, b });
    auto& foyer = *bar.getBlock (0);
    // The zone is erased only after the rebuild, so the block exists but its zone is gone.
    zones.erase (a.toString());

    foyer.tick();
    EXPECT_EQ (foyer.currentColour(), juce::Colour (MatrixZoneBlock::goneColour));
    EXPECT_EQ (foyer.getButton().findColour (juce::TextButton::buttonOnColourId), juce::Colour (MatrixZoneBlock::goneColour));

    foyer.getButton().triggerClick();
    test::pumpMessages (20);
    foyer.getWheel().setValue (-30.0, juce::sendNotificationSync);
    EXPECT_TRUE (switched.empty());
    EXPECT_TRUE (levels.empty());
    // The click is undone, so the button shows the state it had before.
    EXPECT_TRUE (foyer.getButton().getToggleState()) << "the button goes back";
}

// tick takes each channel's new peak if it is higher; otherwise the held level is multiplied by
// 0.55. After five silent ticks, 0.8 has fallen to 0.8 * 0.55^5, about 0.040.
TEST_F (ZoneStrip, TheMeterFollowsThePeaksAndFallsBy055PerTick)
{
    bar.rebuild ({ a, b });
    auto& hall = *bar.getBlock (1);

    peaks[b.toString()] = { 0.8f, 0.4f };
    hall.tick();
    EXPECT_FLOAT_EQ (hall.getLeftLevel(), 0.8f);
    EXPECT_FLOAT_EQ (hall.getRightLevel(), 0.4f);

    peaks[b.toString()] = { 0.0f, 0.0f };
    float expectedLeft = 0.8f, expectedRight = 0.4f;
    for (int tick = 0; tick < 5; ++tick)
    {
        hall.tick();
        expectedLeft *= 0.55f;
        expectedRight *= 0.55f;
        EXPECT_FLOAT_EQ (hall.getLeftLevel(), expectedLeft);
        EXPECT_FLOAT_EQ (hall.getRightLevel(), expectedRight);
    }

    // A new peak above the falling level takes over at once.
    peaks[b.toString()] = { 0.5f, 0.0f };
    // 0.5 is above the left level of about 0.022 it had decayed to, so it replaces it at once.
    hall.tick();
    EXPECT_FLOAT_EQ (hall.getLeftLevel(), 0.5f);
    EXPECT_FLOAT_EQ (bar.getBlock (0)->getLeftLevel(), 0.0f) << "each block reads its own zone";
}
} // namespace cue
