// The real editor in a real dialog on the test's X server, driven by mouse, wheel and
// key events delivered to the dialog's window as the operator's would be.

#include "platform/Text.h"
#include "support/GatedAudioReader.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/WindowInput.h"
#include "support/DialogTestKit.h"
#include "ui/waveform/WaveformEditor.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    using namespace cue::test;
    using SafeDialog = juce::Component::SafePointer<juce::Component>;

    /** What the editor told its owner. */
    struct Owner
    {
        std::vector<std::pair<double, double>> applied;
        struct Play
        {
            juce::File file;
            double fromMs, toMs, gainDb;
        };
        std::vector<Play> played;
        int stops = 0;
        double position = -1.0;
    };

    bool isLight (juce::Colour c) { return c.getBrightness() > 0.45f; }

    class WaveformEditorTest : public DialogTest
    {
    protected:
        ~WaveformEditorTest() override
        {
            closeEveryDialog();
            EXPECT_TRUE (pumpUntil ([] { return waveform::Loader::runningWorkers() == 0; }, 30000));
        }

        juce::File makeWav (const juce::String& name, WavSpec spec)
        {
            const auto file = temp.file (name);
            EXPECT_TRUE (writeWav (file, spec));
            return file;
        }

        /** Opens the editor in its dialog and waits until it is on screen. */
        WaveformEditor* open (const juce::File& file, double lengthMs, double inMs, double outMs,
                              waveform::ReaderOpener opener = {})
        {
            auto editor = std::make_unique<WaveformEditor> (
                formats, file.getFullPathName(), lengthMs, inMs, outMs, -3.5,
                [o = owner] (double in, double out) { o->applied.emplace_back (in, out); },
                [o = owner] (const juce::File& f, double from, double to, double gain) {
                    o->played.push_back ({ f, from, to, gain });
                },
                [o = owner] { ++o->stops; }, [o = owner] { return o->position; }, std::move (opener));
            auto* raw = editor.get();
            dialog = launchWaveformEditor (std::move (editor), CUE_TEXT ("Waveform – zkouška")).get();
            EXPECT_NE (dialog, nullptr);
            EXPECT_TRUE (pumpUntil ([&] { return dialog != nullptr && dialog->isShowing() && dialog->getPeer() != nullptr; },
                                    20000));
            return raw;
        }

        /** The editor's picture as it paints it now. */
        static juce::Image snapshot (WaveformEditor& editor)
        {
            return editor.createComponentSnapshot (editor.getLocalBounds(), false);
        }

        static juce::Rectangle<int> waveArea (const WaveformEditor& editor)
        {
            return computeWaveformEditorLayout (editor.getWidth(), editor.getHeight()).wave;
        }

        /** A point of the wave area at the x of a time, halfway down the top lane. */
        static juce::Point<float> atTime (const WaveformEditor& editor, double ms)
        {
            const auto wave = waveArea (editor);
            return { (float) editor.getView().msToX (ms), (float) wave.getY() + (float) wave.getHeight() * 0.25f };
        }

        /** Drags from one point of the editor to another in a few steps. */
        static void drag (WaveformEditor& editor, juce::Point<float> from, juce::Point<float> to)
        {
            ASSERT_TRUE (pressThroughPeer (editor, from));
            for (int i = 1; i <= 4; ++i)
                ASSERT_TRUE (dragThroughPeer (editor, from + (to - from) * ((float) i / 4.0f)));
            ASSERT_TRUE (releaseThroughPeer (editor, to));
        }

        static void click (WaveformEditor& editor, juce::Point<float> at)
        {
            ASSERT_TRUE (pressThroughPeer (editor, at));
            ASSERT_TRUE (releaseThroughPeer (editor, at));
        }

        /** Columns of the top lane (of `lanes`, one per channel) whose pixel at `level` of
            full scale is lit. */
        static int litColumns (WaveformEditor& editor, float level, int lanes = 2)
        {
            const auto image = snapshot (editor);
            const auto wave = waveArea (editor);
            const float laneHeight = (float) wave.getHeight() / (float) lanes;
            const int y = wave.getY() + juce::roundToInt (laneHeight * 0.5f * (1.0f - level));
            int lit = 0;
            for (int x = wave.getX() + 8; x < wave.getRight() - 8; ++x)
                if (isLight (image.getPixelAt (x, y)))
                    ++lit;
            return lit;
        }

        static WavSpec sineSpec (std::int64_t frames)
        {
            WavSpec spec;
            spec.frames = frames;
            spec.signal = Signal::sine;
            spec.level = 0.6f;
            spec.frequency = 50.0;
            spec.format = SampleFormat::int16;
            return spec;
        }

        TempFolder temp;
        juce::AudioFormatManager formats;
        std::shared_ptr<Owner> owner = std::make_shared<Owner>();
        SafeDialog dialog;

    public:
        WaveformEditorTest() { formats.registerBasicFormats(); }
    };
} // namespace

TEST_F (WaveformEditorTest, HasItsSizeAndButtons)
{
    const auto file = makeWav ("sine.wav", sineSpec (48000));
    WaveformEditor editor (formats, file.getFullPathName(), 1000, 0, 0, 0, {}, {}, {}, {});
    EXPECT_EQ (editor.getWidth(), 860);
    EXPECT_EQ (editor.getHeight(), 460);
    EXPECT_TRUE (editor.getWantsKeyboardFocus());
    const char* texts[] = { "Náhled", "Stop", "Lupa −", "Lupa +", "Celá skladba", "IN = kurzor", "OUT = kurzor" };
    const auto layout = computeWaveformEditorLayout (860, 460);
    for (size_t i = 0; i < std::size (texts); ++i)
    {
        auto* button = findByText<juce::TextButton> (editor, CUE_TR (texts[i]));
        ASSERT_NE (button, nullptr) << texts[i];
        EXPECT_EQ (button->getBounds(), layout.buttons[i]) << texts[i];
        EXPECT_FALSE (button->getWantsKeyboardFocus()) << texts[i];
    }
    // Without callbacks nothing is called and nothing breaks.
    for (auto* text : texts)
        findByText<juce::TextButton> (editor, CUE_TR (text))->triggerClick();
    pumpMessages (20);
}

TEST_F (WaveformEditorTest, OpensAtOnceWithTheLoadingTextAndTheWaveformReplacesIt)
{
    const auto file = makeWav ("sine.wav", sineSpec (48000 * 10));
    auto gate = std::make_shared<ReadGate>();
    gate->close();
    auto* editor = open (file, 10000, 0, 0, gatedReaderOpener (gate, true));

    EXPECT_EQ (dialog->getName(), CUE_TEXT ("Waveform – zkouška"));
    EXPECT_TRUE (dynamic_cast<juce::DialogWindow*> (dialog.getComponent())->isResizable());
    EXPECT_EQ (editor->getLoadState(), waveform::LoadState::opening);
    EXPECT_FALSE (editor->isShowingWaveform());
    EXPECT_EQ (editor->getWaveAreaMessage(), CUE_TR ("Načítám průběh…"));
    EXPECT_EQ (litColumns (*editor, 0.3f), 0);

    gate->open();
    ASSERT_TRUE (pumpUntil ([&] { return editor->getLoadState() == waveform::LoadState::complete; }, 30000));
    EXPECT_TRUE (editor->isShowingWaveform());
    EXPECT_TRUE (editor->getWaveAreaMessage().isEmpty());
    // A 50 Hz sine at 0.6 fills the lane up to 0.6 of its half height all along.
    EXPECT_GT (litColumns (*editor, 0.3f), 800);
    EXPECT_EQ (litColumns (*editor, 0.8f), 0);
}

TEST_F (WaveformEditorTest, AFileThatCannotBeReadSaysSoAndTheMarkersStillWork)
{
    const auto file = temp.file ("broken.wav");
    ASSERT_TRUE (file.replaceWithText ("not audio"));
    auto* editor = open (file, 4000, 0, 0);
    ASSERT_TRUE (pumpUntil ([&] { return editor->getLoadState() == waveform::LoadState::failed; }, 30000));
    EXPECT_FALSE (editor->isShowingWaveform());
    EXPECT_EQ (editor->getWaveAreaMessage(), CUE_TR ("Průběh souboru nelze načíst."));

    drag (*editor, atTime (*editor, 0), atTime (*editor, 1000));
    ASSERT_FALSE (owner->applied.empty());
    EXPECT_NEAR (owner->applied.back().first, 1000.0, 5.0);
    EXPECT_EQ (owner->applied.back().second, 0.0);
}

TEST_F (WaveformEditorTest, TheMessageThreadNeverWaitsForAStalledReader)
{
    const auto file = makeWav ("long.wav", sineSpec (48000 * 60));

    // Held while opening: the dialog is up at once, with the loading text.
    auto gate = std::make_shared<ReadGate>();
    gate->close();
    auto* editor = open (file, 60000, 0, 0, gatedReaderOpener (gate, true));
    ASSERT_TRUE (pumpUntil ([&] { return gate->readsWaiting() == 1; }, 20000));

    // While the worker is held, the message loop goes on: posted work runs, the wheel
    // zooms, a click sets the cursor.
    EXPECT_TRUE (pumpPosted (20000));
    ASSERT_TRUE (wheelThroughPeer (*editor, atTime (*editor, 30000), 1.0f));
    EXPECT_NEAR (editor->getView().getSpanMs(), 48000.0, 1e-6);
    click (*editor, atTime (*editor, 31000));
    EXPECT_EQ (editor->getView().getSelectedMarker(), WaveformMarker::cursor);
    EXPECT_EQ (editor->getLoadState(), waveform::LoadState::opening);
    EXPECT_EQ (gate->readsWaiting(), 1);

    // Closing it while the worker is still held: the dialog goes at once.
    ASSERT_TRUE (closeThroughTitleBar (*editor));
    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }, 20000));
    EXPECT_EQ (gate->readsWaiting(), 1);
    EXPECT_EQ (owner->stops, 1);
    gate->open();
}

TEST_F (WaveformEditorTest, AStallInTheMiddleOfTheFileLeavesWhatWasReadOnScreen)
{
    const auto file = makeWav ("long.wav", sineSpec (48000 * 60));
    auto gate = std::make_shared<ReadGate>();
    gate->admit (10); // about 7 s of the 60
    auto* editor = open (file, 60000, 0, 0, gatedReaderOpener (gate));
    ASSERT_TRUE (pumpUntil ([&] { return gate->readsWaiting() == 1; }, 20000));
    ASSERT_TRUE (pumpUntil ([&] { return litColumns (*editor, 0.3f) > 0; }, 20000));

    EXPECT_TRUE (pumpPosted (20000));
    EXPECT_EQ (editor->getLoadState(), waveform::LoadState::reading);
    EXPECT_TRUE (editor->isShowingWaveform());
    const int partial = litColumns (*editor, 0.3f);
    EXPECT_GT (partial, 60);  // the first seconds...
    EXPECT_LT (partial, 200); // ...and no more

    gate->open();
    ASSERT_TRUE (pumpUntil ([&] { return editor->getLoadState() == waveform::LoadState::complete; }, 30000));
    EXPECT_TRUE (pumpUntil ([&] { return litColumns (*editor, 0.3f) > 800; }, 20000));
}

TEST_F (WaveformEditorTest, MarkersFollowTheMouse)
{
    const auto file = makeWav ("sine.wav", sineSpec (48000 * 10));
    auto* editor = open (file, 10000, 1000, 0);
    const auto& view = editor->getView();

    // IN dragged from its marker to 2.5 s: reported with OUT still meaning the end.
    drag (*editor, atTime (*editor, 1000), atTime (*editor, 2500));
    ASSERT_FALSE (owner->applied.empty());
    EXPECT_NEAR (owner->applied.back().first, 2500.0, view.getSpanMs() / 840.0);
    EXPECT_EQ (owner->applied.back().second, 0.0);
    EXPECT_EQ (view.getSelectedMarker(), WaveformMarker::in);

    // OUT dragged from the end: the first explicit OUT is reported as a time.
    drag (*editor, atTime (*editor, 10000), atTime (*editor, 7000));
    EXPECT_NEAR (owner->applied.back().second, 7000.0, view.getSpanMs() / 840.0);
    EXPECT_EQ (view.getSelectedMarker(), WaveformMarker::out);

    // OUT dragged before IN stops 1 ms after it.
    drag (*editor, atTime (*editor, 7000), atTime (*editor, 500));
    EXPECT_DOUBLE_EQ (owner->applied.back().second, owner->applied.back().first + 1.0);
    EXPECT_NEAR (owner->applied.back().first, 2500.0, view.getSpanMs() / 840.0);

    // A click away from both sets the yellow cursor and reports nothing.
    const auto reports = owner->applied.size();
    click (*editor, atTime (*editor, 6000));
    EXPECT_EQ (owner->applied.size(), reports);
    EXPECT_NEAR (view.getCursorMs(), 6000.0, view.getSpanMs() / 840.0);
    EXPECT_EQ (view.getSelectedMarker(), WaveformMarker::cursor);
}

TEST_F (WaveformEditorTest, ButtonsSetTheMarkersToTheCursorAndZoom)
{
    const auto file = makeWav ("sine.wav", sineSpec (48000 * 10));
    auto* editor = open (file, 10000, 0, 0);
    const auto& view = editor->getView();

    click (*editor, atTime (*editor, 4000));
    const double cursor = view.getCursorMs();
    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*editor, CUE_TR ("IN = kurzor"))));
    ASSERT_EQ (owner->applied.size(), 1u);
    EXPECT_DOUBLE_EQ (owner->applied.back().first, cursor);
    EXPECT_EQ (owner->applied.back().second, 0.0);

    click (*editor, atTime (*editor, 8000));
    const double cursor2 = view.getCursorMs();
    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*editor, CUE_TR ("OUT = kurzor"))));
    EXPECT_DOUBLE_EQ (owner->applied.back().second, cursor2);
    EXPECT_EQ (view.getSelectedMarker(), WaveformMarker::out);

    // Zoom about the selected OUT, then back to the whole file.
    const double outX = view.msToX (cursor2);
    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*editor, CUE_TR ("Lupa +"))));
    EXPECT_NEAR (view.getSpanMs(), 6000.0, 1e-6);
    EXPECT_NEAR (view.msToX (cursor2), outX, 1e-6);
    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*editor, CUE_TR ("Lupa −"))));
    EXPECT_NEAR (view.getSpanMs(), 10000.0, 1e-6);
    ASSERT_TRUE (wheelThroughPeer (*editor, atTime (*editor, 2000), 1.0f));
    EXPECT_NEAR (view.getSpanMs(), 8000.0, 1e-6);
    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*editor, CUE_TR ("Celá skladba"))));
    EXPECT_EQ (view.getViewStartMs(), 0.0);
    EXPECT_EQ (view.getViewEndMs(), 10000.0);
}

TEST_F (WaveformEditorTest, ArrowKeysMoveTheSelectedMarker)
{
    const auto file = makeWav ("sine.wav", sineSpec (48000 * 10));
    auto* editor = open (file, 10000, 1000, 5000);
    const double step = 10000.0 / editor->getView().getWaveWidth() * 1.5;

    click (*editor, atTime (*editor, 1000)); // grabs IN
    ASSERT_EQ (editor->getView().getSelectedMarker(), WaveformMarker::in);
    const double start = editor->getView().getInMs();
    ASSERT_TRUE (pressKeyThroughPeer (*editor, juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_NEAR (owner->applied.back().first, start + step, 1e-6);
    EXPECT_DOUBLE_EQ (owner->applied.back().second, 5000.0);
    ASSERT_TRUE (pressKeyThroughPeer (*editor, juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NEAR (owner->applied.back().first, start + 11.0 * step, 1e-6);
    ASSERT_TRUE (pressKeyThroughPeer (*editor, juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_NEAR (owner->applied.back().first, start + 10.0 * step, 1e-6);
}

TEST_F (WaveformEditorTest, PreviewGoesToTheOwnerAndClosingStopsItOnce)
{
    const auto file = makeWav ("sine.wav", sineSpec (48000 * 10));
    auto* editor = open (file, 10000, 1500, 0);

    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*editor, CUE_TR ("Náhled"))));
    ASSERT_EQ (owner->played.size(), 1u);
    EXPECT_EQ (owner->played[0].file, file);
    EXPECT_DOUBLE_EQ (owner->played[0].fromMs, 1500.0);
    EXPECT_DOUBLE_EQ (owner->played[0].toMs, 0.0); // to the end
    EXPECT_DOUBLE_EQ (owner->played[0].gainDb, -3.5);

    // The playing position shows as a white line.
    owner->position = 5000.0;
    const int x = juce::roundToInt (editor->getView().msToX (5000.0));
    const int y = waveArea (*editor).getBottom() - 3;
    EXPECT_TRUE (pumpUntil ([&] { return snapshot (*editor).getPixelAt (x, y).getBrightness() > 0.55f; }, 10000));

    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*editor, CUE_TR ("Stop"))));
    EXPECT_EQ (owner->stops, 1);

    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*editor, CUE_TR ("Náhled"))));
    ASSERT_TRUE (closeThroughTitleBar (*editor));
    ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr; }, 20000));
    EXPECT_EQ (owner->stops, 2); // the button's, and one for the close
}

TEST_F (WaveformEditorTest, EscapeClosesTheDialog)
{
    const auto file = makeWav ("sine.wav", sineSpec (48000));
    auto* editor = open (file, 1000, 0, 0);
    ASSERT_TRUE (pressKeyThroughPeer (*editor, juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr; }, 20000));
    EXPECT_EQ (owner->stops, 1);
    EXPECT_TRUE (owner->applied.empty());
}

TEST_F (WaveformEditorTest, AZoomedViewIsDrawnFromFinerLevelsReadInTheBackground)
{
    // One loud sample at 5 s in a quiet 10 s file.
    WavSpec spec;
    spec.frames = 48000 * 10;
    spec.channels = 1;
    spec.signal = Signal::click;
    spec.level = 0.9f;
    spec.clickAt = 240000;
    spec.format = SampleFormat::int16;
    const auto file = makeWav ("click.wav", spec);
    auto* editor = open (file, 10000, 0, 0);
    ASSERT_TRUE (pumpUntil ([&] { return editor->getLoadState() == waveform::LoadState::complete; }, 30000));

    // Wheel in over 5 s until the view is 50 ms wide.
    for (int i = 0; i < 60 && editor->getView().getSpanMs() > 50.0; ++i)
        ASSERT_TRUE (wheelThroughPeer (*editor, atTime (*editor, 5000), 1.0f));
    ASSERT_DOUBLE_EQ (editor->getView().getSpanMs(), 50.0);
    ASSERT_NEAR (editor->getView().getViewStartMs(), 4975.0, 1.0);

    // The finest level holds 256 frames a point, which would draw the click about 90 px
    // wide; once the finer stretch is read it is a column or two.
    EXPECT_TRUE (pumpUntil ([&] { const int lit = litColumns (*editor, 0.5f, 1); return lit >= 1 && lit <= 3; }, 30000))
        << litColumns (*editor, 0.5f, 1);
}
} // namespace cue
