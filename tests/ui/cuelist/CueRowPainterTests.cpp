/*
 * Pixel tests of the cue list's row painting and geometry. paint renders a CueRowView over the
 * window's opaque fill, as the list shows it. tintAt sorts a single pixel into a rough colour
 * class, so the tests check which state wins rather than exact shades. Column rectangles from
 * cueRowColumns, and drop-line placement from dropLineBounds, are checked numerically, including
 * widths too small for the layout.
 */
#include "ui/common/CueLookAndFeel.h"
#include "ui/cuelist/CueRowPainter.h"
#include "ui/cuelist/DropLine.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    constexpr int rowWidth = 800, rowHeight = 62;

    /** A row painted over the window's own background, as the list shows it. */
    juce::Image paint (const CueRowView& view, int width = rowWidth, int height = rowHeight)
    {
        // An image needs a positive size; the clamp lets the test paint rows of width 0.
        juce::Image image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), true);
        juce::Graphics g (image);
        // The window colour made opaque, so translucent row colours are judged as they look on
        // screen.
        g.fillAll (juce::Colour (palette::windowFill).withAlpha (1.0f));
        paintCueRow (g, view, width, height);
        return image;
    }

    /** Which colour a pixel leans to: green, blue or red by a margin, or grey. */
    enum class Tint { grey, green, blue, red, other };

    // Green is tested first, then blue, then red, and red needs the margin over both other
    // channels. A larger margin is passed where antialiased text or outlines would blur the
    // colour.
    Tint tintAt (const juce::Image& image, int x, int y, int margin = 20)
    {
        const auto p = image.getPixelAt (x, y);
        const int r = p.getRed(), g = p.getGreen(), b = p.getBlue();
        if (g > r + margin && g > b)
            return Tint::green;
        if (b > r + margin && b > g)
            return Tint::blue;
        if (r > g + margin && r > b + margin)
            return Tint::red;
        if (std::abs (r - g) < 15 && std::abs (r - b) < 15)
            return Tint::grey;
        return Tint::other;
    }

    CueRowView plainRow()
    {
        CueRowView v;
        v.number = 3;
        v.title = "Intro";
        v.subtitle = "  od 0 do konce";
        v.durationText = "2:05";
        return v;
    }

} // namespace

TEST (CueRowGeometry, ColumnsOfAWideRowAndOfRowsTooNarrowForThem)
{
    // Columns are laid right to left with 4 px gaps inside a content area inset 16 px sideways and
    // 8 px vertically (height 62 − 16 = 46). Gear is 754..784, loop 720..750, gain 642..716, time
    // 528..636, and the text fills 46..518 after the number at 16..38.
    const auto c = cueRowColumns (800, 62);
    EXPECT_EQ (c.gear, juce::Rectangle<int> (754, 8, 30, 46));
    EXPECT_EQ (c.loop, juce::Rectangle<int> (720, 8, 30, 46));
    EXPECT_EQ (c.gain, juce::Rectangle<int> (642, 8, 74, 46));
    EXPECT_EQ (c.time, juce::Rectangle<int> (528, 8, 108, 46));
    EXPECT_EQ (c.number, juce::Rectangle<int> (16, 8, 22, 46));
    EXPECT_EQ (c.text, juce::Rectangle<int> (46, 8, 472, 46));

    for (int width : { 0, 20, 60, 200, 300 })
    {
        const auto n = cueRowColumns (width, 62);
        for (const auto& r : { n.gear, n.loop, n.gain, n.time, n.number, n.text })
        {
            EXPECT_GE (r.getWidth(), 0) << width;
            // On narrow rows a column may collapse to empty, but it may never have a negative
            // width or stick out of the content area.
            EXPECT_TRUE (n.content.contains (r) || r.isEmpty()) << width;
        }
        EXPECT_GE (cueRowSeekBar (width, 62).getWidth(), 0);
        auto view = plainRow();
        // Every state flag is switched on at once, so each drawing path runs on the undersized
        // row.
        view.missing = view.playing = view.showProgress = view.peakWarning = true;
        view.description = "who comes on";
        paint (view, width, 62); // must not throw or assert on a row too small for its columns
    }
}

TEST (CueRowPainter, PlayingOutranksNextWhichOutranksAPlainRow)
{
    auto plain = plainRow();
    auto next = plainRow();
    next.next = true;
    auto playing = next;
    playing.playing = true;

    // The box, above the content (y 6), and the outline on the left edge (x 4).
    EXPECT_EQ (tintAt (paint (plain), 300, 6), Tint::grey);
    EXPECT_EQ (tintAt (paint (next), 300, 6), Tint::blue);
    EXPECT_EQ (tintAt (paint (playing), 300, 6), Tint::green);
    EXPECT_EQ (tintAt (paint (next), 4, 30, 80), Tint::blue) << "the next row's outline";
    EXPECT_EQ (tintAt (paint (plain), 4, 30), Tint::grey) << "no outline on a plain row";

    auto selected = plainRow();
    selected.selected = true;
    EXPECT_EQ (tintAt (paint (selected), 4, 30, 60), Tint::blue);
    selected.playing = true;
    // Playing takes the place of the selection outline, not adding to it.
    EXPECT_NE (tintAt (paint (selected), 4, 30), Tint::blue) << "the playing row has no selection outline";
}

TEST (CueRowPainter, AMissingFileShowsRedOutlineOfflineAndTheFindButton)
{
    auto row = plainRow();
    row.next = true;
    row.missing = true;
    row.time = CueRowView::Time::relink;
    row.relinkText = "NAJIT";
    const auto image = paint (row);

    // A missing file outranks "next": red is drawn where the blue outline would be.
    EXPECT_EQ (tintAt (image, 4, 30), Tint::red) << "the red outline over the next row's blue one";
    EXPECT_EQ (tintAt (image, 48, 31, 100), Tint::red) << "OFFLINE at the left of the text area";
    // In relink mode the time column shows the find button instead of a time.
    EXPECT_EQ (tintAt (image, 537, 22, 100), Tint::blue) << "the find button in the time column";

    row.missing = false;
    row.time = CueRowView::Time::duration;
    EXPECT_EQ (tintAt (paint (row), 4, 30, 80), Tint::blue);
    EXPECT_NE (tintAt (paint (row), 48, 31, 100), Tint::red);
    EXPECT_NE (tintAt (paint (row), 537, 22, 100), Tint::blue);
}

TEST (CueRowPainter, TheProgressBarFillsToItsFraction)
{
    auto row = plainRow();
    row.playing = true;
    row.time = CueRowView::Time::countdown;
    row.remainingText = "-0:05";
    row.positionText = "0:55 / 1:00";
    row.remainingLevel = RemainingLevel::imminent;
    row.showProgress = true;
    row.progress = 0.5f;
    const auto image = paint (row);

    // The text area runs from x 46 over 472 px; the bar sits at y 49.5 to 52.5.
    EXPECT_EQ (tintAt (image, 46 + 100, 51, 100), Tint::green);
    EXPECT_EQ (tintAt (image, 46 + 230, 51, 100), Tint::green);
    EXPECT_NE (tintAt (image, 46 + 250, 51, 100), Tint::green);
    EXPECT_NE (tintAt (image, 46 + 400, 51, 100), Tint::green);

    // The countdown in red at 5 s.
    bool redDigits = false;
    // Searches the upper part of the time column (x 528..636) for any clearly red pixel of the
    // countdown.
    for (int x = 528; x < 636 && ! redDigits; ++x)
        for (int y = 10; y < 34 && ! redDigits; ++y)
            redDigits = tintAt (image, x, y, 100) == Tint::red;
    EXPECT_TRUE (redDigits);

    row.showProgress = false;
    EXPECT_NE (tintAt (paint (row), 46 + 100, 51, 100), Tint::green);
}

TEST (DropLine, PlacedOnTheInsertionEdgeAndKeptInsideTheList)
{
    const juce::Rectangle<int> list { 10, 100, 500, 300 };
    // Edges are clamped to the list's top 100 and bottom 400 (100 + 300). With no rows the line
    // goes to the top. The line is 6 px tall, centred on the edge (y − 3).
    const std::pair<std::optional<int>, int> cases[] = {
        { std::nullopt, 100 }, // no rows: the list's top
        { 100, 100 },          { 162, 162 },
        { 450, 400 },          // below the list: its bottom
        { 40, 100 },           // scrolled out above: the top
    };
    for (const auto& [edge, y] : cases)
        EXPECT_EQ (dropLineBounds (list, edge), juce::Rectangle<int> (10, y - 3, 500, 6)) << y;

    DropLine line;
    bool self = true, children = true;
    // getInterceptsMouseClicks fills its two output flags, which start true so a false result is
    // really written.
    line.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "the marker never takes the mouse";
}
} // namespace cue
