/*
 * Lays out the waveform editor and keeps the view arithmetic behind it: a time window from
 * viewStartMs to viewEndMs mapped onto waveWidth pixels starting at x waveLeft. Zooming, panning
 * and nudging move that window and end in clampView, which holds the span between the minimum and
 * the file length and keeps the window inside the file. The marker setters clamp IN below OUT
 * minus 1 ms and OUT above IN plus 1 ms. Pointer handling is a small state machine: pointerDown
 * picks the drag mode, pointerDrag acts on it and pointerUp turns an unmoved press into a cursor
 * placement.
 */
#include "ui/waveform/WaveformView.h"

#include <cmath>

namespace cue
{
namespace
{
    constexpr int headerHeight = 26;
    constexpr int buttonBand = 44;
    constexpr int helpBand = 18;
    constexpr int gapBand = 12;
    // Widths of the seven buttons, left to right, with gapsBefore giving the space before each;
    // the row needs 678 px, and in a narrower row the last buttons shrink, down to zero width.
    constexpr int buttonWidths[7] = { 92, 66, 62, 62, 108, 104, 112 };
    constexpr int gapsBefore[7] = { 0, 8, 20, 8, 8, 20, 8 };
} // namespace

WaveformEditorLayout computeWaveformEditorLayout (int width, int height)
{
    using juce::jmax;
    using juce::jmin;
    WaveformEditorLayout layout;
    // The header height, or the whole height when the component is shorter.
    const int top = jmin (height, headerHeight);
    layout.info = { 12, 3, jmax (0, width - 24), jmax (0, top - 6) };
    // The wave gets what the bands leave, e.g. height 400 gives 400 - 26 - 44 - 18 - 12 = 300 px
    // starting at y 32.
    layout.wave = { 10, top + 6, jmax (0, width - 20), jmax (0, height - headerHeight - buttonBand - helpBand - gapBand) };
    layout.help = { 12, height - 61, jmax (0, width - 24), 16 };

    // Help line and buttons are placed from the bottom edge, so they stay put as the height
    // changes.
    juce::Rectangle<int> row (10, height - 36, jmax (0, width - 20), 28);
    for (size_t i = 0; i < layout.buttons.size(); ++i)
    {
        row.removeFromLeft (gapsBefore[i]);
        layout.buttons[i] = row.removeFromLeft (buttonWidths[i]);
    }
    return layout;
}

// Members initialise in declaration order, so outMs and viewEndMs use the lengthMs already chosen;
// a given OUT of 0 or less leaves outIsEnd set so adoptLength can move OUT later.
WaveformView::WaveformView (double givenLengthMs, double givenInMs, double givenOutMs)
    : lengthMs (givenLengthMs > 0.0 ? givenLengthMs : fallbackLengthMs),
      inMs (juce::jmax (0.0, givenInMs)),
      outMs (givenOutMs > 0.0 ? givenOutMs : lengthMs),
      outIsEnd (givenOutMs <= 0.0),
      cursorMs (inMs),
      viewEndMs (lengthMs)
{
}

void WaveformView::setComponentWidth (int width)
{
    // A width of 20 or less leaves no wave area.
    waveWidth = juce::jmax (0.0, (double) width - 2.0 * waveLeft);
}

double WaveformView::getSpanMs() const noexcept
{
    // At least 1 ms, so msToX never divides by zero.
    return juce::jmax (1.0, viewEndMs - viewStartMs);
}

double WaveformView::msToX (double ms) const
{
    return waveLeft + (ms - viewStartMs) / getSpanMs() * waveWidth;
}

double WaveformView::xToMs (double x) const
{
    // A wave width of 0 is taken as 1 px; the result is clamped to the file.
    const double ms = (x - waveLeft) / juce::jmax (1.0, waveWidth) * getSpanMs() + viewStartMs;
    return juce::jlimit (0.0, lengthMs, ms);
}

void WaveformView::clampView (double span)
{
    const double minimum = juce::jmin (lengthMs, minimumSpanMs);
    // The minimum is 50 ms or the file length when shorter, e.g. a 30 ms file always shows exactly
    // 30 ms.
    span = minimum > span ? minimum : juce::jmin (lengthMs, span);
    if (viewStartMs < 0.0)
        viewStartMs = 0.0;
    viewEndMs = viewStartMs + span;
    // Past the end, the window is pushed back to end at lengthMs with the same span.
    if (viewEndMs > lengthMs)
    {
        viewEndMs = lengthMs;
        viewStartMs = juce::jmax (0.0, lengthMs - span);
    }
}

void WaveformView::clampView()
{
    clampView (viewEndMs - viewStartMs);
}

void WaveformView::zoomAround (double t, double factor)
{
    const double span = getSpanMs();
    const double newSpan = span * factor < minimumSpanMs ? minimumSpanMs : juce::jmin (lengthMs, span * factor);
    // Keeping t's place across the view keeps its x, e.g. t a quarter into a 1,000 ms view zoomed
    // by 0.6 gives a 600 ms view starting 150 ms before t.
    const double ratio = juce::jlimit (0.0, 1.0, (t - viewStartMs) / span);
    viewStartMs = t - ratio * newSpan;
    clampView (newSpan);
}

void WaveformView::zoomAboutSelection (double factor)
{
    double t = -1.0;
    switch (selected)
    {
        case WaveformMarker::in: t = inMs; break;
        case WaveformMarker::out: t = outMs; break;
        case WaveformMarker::cursor: t = cursorMs; break;
        case WaveformMarker::none: break;
    }
    // With no marker selected t stays at -1, and the middle of the view is used.
    if (t < 0.0)
        t = 0.5 * (viewStartMs + viewEndMs);
    zoomAround (t, factor);
}

void WaveformView::showWholeFile()
{
    viewStartMs = 0.0;
    viewEndMs = lengthMs;
}

bool WaveformView::setInFromX (double x)
{
    inMs = juce::jmin (juce::jmax (0.0, outMs - 1.0), xToMs (x));
    return true;
}

bool WaveformView::setOutFromX (double x)
{
    outIsEnd = false;
    const double t = xToMs (x);
    outMs = t < inMs + 1.0 ? inMs + 1.0 : juce::jmin (lengthMs, t);
    return true;
}

bool WaveformView::setInToCursor()
{
    inMs = juce::jlimit (0.0, juce::jmax (0.0, outMs - 1.0), cursorMs);
    selected = WaveformMarker::in;
    return true;
}

bool WaveformView::setOutToCursor()
{
    outIsEnd = false;
    outMs = inMs + 1.0 > cursorMs ? inMs + 1.0 : juce::jmin (lengthMs, cursorMs);
    selected = WaveformMarker::out;
    return true;
}

bool WaveformView::nudgeSelected (int direction, bool coarse)
{
    if (selected == WaveformMarker::none)
        return false;

    // About 1.5 px worth of time, at least 1 ms, e.g. a 10,000 ms span over 1,000 px gives 15 ms,
    // or 150 ms coarse.
    const double step = (double) direction * juce::jmax (1.0, getSpanMs() / juce::jmax (1.0, waveWidth) * 1.5)
                        * (coarse ? 10.0 : 1.0);
    double moved = 0.0;
    switch (selected)
    {
        case WaveformMarker::in:
            inMs = juce::jlimit (0.0, juce::jmax (0.0, outMs - 1.0), inMs + step);
            moved = inMs;
            break;
        case WaveformMarker::out:
            outIsEnd = false;
            outMs = outMs + step < inMs + 1.0 ? inMs + 1.0 : juce::jmin (lengthMs, outMs + step);
            moved = outMs;
            break;
        case WaveformMarker::cursor:
            cursorMs = juce::jlimit (0.0, lengthMs, cursorMs + step);
            moved = cursorMs;
            break;
        case WaveformMarker::none: break;
    }
    bringIntoView (moved);
    // Only an IN or OUT move returns true, since moving the cursor changes no range.
    return selected != WaveformMarker::cursor;
}

void WaveformView::bringIntoView (double ms)
{
    // Keeps the marker 5% of the span away from either edge; a marker already inside leaves the
    // view unchanged.
    const double margin = 0.05 * getSpanMs();
    double shift = 0.0;
    if (ms < viewStartMs + margin)
        shift = ms - (viewStartMs + margin);
    else if (ms > viewEndMs - margin)
        shift = ms - (viewEndMs - margin);
    viewStartMs += shift;
    viewEndMs += shift;
    clampView();
}

bool WaveformView::pointerDown (double x, bool insideWave)
{
    if (! insideWave)
    {
        drag = WaveformDrag::none;
        return false;
    }

    const double toIn = std::abs (x - msToX (inMs));
    const double toOut = std::abs (x - msToX (outMs));
    // IN wins a tie, so with both markers in reach the nearer one is grabbed, or IN when they are
    // equally near.
    if (toIn <= grabDistancePx && toIn <= toOut)
    {
        selected = WaveformMarker::in;
        drag = WaveformDrag::movingIn;
        // True, because grabbing a marker also moves it to the press.
        return setInFromX (x);
    }
    if (toOut <= grabDistancePx)
    {
        selected = WaveformMarker::out;
        drag = WaveformDrag::movingOut;
        return setOutFromX (x);
    }
    // Any other press becomes a pan or, if the pointer hardly moves, a cursor click settled in
    // pointerUp.
    drag = WaveformDrag::clickOrPan;
    dragStartX = x;
    dragViewStartMs = viewStartMs;
    dragMoved = false;
    return false;
}

bool WaveformView::pointerDrag (double x)
{
    switch (drag)
    {
        case WaveformDrag::movingIn: return setInFromX (x);
        case WaveformDrag::movingOut: return setOutFromX (x);
        case WaveformDrag::clickOrPan:
        {
            // Once past 3 px, dragMoved stays set for the rest of the drag even if the pointer
            // comes back.
            if (std::abs (x - dragStartX) > panThresholdPx)
                dragMoved = true;
            const double span = viewEndMs - viewStartMs;
            // No panning while the view already shows the whole file, within 0.5 ms.
            if (dragMoved && lengthMs - 0.5 > span)
            {
                // Pans from where the view stood at the press, so the time under the pointer
                // follows it.
                viewStartMs = dragViewStartMs - span / juce::jmax (1.0, waveWidth) * (x - dragStartX);
                viewEndMs = viewStartMs + span;
                clampView();
            }
            return false;
        }
        case WaveformDrag::none: return false;
    }
    return false;
}

void WaveformView::pointerUp (double x)
{
    if (drag == WaveformDrag::clickOrPan && ! dragMoved)
    {
        selected = WaveformMarker::cursor;
        cursorMs = xToMs (x);
    }
    drag = WaveformDrag::none;
}

void WaveformView::wheel (double x, float deltaY)
{
    zoomAround (xToMs (x), deltaY > 0.0f ? wheelInFactor : wheelOutFactor);
}

bool WaveformView::adoptLength (double fileLengthMs)
{
    // Only a length of at most 1 ms is replaced, and only by a positive one; the negated test also
    // rejects NaN.
    if (! (lengthMs <= 1.0 && fileLengthMs > 0.0))
        return false;
    lengthMs = fileLengthMs;
    if (outIsEnd)
        outMs = lengthMs;
    // A view still ending at the old tiny length, or past the new end, is set to end at the file
    // end.
    if (viewEndMs <= 1.0 || viewEndMs > lengthMs)
        viewEndMs = lengthMs;
    return true;
}
} // namespace cue
