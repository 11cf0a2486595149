/*
 * Checks computeWindowLayout and the window placement helpers. A parameterised test runs every mix
 * of three window sizes, jingle page on or off and zone strip on or off. It asserts that visible
 * controls stay inside a 12 px margin, never overlap, and that the toolbar and zone strip appear
 * only when they should. Fixed tests pin exact rectangles at the default 1160×680 size and the
 * proportional toolbar widths. The bounds tests share one two-display setup to check which saved
 * bounds count as usable and how placeWindow falls back.
 */
#include "app/layout/WindowLayout.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // Pairs a rectangle with a label so that failure messages name the control.
    struct Named
    {
        const char* name;
        juce::Rectangle<int> r;
    };

    // A control with an empty rectangle counts as hidden and is left out, so the margin and
    // overlap checks cover only what the layout shows.
    std::vector<Named> visibleControls (const WindowLayout& l)
    {
        std::vector<Named> all {
            { "title", l.title }, { "file", l.fileButton }, { "settings", l.settingsButton }, { "about", l.aboutButton },
            { "page", l.pageButton }, { "remote", l.remoteButton }, { "language", l.languageButton },
            { "minimise", l.minimiseButton }, { "maximise", l.maximiseButton }, { "close", l.closeButton },
            { "logo", l.logo }, { "add", l.addButton }, { "remove", l.removeButton }, { "up", l.moveUpButton },
            { "down", l.moveDownButton }, { "mode", l.modeButton }, { "moveNext", l.moveNextToggle },
            { "duck", l.duckToggle }, { "repeat", l.repeatToggle }, { "tone", l.toneToggle },
            { "masterLabel", l.masterLabel }, { "masterSlider", l.masterSlider }, { "meter", l.masterMeter },
            { "count", l.countLabel }, { "zones", l.zoneStrip }, { "list", l.listArea }, { "go", l.goButton },
            { "stop", l.stopButton }, { "monitor", l.monitorLabel }, { "banner", l.bannerLabel },
        };
        std::vector<Named> visible;
        for (auto& n : all)
            if (! n.r.isEmpty())
                visible.push_back (n);
        return visible;
    }

    // The row under the header, which is shown or hidden as one group depending on the page.
    std::vector<juce::Rectangle<int>> toolbar (const WindowLayout& l)
    {
        return { l.addButton, l.removeButton, l.moveUpButton, l.moveDownButton, l.modeButton, l.moveNextToggle,
                 l.duckToggle, l.repeatToggle, l.toneToggle, l.masterLabel, l.masterSlider, l.masterMeter, l.countLabel };
    }
} // namespace

// The parameter is the window size, whether the jingle page is shown and whether the zone strip is
// shown.
class WindowLayoutSizes : public ::testing::TestWithParam<std::tuple<juce::Point<int>, bool, bool>>
{
};

TEST_P (WindowLayoutSizes, ControlsStayInsideAndNeverOverlap)
{
    const auto [size, jingles, zones] = GetParam();
    const auto layout = computeWindowLayout ({ size.x, size.y, jingles, zones });
    const auto window = juce::Rectangle<int> (size.x, size.y);
    const auto controls = visibleControls (layout);

    for (auto& c : controls)
    {
        EXPECT_TRUE (window.contains (c.r)) << c.name << " " << c.r.toString();
        EXPECT_GE (c.r.getX(), 12) << c.name;
        EXPECT_LE (c.r.getRight(), size.x - 12) << c.name;
    }

    // Every pair is checked once; with about thirty controls this is a few hundred comparisons.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE (controls[i].r.intersects (controls[j].r))
                << controls[i].name << " " << controls[i].r.toString() << " overlaps " << controls[j].name << " "
                << controls[j].r.toString();

    EXPECT_GT (layout.listArea.getHeight(), 100) << "the list keeps room at the smallest size";
    EXPECT_GT (layout.remoteButton.getWidth(), 0);
    // On the jingle page the master slider may be empty, so one is added to let that case pass. On
    // the list page the slider must have a positive width.
    EXPECT_GT (layout.masterSlider.getWidth() + (jingles ? 1 : 0), 0);

    if (jingles)
    {
        for (auto& r : toolbar (layout))
            EXPECT_TRUE (r.isEmpty()) << r.toString();
        EXPECT_TRUE (layout.zoneStrip.isEmpty());
        // The list starts at 50: 44 px of header plus the 6 px gap, with no toolbar between them.
        EXPECT_EQ (layout.listArea.getY(), 44 + 6) << "the jingle page sits right under the header";
    }
    else
    {
        for (auto& r : toolbar (layout))
            EXPECT_FALSE (r.isEmpty());
        // The zone strip is present exactly when it is asked for.
        EXPECT_EQ (layout.zoneStrip.isEmpty(), ! zones);
    }
}

// Three sizes, times two pages, times two zone settings, makes twelve instances; 900×520 is the
// smallest size the layout must fit.
INSTANTIATE_TEST_SUITE_P (ThreeSizesBothPages, WindowLayoutSizes,
                          ::testing::Combine (::testing::Values (juce::Point<int> (900, 520), juce::Point<int> (1160, 680),
                                                                 juce::Point<int> (1600, 900)),
                                              ::testing::Bool(), ::testing::Bool()));

TEST (WindowLayoutWidths, HeaderAndRowsAtTheDefaultSize)
{
    const auto l = computeWindowLayout ({ 1160, 680, false, false });
    // The window buttons step leftwards by 34 px: each is 30 wide with a 4 px gap. The close
    // button ends at 1148, which is 1160 minus the 12 px margin.
    EXPECT_EQ (l.closeButton, juce::Rectangle<int> (1118, 7, 30, 30));
    EXPECT_EQ (l.maximiseButton, juce::Rectangle<int> (1084, 7, 30, 30));
    EXPECT_EQ (l.minimiseButton, juce::Rectangle<int> (1050, 7, 30, 30));
    // The language button is 46 wide and ends at 1042, 8 px before the minimise button.
    EXPECT_EQ (l.languageButton, juce::Rectangle<int> (996, 7, 46, 30));
    EXPECT_EQ (l.logo, juce::Rectangle<int> (13, 11, 22, 22));
    EXPECT_EQ (l.title, juce::Rectangle<int> (44, 7, 86, 30));
    EXPECT_EQ (l.fileButton.getX(), 132);
    // The page button is inset by one pixel at the top and bottom (y 8, height 28), against y 7
    // and height 30 for the other header buttons.
    EXPECT_EQ (l.pageButton, juce::Rectangle<int> (370, 8, 72, 28));
    // The remote button fills the space from 456 up to 986, which is 10 px before the language
    // button.
    EXPECT_EQ (l.remoteButton, juce::Rectangle<int> (456, 7, 986 - 456, 30));

    // The toolbar row runs from y 52 to 84; every toolbar control shares this top and height,
    // except the slider and the meter, which are centred in it.
    EXPECT_EQ (l.addButton, juce::Rectangle<int> (14, 52, 42, 32));
    EXPECT_EQ (l.removeButton.getX(), 60);
    EXPECT_EQ (l.moveUpButton.getX(), 110);
    EXPECT_EQ (l.moveDownButton.getX(), 154);
    EXPECT_EQ (l.modeButton, juce::Rectangle<int> (208, 52, 146, 32));
    EXPECT_EQ (l.moveNextToggle.getX(), 362);
    EXPECT_EQ (l.toneToggle.getX(), 482);
    EXPECT_EQ (l.masterLabel, juce::Rectangle<int> (532, 52, 58, 32));
    EXPECT_EQ (l.masterSlider.getPosition(), juce::Point<int> (594, 57));
    EXPECT_EQ (l.masterSlider.getHeight(), 22);
    // The count label is pinned to the right margin at 1148. The meter ends 10 px before it, at
    // 1062 − 10 − 120 = 932, and the slider stops 12 px before the meter.
    EXPECT_EQ (l.countLabel, juce::Rectangle<int> (1148 - 86, 52, 86, 32));
    EXPECT_EQ (l.masterMeter, juce::Rectangle<int> (1062 - 10 - 120, 59, 120, 18));
    EXPECT_EQ (l.masterSlider.getRight(), l.masterMeter.getX() - 12);

    // The bottom band is 94 px high and starts at 586. The two buttons start 8 px lower, at 594,
    // and are 50 high. Go spans 17 to 574 and Stop spans 586 to 1143, leaving a 12 px gap between
    // them.
    EXPECT_EQ (l.goButton, juce::Rectangle<int> (17, 680 - 94 + 8, 557, 50));
    EXPECT_EQ (l.stopButton, juce::Rectangle<int> (586, 680 - 94 + 8, 557, 50));
    // The monitor and the banner share the last 26 px (654 to 680). The banner takes the rest of
    // the width up to 1146, which is 14 px in from the right edge.
    EXPECT_EQ (l.monitorLabel, juce::Rectangle<int> (14, 654, 360, 26));
    EXPECT_EQ (l.bannerLabel, juce::Rectangle<int> (374, 654, 1146 - 374, 26));
    // The list starts 6 px below the toolbar area at 92 and ends 6 px above the bottom band at
    // 586: 586 − 6 − 98 = 482 px high.
    EXPECT_EQ (l.listArea, juce::Rectangle<int> (12, 92 + 6, 1136, 586 - 6 - 98));

    const auto withZones = computeWindowLayout ({ 1160, 680, false, true });
    // With zones, the strip takes 92 to 182 and the list moves down by the strip's 90 px.
    EXPECT_EQ (withZones.zoneStrip, juce::Rectangle<int> (12, 92, 1136, 90));
    EXPECT_EQ (withZones.listArea.getY(), 92 + 90 + 6);
}

TEST (WindowLayoutWidths, ToolbarShrinksInProportion)
{
    // The width given to toolbarWidths, and the mode, meter and count widths expected back.
    struct Case { int toolbar; int mode, meter, count; };
    // From 974 up, the widths stay at 150, 120 and 86. The cases fit each width losing a share of
    // the shortfall below 974 in proportion to its full width, rounded down. At 876 the shortfall
    // is 98, and 150 × 258 / 356 = 108.7 gives 108. At 700, the floors of 100, 80 and 60 hold.
    for (auto c : { Case { 876, 108, 86, 62 }, Case { 973, 149, 119, 85 }, Case { 974, 150, 120, 86 },
                    Case { 1576, 150, 120, 86 }, Case { 700, 100, 80, 60 } })
    {
        const auto w = toolbarWidths (c.toolbar);
        EXPECT_EQ (w.mode, c.mode) << c.toolbar;
        EXPECT_EQ (w.meter, c.meter) << c.toolbar;
        EXPECT_EQ (w.count, c.count) << c.toolbar;
    }
    const auto l = computeWindowLayout ({ 900, 520, false, false });
    // At 900 wide the toolbar is 900 − 24 = 876 px. The mode button is 4 px narrower than its
    // share (104 against 108, as 146 against 150 at the default size), while the meter and the
    // count take their share in full.
    EXPECT_EQ (l.modeButton.getWidth(), 104);
    EXPECT_EQ (l.masterMeter.getWidth(), 86);
    EXPECT_EQ (l.countLabel.getWidth(), 62);
    // 872 is 900 less 14 px on each side, the same inset the monitor and banner labels have at the
    // default size.
    EXPECT_EQ (l.monitorLabel.getWidth(), 360) << "58 % of 872 is more than the cap";
}

namespace
{
    // The first display is 1920×1080, and its user area leaves out 40 px at the bottom. The second
    // sits to its right at 1280×1024, and its user area starts 30 px down. Only the first is
    // flagged true.
    const std::vector<DisplayArea> twoDisplays {
        { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, true },
        { { 1920, 0, 1280, 1024 }, { 1920, 30, 1280, 994 }, false },
    };
}

TEST (WindowBounds, UsableTable)
{
    struct Case { juce::Rectangle<int> r; bool usable; const char* why; };
    // In the cases, a window must be at least 400×300. A window 60 px in view is lost, while one
    // split 50 and 350 px across two displays is kept. Raising the top from −20 to −30 hides the
    // header and makes the bounds unusable. At y 0 on the second display the header lies in the 30
    // px strip above its user area, so those bounds are rejected.
    for (auto c : { Case { { 100, 100, 1160, 680 }, true, "plain" },
                    Case { { 2000, 100, 1000, 600 }, true, "second display" },
                    Case { { 4000, 100, 1160, 680 }, false, "display gone" },
                    Case { { -3000, 100, 1160, 680 }, false, "display gone to the left" },
                    Case { { 100, -30, 1160, 680 }, false, "header strip above the top" },
                    Case { { 100, -20, 1160, 680 }, true, "header half visible" },
                    Case { { 1850, 100, 1000, 600 }, true, "straddling two displays" },
                    Case { { 1870, 100, 400, 300 }, true, "most of it on the second display" },
                    Case { { 100, 100, 399, 300 }, false, "too narrow" },
                    Case { { 100, 100, 400, 299 }, false, "too low" },
                    Case { { 100, 100, 400, 300 }, true, "smallest" },
                    Case { { 1830, 500, 800, 600 }, true, "mostly on the second" },
                    Case { { -1100, 100, 1160, 680 }, false, "only 60 px in view" },
                    Case { { 2000, 0, 1000, 600 }, false, "header under the panel of the second display" } })
    {
        EXPECT_EQ (isUsableWindowBounds (c.r, twoDisplays), c.usable) << c.why << " " << c.r.toString();
    }
    // With no displays, no bounds are usable.
    EXPECT_FALSE (isUsableWindowBounds ({ 0, 0, 800, 600 }, {}));
}

TEST (WindowBounds, PlacementTable)
{
    const juce::Rectangle<int> current (0, 0, 1160, 680);
    // (960, 520) is the centre of the first display's user area, 1920 × 1040.
    const auto centred = current.withCentre ({ 960, 520 });

    // Empty saved bounds give a window centred on the first display's user area, not maximised.
    auto p = placeWindow ({}, false, false, current, twoDisplays);
    EXPECT_EQ (p.bounds, centred);
    EXPECT_FALSE (p.maximised);

    // Usable saved bounds are taken as they are.
    p = placeWindow ({ 50, 60, 1000, 700 }, false, true, current, twoDisplays);
    EXPECT_EQ (p.bounds, juce::Rectangle<int> (50, 60, 1000, 700));

    // Bounds off every display, above the top, or one pixel too narrow all fall back to the
    // centred rectangle.
    for (auto lost : { juce::Rectangle<int> (5000, 60, 1000, 700), juce::Rectangle<int> (50, -200, 1000, 700),
                       juce::Rectangle<int> (50, 60, 399, 300) })
        EXPECT_EQ (placeWindow (lost, false, true, current, twoDisplays).bounds, centred) << lost.toString();

    // A maximised window whose saved bounds are usable fills the user area of the display under
    // those bounds and keeps them to restore to.
    p = placeWindow ({ 2000, 100, 900, 600 }, true, true, current, twoDisplays);
    EXPECT_TRUE (p.maximised);
    EXPECT_EQ (p.bounds, twoDisplays[1].user);
    EXPECT_EQ (p.restoreBounds, juce::Rectangle<int> (2000, 100, 900, 600));

    // Saved bounds far off-screen still maximise, but onto the first display, where the current
    // window is, and they restore to the centred rectangle.
    p = placeWindow ({ 9000, 100, 900, 600 }, true, true, current, twoDisplays);
    EXPECT_TRUE (p.maximised);
    EXPECT_EQ (p.bounds, twoDisplays[0].user) << "unusable saved bounds: the display under the window";
    EXPECT_EQ (p.restoreBounds, centred);

    // With no displays, the current bounds are kept and the window is not maximised.
    p = placeWindow ({ 50, 60, 1000, 700 }, true, true, current, {});
    EXPECT_FALSE (p.maximised);
    EXPECT_EQ (p.bounds, current);
}
} // namespace cue
