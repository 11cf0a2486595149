/*
 * A dialog component for setting a file's IN and OUT points against a cursor on its waveform, and
 * for previewing the chosen range. WaveformView holds the times, the zoom and the pointer logic.
 * This component turns buttons, mouse, wheel and keys into view calls and sends each result
 * through afterViewChange, which reports IN/OUT through onApply when the view asks, requests finer
 * detail from the loader and repaints. A waveform::Loader reads the file's levels and calls
 * loaderChanged as they arrive. A 30 Hz timer drives the blinking of the selected marker, the
 * preview line and repaints while reading progresses.
 */
#include "ui/waveform/WaveformEditor.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/waveform/Timecode.h"

#include <cmath>

namespace cue
{
namespace
{
    constexpr juce::uint32 surfaceColour = palette::darkSurface;
    constexpr juce::uint32 textColour = palette::text;
    constexpr juce::uint32 mutedColour = palette::mutedText;
    constexpr juce::uint32 inColour = palette::goGreen;
    constexpr juce::uint32 outColour = palette::dangerRed;
    constexpr juce::uint32 rangeColour = palette::accentBlue;
    constexpr juce::uint32 cursorColour = 0xffffc061; // the yellow of the position cursor
    constexpr juce::uint32 fillColour = palette::windowFill;
    // At the 30 Hz timer, each blink phase lasts 16 ticks, about 0.53 s.
    constexpr int ticksPerBlink = 16;

    void styleButton (juce::TextButton& button, const juce::String& text, juce::Colour face, juce::Colour ink,
                      const juce::String& tooltip = {})
    {
        button.setButtonText (text);
        button.setColour (juce::TextButton::buttonColourId, face);
        button.setColour (juce::TextButton::textColourOffId, ink);
        button.setColour (juce::TextButton::textColourOnId, ink);
        button.setTooltip (tooltip);
        // Buttons never take focus, so after a click the arrow keys still reach the editor's
        // keyPressed.
        button.setWantsKeyboardFocus (false);
    }

    juce::String secondsText (double ms) { return formatTimecode (ms / 1000.0); }

    /** Frames of the file per ms. */
    double framesPerMs (const waveform::Levels& levels) { return levels.getSampleRate() / 1000.0; }
} // namespace

WaveformEditor::WaveformEditor (juce::AudioFormatManager& formats, const juce::String& filePath, double lengthMs,
                                double inMs, double outMs, double gain, WaveformApply apply, PreviewPlay play,
                                PreviewStop stop, PreviewPosition position, waveform::ReaderOpener opener)
    : file (filePath),
      gainDb (gain),
      onApply (std::move (apply)),
      previewPlay (std::move (play)),
      previewStop (std::move (stop)),
      previewPosition (std::move (position)),
      view (lengthMs, inMs, outMs),
      buttons { &previewButton, &stopButton, &zoomOutButton, &zoomInButton, &wholeButton, &inButton, &outButton }
{
    using juce::Colour;
    const auto neutral = Colour (surfaceColour).brighter (0.2f);
    styleButton (previewButton, CUE_TR ("Náhled"), Colour (inColour).withAlpha (0.85f), juce::Colours::black);
    styleButton (stopButton, CUE_TR ("Stop"), Colour (outColour).withAlpha (0.85f), juce::Colours::white);
    styleButton (zoomOutButton, CUE_TR ("Lupa −"), neutral, Colour (textColour), CUE_TR ("Oddálit"));
    styleButton (zoomInButton, CUE_TR ("Lupa +"), neutral, Colour (textColour), CUE_TR ("Přiblížit"));
    styleButton (wholeButton, CUE_TR ("Celá skladba"), neutral, Colour (textColour));
    styleButton (inButton, CUE_TR ("IN = kurzor"), Colour (inColour).withAlpha (0.55f), Colour (textColour),
                 CUE_TR ("Nastaví začátek (IN) na pozici žlutého kurzoru."));
    styleButton (outButton, CUE_TR ("OUT = kurzor"), Colour (outColour).withAlpha (0.55f), Colour (textColour),
                 CUE_TR ("Nastaví konec (OUT) na pozici žlutého kurzoru."));

    previewButton.onClick = [this] {
        // Plays from IN to the reported OUT with the cue's gain.
        if (previewPlay)
            previewPlay (file, view.getInMs(), view.getReportedOutMs(), gainDb);
    };
    stopButton.onClick = [this] {
        if (previewStop)
            previewStop();
    };
    zoomOutButton.onClick = [this] {
        // The inverse of the zoom-in factor zooms out by the same step.
        view.zoomAboutSelection (1.0 / WaveformView::zoomInFactor);
        // Zooming does not move IN or OUT, so nothing is reported.
        afterViewChange (false);
    };
    zoomInButton.onClick = [this] {
        view.zoomAboutSelection (WaveformView::zoomInFactor);
        afterViewChange (false);
    };
    wholeButton.onClick = [this] {
        view.showWholeFile();
        afterViewChange (false);
    };
    // The view's return value decides whether the new IN or OUT is reported.
    inButton.onClick = [this] { afterViewChange (view.setInToCursor()); };
    outButton.onClick = [this] { afterViewChange (view.setOutToCursor()); };
    for (auto* b : buttons)
        addAndMakeVisible (b);

    // The caller's formats decide what is audio; a file of no known type is not opened.
    if (formats.findFormatForFileExtension (file.getFileExtension()) == nullptr)
        opener = [] (const juce::File&) { return std::unique_ptr<juce::AudioFormatReader>(); };
    else if (opener == nullptr)
        opener = waveform::standardReaderOpener();
    loader = std::make_unique<waveform::Loader> (file, std::move (opener));
    // Cleared in the destructor before the loader is reset.
    loader->onChange = [this] { loaderChanged(); };

    setWantsKeyboardFocus (true);
    setSize (defaultWidth, defaultHeight);
    // Focus is grabbed on the first tick, because in the constructor the editor has no parent yet.
    startTimerHz (30);
}

WaveformEditor::~WaveformEditor()
{
    // The timer and the loader callback are cut before the loader goes, so neither runs into a
    // half-destroyed editor; the preview is then stopped.
    stopTimer();
    loader->onChange = nullptr;
    loader.reset();
    if (previewStop)
        previewStop();
}

waveform::LoadState WaveformEditor::getLoadState() const noexcept
{
    return loader->getState();
}

bool WaveformEditor::isShowingWaveform() const noexcept
{
    return loader->getLevels() != nullptr;
}

juce::String WaveformEditor::getWaveAreaMessage() const
{
    if (isShowingWaveform())
        return {};
    // Distinguishes a failed read from one that is still in progress.
    if (loader->getState() == waveform::LoadState::failed)
        return CUE_TR ("Průběh souboru nelze načíst.");
    return CUE_TR ("Načítám průběh…");
}

void WaveformEditor::loaderChanged()
{
    if (auto* levels = loader->getLevels())
        view.adoptLength ((double) levels->getNumFrames() / framesPerMs (*levels));
    requestDetailForView();
    repaint();
}

void WaveformEditor::fireApply()
{
    if (onApply)
        onApply (view.getInMs(), view.getReportedOutMs());
}

void WaveformEditor::afterViewChange (bool report)
{
    if (report)
        fireApply();
    requestDetailForView();
    repaint();
}

void WaveformEditor::requestDetailForView()
{
    const auto* levels = loader->getLevels();
    const double width = view.getWaveWidth();
    if (levels == nullptr || width < 1.0)
        return;

    const double perMs = framesPerMs (*levels);
    // For example, 10000 ms at 44100 Hz over 1000 px gives 441 frames per column; if the base
    // levels had 512 frames per point they would be too coarse, and step below would become 256.
    const double framesPerColumn = view.getSpanMs() * perMs / width;
    // The base levels are already at least as fine as one column.
    if (framesPerColumn >= (double) levels->framesPerPoint (0))
        return; // the levels are fine enough

    const auto fileEnd = levels->getNumFrames();
    const auto viewStart = (std::int64_t) std::floor (view.getViewStartMs() * perMs);
    const auto viewEnd = (std::int64_t) std::ceil (view.getViewEndMs() * perMs);
    std::int64_t step = 1; // the largest power of two that is still at most a column
    while ((double) (step * 2) <= framesPerColumn)
        step *= 2;

    const auto* detail = loader->getDetail();
    // Covered means the detail is at least as fine as a column (a floor of 1 frame for sub-frame
    // columns), starts at or before the view and reaches its end, with both ends capped at the
    // file's end.
    const bool covered = detail != nullptr && (double) detail->framesPerPoint <= juce::jmax (1.0, framesPerColumn)
                         && detail->startFrame <= viewStart
                         && juce::jmin (detail->endFrame(), fileEnd) >= juce::jmin (viewEnd, fileEnd);
    if (covered)
        return; // the detail at hand shows the view finely enough

    // The view and one span on either side, so a pan finds the detail ready.
    const auto spanFrames = viewEnd - viewStart;
    // Clamped at 0 below: view frames 100000..200000 request 0..300000.
    loader->requestDetail ({ juce::jmax<std::int64_t> (0, viewStart - spanFrames), viewEnd + spanFrames, step });
}

void WaveformEditor::timerCallback()
{
    if (! focusGrabbed)
    {
        focusGrabbed = true;
        grabKeyboardFocus();
    }
    ++tickCount;

    // A selected marker blinks and a playing preview moves its line, so both need a repaint on
    // every tick.
    bool needsPaint = view.getSelectedMarker() != WaveformMarker::none;
    if (previewPosition && previewPosition() >= 0.0)
        needsPaint = true;

    // Progress of the reading: repaint when more of the file is in.
    if (const auto* levels = loader->getLevels())
    {
        const auto points = levels->readyPoints (0);
        // readyPoints grows as reading progresses; a change in it or in the load state means there
        // is more to draw.
        if (points != paintedPoints || loader->getState() != paintedState)
        {
            paintedPoints = points;
            paintedState = loader->getState();
            needsPaint = true;
        }
    }
    if (needsPaint)
        repaint();
}

bool WaveformEditor::isInsideWave (juce::Point<float> p) const
{
    const auto wave = computeWaveformEditorLayout (getWidth(), getHeight()).wave;
    return p.x >= (float) wave.getX() && p.x <= (float) wave.getRight() && p.y >= (float) wave.getY()
           && p.y <= (float) wave.getBottom();
}

void WaveformEditor::mouseDown (const juce::MouseEvent& e)
{
    const bool inside = isInsideWave (e.position);
    if (inside)
        grabKeyboardFocus();
    // The view is told whether the press landed in the wave area, and it returns whether IN or OUT
    // changed.
    afterViewChange (view.pointerDown (e.position.x, inside));
}

void WaveformEditor::mouseDrag (const juce::MouseEvent& e)
{
    const bool report = view.pointerDrag (e.position.x);
    // Moves with no drag under way neither report nor repaint.
    if (view.getDrag() != WaveformDrag::none)
        afterViewChange (report);
}

void WaveformEditor::mouseUp (const juce::MouseEvent& e)
{
    // Read before pointerUp, which may change the drag state.
    const bool wasClick = view.getDrag() == WaveformDrag::clickOrPan;
    view.pointerUp (e.position.x);
    if (wasClick)
        repaint();
}

void WaveformEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    view.wheel (e.position.x, wheel.deltaY);
    afterViewChange (false);
}

bool WaveformEditor::keyPressed (const juce::KeyPress& key)
{
    const bool left = key.getKeyCode() == juce::KeyPress::leftKey;
    // Returning false for any other key lets it go on to the parent.
    if (! left && key.getKeyCode() != juce::KeyPress::rightKey)
        return false;
    // Shift nudges coarsely, otherwise finely.
    afterViewChange (view.nudgeSelected (left ? -1 : 1, key.getModifiers().isShiftDown()));
    return true;
}

void WaveformEditor::resized()
{
    // The view needs the new width before detail is requested for it.
    view.setComponentWidth (getWidth());
    const auto layout = computeWaveformEditorLayout (getWidth(), getHeight());
    // The buttons array and layout.buttons are matched by index, so their orders must agree.
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (layout.buttons[i]);
    requestDetailForView();
}

void WaveformEditor::paint (juce::Graphics& g)
{
    using juce::Colour;
    const auto layout = computeWaveformEditorLayout (getWidth(), getHeight());
    const auto wave = layout.wave;

    g.fillAll (Colour (fillColour));
    g.setColour (Colour (surfaceColour).withAlpha (0.6f));
    g.fillRoundedRectangle (wave.toFloat(), 4.0f);

    // The selected range.
    {
        const auto x0 = (float) view.msToX (view.getInMs());
        const auto x1 = (float) view.msToX (view.getOutMs());
        // jmin and jmax keep the range drawable when OUT lies before IN; the intersection clips
        // the parts outside the wave.
        const auto range = juce::Rectangle<float>::leftTopRightBottom (juce::jmin (x0, x1), (float) wave.getY(),
                                                                       juce::jmax (x0, x1), (float) wave.getBottom())
                               .getIntersection (wave.toFloat());
        g.setColour (Colour (rangeColour).withAlpha (0.14f));
        g.fillRect (range);
    }

    if (isShowingWaveform())
        paintWaveform (g, wave);
    else
    {
        g.setColour (Colour (mutedColour));
        g.setFont (uiFont (13.0f));
        g.drawText (getWaveAreaMessage(), wave, juce::Justification::centred, true);
    }

    if (previewPosition)
    {
        const double p = previewPosition();
        // A negative position draws no line, and neither does a position outside the visible span.
        if (p >= 0.0 && p >= view.getViewStartMs() && p <= view.getViewEndMs())
        {
            const auto x = (float) view.msToX (p);
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.drawLine (x, (float) wave.getY(), x, (float) wave.getBottom(), 1.5f);
        }
    }

    drawCursor (g, wave);
    drawMarker (g, wave, view.getInMs(), Colour (inColour), view.getSelectedMarker() == WaveformMarker::in);
    drawMarker (g, wave, view.getOutMs(), Colour (outColour), view.getSelectedMarker() == WaveformMarker::out);

    // A negative length, with OUT before IN, shows as 0.
    const auto selection = juce::jmax (0.0, view.getOutMs() - view.getInMs());
    const juce::String info = CUE_TR ("IN: ") + secondsText (view.getInMs()) + CUE_TR ("    OUT: ")
                              + (view.isOutAtEnd() ? CUE_TR ("do konce") : secondsText (view.getOutMs()))
                              + CUE_TR ("    Výběr: ") + secondsText (selection) + CUE_TR ("    Kurzor: ")
                              + secondsText (view.getCursorMs());
    g.setColour (Colour (textColour));
    g.setFont (uiFont (13.0f, true));
    g.drawText (info, layout.info, juce::Justification::centredLeft, true);

    g.setColour (Colour (mutedColour));
    g.setFont (uiFont (11.5f));
    g.drawText (CUE_TR ("IN (zelená) · OUT (červená) · pozice (žlutá).  Klik = pozice; klik na kurzor + šipky ←/→ "
                        "jemně (Shift hrubě); tažení plochy = posun."),
                layout.help, juce::Justification::centredLeft, true);
}

void WaveformEditor::paintWaveform (juce::Graphics& g, juce::Rectangle<int> area)
{
    // Called only when isShowingWaveform() is true, so the levels exist.
    const auto& levels = *loader->getLevels();
    const int width = area.getWidth();
    const int channels = levels.getNumChannels();
    if (width <= 0 || area.getHeight() <= 0)
        return;

    const double perMs = framesPerMs (levels);
    const double startFrame = view.getViewStartMs() * perMs;
    const double framesPerColumn = (view.getViewEndMs() - view.getViewStartMs()) * perMs / (double) width;
    const float laneHeight = (float) area.getHeight() / (float) channels;

    juce::RectangleList<float> bars;
    for (int c = 0; c < channels; ++c)
    {
        // The columns buffer is reused for each channel, and each channel is summarised into it
        // before its bars are added.
        waveform::summariseColumns (levels, loader->getDetail(), c, startFrame, framesPerColumn, width, columns);
        // Each channel gets its own lane: two channels in 200 px make 100 px lanes, with channel 1
        // centred 150 px below the top.
        const float centre = (float) area.getY() + laneHeight * ((float) c + 0.5f);
        const float half = laneHeight * 0.5f;
        for (int i = 0; i < width; ++i)
        {
            const auto& column = columns[(size_t) i];
            if (column.empty)
                continue;
            const float top = centre - column.high * half;
            const float bottom = centre - column.low * half;
            // At least 1 px tall, so a column with equal high and low still shows.
            bars.addWithoutMerging ({ (float) (area.getX() + i), top, 1.0f, juce::jmax (1.0f, bottom - top) });
        }
    }
    g.setColour (juce::Colour (textColour).withAlpha (0.75f));
    g.fillRectList (bars);
}

void WaveformEditor::drawCursor (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto x = (float) view.msToX (view.getCursorMs());
    // The 4 px of slack matches the triangle's half width, so a cursor just past an edge still
    // shows its triangle.
    if (x < (float) area.getX() - 4.0f || x > (float) area.getRight() + 4.0f)
        return;

    const bool isSelected = view.getSelectedMarker() == WaveformMarker::cursor;
    auto colour = juce::Colour (cursorColour);
    // While the cursor is selected it dims on every other phase, for example over ticks 16 to 31.
    if (isSelected && (tickCount / ticksPerBlink) % 2 == 1)
        colour = colour.withAlpha (0.45f);
    g.setColour (colour);

    const float dashes[] = { 4.0f, 3.0f };
    g.drawDashedLine ({ x, (float) area.getY(), x, (float) area.getBottom() }, dashes, 2, isSelected ? 2.4f : 1.6f);

    juce::Path triangle;
    const auto bottom = (float) area.getBottom();
    triangle.addTriangle (x - 4.0f, bottom, x + 4.0f, bottom, x, bottom - 7.0f);
    g.fillPath (triangle);
}

void WaveformEditor::drawMarker (juce::Graphics& g, juce::Rectangle<int> area, double ms, juce::Colour colour,
                                 bool isSelected)
{
    const auto x = (float) view.msToX (ms);
    // The 6 px of slack covers the marker triangle's 5 px half width.
    if (x < (float) area.getX() - 6.0f || x > (float) area.getRight() + 6.0f)
        return;

    float thickness = 2.0f;
    if (isSelected)
    {
        thickness = 2.6f;
        // A selected marker alternates between brighter and dimmed each blink phase.
        colour = (tickCount / ticksPerBlink) % 2 == 0 ? colour.brighter (0.4f) : colour.withAlpha (0.45f);
    }
    g.setColour (colour);
    g.drawLine (x, (float) area.getY(), x, (float) area.getBottom(), thickness);

    juce::Path triangle;
    const auto top = (float) area.getY();
    triangle.addTriangle (x - 5.0f, top, x + 5.0f, top, x, top + 8.0f);
    g.fillPath (triangle);
}

juce::WeakReference<juce::Component> launchWaveformEditor (std::unique_ptr<WaveformEditor> editor,
                                                            const juce::String& title)
{
    // The pointer is taken before ownership moves to the dialog, and the window is then found as
    // the content's parent; the weak reference lets the caller check whether the window still
    // exists.
    auto* content = editor.get();
    dialogs::launchDialog (title, std::move (editor), true);
    return content->findParentComponentOfClass<juce::DialogWindow>();
}

juce::WeakReference<juce::Component> showWaveformEditor (juce::AudioFormatManager& formats, const juce::String& filePath,
                                                         const juce::String& title, double lengthMs, double inMs,
                                                         double outMs, double gainDb, WaveformApply onApply,
                                                         PreviewPlay previewPlay, PreviewStop previewStop,
                                                         PreviewPosition previewPosition)
{
    return launchWaveformEditor (std::make_unique<WaveformEditor> (formats, filePath, lengthMs, inMs, outMs, gainDb,
                                                                   std::move (onApply), std::move (previewPlay),
                                                                   std::move (previewStop), std::move (previewPosition)),
                                 title);
}
} // namespace cue
