#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// What the waveform editor shows and where its markers stand, without a window: the
// time span in view, IN, OUT and the yellow cursor, and what a press, a drag, a wheel
// turn, an arrow key or a button does to them. The editor component forwards its
// gestures here and reports the range after every operation that returns true.
// Message thread only (it is a plain value).

namespace cue
{
/** The marker the arrow keys move and the zoom buttons zoom about. */
enum class WaveformMarker
{
    none,
    in,
    out,
    cursor,
};

/** What the pointer is doing since its press in the wave area. */
enum class WaveformDrag
{
    none,
    movingIn,
    movingOut,
    clickOrPan,
};

/** Where the parts of the editor go in a component of the given size. */
struct WaveformEditorLayout
{
    juce::Rectangle<int> info;  // the line with IN, OUT, selection and cursor
    juce::Rectangle<int> wave;  // the waveform and the markers
    juce::Rectangle<int> help;  // the help line
    std::array<juce::Rectangle<int>, 7> buttons; // left to right
};

WaveformEditorLayout computeWaveformEditorLayout (int width, int height);

class WaveformView
{
public:
    static constexpr double fallbackLengthMs = 1000.0; // for a given length of 0 or less
    static constexpr double minimumSpanMs = 50.0;
    static constexpr double grabDistancePx = 7.0;
    static constexpr double panThresholdPx = 3.0;
    static constexpr double waveLeft = 10.0;     // x of the wave area
    static constexpr double zoomInFactor = 0.6;  // "Lupa +"
    static constexpr double wheelInFactor = 0.8; // a wheel turn away from the user
    static constexpr double wheelOutFactor = 1.25;

    /** A given length of 0 or less is taken as 1,000 ms; a given OUT of 0 or less means
        to the end of the file. */
    WaveformView (double lengthMs, double inMs, double outMs);

    /** The editor's width: the wave spans x 10 to width - 10. */
    void setComponentWidth (int width);

    double getLengthMs() const noexcept { return lengthMs; }
    double getInMs() const noexcept { return inMs; }
    double getOutMs() const noexcept { return outMs; }
    bool isOutAtEnd() const noexcept { return outIsEnd; }
    double getCursorMs() const noexcept { return cursorMs; }
    double getViewStartMs() const noexcept { return viewStartMs; }
    double getViewEndMs() const noexcept { return viewEndMs; }
    double getSpanMs() const noexcept;
    double getWaveWidth() const noexcept { return waveWidth; }
    WaveformMarker getSelectedMarker() const noexcept { return selected; }
    WaveformDrag getDrag() const noexcept { return drag; }

    /** OUT as reported to the owner: 0 while it means to the end of the file. */
    double getReportedOutMs() const noexcept { return outIsEnd ? 0.0 : outMs; }

    /** The x of a time and the time at an x (held to 0 .. length). */
    double msToX (double ms) const;
    double xToMs (double x) const;

    /** Holds the view inside the file with the given span (at least 50 ms or the whole
        file, at most the whole file). */
    void clampView (double span);
    void clampView();

    /** Zooms by the factor about the time t, which keeps its place on screen unless the
        view meets an end of the file. */
    void zoomAround (double t, double factor);

    /** The zoom buttons: about the selected marker, else about the middle of the view. */
    void zoomAboutSelection (double factor);

    /** "Celá skladba". */
    void showWholeFile();

    // Marker operations. Those that return true changed IN or OUT (or set them again),
    // and the owner reports the range.

    bool setInFromX (double x);
    bool setOutFromX (double x);
    bool setInToCursor();
    bool setOutToCursor();

    /** An arrow key: the selected marker moves by about 1.5 px (ten times with coarse),
        at least 1 ms, and is brought into view. */
    bool nudgeSelected (int direction, bool coarse);

    /** A press at x; insideWave tells whether it fell in the wave area. */
    bool pointerDown (double x, bool insideWave);
    bool pointerDrag (double x);
    void pointerUp (double x);

    /** A wheel turn over x: in for a positive vertical delta, else out. */
    void wheel (double x, float deltaY);

    /** The file's own length, once known, replaces a given length of at most 1 ms.
        Returns true when it did. */
    bool adoptLength (double fileLengthMs);

private:
    double lengthMs;
    double inMs;
    double outMs;
    bool outIsEnd;
    double cursorMs;
    double viewStartMs = 0.0;
    double viewEndMs;
    double waveWidth = 0.0;

    WaveformMarker selected = WaveformMarker::none;
    WaveformDrag drag = WaveformDrag::none;
    double dragStartX = 0.0;
    double dragViewStartMs = 0.0;
    bool dragMoved = false;

    void bringIntoView (double ms);
};
} // namespace cue
