/*
 * Tests for the jingle row and the free helpers it uses. The helpers come first: the time
 * formatter, the remaining and elapsed text and its warning colour, and the level and fill of a
 * zone meter. They are checked as plain tables without a component. The fixture's makeRow then
 * builds a real JingleRow on the fixture's library and zones. The remaining tests drive it through
 * show and updateState, and read back its labels, toggles, zone tiles, painted pixels and child
 * bounds. Flag and send edits are followed into the library's own item, and the row's callbacks
 * are counted.
 */
#include "ui/jingles/JingleRow.h"

#include "JingleFixture.h"
#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cue
{
namespace
{
    class JingleRowTest : public test::JingleListTest
    {
    protected:
        // Builds a row for one item. show runs before setBounds, so the layout at the given width
        // already has the item in place. The default width is 1100; the layout test passes 1000
        // and 700 to get exact pixel positions.
        std::unique_ptr<JingleRow> makeRow (const JingleItem& item, int width = 1100)
        {
            auto row = std::make_unique<JingleRow> (library, zones);
            row->show (item);
            row->setBounds (0, 0, width, JingleRow::height);
            return row;
        }
    };

    // The warning colour the time tables expect between the normal text colour and danger red.
    juce::Colour orange() { return juce::Colours::orange; }
} // namespace

// Seconds are rounded to the nearest whole second: 0.49 gives 0:00, 0.5 gives 0:01, and 59.5 gives
// 60 s, which is 1:00. Minutes are not wrapped into hours, so 3600 s is 60:00. Negative, NaN and
// infinite input all fall back to 0:00.
TEST (JingleTimeText, MinutesAndSecondsTable)
{
    struct Case { double seconds; const char* text; };
    for (auto c : { Case { 0.0, "0:00" }, Case { 0.49, "0:00" }, Case { 0.5, "0:01" }, Case { 9.0, "0:09" },
                    Case { 59.5, "1:00" }, Case { 61.0, "1:01" }, Case { 3599.4, "59:59" }, Case { 3600.0, "60:00" },
                    Case { -3.0, "0:00" }, Case { std::nan (""), "0:00" }, Case { INFINITY, "0:00" } })
        EXPECT_EQ (formatMinutesSeconds (c.seconds), juce::String (c.text)) << c.seconds;
}

// When active, remaining is (1 - progress) * segment and elapsed is progress * segment, each
// rounded to whole seconds. For example, 0.66 of 60 leaves 20.4 s, shown as -0:20, and 39.6 s
// elapsed, shown as 0:40. The colour uses the unrounded remainder: 20.4 s stays the text colour,
// 19.8 s turns orange, exactly 10 s is still orange, and 5 s or less is red. When idle, the time
// is the whole segment with no minus sign and no elapsed text, whatever the progress.
TEST (JingleTimeText, RemainingElapsedAndColourTable)
{
    const auto text = juce::Colour (palette::text), red = juce::Colour (palette::dangerRed);
    struct Case { bool active; float progress; double segment; const char* time; const char* elapsed; juce::Colour colour; };
    const Case cases[] = {
        { false, 0.0f, 75.0, "1:15", "", text },           // idle: the segment, no minus, nothing elapsed
        { false, 0.5f, 75.0, "1:15", "", text },
        { true, 0.001f, 75.0, "-1:15", "0:00 / 1:15", text },
        { true, 0.5f, 60.0, "-0:30", "0:30 / 1:00", text },
        { true, 0.66f, 60.0, "-0:20", "0:40 / 1:00", text },      // 20.4 s left
        { true, 0.67f, 60.0, "-0:20", "0:40 / 1:00", orange() },  // 19.8 s left: the same text, orange
        { true, 0.7f, 60.0, "-0:18", "0:42 / 1:00", orange() },
        { true, 0.9f, 100.0, "-0:10", "1:30 / 1:40", orange() }, // exactly 10 s: orange, not yet red
        { true, 0.95f, 100.0, "-0:05", "1:35 / 1:40", red },
        { true, 1.0f, 8.0, "-0:00", "0:08 / 0:08", red },
        { true, 0.5f, 0.0, "-0:00", "0:00 / 0:00", red },    // an undecoded jingle has no segment
    };
    for (const auto& c : cases)
    {
        const auto t = describeJingleTime (c.active, c.progress, c.segment);
        EXPECT_EQ (t.time, juce::String (c.time)) << c.progress << " of " << c.segment;
        EXPECT_EQ (t.segment, juce::String (c.elapsed)) << c.progress << " of " << c.segment;
        EXPECT_EQ (t.timeColour, c.colour) << c.progress << " of " << c.segment;
    }
}

// The shown level is level * 10^(gainDb / 20), clamped to 1. So 1.0 at -40 dB gives 0.01, 0.1 at
// +12 dB gives 0.398107, and 1.0 at +12 dB clamps to 1. A zone that is switched off, an idle
// jingle, and a gain of -100 dB all show 0, while -99.9 dB still scales to about 1.0116e-5.
TEST (JingleZoneMeter, LevelAtTheZoneGainTable)
{
    struct Case { bool active; bool on; double gainDb; float level; float shown; };
    for (auto c : { Case { true, true, 0.0, 0.5f, 0.5f }, Case { true, true, -40.0, 1.0f, 0.01f },
                    Case { true, true, 12.0, 1.0f, 1.0f },       // +12 dB of a full-scale peak: clamped full
                    Case { true, true, 12.0, 0.1f, 0.398107f }, Case { true, false, 0.0, 1.0f, 0.0f },
                    Case { false, true, 0.0, 1.0f, 0.0f }, Case { true, true, -100.0, 1.0f, 0.0f },
                    Case { true, true, -99.9, 1.0f, 1.0116e-5f } })
        EXPECT_NEAR (zoneTileLevel (c.active, c.on, c.gainDb, c.level), c.shown, 1e-6f) << c.gainDb << " dB";

    // The fill fraction is (48 + 20 * log10(level)) / 48 with a -48 dB floor. So 0.01 (-40 dB)
    // fills 8/48 = 0.1667 and 0.5 (-6.02 dB) fills 0.8746. Levels of 0.00025 and 0.0003 are below
    // the floor and fill nothing, and NaN fills nothing too.
    struct Fill { float level; float fraction; };
    for (auto f : { Fill { 0.0f, 0.0f }, Fill { 0.00025f, 0.0f }, Fill { 0.0003f, 0.0f }, Fill { 0.01f, 0.1667f },
                    Fill { 0.5f, 0.8746f }, Fill { 1.0f, 1.0f }, Fill { std::nanf (""), 0.0f } })
        EXPECT_NEAR (zoneMeterFraction (f.level), f.fraction, 1e-3f) << f.level;
}

// The row shows the item's note as its title when one is set, and its name once the note is
// cleared.
TEST_F (JingleRowTest, ShowsTheJingleItsFlagsAndItsSendsWithoutAddingAny)
{
    const auto hall = addZone (CUE_TEXT ("Sál")), foyer = addZone ("Foyer"), stage = addZone (CUE_TEXT ("Jeviště"));
    auto& item = addJingle (CUE_TEXT ("fanfára"), 2.0);
    item.note = CUE_TEXT ("Příchod hosta");
    item.loop = true;
    item.exclusive = true;
    // The sends are given in a different order from the zones, and one zone has no send at all.
    item.sends = { { foyer, true, -6.5 }, { hall, false, 3.0 } };

    auto row = makeRow (item);
    EXPECT_EQ (row->getTitleLabel().getText(), CUE_TEXT ("Příchod hosta")) << "the note before the name";
    EXPECT_EQ (row->getFileLabel().getText(), CUE_TEXT ("fanfára.wav"));
    EXPECT_TRUE (row->getFlagToggle (JingleRow::Flag::loop).getToggleState());
    EXPECT_TRUE (row->getFlagToggle (JingleRow::Flag::duck).getToggleState());
    EXPECT_TRUE (row->getFlagToggle (JingleRow::Flag::exclusive).getToggleState());
    EXPECT_FALSE (row->getFlagToggle (JingleRow::Flag::stopPlayer).getToggleState());

    // There is one tile per zone, in zone order, not in send order. The stage zone has no send, so
    // its tile is off at 0 dB.
    ASSERT_EQ (row->getNumZoneTiles(), 3);
    struct Shown { juce::Uuid zone; bool on; double gain; };
    const Shown shown[] = { { hall, false, 3.0 }, { foyer, true, -6.5 }, { stage, false, 0.0 } };
    for (int i = 0; i < 3; ++i)
    {
        auto& tile = row->getZoneTile (i);
        EXPECT_EQ (tile.getZone(), shown[i].zone) << i;
        EXPECT_EQ (tile.getToggle().getToggleState(), shown[i].on) << i;
        EXPECT_DOUBLE_EQ (tile.getGainSlider().getValue(), shown[i].gain) << i;
    }
    EXPECT_EQ (row->getZoneTile (0).getToggle().getButtonText(), CUE_TEXT ("Sál"));
    // Showing the item only reads its sends; the library's item still has exactly the two it was
    // given.
    EXPECT_EQ (library.find (item.id)->sends.size(), 2u) << "a zone without a send is shown off, nothing is added";

    item.note = {};
    row->show (item);
    EXPECT_EQ (row->getTitleLabel().getText(), CUE_TEXT ("fanfára"));
}

// Each step feeds updateState in turn on the same row with a 75 s segment. The play button reads
// II only while active and not paused. A paused row keeps its time and elapsed text, and its
// button reads ▶ again.
TEST_F (JingleRowTest, UpdateStateTable)
{
    addZone ("A");
    auto& item = addJingle ("a", 75.0);
    auto row = makeRow (item);

    struct Step { bool active; float progress; bool selected; bool paused; const char* play; const char* time; const char* elapsed; };
    const Step steps[] = {
        { false, 0.0f, false, false, "▶", "1:15", "" },
        { true, 0.2f, false, false, "II", "-1:00", "0:15 / 1:15" },
        { true, 0.2f, true, true, "▶", "-1:00", "0:15 / 1:15" }, // held: the time stays, the button plays again
        { true, 0.4f, true, false, "II", "-0:45", "0:30 / 1:15" },
        { false, 0.0f, true, false, "▶", "1:15", "" },
    };
    for (const auto& s : steps)
    {
        // The arguments are active, progress, segment, selected, level and paused.
        row->updateState (s.active, s.progress, 75.0, s.selected, 0.5f, s.paused);
        EXPECT_EQ (row->getPlayButton().getButtonText(), CUE_TEXT (s.play)) << s.progress;
        EXPECT_EQ (row->getTimeLabel().getText(), CUE_TEXT (s.time)) << s.progress;
        EXPECT_EQ (row->getSegmentLabel().getText(), CUE_TEXT (s.elapsed)) << s.progress;
        EXPECT_EQ (row->isShownActive(), s.active);
        EXPECT_EQ (row->isShownPaused(), s.paused);
        EXPECT_EQ (row->isShownSelected(), s.selected);
        // The seek strip's progress is compared within 0.0011, not exactly.
        EXPECT_NEAR (row->getSeekStrip().getProgress(), s.progress, 0.0011f);
    }
}

TEST_F (JingleRowTest, TheBarDownTheLeftIsBlueWhilePlayingAndOrangeWhileHeld)
{
    auto& item = addJingle ("a", 5.0);
    auto row = makeRow (item);

    // Paints the whole row into a cleared ARGB image and samples the pixel at x = 1, halfway down,
    // which lies inside the left bar.
    const auto leftEdge = [&row] {
        juce::Image image (juce::Image::ARGB, row->getWidth(), row->getHeight(), true);
        juce::Graphics g (image);
        row->paintEntireComponent (g, false);
        return image.getPixelAt (1, row->getHeight() / 2);
    };

    const auto idle = leftEdge();
    // The only difference between the playing and held calls is the last argument, paused.
    row->updateState (true, 0.5f, 5.0, false, 0.0f, false);
    const auto playing = leftEdge();
    row->updateState (true, 0.5f, 5.0, false, 0.0f, true);
    const auto held = leftEdge();

    EXPECT_EQ (idle, juce::Colour (palette::darkSurface));
    EXPECT_EQ (playing, juce::Colour (palette::accentBlue));
    EXPECT_EQ (held, juce::Colours::orange);
}

// Each tile meter scales the row's level by its zone's send gain and switch, as zoneTileLevel
// does.
TEST_F (JingleRowTest, TileMetersFollowTheJingleAtEachZonesGainAndSwitch)
{
    const auto quiet = addZone ("quiet"), loud = addZone ("loud"), off = addZone ("off");
    auto& item = addJingle ("a", 5.0);
    item.sends = { { quiet, true, -40.0 }, { loud, true, 12.0 }, { off, false, 0.0 } };
    auto row = makeRow (item);

    // The level is 1.0. The quiet zone gets 1.0 at -40 dB = 0.01, the loud zone's +12 dB clamps to
    // 1, and the zone that is switched off shows 0.
    row->updateState (true, 0.5f, 5.0, false, 1.0f, false);
    EXPECT_NEAR (row->getZoneTile (0).getMeterLevel(), 0.01f, 1e-6f) << "-40 dB still shows a loud jingle";
    EXPECT_FLOAT_EQ (row->getZoneTile (1).getMeterLevel(), 1.0f) << "+12 dB of a full peak is a full meter";
    EXPECT_FLOAT_EQ (row->getZoneTile (2).getMeterLevel(), 0.0f);

    // Less than 0.003 of a change is not shown (and not repainted).
    row->updateState (true, 0.5f, 5.0, false, 1.2f, false);
    // At level 1.2 the quiet tile would read 0.012, a change of only 0.002, so it keeps 0.01.
    EXPECT_NEAR (row->getZoneTile (0).getMeterLevel(), 0.01f, 1e-6f);

    // Stopping zeroes every tile, whatever level is passed.
    row->updateState (false, 0.0f, 5.0, false, 1.0f, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (row->getZoneTile (i).getMeterLevel(), 0.0f) << "a jingle that stopped shows no level";
}

TEST_F (JingleRowTest, LayoutOfTheBandsButtonsAndTiles)
{
    for (int z = 0; z < 3; ++z)
        addZone ("Z" + juce::String (z));
    auto& item = addJingle ("a", 1.0);
    // The row is 1000 wide and JingleRow::height high, with three zones.
    auto row = makeRow (item, 1000);

    // The content is inset 6 and 3; from the bottom: the strip, a gap, the tiles, a gap.
    EXPECT_EQ (row->getSeekStrip().getBounds(), juce::Rectangle<int> (8, 124, 984, 5));
    // Tiles are capped at 190 px wide, and each tile starts 8 px after the last one ends.
    EXPECT_EQ (row->getZoneTile (0).getBounds(), juce::Rectangle<int> (6, 52, 190, 70)) << "at most 190 wide";
    EXPECT_EQ (row->getZoneTile (1).getX(), 6 + 190 + 8);
    // The meter area is in the tile's own coordinates: 5 px inset, 10 px narrower than the tile, 9
    // px high.
    EXPECT_EQ (row->getZoneTile (0).getMeterArea(), juce::Rectangle<int> (5, 56, 180, 9));
    // The top band is 46 high: buttons 5 below its top, 36 high.
    EXPECT_EQ (row->getPlayButton().getBounds(), juce::Rectangle<int> (6, 8, 30, 36));
    // The stop button sits 4 px after the play button's right edge at 36.
    EXPECT_EQ (row->getStopButton().getBounds(), juce::Rectangle<int> (40, 8, 30, 36));
    // The right column is laid out from the right. Remove ends at 994, which is 1000 - 6. Edit is
    // 45 px to its left, and stopPlayer 46 px further left.
    EXPECT_EQ (row->getRemoveButton().getBounds(), juce::Rectangle<int> (954, 6, 40, 40));
    EXPECT_EQ (row->getEditButton().getBounds(), juce::Rectangle<int> (909, 6, 40, 40));
    EXPECT_EQ (row->getFlagToggle (JingleRow::Flag::stopPlayer).getBounds(), juce::Rectangle<int> (863, 6, 40, 40));
    // Loop is three 44 px steps left of stopPlayer (863 - 3 * 44 = 731), so four 40 px flag
    // toggles fit between them.
    EXPECT_EQ (row->getFlagToggle (JingleRow::Flag::loop).getBounds(), juce::Rectangle<int> (731, 6, 40, 40));
    // The time and segment labels end 10 px before the loop toggle and split the band into a 26 px
    // row and a 20 px row.
    EXPECT_EQ (row->getTimeLabel().getBounds(), juce::Rectangle<int> (611, 3, 110, 26));
    EXPECT_EQ (row->getSegmentLabel().getBounds(), juce::Rectangle<int> (611, 29, 110, 20));
    // The title starts 8 px after the stop button (70 + 8) and ends 6 px before the time label
    // (605 + 6 = 611).
    EXPECT_EQ (row->getTitleLabel().getBounds(), juce::Rectangle<int> (78, 3, 527, 26));
    EXPECT_EQ (row->getFileLabel().getBounds(), juce::Rectangle<int> (78, 29, 527, 20));

    // Eight zones in a narrow row: 120 each while they fit, then the last ones shrink.
    for (int z = 3; z < 8; ++z)
        addZone ("Z" + juce::String (z));
    // Width 700 leaves 688 of content from x = 6. Tiles step by 128 (120 + 8), so tiles 0 to 4 end
    // by x = 638.
    auto narrow = makeRow (item, 700);
    ASSERT_EQ (narrow->getNumZoneTiles(), 8);
    EXPECT_EQ (narrow->getZoneTile (0).getWidth(), 120);
    EXPECT_EQ (narrow->getZoneTile (4).getWidth(), 120);
    // The sixth tile starts at 6 + 5 * 128 = 646 and gets the remaining 694 - 646 = 48 px. The
    // seventh and eighth get 0 px.
    EXPECT_EQ (narrow->getZoneTile (5).getWidth(), 688 + 6 - (6 + 5 * 128)) << "the sixth takes what is left";
    EXPECT_EQ (narrow->getZoneTile (6).getWidth(), 0);
}

TEST_F (JingleRowTest, WithoutZonesTheBandStaysEmpty)
{
    auto& item = addJingle ("a", 1.0);
    auto row = makeRow (item);
    EXPECT_EQ (row->getNumZoneTiles(), 0);
    // The top band keeps the same offsets when the tile band below it is empty.
    EXPECT_EQ (row->getPlayButton().getBounds(), juce::Rectangle<int> (6, 8, 30, 36)) << "the top band keeps its place";
}

// Each flag toggle writes straight into the library's item, which is looked up again by id, and
// fires onFlagsChanged once. A tile's switch and gain slider do the same for the send and fire
// onRoutingChanged.
TEST_F (JingleRowTest, FlagsAndSendsGoIntoTheLibrarysItemAndAreReported)
{
    const auto hall = addZone (CUE_TEXT ("Sál"));
    auto& item = addJingle ("a", 1.0);
    const auto id = item.id;
    auto row = makeRow (item);
    int flags = 0, routing = 0;
    row->onFlagsChanged = [&] { ++flags; };
    row->onRoutingChanged = [&] { ++routing; };

    using Flag = JingleRow::Flag;
    // A pointer to the JingleItem member lets one loop check every flag against its own field.
    struct Case { Flag flag; bool JingleItem::*field; };
    for (auto c : { Case { Flag::loop, &JingleItem::loop }, Case { Flag::duck, &JingleItem::duck },
                    Case { Flag::exclusive, &JingleItem::exclusive }, Case { Flag::stopPlayer, &JingleItem::stopPlayer } })
    {
        auto& toggle = row->getFlagToggle (c.flag);
        const bool before = library.find (id)->*c.field;
        // A synchronous notification runs the row's handler before the next line reads the
        // library.
        toggle.setToggleState (! before, juce::sendNotificationSync); // what a click does first
        EXPECT_EQ (library.find (id)->*c.field, ! before);
    }
    EXPECT_EQ (flags, 4);

    auto& tile = row->getZoneTile (0);
    tile.getToggle().setToggleState (true, juce::sendNotificationSync);
    ASSERT_NE (library.find (id)->sends.size(), 0u);
    // Switching on a zone that has no send first adds a send at 0 dB, then switches it on.
    EXPECT_EQ (library.find (id)->sends[0], (MatrixSend { hall, true, 0.0 })) << "a missing send is added, then switched";
    tile.getGainSlider().setValue (-7.3, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (library.find (id)->sends[0].gainDb, -7.3);
    EXPECT_EQ (routing, 2);

    // A jingle gone from the list takes nothing; the toggle goes back.
    stopWait.answer = true;
    // Once the item has been removed, library.find can no longer reach it. The row then reverts
    // every toggle it is given and fires no callback, so both counts stay at 4 and 2.
    library.removeItems (id);
    auto& loop = row->getFlagToggle (Flag::loop);
    const bool shown = loop.getToggleState();
    loop.setToggleState (! shown, juce::sendNotificationSync);
    EXPECT_EQ (loop.getToggleState(), shown);
    tile.getToggle().setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (tile.getToggle().getToggleState());
    EXPECT_EQ (flags, 4);
    EXPECT_EQ (routing, 2);
}

TEST_F (JingleRowTest, NoControlOfTheRowTakesTheKeyboard)
{
    addZone ("A");
    auto& item = addJingle ("a", 1.0);
    auto row = makeRow (item);

    // Walks the row's component tree depth first. Every descendant, but not the row itself, must
    // not want keyboard focus; a failure names the component and its dynamic type.
    std::function<void (juce::Component&)> check = [&] (juce::Component& c) {
        if (&c != row.get())
        {
            EXPECT_FALSE (c.getWantsKeyboardFocus()) << c.getName() << " " << typeid (c).name();
        }
        for (auto* child : c.getChildren())
            check (*child);
    };
    check (*row);
}
} // namespace cue
