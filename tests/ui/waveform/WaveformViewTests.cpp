#include "ui/waveform/WaveformView.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // A component 1,020 px wide has a 1,000 px wave: a 10 s file shows 10 ms per pixel.
    constexpr int componentWidth = 1020;

    WaveformView makeView (double lengthMs, double inMs, double outMs)
    {
        WaveformView view (lengthMs, inMs, outMs);
        view.setComponentWidth (componentWidth);
        return view;
    }

    /** A press and a release at the same place. */
    bool click (WaveformView& view, double x)
    {
        const bool report = view.pointerDown (x, true);
        view.pointerUp (x);
        return report;
    }
} // namespace

TEST (WaveformView, StartsFromTheGivenValues)
{
    struct Case
    {
        double length, in, out;
        double expectLength, expectIn, expectOut;
        bool outAtEnd;
    };
    const Case cases[] = {
        { 10000, 1500, 8000, 10000, 1500, 8000, false },
        { 10000, -20, 0, 10000, 0, 10000, true },   // OUT 0: to the end
        { 10000, 0, -5, 10000, 0, 10000, true },
        { 0, 0, 0, 1000, 0, 1000, true },           // no length: a 1,000 ms span
        { -7, 200, 0, 1000, 200, 1000, true },
    };
    for (const auto& c : cases)
    {
        const auto view = makeView (c.length, c.in, c.out);
        EXPECT_DOUBLE_EQ (view.getLengthMs(), c.expectLength);
        EXPECT_DOUBLE_EQ (view.getInMs(), c.expectIn);
        EXPECT_DOUBLE_EQ (view.getOutMs(), c.expectOut);
        EXPECT_EQ (view.isOutAtEnd(), c.outAtEnd);
        EXPECT_DOUBLE_EQ (view.getReportedOutMs(), c.outAtEnd ? 0.0 : c.expectOut);
        EXPECT_DOUBLE_EQ (view.getCursorMs(), c.expectIn);
        EXPECT_DOUBLE_EQ (view.getViewStartMs(), 0.0);
        EXPECT_DOUBLE_EQ (view.getViewEndMs(), c.expectLength);
        EXPECT_EQ (view.getSelectedMarker(), WaveformMarker::none);
    }
}

TEST (WaveformView, MappingBetweenTimeAndPixels)
{
    auto view = makeView (10000, 0, 0);
    EXPECT_DOUBLE_EQ (view.msToX (0), 10.0);
    EXPECT_DOUBLE_EQ (view.msToX (10000), 1010.0);
    EXPECT_DOUBLE_EQ (view.xToMs (510), 5000.0);
    EXPECT_DOUBLE_EQ (view.xToMs (-50), 0.0);      // held to the file
    EXPECT_DOUBLE_EQ (view.xToMs (5000), 10000.0);

    view.zoomAround (5000, 0.1); // 1,000 ms about the middle
    EXPECT_DOUBLE_EQ (view.getViewStartMs(), 4500.0);
    EXPECT_DOUBLE_EQ (view.msToX (5000), 510.0);
    EXPECT_DOUBLE_EQ (view.xToMs (10), 4500.0);
}

TEST (WaveformView, PressNearTheMarkersTable)
{
    // IN at 900 ms (x 100); OUT placed so that the press lies the given distances away.
    struct Case
    {
        double outMs;   // OUT's time: x = 10 + outMs / 10
        double pressX;
        WaveformMarker selected;
        bool reported;  // the press moved a marker (and reports the range)
    };
    const Case cases[] = {
        { 1040, 107, WaveformMarker::in, true },      // 7 px from both: IN wins
        { 1060, 108, WaveformMarker::cursor, false }, // 8 px from both: nothing grabbed, the click sets the cursor
        { 1010, 106, WaveformMarker::out, true },     // 6 px from IN, 5 px from OUT: the nearer
        { 2000, 93, WaveformMarker::in, true },       // 7 px before IN
        { 2000, 203, WaveformMarker::out, true },     // 7 px after OUT
        { 2000, 150, WaveformMarker::cursor, false },
    };
    for (const auto& c : cases)
    {
        auto view = makeView (10000, 900, c.outMs);
        const double inBefore = view.getInMs(), outBefore = view.getOutMs();
        EXPECT_EQ (click (view, c.pressX), c.reported) << c.pressX;
        EXPECT_EQ (view.getSelectedMarker(), c.selected) << c.pressX;
        const double atPress = (c.pressX - 10.0) * 10.0;
        switch (c.selected)
        {
            case WaveformMarker::in:
                EXPECT_DOUBLE_EQ (view.getInMs(), atPress);
                EXPECT_DOUBLE_EQ (view.getOutMs(), outBefore);
                break;
            case WaveformMarker::out:
                EXPECT_DOUBLE_EQ (view.getOutMs(), atPress);
                EXPECT_DOUBLE_EQ (view.getInMs(), inBefore);
                break;
            case WaveformMarker::cursor:
                EXPECT_DOUBLE_EQ (view.getCursorMs(), atPress);
                EXPECT_DOUBLE_EQ (view.getInMs(), inBefore);
                EXPECT_DOUBLE_EQ (view.getOutMs(), outBefore);
                break;
            case WaveformMarker::none: break;
        }
        EXPECT_EQ (view.getDrag(), WaveformDrag::none);
    }
}

TEST (WaveformView, APressOutsideTheWaveDoesNothing)
{
    auto view = makeView (10000, 900, 2000);
    EXPECT_FALSE (view.pointerDown (100, false));
    EXPECT_EQ (view.getDrag(), WaveformDrag::none);
    EXPECT_FALSE (view.pointerDrag (300));
    view.pointerUp (300);
    EXPECT_EQ (view.getSelectedMarker(), WaveformMarker::none);
    EXPECT_DOUBLE_EQ (view.getInMs(), 900.0);
    EXPECT_DOUBLE_EQ (view.getCursorMs(), 900.0);
}

TEST (WaveformView, MarkersNeverCrossTable)
{
    struct Case
    {
        const char* what;
        double pressX, dragX;
        double expectIn, expectOut;
    };
    // IN at 1,000 ms (x 110), OUT at 3,000 ms (x 310).
    const Case cases[] = {
        { "IN dragged past OUT stops 1 ms before it", 110, 600, 2999, 3000 },
        { "IN dragged before the start stops at 0", 110, -40, 0, 3000 },
        { "OUT dragged before IN stops 1 ms after it", 310, 20, 1000, 1001 },
        { "OUT dragged past the end stops at the end", 310, 1500, 1000, 10000 },
    };
    for (const auto& c : cases)
    {
        auto view = makeView (10000, 1000, 3000);
        EXPECT_TRUE (view.pointerDown (c.pressX, true)) << c.what;
        EXPECT_TRUE (view.pointerDrag (c.dragX)) << c.what;
        view.pointerUp (c.dragX);
        EXPECT_DOUBLE_EQ (view.getInMs(), c.expectIn) << c.what;
        EXPECT_DOUBLE_EQ (view.getOutMs(), c.expectOut) << c.what;
        EXPECT_LE (view.getInMs() + 1.0, view.getOutMs()) << c.what;
    }
}

TEST (WaveformView, CursorButtonsKeepTheOrder)
{
    struct Case
    {
        double in, out, cursor;
        bool setIn; // else OUT
        double expectIn, expectOut;
    };
    // The cursor is set by a click at x = 10 + cursor / 10.
    const Case cases[] = {
        { 1000, 3000, 2000, true, 2000, 3000 },
        { 1000, 3000, 5000, true, 2999, 3000 },  // IN stops 1 ms before OUT
        { 1000, 3000, 2000, false, 1000, 2000 },
        { 1000, 3000, 500, false, 1000, 1001 },  // OUT stops 1 ms after IN
        { 1000, 0, 500, true, 500, 10000 },
    };
    for (const auto& c : cases)
    {
        auto view = makeView (10000, c.in, c.out);
        click (view, 10.0 + c.cursor / 10.0);
        ASSERT_DOUBLE_EQ (view.getCursorMs(), c.cursor);
        EXPECT_TRUE (c.setIn ? view.setInToCursor() : view.setOutToCursor());
        EXPECT_EQ (view.getSelectedMarker(), c.setIn ? WaveformMarker::in : WaveformMarker::out);
        EXPECT_DOUBLE_EQ (view.getInMs(), c.expectIn);
        EXPECT_DOUBLE_EQ (view.getOutMs(), c.expectOut);
    }
}

TEST (WaveformView, FirstExplicitOutReplacesToTheEnd)
{
    using Operation = bool (*) (WaveformView&);
    const std::pair<const char*, Operation> operations[] = {
        { "drag", [] (WaveformView& v) { v.pointerDown (1010, true); const bool r = v.pointerDrag (910); v.pointerUp (910); return r; } },
        { "arrow", [] (WaveformView& v) { v.pointerDown (1010, true); v.pointerUp (1010); return v.nudgeSelected (-1, false); } },
        { "button", [] (WaveformView& v) { click (v, 910); return v.setOutToCursor(); } },
    };
    for (const auto& [what, operation] : operations)
    {
        auto view = makeView (10000, 0, 0);
        ASSERT_TRUE (view.isOutAtEnd());
        EXPECT_DOUBLE_EQ (view.getReportedOutMs(), 0.0);
        EXPECT_TRUE (operation (view)) << what;
        EXPECT_FALSE (view.isOutAtEnd()) << what;
        EXPECT_GT (view.getReportedOutMs(), 0.0) << what;
        EXPECT_DOUBLE_EQ (view.getReportedOutMs(), view.getOutMs()) << what;
        EXPECT_LT (view.getOutMs(), 10000.0) << what;
    }

    // Moving IN alone leaves OUT meaning the end.
    auto view = makeView (10000, 0, 0);
    EXPECT_TRUE (view.pointerDown (10, true));
    view.pointerDrag (110);
    view.pointerUp (110);
    EXPECT_TRUE (view.isOutAtEnd());
    EXPECT_DOUBLE_EQ (view.getReportedOutMs(), 0.0);
}

TEST (WaveformView, ZoomFloorsAtFiftyMsAndCapsAtTheLength)
{
    auto view = makeView (10000, 0, 0);
    for (int i = 0; i < 40; ++i)
        view.zoomAround (7000, WaveformView::zoomInFactor);
    EXPECT_DOUBLE_EQ (view.getViewEndMs() - view.getViewStartMs(), 50.0);
    EXPECT_LE (view.getViewStartMs(), 7000.0);
    EXPECT_GE (view.getViewEndMs(), 7000.0);

    for (int i = 0; i < 40; ++i)
        view.zoomAround (7000, 1.0 / WaveformView::zoomInFactor);
    EXPECT_DOUBLE_EQ (view.getViewStartMs(), 0.0);
    EXPECT_DOUBLE_EQ (view.getViewEndMs(), 10000.0);

    // A file shorter than 50 ms is shown whole and cannot be zoomed further.
    auto shortView = makeView (20, 0, 0);
    shortView.zoomAround (10, WaveformView::zoomInFactor);
    EXPECT_DOUBLE_EQ (shortView.getViewStartMs(), 0.0);
    EXPECT_DOUBLE_EQ (shortView.getViewEndMs(), 20.0);
}

TEST (WaveformView, ZoomKeepsThePointUnderTheMouse)
{
    auto view = makeView (10000, 0, 0);
    const double x = 310; // 3,000 ms
    for (int i = 0; i < 10; ++i)
    {
        view.wheel (x, 1.0f);
        EXPECT_NEAR (view.xToMs (x), 3000.0, 1e-6) << i;
    }
    EXPECT_NEAR (view.getSpanMs(), 10000.0 * std::pow (0.8, 10), 1e-6);
    view.wheel (x, -1.0f);
    EXPECT_NEAR (view.getSpanMs(), 10000.0 * std::pow (0.8, 9), 1e-6);

    // Near an end the view stops at the file's edge instead.
    view.showWholeFile();
    view.zoomAround (10000, 0.1);
    ASSERT_DOUBLE_EQ (view.getViewStartMs(), 9000.0);
    view.zoomAround (9900, 5.0);
    EXPECT_DOUBLE_EQ (view.getViewStartMs(), 5000.0);
    EXPECT_DOUBLE_EQ (view.getViewEndMs(), 10000.0);
}

TEST (WaveformView, ZoomButtonsZoomAboutTheSelectedMarker)
{
    auto view = makeView (10000, 2000, 8000);
    view.zoomAboutSelection (0.5); // nothing selected: about the middle
    EXPECT_DOUBLE_EQ (view.getViewStartMs(), 2500.0);
    EXPECT_DOUBLE_EQ (view.getViewEndMs(), 7500.0);

    view.showWholeFile();
    click (view, 10 + 200); // IN at x 210: grabbed
    ASSERT_EQ (view.getSelectedMarker(), WaveformMarker::in);
    view.zoomAboutSelection (0.5);
    EXPECT_NEAR (view.msToX (view.getInMs()), 210.0, 1e-9);
    EXPECT_DOUBLE_EQ (view.getSpanMs(), 5000.0);
}

TEST (WaveformView, PanStartsAfterThreePixelsAndOnlyWhenZoomedIn)
{
    auto view = makeView (10000, 0, 0);
    view.zoomAround (5000, 0.1); // 4,500 .. 5,500, 1 ms per px
    ASSERT_DOUBLE_EQ (view.getViewStartMs(), 4500.0);

    EXPECT_FALSE (view.pointerDown (500, true));
    view.pointerDrag (503);
    EXPECT_DOUBLE_EQ (view.getViewStartMs(), 4500.0); // 3 px: not yet
    view.pointerDrag (504);
    EXPECT_DOUBLE_EQ (view.getViewStartMs(), 4496.0); // the content follows the mouse
    view.pointerDrag (400);
    EXPECT_DOUBLE_EQ (view.getViewStartMs(), 4600.0);
    EXPECT_DOUBLE_EQ (view.getViewEndMs(), 5600.0);
    view.pointerUp (400);
    EXPECT_EQ (view.getSelectedMarker(), WaveformMarker::none); // a pan sets no cursor
    EXPECT_DOUBLE_EQ (view.getCursorMs(), 0.0);

    // Panning past the start stops there.
    view.pointerDown (500, true);
    view.pointerDrag (100000);
    EXPECT_DOUBLE_EQ (view.getViewStartMs(), 0.0);
    EXPECT_DOUBLE_EQ (view.getViewEndMs(), 1000.0);
    view.pointerUp (100000);

    // The whole file in view: a drag moves nothing, and a moved press sets no cursor.
    view.showWholeFile();
    view.pointerDown (500, true);
    view.pointerDrag (700);
    view.pointerUp (700);
    EXPECT_DOUBLE_EQ (view.getViewStartMs(), 0.0);
    EXPECT_DOUBLE_EQ (view.getViewEndMs(), 10000.0);
    EXPECT_EQ (view.getSelectedMarker(), WaveformMarker::none);
}

TEST (WaveformView, ArrowsMoveTheSelectedMarkerFineOrCoarse)
{
    struct Case
    {
        WaveformMarker marker;
        bool coarse;
        int direction;
        double expect; // the marker's new time
    };
    // Whole 10 s file on 1,000 px: a fine step is 15 ms, a coarse one 150 ms.
    // IN 1,000, OUT 3,000, cursor 2,000.
    const Case cases[] = {
        { WaveformMarker::in, false, 1, 1015 },
        { WaveformMarker::in, true, 1, 1150 },
        { WaveformMarker::in, true, -1, 850 },
        { WaveformMarker::out, false, -1, 2985 },
        { WaveformMarker::out, true, 1, 3150 },
        { WaveformMarker::cursor, false, 1, 2015 },
        { WaveformMarker::cursor, true, -1, 1850 },
    };
    for (const auto& c : cases)
    {
        auto view = makeView (10000, 1000, 3000);
        const double x = c.marker == WaveformMarker::in ? 110 : c.marker == WaveformMarker::out ? 310 : 210;
        click (view, x);
        ASSERT_EQ (view.getSelectedMarker(), c.marker);
        EXPECT_EQ (view.nudgeSelected (c.direction, c.coarse), c.marker != WaveformMarker::cursor);
        const double moved = c.marker == WaveformMarker::in    ? view.getInMs()
                             : c.marker == WaveformMarker::out ? view.getOutMs()
                                                               : view.getCursorMs();
        EXPECT_NEAR (moved, c.expect, 1e-9);
    }

    // Zoomed in to 50 ms a step is still at least 1 ms; Shift makes it 10 ms.
    auto view = makeView (10000, 1000, 3000);
    click (view, 110);
    view.zoomAround (1000, 0.0);
    ASSERT_DOUBLE_EQ (view.getSpanMs(), 50.0);
    view.nudgeSelected (1, false);
    EXPECT_DOUBLE_EQ (view.getInMs(), 1001.0);
    view.nudgeSelected (1, true);
    EXPECT_DOUBLE_EQ (view.getInMs(), 1011.0);

    // Nothing selected: nothing moves.
    auto idle = makeView (10000, 1000, 3000);
    EXPECT_FALSE (idle.nudgeSelected (1, true));
    EXPECT_DOUBLE_EQ (idle.getInMs(), 1000.0);
}

TEST (WaveformView, ArrowsStopAtTheLimitsAndBringTheMarkerIntoView)
{
    auto view = makeView (10000, 1000, 1010);
    click (view, 110);
    view.nudgeSelected (1, true);
    EXPECT_DOUBLE_EQ (view.getInMs(), 1009.0); // 1 ms before OUT
    view.setOutToCursor();                     // the cursor is where IN was grabbed
    EXPECT_DOUBLE_EQ (view.getOutMs(), 1010.0);
    for (int i = 0; i < 100; ++i)
        view.nudgeSelected (1, true);
    EXPECT_DOUBLE_EQ (view.getOutMs(), 10000.0);

    // Zoomed in, a marker moved out of the view drags the view along with a 5 % margin.
    auto zoomed = makeView (10000, 1000, 3000);
    click (zoomed, 110);
    zoomed.zoomAround (1000, 0.01); // 100 ms span
    const double span = zoomed.getSpanMs();
    for (int i = 0; i < 20; ++i)
        zoomed.nudgeSelected (1, true);
    EXPECT_GE (zoomed.getInMs(), zoomed.getViewStartMs() + 0.05 * span - 1e-9);
    EXPECT_LE (zoomed.getInMs(), zoomed.getViewEndMs() - 0.05 * span + 1e-9);
    EXPECT_DOUBLE_EQ (zoomed.getSpanMs(), span);
}

TEST (WaveformView, TheFilesLengthReplacesOnlyATinyGivenLength)
{
    auto tiny = makeView (1, 0, 0);
    EXPECT_TRUE (tiny.adoptLength (4000));
    EXPECT_DOUBLE_EQ (tiny.getLengthMs(), 4000.0);
    EXPECT_DOUBLE_EQ (tiny.getOutMs(), 4000.0);
    EXPECT_DOUBLE_EQ (tiny.getViewEndMs(), 4000.0);

    auto fallback = makeView (0, 0, 0); // 1,000 ms for good
    EXPECT_FALSE (fallback.adoptLength (4000));
    EXPECT_DOUBLE_EQ (fallback.getLengthMs(), 1000.0);

    auto known = makeView (3000, 0, 0);
    EXPECT_FALSE (known.adoptLength (4000));
    EXPECT_DOUBLE_EQ (known.getLengthMs(), 3000.0);
}

TEST (WaveformEditorLayout, PartsOfTheDefaultSize)
{
    const auto layout = computeWaveformEditorLayout (860, 460);
    EXPECT_EQ (layout.info, juce::Rectangle<int> (12, 3, 836, 20));
    EXPECT_EQ (layout.wave, juce::Rectangle<int> (10, 32, 840, 360));
    EXPECT_EQ (layout.help, juce::Rectangle<int> (12, 399, 836, 16));
    const int expectX[] = { 10, 110, 196, 266, 336, 464, 576 };
    const int expectW[] = { 92, 66, 62, 62, 108, 104, 112 };
    for (size_t i = 0; i < layout.buttons.size(); ++i)
    {
        EXPECT_EQ (layout.buttons[i], juce::Rectangle<int> (expectX[i], 424, expectW[i], 28)) << i;
    }

    // Too small for everything: nothing has a negative size and the buttons run out.
    const auto tiny = computeWaveformEditorLayout (300, 20);
    EXPECT_EQ (tiny.wave.getHeight(), 0);
    EXPECT_GE (tiny.info.getHeight(), 0);
    EXPECT_EQ (tiny.buttons[6].getWidth(), 0);
    EXPECT_EQ (tiny.buttons[2].getRight(), 258);
}
} // namespace cue
