#pragma once

#include "ui/waveform/WaveformLoader.h"
#include "ui/waveform/WaveformView.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The waveform editor: the waveform of one audio file with IN, OUT and a yellow cursor
// that the operator sets with the mouse, the wheel and the arrow keys, and a preview
// of the range through the owner's callbacks. It knows no cue or jingle: it reports
// every change of IN or OUT through onApply and leaves the rest to its owner.
//
// Threads: the editor lives on the message thread and every callback is called there.
// The waveform is read by a background worker (waveform::Loader); the editor opens at
// once, shows "Načítám průběh…" until the file is open and then draws whatever has been
// read, at the finest resolution at hand, and never waits for the worker. Closing the
// editor cancels the worker without waiting for it.

namespace cue
{
/** Receives IN and OUT in ms after every change; OUT is 0 while it means to the end. */
using WaveformApply = std::function<void (double inMs, double outMs)>;
/** Starts the preview of a range of a file (toMs 0: to the end) at a gain. */
using PreviewPlay = std::function<void (const juce::File& file, double fromMs, double toMs, double gainDb)>;
/** Stops the preview. */
using PreviewStop = std::function<void()>;
/** The preview's position in the file in ms, -1 when none plays. */
using PreviewPosition = std::function<double()>;

class WaveformEditor : public juce::Component, private juce::Timer
{
public:
    static constexpr int defaultWidth = 860;
    static constexpr int defaultHeight = 460;

    /** Opens the file at filePath. lengthMs is the file's length as the caller knows it
        (0 or less: a 1,000 ms span), outMs 0 or less means to the end. The caller's
        formats decide which files are audio (by their type); the file is read by the
        opener on the worker thread, by default the program's own (standardReaderOpener).
        Empty callbacks are skipped. */
    WaveformEditor (juce::AudioFormatManager& formats, const juce::String& filePath, double lengthMs, double inMs,
                    double outMs, double gainDb, WaveformApply onApply, PreviewPlay previewPlay,
                    PreviewStop previewStop, PreviewPosition previewPosition, waveform::ReaderOpener opener = {});

    /** Cancels the reading and calls previewStop, so a running preview ends with the editor. */
    ~WaveformEditor() override;

    const WaveformView& getView() const noexcept { return view; }
    waveform::LoadState getLoadState() const noexcept;

    /** True while the wave area draws the waveform rather than a message (loading or
        failure). */
    bool isShowingWaveform() const noexcept;

    /** The text the wave area shows instead of the waveform; empty while it draws it. */
    juce::String getWaveAreaMessage() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void timerCallback() override;
    void loaderChanged();
    void fireApply();
    void afterViewChange (bool report);
    void requestDetailForView();
    bool isInsideWave (juce::Point<float> position) const;

    void paintWaveform (juce::Graphics&, juce::Rectangle<int> area);
    void drawCursor (juce::Graphics&, juce::Rectangle<int> area);
    void drawMarker (juce::Graphics&, juce::Rectangle<int> area, double ms, juce::Colour colour, bool isSelected);

    const juce::File file;
    const double gainDb;
    WaveformApply onApply;
    PreviewPlay previewPlay;
    PreviewStop previewStop;
    PreviewPosition previewPosition;

    WaveformView view;
    std::unique_ptr<waveform::Loader> loader;
    std::int64_t paintedPoints = -1;
    waveform::LoadState paintedState = waveform::LoadState::opening;

    bool focusGrabbed = false;
    int tickCount = 0;

    juce::TextButton previewButton, stopButton, zoomOutButton, zoomInButton, wholeButton, inButton, outButton;
    std::array<juce::TextButton*, 7> buttons;

    std::vector<waveform::ColumnPeak> columns; // reused by every paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformEditor)
};

/** Shows the editor in a dialog of its own: the title, the dark background, the content
    owned by the dialog, Escape and the close button close it (which deletes the editor),
    native title bar, resizable, asynchronous. Returns at once with the dialog. */
juce::WeakReference<juce::Component> launchWaveformEditor (std::unique_ptr<WaveformEditor> editor,
                                                            const juce::String& title);

/** Makes a WaveformEditor for the file and launches it with the title. */
juce::WeakReference<juce::Component> showWaveformEditor (juce::AudioFormatManager& formats, const juce::String& filePath,
                                                         const juce::String& title, double lengthMs, double inMs,
                                                         double outMs, double gainDb, WaveformApply onApply,
                                                         PreviewPlay previewPlay, PreviewStop previewStop,
                                                         PreviewPosition previewPosition);
} // namespace cue
