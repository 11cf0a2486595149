// The waveform editor on an hour of audio: how long a 60-minute WAV takes to appear
// whole, and how long the message thread ever keeps a message waiting (and how long it
// is busy at a stretch) while the editor opens a 60-minute MP3 and the operator zooms
// and pans during the loading. The editor needs a window, so the group starts an X
// server of its own (Xvfb) and runs itself again as a child on it.

#include "bench/Bench.h"
#include "bench/BenchAudioFiles.h"
#include "bench/PrivateDisplay.h"
#include "bench/StallProbe.h"
#include "engine/AudioFileReader.h"

#include "support/WindowInput.h"
#include "support/X11Windows.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/waveform/WaveformEditor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr const char* childMarker = "FERROLIN_WAVEFORM_BENCH_CHILD";
constexpr double rate = 48000.0;
constexpr const char* thumbnailFigure = "waveform_thumbnail_ms_60min_wav";
constexpr const char* stallFigures[] { "waveform_ui_stall_ms_max", "waveform_ui_stall_ms_p99", "waveform_ui_busy_ms_max",
                                       "waveform_ui_busy_ms_p99" };

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** An hour of programme-like stereo material (a few partials under a slow envelope),
    16-bit, written in blocks. */
bool writeHour (const juce::File& file)
{
    return cue::bench::writeHourWav (file, rate, 65536, [] (juce::AudioBuffer<float>& buffer, std::int64_t start, int n) {
        for (int c = 0; c < 2; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                const double t = (double) (start + i) / rate;
                const double envelope = 0.3 + 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.01 * t);
                out[i] = (float) (envelope * (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                              + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * (1760.0 + c) * t)));
            }
        }
    });
}

bool waitForWorkers()
{
    const auto start = Clock::now();
    while (cue::waveform::Loader::runningWorkers() > 0 && msSince (start) < 60000)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return cue::waveform::Loader::runningWorkers() == 0;
}

void pumpFor (double ms)
{
    const auto start = Clock::now();
    while (msSince (start) < ms)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

/** From opening the editor to the whole waveform, median of three; no value when a run
    did not load the whole file. */
void measureWav (juce::AudioFormatManager& formats, const juce::File& wav)
{
    std::vector<double> times;
    for (int run = 0; run < 3; ++run)
    {
        const auto start = Clock::now();
        auto editor = std::make_unique<cue::WaveformEditor> (formats, wav.getFullPathName(), 3600000.0, 0.0, 0.0, 0.0,
                                                             nullptr, nullptr, nullptr, nullptr);
        auto* raw = editor.get();
        juce::Component::SafePointer<juce::Component> dialog (cue::launchWaveformEditor (std::move (editor), "bench").get());
        while (dialog != nullptr && raw->getLoadState() != cue::waveform::LoadState::complete
               && raw->getLoadState() != cue::waveform::LoadState::failed && msSince (start) < 120000)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        const double elapsed = msSince (start);
        const auto why = dialog == nullptr                                           ? "the editor's window closed"
                          : raw->getLoadState() == cue::waveform::LoadState::failed  ? "the editor could not read the WAV"
                          : raw->getLoadState() != cue::waveform::LoadState::complete ? "the WAV did not load whole within 120 s"
                                                                                      : "";
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (100);
        const bool workersEnded = waitForWorkers();
        if (*why != 0)
            return cue::bench::reportMissing (thumbnailFigure, why);
        if (! workersEnded)
            return cue::bench::reportMissing (thumbnailFigure, "the loader's workers did not end within 60 s");
        times.push_back (elapsed);
    }
    cue::bench::report (thumbnailFigure, cue::bench::percentile (times, 50), "ms");
}

/** The operator's script, one step per frame (60 Hz): open the editor on the MP3, wheel
    in at 30:00 down to 50 ms, pan back and forth across a span and more, close it. */
class StallScript : private juce::Timer
{
public:
    StallScript (juce::AudioFormatManager& f, juce::File mp3, int panStrokes = 4)
        : formats (f), file (std::move (mp3)), strokes (panStrokes)
    {
    }

    /** Runs the message loop until the script ends; adds what the probe noted to
        `samples`. */
    void run (cue::bench::StallSamples& samples)
    {
        cue::bench::StallProbe probe;
        startTimerHz (60);
        // The loop sleeps 1 ms when idle, which a probe may wait on top of a busy stretch.
        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        probe.stop();
        samples.add (probe);
    }

    bool loadedBeforeTheEnd = false;
    /** Why the script did not get through its steps; empty when it did. */
    std::string failure;

private:
    /** Frames the editor may take to come on screen, and wheel steps to reach 50 ms:
        far more than either takes. */
    static constexpr int framesToShow = 600, wheelSteps = 1000;

    void timerCallback() override
    {
        ++frame;
        if (frame == 1)
        {
            auto made = std::make_unique<cue::WaveformEditor> (formats, file.getFullPathName(), 3600000.0, 0.0, 0.0, 0.0,
                                                               nullptr, nullptr, nullptr, nullptr);
            editor = made.get();
            dialog = cue::launchWaveformEditor (std::move (made), "bench").get();
            return;
        }
        if (dialog == nullptr)
            return end ("the editor's window closed before the script ended");
        if (editor->getPeer() == nullptr || frame < 20)
        {
            if (frame > framesToShow)
                end ("the editor did not come on screen");
            return;
        }

        const auto& view = editor->getView();
        const auto wave = cue::computeWaveformEditorLayout (editor->getWidth(), editor->getHeight()).wave;
        const float y = (float) wave.getCentreY();
        if (view.getSpanMs() > cue::WaveformView::minimumSpanMs)
        {
            if (++wheels > wheelSteps)
                return end ("the view did not zoom in to 50 ms");
            cue::test::wheelThroughPeer (*editor, { (float) view.msToX (1800000.0), y }, 1.0f);
            return;
        }

        // Pans of 40 frames, 20 px a frame, alternating in direction.
        const int panFrame = panFrames++;
        const int stroke = panFrame / 42, step = panFrame % 42;
        if (stroke < strokes)
        {
            const float from = (float) wave.getCentreX() + (stroke % 2 == 0 ? -400.0f : 400.0f);
            const float dir = stroke % 2 == 0 ? 20.0f : -20.0f;
            if (step == 0)
                cue::test::pressThroughPeer (*editor, { from, y });
            else if (step <= 40)
                cue::test::dragThroughPeer (*editor, { from + dir * (float) step, y });
            else
                cue::test::releaseThroughPeer (*editor, { from + dir * 40.0f, y });
            return;
        }
        if (panFrame == strokes * 42)
            loadedBeforeTheEnd = editor->getLoadState() == cue::waveform::LoadState::complete;
        if (panFrame < strokes * 42 + 30)
            return; // half a second of looking at it
        end ({});
    }

    void end (const std::string& why)
    {
        failure = why;
        stopTimer();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        finished = true;
    }

    juce::AudioFormatManager& formats;
    const juce::File file;
    const int strokes;
    bool finished = false;
    int frame = 0;
    int panFrames = 0;
    int wheels = 0;
    cue::WaveformEditor* editor = nullptr;
    juce::Component::SafePointer<juce::Component> dialog;
};

void runOnThisDisplay()
{
    // A bare server knows none of the window manager's atoms, which the framework only
    // looks up: made before the first window, they are there when it does.
    cue::test::holdWindowManagerAtoms();
    cue::CueLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::AudioFormatManager formats;
    cue::registerAudioFormats (formats);

    const auto folder = juce::File::createTempFile ("ferrolin-waveform-bench");
    folder.createDirectory();
    const auto wav = folder.getChildFile ("hour.wav");
    const auto mp3 = folder.getChildFile ("hour.mp3");
    if (! writeHour (wav))
    {
        const auto why = "could not write " + wav.getFullPathName().toStdString();
        cue::bench::reportMissing (thumbnailFigure, why);
        cue::bench::reportMissing (stallFigures, why);
    }
    else
    {
        cue::bench::warmPageCache (wav);
        measureWav (formats, wav);

        if (! cue::bench::encodeMp3 (wav, mp3, 192))
            cue::bench::reportMissing (stallFigures, "lame could not encode the MP3 (is lame installed?)");
        else
        {
            wav.deleteFile();

            // The program has drawn its window before anyone opens the editor: the
            // fonts and the framework's first-window work are done. So here too.
            cue::bench::StallSamples warmUpSamples, samples;
            StallScript warmUp (formats, mp3, 0);
            warmUp.run (warmUpSamples);
            std::string failure = warmUp.failure.empty() ? std::string() : "warming up: " + warmUp.failure;
            if (failure.empty() && ! waitForWorkers())
                failure = "warming up: the loader's workers did not end within 60 s";

            for (int run = 0; run < 3 && failure.empty(); ++run)
            {
                StallScript script (formats, mp3);
                script.run (samples);
                if (script.loadedBeforeTheEnd)
                    std::fprintf (stderr, "waveform: the MP3 loaded before the panning ended\n");
                failure = script.failure;
                if (failure.empty() && ! waitForWorkers())
                    failure = "the loader's workers did not end within 60 s";
            }
            if (! failure.empty())
                cue::bench::reportMissing (stallFigures, failure);
            else
            {
                cue::bench::report ("waveform_ui_stall_ms_max", cue::bench::percentile (samples.stalls, 100), "ms");
                cue::bench::report ("waveform_ui_stall_ms_p99", cue::bench::percentile (samples.stalls, 99), "ms");
                cue::bench::report ("waveform_ui_busy_ms_max", cue::bench::percentile (samples.busy, 100), "ms");
                cue::bench::report ("waveform_ui_busy_ms_p99", cue::bench::percentile (samples.busy, 99), "ms");
            }
        }
    }
    waitForWorkers();
    folder.deleteRecursively();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace

FERROLIN_BENCH (waveform)
{
    if (std::getenv (childMarker) != nullptr)
    {
        runOnThisDisplay();
        return;
    }

    cue::bench::runGroupOnPrivateDisplay ("waveform", childMarker, "1280x800x24", 20 * 60 * 1000);
}
