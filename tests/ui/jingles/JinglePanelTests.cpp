/*
 * Tests the jingle page. The page's three geometry helpers are checked through tables: the drop
 * gap for a y position, the target index of a move, and the played segment length. Then a
 * JinglePanel 1100 px wide is built on the fixture's library and zone config. The panel tests
 * cover the selection across rebuilds, the row labels and their refresh from the progress and
 * paused callbacks, the stacking of rows with room for the scroll bar, the button bar layout, the
 * drop line and moves, and rebuilds after zone and list changes. Every library or zone change is
 * followed by an explicit rebuildRows before the rows are checked.
 */
#include "ui/jingles/JinglePanel.h"

#include "JingleFixture.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    class JinglePanelTest : public test::JingleListTest
    {
    protected:
        // Sets bounds at once, so layout has run before any geometry is checked.
        std::unique_ptr<JinglePanel> makePanel (int height = 600)
        {
            auto panel = std::make_unique<JinglePanel> (library, zones);
            panel->setBounds (0, 0, 1100, height);
            return panel;
        }

        std::vector<juce::String> names() const { return test::jingleNames (library); }
    };
} // namespace

// Rows are 132 px tall, so a gap changes at each row's middle: y 0 to 65 gives gap 0, 66 to 197
// gives gap 1, and 198 onward gives gap 2. y 395 is the last pixel of three rows and gives gap 3.
// Values above are clamped to the row count and values below to 0; an empty list gives 0.
TEST (JinglePageGeometry, DropIndexIsTheNearestGapTable)
{
    struct Case { int y; int rows; int index; };
    for (auto c : { Case { 0, 3, 0 }, Case { 65, 3, 0 }, Case { 66, 3, 1 }, Case { 197, 3, 1 }, Case { 198, 3, 2 },
                    Case { 395, 3, 3 }, Case { 5000, 3, 3 }, Case { -1, 3, 0 }, Case { -200, 3, 0 }, Case { 300, 0, 0 } })
        EXPECT_EQ (jingleDropIndex (c.y, c.rows), c.index) << "y " << c.y;
}

// Moving down past itself lands at gap - 1, clamped to the last index (0 to gap 9 of 3 gives 2).
// Moving up lands at the gap itself. The item's own gap, the gap just below it, a negative gap and
// an out-of-range index all give -1, meaning no move.
TEST (JinglePageGeometry, MoveTargetTable)
{
    struct Case { int from; int gap; int items; int to; };
    for (auto c : { Case { 1, 1, 3, -1 },  // onto its own place
                    Case { 1, 2, 3, -1 },  // onto the gap just below itself
                    Case { 0, 3, 3, 2 },   // the first below the last
                    Case { 2, 0, 3, 0 },   // the last above the first
                    Case { 0, 2, 3, 1 }, Case { 2, 1, 3, 1 }, Case { 0, 9, 3, 2 }, Case { 1, -1, 3, -1 },
                    Case { -1, 1, 3, -1 }, Case { 3, 0, 3, -1 } })
        EXPECT_EQ (jingleMoveTarget (c.from, c.gap, c.items), c.to) << c.from << " to gap " << c.gap;
}

// OUT 0 means the end of the audio, a negative IN counts as 0, and an OUT past the end is cut to
// the length. For example, 2 to 20 of 10 s gives 8, and 2 to 5 gives 3. An IN past the end, OUT
// before IN, or no length all give 0.
TEST (JinglePageGeometry, SegmentSecondsTable)
{
    struct Case { double in; double out; double length; double segment; };
    for (auto c : { Case { 0, 0, 10, 10 }, Case { 2, 0, 10, 8 }, Case { 2, 5, 10, 3 }, Case { -1, 5, 10, 5 },
                    Case { 2, 20, 10, 8 }, Case { 20, 0, 10, 0 },
                    Case { 6, 4, 10, 0 },  // OUT before IN: nothing shown (the whole buffer plays)
                    Case { 0, 0, 0, 0 },   // not decoded
                    Case { 1, 3, 0, 0 } })
    {
        JingleItem item;
        item.inSec = c.in;
        item.outSec = c.out;
        EXPECT_DOUBLE_EQ (jingleSegmentSeconds (item, c.length), c.segment) << c.in << ".." << c.out << " of " << c.length;
    }
}

// A drop index of -1 means that no drop gap is shown.
TEST_F (JinglePanelTest, AnEmptyListSelectsNothingAndNamesNoPackage)
{
    auto panel = makePanel();
    EXPECT_EQ (panel->getNumRows(), 0);
    EXPECT_TRUE (panel->getSelectedId().isNull());
    EXPECT_EQ (panel->getPackageLabel().getText(), CUE_TEXT ("(neuložený balíček)"));
    EXPECT_EQ (panel->getDropIndex(), -1);
}

// The selection starts on the first jingle, stays on its jingle across a rebuild while that jingle
// exists, falls back to the first when it is removed, and becomes null once the list is empty.
TEST_F (JinglePanelTest, SelectionSurvivesARebuildWhileItsJingleExistsElseTheFirst)
{
    const auto a = addJingle ("a", 1.0).id, b = addJingle ("b", 1.0).id;
    addJingle ("c", 1.0);
    auto panel = makePanel();
    EXPECT_EQ (panel->getSelectedId(), a) << "the first jingle at the start";

    panel->setSelectedId (b);
    panel->rebuildRows();
    EXPECT_EQ (panel->getSelectedId(), b);
    EXPECT_TRUE (panel->findRow (b)->isShownSelected());
    EXPECT_FALSE (panel->findRow (a)->isShownSelected());

    library.removeItems (b);
    panel->rebuildRows();
    EXPECT_EQ (panel->getSelectedId(), a) << "the selected jingle went: the first";
    EXPECT_EQ (panel->getNumRows(), 2);

    library.removeItems (a);
    // After a and b have gone only c is left, so removing the front empties the list.
    library.removeItems (library.getItems().front().id);
    panel->rebuildRows();
    EXPECT_TRUE (panel->getSelectedId().isNull());
}

// Time labels show the segment as m:ss, so a's 2 to 5 s gives 0:03.
TEST_F (JinglePanelTest, RowsShowTheListInOrderAndTheirSegments)
{
    const auto a = addJingle ("a", 10.0).id;
    library.find (a)->inSec = 2.0;
    library.find (a)->outSec = 5.0;
    const auto b = addJingle ("b", 10.0).id;
    library.find (b)->inSec = 6.0;
    library.find (b)->outSec = 4.0;
    const auto c = addJingle ("c", 10.0).id;
    // Points c at a file that does not exist, so its row has no decoded length.
    library.find (c)->file = temp.file ("missing.wav");
    auto panel = makePanel();

    ASSERT_EQ (panel->getNumRows(), 3);
    EXPECT_EQ (panel->getRow (0)->getTimeLabel().getText(), "0:03");
    EXPECT_EQ (panel->getRow (1)->getTimeLabel().getText(), "0:00") << "OUT before IN shows no segment";
    EXPECT_EQ (panel->getRow (2)->getTimeLabel().getText(), "0:00") << "an undecoded file has no length";
    EXPECT_EQ (panel->getRow (2)->getFileLabel().getText(), "missing.wav");

    // The refresh asks the engine side for each row.
    panel->progress = [&] (const juce::Uuid& id) { return id == a ? 0.5f : 0.0f; };
    panel->isPaused = [&] (const juce::Uuid& id) { return id == a; };
    panel->refreshRows();
    EXPECT_EQ (panel->getRow (0)->getTimeLabel().getText(), "-0:02");
    EXPECT_EQ (panel->getRow (0)->getSegmentLabel().getText(), "0:02 / 0:03");
    EXPECT_TRUE (panel->getRow (0)->isShownPaused());
}

// The viewport sits 46 px down and 8 px above the bottom: 600 - 46 - 8 = 546. Three rows of 132 px
// (396) fit, so the container fills the view. Five rows (660) do not, so the container narrows by
// 10 px for the scroll bar.
TEST_F (JinglePanelTest, RowsStackAndLeaveRoomForTheScrollBarOnlyWhenTheyOverflow)
{
    for (int i = 0; i < 3; ++i)
        addJingle ("j" + juce::String (i), 1.0);
    auto panel = makePanel (600);

    auto& viewport = panel->getViewport();
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (10, 46, 1080, 546));
    EXPECT_EQ (panel->getRowContainer().getWidth(), 1080);
    EXPECT_EQ (panel->getRowContainer().getHeight(), 546) << "as tall as the view when the rows are shorter";
    EXPECT_EQ (panel->getRow (2)->getBounds(), juce::Rectangle<int> (0, 264, 1080, 132));

    addJingle ("j3", 1.0);
    addJingle ("j4", 1.0);
    panel->rebuildRows();
    EXPECT_EQ (panel->getRowContainer().getWidth(), 1070) << "the rows stay clear of the scroll bar";
    EXPECT_EQ (panel->getRowContainer().getHeight(), 5 * 132);
}

// Add and Stop All run from the left with an 8 px gap (10 + 140 + 8 = 158). Save As ends at the
// right edge (990 + 100 = 1090), with Save and Open before it at 6 px gaps. The package label
// fills x 272 to 804.
TEST_F (JinglePanelTest, BarLayout)
{
    auto panel = makePanel();
    using A = JinglePanel::Action;
    EXPECT_EQ (panel->getButton (A::add).getBounds(), juce::Rectangle<int> (10, 8, 140, 30));
    EXPECT_EQ (panel->getButton (A::stopAll).getBounds(), juce::Rectangle<int> (158, 8, 110, 30));
    EXPECT_EQ (panel->getButton (A::saveAs).getBounds(), juce::Rectangle<int> (990, 8, 100, 30));
    EXPECT_EQ (panel->getButton (A::save).getBounds(), juce::Rectangle<int> (912, 8, 72, 30));
    EXPECT_EQ (panel->getButton (A::open).getBounds(), juce::Rectangle<int> (820, 8, 86, 30));
    EXPECT_EQ (panel->getPackageLabel().getBounds(), juce::Rectangle<int> (272, 8, 532, 30));
    EXPECT_EQ (panel->getButton (A::add).getButtonText(), CUE_TEXT ("+ Přidat jingle"));
}

// Each step shows the line at a row boundary less 1 px: 131 = 132 - 1 and 395 = 3 × 132 - 1, while
// gap 0 stays at 0. The line is inset 4 px on each side, giving 1072 = 1080 - 8. It takes no mouse
// clicks itself.
TEST_F (JinglePanelTest, DropLineFollowsTheGapAndAMoveEndsAtTheLastGapShown)
{
    for (auto n : { "a", "b", "c" })
        addJingle (n, 1.0);
    auto panel = makePanel();

    struct Step { int y; int index; int lineY; };
    for (auto s : { Step { 10, 0, 0 }, Step { 140, 1, 131 }, Step { 9999, 3, 395 } })
    {
        panel->showDropLine (s.y);
        EXPECT_EQ (panel->getDropIndex(), s.index);
        EXPECT_TRUE (panel->isDropLineShown());
        // Falls back to the first child unless a DropLine is found among the children.
        auto* line = panel->getRowContainer().getChildren().getFirst();
        for (auto* child : panel->getRowContainer().getChildren())
            if (dynamic_cast<JinglePanel::DropLine*> (child) != nullptr)
                line = child;
        EXPECT_EQ (line->getBounds(), juce::Rectangle<int> (4, s.lineY, 1072, 2)) << s.y;
        bool self = true, children = true;
        line->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
    }

    // The first below the last.
    panel->moveJingle (library.getItems()[0].id, 0);
    EXPECT_EQ (names(), (std::vector<juce::String> { "b", "c", "a" }));
    EXPECT_EQ (panel->getDropIndex(), -1);
    EXPECT_FALSE (panel->isDropLineShown());

    // Without a gap shown nothing moves.
    panel->moveJingle (library.getItems()[2].id, 0);
    EXPECT_EQ (names(), (std::vector<juce::String> { "b", "c", "a" }));
}
// Zone tiles are only rebuilt on rebuildRows, so each zone change here is followed by one.
TEST_F (JinglePanelTest, ARebuildFollowsTheZonesAndTheList)
{
    const auto a = addJingle ("a", 1.0).id;
    addJingle ("b", 1.0);
    auto panel = makePanel();
    ASSERT_EQ (panel->getRow (0)->getNumZoneTiles(), 0);

    // A zone added, renamed or recoloured: every row gets its tiles anew.
    const auto zone = addZone (CUE_TEXT ("Sál"));
    panel->rebuildRows();
    ASSERT_EQ (panel->getRow (1)->getNumZoneTiles(), 1);
    EXPECT_EQ (panel->getRow (1)->getZoneTile (0).getToggle().getButtonText(), CUE_TEXT ("Sál"));
    zones.findZone (zone)->name = "Foyer";
    panel->rebuildRows();
    EXPECT_EQ (panel->getRow (1)->getZoneTile (0).getToggle().getButtonText(), "Foyer");
    zones.findZone (zone)->colour = juce::Colour (0xff112233);
    panel->rebuildRows();
    EXPECT_EQ (panel->getRow (0)->getZoneTile (0).getColour(), juce::Colour (0xff112233));

    // Rows follow a list that lost one jingle and gained two.
    library.removeItems (a);
    addJingle ("c", 1.0);
    addJingle ("d", 1.0);
    panel->rebuildRows();
    ASSERT_EQ (panel->getNumRows(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (panel->getRow (i)->getJingleId(), library.getItems()[(size_t) i].id) << i;
        EXPECT_EQ (panel->getRow (i)->getTitleLabel().getText(), library.getItems()[(size_t) i].name) << i;
    }
    // The first jingle was selected and then removed, so the selection falls to the new first one.
    EXPECT_EQ (panel->getSelectedId(), library.getItems()[0].id);
    EXPECT_TRUE (panel->getRow (0)->isShownSelected());
}
} // namespace cue
