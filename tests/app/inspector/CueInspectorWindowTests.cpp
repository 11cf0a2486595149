// The cue settings window of the real program under Xvfb: opened from a row's gear and
// edited with clicks and key presses delivered through the windows' peers, as the X
// event handler delivers the operator's own. Each test runs again in a child on an X
// server of its own, so no other test's window takes the keyboard focus from the field
// being typed into (and the settings window takes it from no other test).

#include "app/MainWindow.h"
#include "support/PrivateXServerRun.h"
#include "platform/Text.h"
#include "ui/waveform/Timecode.h"
#include "ui/waveform/WaveformEditor.h"

#include "support/DialogTestKit.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/WindowInput.h"
#include "support/X11Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cue
{
namespace
{
    constexpr const char* childMarker = "FERROLIN_TEST_CUE_SETTINGS_CHILD";

    class CueSettingsInTheWindow : public test::IsolatedTest
    {
    protected:
        void SetUp() override
        {
            if (std::getenv (childMarker) == nullptr)
            {
                const auto run = test::rerunCurrentTestOnPrivateXServer ("1600x1000x24", { { childMarker, "1" } }, 180000);
                EXPECT_EQ (run.exitCode, std::optional<int> (0)) << run.output.joinIntoString ("\n");
                ranElsewhere = true;
                return;
            }

            test::holdWindowManagerAtoms();
            window = std::make_unique<MainWindow>();
            content = window->getMainComponent();
            ASSERT_NE (content, nullptr);
            ASSERT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 1 && list().isShowing(); }, 10000));
            // The X server's focus events arrive late; one handled in the middle of a test
            // would move the keyboard focus away from the field being typed into.
            ASSERT_TRUE (test::pumpUntil ([&] { return test::hasSettledFocus (*window); }, 20000));
            show().global.globalFadeOutMs = 1500.0;
        }

        void TearDown() override
        {
            if (ranElsewhere)
                return;
            test::closeEveryDialog();
            window.reset();
            EXPECT_TRUE (test::pumpUntil ([] { return waveform::Loader::runningWorkers() == 0; }, 30000));
        }

        CueListView& list() { return content->getCueListView(); }
        ShowDocument& show() { return content->getShow(); }

        /** Two minutes of quiet mono audio. */
        juce::File longWav (const juce::String& name)
        {
            test::WavSpec spec;
            spec.sampleRate = 8000.0;
            spec.channels = 1;
            spec.format = test::SampleFormat::int16;
            spec.frames = 120 * 8000;
            spec.signal = test::Signal::sine;
            spec.level = 0.2f;
            spec.frequency = 440.0;
            const auto file = temp.file (name);
            EXPECT_TRUE (test::writeWav (file, spec));
            return file;
        }

        void addCue (const juce::String& name, const juce::File& file)
        {
            CueItem cue;
            cue.name = name;
            cue.file = file;
            show().addCue (cue);
        }

        juce::Component& row (int index)
        {
            list().updateContent();
            auto* c = list().getComponentForRowNumber (index);
            EXPECT_NE (c, nullptr) << "row " << index << " is not on screen";
            return c != nullptr ? *c : list();
        }

        /** A click on a row's gear; waits for the settings window on screen. */
        CueInspector* openSettings (int index)
        {
            auto& r = row (index);
            const juce::Point<float> gear { (float) r.getWidth() - 30.0f, 31.0f };
            EXPECT_TRUE (test::pressThroughPeer (r, gear));
            EXPECT_TRUE (test::releaseThroughPeer (r, gear));
            EXPECT_TRUE (test::pumpUntil ([&] {
                auto* w = content->settingsWindow();
                return w != nullptr && w->isShowing() && w->getPeer() != nullptr && test::hasSettledFocus (*w);
            }, 20000));
            auto* w = content->settingsWindow();
            return w != nullptr ? &w->getInspector() : nullptr;
        }

        /** A click into a text field, everything in it selected, the text typed and Return. */
        static void enter (juce::TextEditor& field, const juce::String& text)
        {
            ASSERT_TRUE (test::clickThroughPeer (field));
            ASSERT_TRUE (field.hasKeyboardFocus (true));
            ASSERT_TRUE (test::pressKeyThroughPeer (field, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
            if (text.isEmpty())
                ASSERT_TRUE (test::pressKeyThroughPeer (field, juce::KeyPress (juce::KeyPress::deleteKey)));
            else
                ASSERT_TRUE (test::typeTextThroughPeer (field, text));
            ASSERT_TRUE (test::pressKeyThroughPeer (field, juce::KeyPress (juce::KeyPress::returnKey)));
            ASSERT_TRUE (test::pumpPosted()); // the field reports its Return through the message loop
        }

        /** A value typed into a slider's text box, as the operator edits it. */
        static void enter (juce::Slider& slider, const juce::String& value)
        {
            auto* box = test::findFirst<juce::Label> (slider);
            ASSERT_NE (box, nullptr);
            ASSERT_TRUE (test::clickThroughPeer (*box));
            auto* editor = box->getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            enter (*editor, value);
        }

        /** True in the parent, where the test ran in the child. */
        bool ranElsewhere = false;
        std::unique_ptr<MainWindow> window;
        MainComponent* content = nullptr;
    };
} // namespace

TEST_F (CueSettingsInTheWindow, TheGearOpensOneWindowForEveryCueAndItsCloseIsPosted)
{
    if (ranElsewhere)
        return;
    addCue ("A", longWav ("a.wav"));
    addCue ("B", longWav ("b.wav"));
    EXPECT_EQ (content->settingsWindow(), nullptr);

    auto* inspector = openSettings (1);
    ASSERT_NE (inspector, nullptr);
    auto* settings = content->settingsWindow();
    EXPECT_EQ (settings->getName(), CUE_TR ("Nastavení skladby"));
    EXPECT_TRUE (settings->isUsingNativeTitleBar());
    EXPECT_TRUE (settings->isResizable());
    EXPECT_EQ (test::findFirst<juce::ResizableCornerComponent> (*settings), nullptr);
    EXPECT_EQ (inspector->getWidth(), 400);
    EXPECT_EQ (inspector->getHeight(), 470);
    EXPECT_EQ (inspector->getTitleLabel().getText(), CUE_TR ("Skladba #") + "2");
    EXPECT_EQ (inspector->getName(), "B");
    EXPECT_EQ (list().getSelectedRow(), 1);
    EXPECT_EQ (content->getTransport().getNextIndex(), 0) << "the gear leaves the next cue";
    EXPECT_NEAR (show().cues[1].sourceLengthMs, 120000.0, 0.5) << "the length was read on load";

    // Another gear reuses the window.
    EXPECT_EQ (openSettings (0), inspector);
    EXPECT_EQ (content->settingsWindow(), settings);
    EXPECT_EQ (inspector->getName(), "A");

    // The close button only posts the close.
    const juce::Component::SafePointer<juce::Component> safe (settings);
    ASSERT_TRUE (test::closeThroughTitleBar (*settings));
    EXPECT_NE (safe, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return safe == nullptr; }));
    EXPECT_EQ (content->settingsWindow(), nullptr);

    // Removing any cue closes it too, and so does a new show.
    openSettings (1);
    ASSERT_NE (content->settingsWindow(), nullptr);
    content->getCueList().setSelected (0);
    content->removeSelectedCue();
    EXPECT_EQ (content->settingsWindow(), nullptr);

    openSettings (0);
    ASSERT_NE (content->settingsWindow(), nullptr);
    content->resetShow();
    EXPECT_EQ (content->settingsWindow(), nullptr);
}

TEST_F (CueSettingsInTheWindow, TimesTypedIntoTheFieldsAreStoredAndRewritten)
{
    if (ranElsewhere)
        return;
    addCue ("A", longWav ("a.wav"));
    auto* inspector = openSettings (0);
    ASSERT_NE (inspector, nullptr);
    auto& cue = show().cues[0];

    enter (inspector->getPlayFromEditor(), "1:30");
    EXPECT_EQ (cue.playFromMs, 90000.0);
    EXPECT_EQ (inspector->getPlayFromText(), "1:30.000");

    enter (inspector->getPlayFromEditor(), "20");
    enter (inspector->getPlayToEditor(), "90");
    EXPECT_EQ (cue.playFromMs, 20000.0);
    EXPECT_EQ (cue.playToMs, 90000.0);
    EXPECT_EQ (inspector->getPlayToText(), "1:30.000");

    // PLAY TO before PLAY FROM is raised to it.
    enter (inspector->getPlayToEditor(), "0:10");
    EXPECT_EQ (cue.playToMs, 20000.0);
    EXPECT_EQ (inspector->getPlayToText(), "20.000");

    // Letters do not get in; a cleared PLAY TO plays to the end and shows the placeholder.
    enter (inspector->getPlayToEditor(), "x");
    EXPECT_EQ (inspector->getPlayToText(), "");
    EXPECT_EQ (cue.playToMs, 0.0);
    EXPECT_EQ (inspector->getPlayToEditor().getTextToShowWhenEmpty(), CUE_TR ("do konce souboru"));

    // Beyond the file: held to its two minutes.
    enter (inspector->getPlayFromEditor(), "1:00:00");
    EXPECT_EQ (cue.playFromMs, 120000.0);

    // Leaving a field commits it as Return does.
    ASSERT_TRUE (test::clickThroughPeer (inspector->getPlayFromEditor()));
    ASSERT_TRUE (test::pressKeyThroughPeer (inspector->getPlayFromEditor(),
                                            juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE (test::typeTextThroughPeer (inspector->getPlayFromEditor(), "5"));
    ASSERT_TRUE (test::clickThroughPeer (inspector->getNameEditor()));
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_EQ (cue.playFromMs, 5000.0);
    EXPECT_EQ (inspector->getPlayFromText(), "5.000");

    // Typing a name writes it at once. (The click's focus change goes through the X
    // server; the keys are typed once it has arrived.)
    ASSERT_TRUE (test::pumpUntil ([&] { return inspector->getNameEditor().hasKeyboardFocus (false); }, 20000));
    ASSERT_TRUE (test::typeTextThroughPeer (inspector->getNameEditor(), "!"));
    ASSERT_TRUE (test::pumpUntil ([&] { return cue.name == "A!"; }, 20000));
}

TEST_F (CueSettingsInTheWindow, FadeCaptionsTellAnInheritedFadeFromAnOwnOne)
{
    if (ranElsewhere)
        return;
    addCue ("A", longWav ("a.wav"));
    auto* inspector = openSettings (0);
    ASSERT_NE (inspector, nullptr);
    auto& cue = show().cues[0];
    EXPECT_EQ (inspector->getFadeOutCaption().getText(), CUE_TR ("FADE OUT  (dědí globální)"));

    enter (inspector->getFadeOutSlider(), "1510");
    EXPECT_EQ (cue.fadeOutMs, 1510.0);
    EXPECT_EQ (inspector->getFadeOutCaption().getText(), CUE_TR ("FADE OUT  (vlastní)"));

    enter (inspector->getFadeOutSlider(), "1500");
    EXPECT_EQ (cue.fadeOutMs, -1.0);
    EXPECT_EQ (inspector->getFadeOutCaption().getText(), CUE_TR ("FADE OUT  (dědí globální)"));

    enter (inspector->getGainSlider(), "-6.5");
    EXPECT_EQ (cue.gainDb, -6.5);
    EXPECT_EQ (inspector->getFadeInCaption().getText(), CUE_TR ("FADE IN  (dědí globální)"));
}

TEST_F (CueSettingsInTheWindow, AMissingFileIsFoundThroughTheWindowsFileDialog)
{
    if (ranElsewhere)
        return;
    addCue ("A", temp.file ("gone.wav"));
    auto* inspector = openSettings (0);
    ASSERT_NE (inspector, nullptr);
    auto& find = inspector->getFindFileButton();
    ASSERT_TRUE (find.isShowing());
    EXPECT_FALSE (inspector->getWaveformButton().isEnabled());
    EXPECT_EQ (find.getY(), 12 + 24 + 6);

    ASSERT_TRUE (test::clickThroughPeer (find));
    auto& dialog = content->getFileChooser();
    ASSERT_TRUE (test::pumpUntil ([&] { return dialog.isOpen(); }));
    EXPECT_EQ (dialog.getRequest().title, CUE_TR ("Najít soubor skladby"));

    const auto found = longWav ("found.wav");
    ASSERT_TRUE (dialog.answerForTest ({ found }));
    ASSERT_TRUE (test::pumpUntil ([&] { return show().cues[0].file == found; }));
    EXPECT_FALSE (find.isVisible());
    EXPECT_TRUE (inspector->getWaveformButton().isEnabled());
    EXPECT_NEAR (show().cues[0].sourceLengthMs, 120000.0, 0.5);
}

TEST_F (CueSettingsInTheWindow, InspectBMoveItEditOnlyBChanges)
{
    if (ranElsewhere)
        return;
    addCue ("A", longWav ("a.wav"));
    addCue ("B", longWav ("b.wav"));
    addCue ("C", longWav ("c.wav"));
    auto* inspector = openSettings (1);
    ASSERT_NE (inspector, nullptr);

    content->getCueList().setSelected (1);
    auto* down = test::findFirst<GlyphButton> (*content, [] (GlyphButton& b) { return b.glyph == CUE_TEXT ("↓"); });
    ASSERT_NE (down, nullptr);
    ASSERT_TRUE (test::clickThroughPeer (*down));
    ASSERT_TRUE (test::pumpUntil ([&] { return show().cues[2].name == "B"; }));
    EXPECT_EQ (inspector->getTitleLabel().getText(), CUE_TR ("Skladba #") + "3");

    enter (inspector->getGainSlider(), "-9");
    enter (inspector->getPlayFromEditor(), "0:30");
    EXPECT_EQ (show().cues[2].gainDb, -9.0);
    EXPECT_EQ (show().cues[2].playFromMs, 30000.0);
    EXPECT_EQ (show().cues[1].name, "C");
    EXPECT_EQ (show().cues[1].gainDb, 0.0);
    EXPECT_EQ (show().cues[1].playFromMs, 0.0);
}

TEST_F (CueSettingsInTheWindow, TheWaveformButtonOpensOneDialogWhosePreviewEndsWithIt)
{
    if (ranElsewhere)
        return;
    addCue ("A", longWav ("a.wav"));
    auto* inspector = openSettings (0);
    ASSERT_NE (inspector, nullptr);

    ASSERT_TRUE (test::clickThroughPeer (inspector->getWaveformButton()));
    const juce::Component::SafePointer<juce::DialogWindow> dialog (test::waitForFrontDialog());
    ASSERT_NE (dialog, nullptr);
    ASSERT_EQ (test::dialogWindowsOnDesktop().size(), 1u);
    EXPECT_EQ (dialog->getName(), CUE_TR ("Waveform – ") + "A");
    auto* editor = test::findFirst<WaveformEditor> (*dialog);
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (test::pumpUntil ([&] { return editor->isShowingWaveform(); }, 20000)) << "the waveform replaces the loading text";

    // A second click: still the one dialog.
    ASSERT_TRUE (test::clickThroughPeer (inspector->getWaveformButton()));
    test::pumpMessages (200);
    ASSERT_EQ (test::dialogWindowsOnDesktop().size(), 1u);
    EXPECT_EQ (test::dialogWindowsOnDesktop()[0], dialog.getComponent());

    // IN dragged in the editor reaches the cue and its field.
    auto& view = editor->getView();
    const auto wave = computeWaveformEditorLayout (editor->getWidth(), editor->getHeight()).wave;
    const juce::Point<float> from { (float) view.msToX (0.0), (float) wave.getCentreY() };
    const juce::Point<float> to { (float) view.msToX (30000.0), (float) wave.getCentreY() };
    ASSERT_TRUE (test::pressThroughPeer (*editor, from));
    ASSERT_TRUE (test::dragThroughPeer (*editor, to));
    ASSERT_TRUE (test::releaseThroughPeer (*editor, to));
    EXPECT_NEAR (show().cues[0].playFromMs, 30000.0, 200.0);
    EXPECT_EQ (inspector->getPlayFromText(), formatTimecode (show().cues[0].playFromMs / 1000.0));

    // The preview plays from IN until the dialog closes.
    auto* play = test::findFirst<juce::TextButton> (*editor, [] (juce::TextButton& b) { return b.getButtonText() == CUE_TR ("Náhled"); });
    ASSERT_NE (play, nullptr);
    ASSERT_TRUE (test::clickThroughPeer (*play));
    ASSERT_TRUE (test::pumpUntil ([&] { return content->getPreviewPositionMs() >= 30000.0; }, 10000));
    ASSERT_TRUE (test::closeThroughTitleBar (*dialog));
    ASSERT_TRUE (test::pumpUntil ([&] { return dialog == nullptr; }));
    EXPECT_TRUE (test::pumpUntil ([&] { return content->getPreviewPositionMs() < 0.0; }, 10000));
    EXPECT_EQ (content->getEngine().getNumActiveVoices(), 0);
}

TEST_F (CueSettingsInTheWindow, LevellingFromTheSettingsMenuEndsWithItsResult)
{
    if (ranElsewhere)
        return;
    addCue ("A", longWav ("a.wav"));
    addCue ("missing", temp.file ("gone.wav"));

    // Settings > "Srovnat hlasitosti…".
    auto& hooks = content->getMenuHooks();
    const auto entries = menuEntries (AppMenu::settings, hooks);
    const auto item = std::find_if (entries.begin(), entries.end(), [] (const MenuEntry& e) {
        return e.text == CUE_TR ("Srovnat hlasitosti…");
    });
    ASSERT_NE (item, entries.end());
    EXPECT_TRUE (item->enabled);
    ASSERT_TRUE (performMenuItem (AppMenu::settings, item->id, hooks));
    ASSERT_TRUE (test::pumpUntil ([&] { return ! content->getLoudness().isScanning(); }, 60000));
    auto* front = test::waitForFrontDialog();
    ASSERT_NE (front, nullptr);
    auto* message = test::findFirst<juce::TextEditor> (*front);
    ASSERT_NE (message, nullptr);
    EXPECT_TRUE (message->getText().startsWith (CUE_TR ("Hotovo. Srovnáno ") + "1")) << message->getText();
    EXPECT_NEAR (show().cues[0].gainDb, 0.0, 1e-9); // the only measured cue is the median
    EXPECT_TRUE (content->peakWarnings().empty());
}
} // namespace cue
