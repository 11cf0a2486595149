// The ducking and fade dialogs opened for real from the main component, on the engine's
// running clock, driven with input delivered through the windows' peers.

#include "app/MainWindow.h"
#include "support/PrivateXServerRun.h"
#include "app/ducking/DuckingSettings.h"
#include "app/ducking/GlobalFades.h"
#include "engine/CueTransport.h"
#include "platform/Text.h"
#include "ui/dialogs/DuckingDialog.h"
#include "ui/dialogs/GlobalFadeDialog.h"

#include "support/AudioEngineTestAccess.h"
#include "support/FakeInputDevices.h"
#include "support/MessagePump.h"
#include "support/RecordingVoiceEngine.h"
#include "support/TestEnvironment.h"
#include "support/WindowInput.h"
#include "support/DialogTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cue
{
namespace
{
    // Marker handed to ranOnPrivateXServer by the tests that need keyboard focus; each such test
    // returns at once when that call reports true.
    constexpr const char* childMarker = "FERROLIN_DUCKING_DIALOG_CHILD";

    using test::findAll;

    /** Types into a slider's text box as the operator does: click the box, type, Return
        (which the editor hands on through the message loop). */
    bool typeIntoSlider (juce::Slider& slider, const juce::String& text)
    {
        // The slider's text box is its first Label child. The click must leave an editor open;
        // otherwise the typing would go nowhere, so false is returned.
        auto* box = test::findFirst<juce::Label> (slider);
        if (box == nullptr || ! test::clickThroughPeer (*box) || box->getCurrentTextEditor() == nullptr)
            return false;
        // Return commits the text, but the commit arrives through the message loop, so success
        // also needs the editor to be gone within 5000 ms.
        return test::typeTextThroughPeer (slider, text) && test::pressKeyThroughPeer (slider, juce::KeyPress (juce::KeyPress::returnKey))
            && test::pumpUntil ([box] { return box->getCurrentTextEditor() == nullptr; }, 5000);
    }

    // Fixture that drives the real MainWindow. dialog follows the open dialog through a
    // SafePointer, which reads null once that window is deleted.
    class DuckingDialogTest : public test::IsolatedTest
    {
    protected:
        // The app settings file under the isolated config home. The tests treat its existence and
        // its modification time as the sign that settings were written.
        juce::File settingsFile() const { return configHome().getChildFile ("Ferrolin/app.xml"); }

        /** The main window on its running clock, with a card type of fake inputs. */
        void start()
        {
            window = std::make_unique<MainWindow>();
            main = window->getMainComponent();
            ASSERT_NE (main, nullptr);
            // Ownership of the fake device type passes to the engine's device manager; inputs
            // keeps a plain pointer so the tests can reach its cards and its last opened input.
            auto type = std::make_unique<test::FakeInputType>();
            inputs = type.get();
            // One card named "Desk Mic" with 2 channels, which the key input list is expected to
            // offer.
            inputs->cards.push_back ({ "Desk Mic", 2 });
            AudioEngineTestAccess::deviceManager (main->getEngine()).addAudioDeviceType (std::move (type));
            // More than 3 clock blocks shows that the engine's clock is running before any dialog
            // opens.
            ASSERT_TRUE (test::pumpUntil ([this] { return main->getClockBlockCount() > 3; }, 10000));
        }

        DuckingComponent* openDucking()
        {
            main->showDuckingDialog();
            // Returns null if no dialog comes to the front. Otherwise the window is kept in dialog
            // and its content is cast, which also gives null when the content is not a
            // DuckingComponent.
            auto* w = test::waitForFrontDialog();
            if (w == nullptr)
                return nullptr;
            dialog = w;
            return dynamic_cast<DuckingComponent*> (w->getContentComponent());
        }

        bool closeDialog()
        {
            if (dialog == nullptr)
                return false;
            // A local SafePointer to the same window, which waitUntilDeleted watches after Escape.
            const juce::Component::SafePointer<juce::DialogWindow> w (dialog.getComponent());
            return test::pressKeyThroughPeer (*dialog, juce::KeyPress (juce::KeyPress::escapeKey)) && test::waitUntilDeleted (w);
        }

        ~DuckingDialogTest() override
        {
            // Closes any dialog still open, so none outlives the window that opened it.
            test::closeEveryDialog();
        }

        std::unique_ptr<MainWindow> window;
        MainComponent* main = nullptr;
        test::FakeInputType* inputs = nullptr;
        juce::Component::SafePointer<juce::DialogWindow> dialog;
    };

    /** Every ducking value of the show and the engine is a finite number in its slider's range. */
    void expectFiniteAndInRange (const ShowGlobals& g, const DuckingParameters& p, const juce::String& context)
    {
        // One spec per row holds the slider's range; 1e-9 of slack lets values sitting exactly on
        // a bound pass after conversion.
        const auto specs = duckingRowSpecs();
        for (int row = 0; row < DuckingComponent::numRows; ++row)
        {
            // duckingSliderValue reads the show's value in slider units, for example the delay in
            // seconds and the key channel counted from 1.
            const double v = duckingSliderValue ((DuckingRow) row, g);
            EXPECT_TRUE (std::isfinite (v)) << context << " row " << row;
            EXPECT_GE (v, specs[(size_t) row].minimum - 1.0e-9) << context << " row " << row;
            EXPECT_LE (v, specs[(size_t) row].maximum + 1.0e-9) << context << " row " << row;
        }
        // The engine's parameters have no ranges to check against here, so only finiteness is
        // checked.
        for (const double x : { p.thresholdDb, p.attackMs, p.releaseMs, p.holdMs, p.depthDb })
            EXPECT_TRUE (std::isfinite (x)) << context;
    }
} // namespace

TEST_F (DuckingDialogTest, TheDialogShowsTheShowsValuesAndEachSliderReachesShowAndEngineAtOnce)
{
    start();
    auto& g = main->getShow().global;
    g.duckThresholdDb = -36.0;
    g.duckAttackMs = 12.0;
    g.duckDelayMs = 1500.0;
    g.duckReleaseMs = 300.0;
    g.duckDepthDb = -20.0;
    g.duckKeyChannel = 2;

    auto* ducking = openDucking();
    ASSERT_NE (ducking, nullptr);
    EXPECT_EQ (dialog->getName(), CUE_TR ("Ducking (voiceover)"));
    EXPECT_EQ (ducking->getBounds().getWidth(), DuckingComponent::width);
    EXPECT_EQ (ducking->getBounds().getHeight(), DuckingComponent::height);
    EXPECT_FALSE (dialog->isResizable());

    auto sliders = findAll<juce::Slider> (*ducking);
    ASSERT_EQ (sliders.size(), 6u);
    // The show's values in slider units: a delay of 1500 ms reads as 1.5 and key channel 2 reads
    // as 3; the other rows read as stored.
    const double shown[] = { -36.0, 12.0, 1.5, 300.0, -20.0, 3.0 };
    for (size_t i = 0; i < sliders.size(); ++i)
        EXPECT_DOUBLE_EQ (sliders[i]->getValue(), shown[i]) << "row " << i;
    EXPECT_EQ (sliders[2]->getTextFromValue (sliders[2]->getValue()), "1.5 s");
    EXPECT_EQ (sliders[5]->getTextFromValue (sliders[5]->getValue()), "3");

    auto& engine = main->getEngine();
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        // A click on the track moves the value there; show and engine follow before the
        // click returns.
        ASSERT_TRUE (test::clickThroughPeer (*sliders[i])) << "row " << i;
        const double v = sliders[i]->getValue();
        EXPECT_NE (v, shown[i]) << "row " << i << " did not move";

        ShowGlobals expected = g;
        // The store routine the dialog uses must accept the value the click produced.
        ASSERT_TRUE (storeDuckingSliderValue ((DuckingRow) i, v, expected));
        const auto p = engine.getDuckingParameters();
        switch ((DuckingRow) i)
        {
            // The engine side is compared in float precision; the show side must match exactly.
            case DuckingRow::threshold:  EXPECT_EQ (g.duckThresholdDb, v); EXPECT_FLOAT_EQ ((float) p.thresholdDb, (float) v); break;
            case DuckingRow::attack:     EXPECT_EQ (g.duckAttackMs, v); EXPECT_FLOAT_EQ ((float) p.attackMs, (float) v); break;
            // The delay reaches the show in milliseconds (v × 1000) and the engine as its hold
            // time.
            case DuckingRow::delay:      EXPECT_DOUBLE_EQ (g.duckDelayMs, v * 1000.0); EXPECT_FLOAT_EQ ((float) p.holdMs, (float) (v * 1000.0)); break;
            case DuckingRow::release:    EXPECT_EQ (g.duckReleaseMs, v); EXPECT_FLOAT_EQ ((float) p.releaseMs, (float) v); break;
            case DuckingRow::depth:      EXPECT_EQ (g.duckDepthDb, v); EXPECT_FLOAT_EQ ((float) p.depthDb, (float) v); break;
            // The key channel is shown counted from 1 and stored counted from 0, so a shown 3
            // stores 2 in both the show and the engine.
            case DuckingRow::keyChannel: EXPECT_EQ (g.duckKeyChannel, (int) v - 1); EXPECT_EQ (p.keyChannel, (int) v - 1); break;
        }
    }

    // The switch.
    const bool before = g.duckEnabled;
    // The first toggle button in the dialog is its on/off switch; one click must flip the show and
    // the engine together.
    auto* enable = test::findFirst<juce::ToggleButton> (*ducking);
    ASSERT_NE (enable, nullptr);
    ASSERT_TRUE (test::clickThroughPeer (*enable));
    EXPECT_EQ (g.duckEnabled, ! before);
    EXPECT_EQ (engine.getDuckingParameters().enabled, ! before);
}

TEST_F (DuckingDialogTest, TypedTextNeverStoresANonFiniteOrOutOfRangeValue)
{
    if (test::ranOnPrivateXServer (childMarker)) // typed keys and menus need the keyboard focus
        return;
    start();
    auto* ducking = openDucking();
    ASSERT_NE (ducking, nullptr);
    auto sliders = findAll<juce::Slider> (*ducking);
    ASSERT_EQ (sliders.size(), 6u);
    auto& g = main->getShow().global;

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        // Each slider gets text that is no number, a number past double's range, a negative value
        // and one too large for any row; after each, the show and the engine must hold finite
        // values within range.
        for (const auto* text : { "nan", "inf", "1e999", "-inf", "-5", "99999999999999999999" })
        {
            const auto before = sliders[i]->getValue();
            ASSERT_TRUE (typeIntoSlider (*sliders[i], text)) << "row " << i << " text " << text;
            expectFiniteAndInRange (g, main->getEngine().getDuckingParameters(),
                                    "row " + juce::String ((int) i) + " after \"" + text + "\"");
            const juce::String typed (text);
            // Text that reads as no finite number must leave the slider where it was; "-5" and the
            // long number are only required to end within range.
            if (typed == "nan" || typed.contains ("inf") || typed == "1e999")
            {
                EXPECT_EQ (sliders[i]->getValue(), before) << "row " << i << ": \"" << text << "\" is no value";
            }
        }
    }

    // A plain number is taken as typed.
    ASSERT_TRUE (typeIntoSlider (*sliders[2], "2.5"));
    // The delay row takes seconds, so a typed 2.5 becomes 2500 ms.
    EXPECT_DOUBLE_EQ (g.duckDelayMs, 2500.0);
    ASSERT_TRUE (typeIntoSlider (*sliders[5], "4"));
    // A typed 4 on the key row stores channel 3, in the show and the engine alike.
    EXPECT_EQ (g.duckKeyChannel, 3);
    EXPECT_EQ (main->getEngine().getDuckingParameters().keyChannel, 3);
}

TEST_F (DuckingDialogTest, KeyInputListsTheCardsKeepsAnAbsentOneAndNoInputStoresAnEmptyName)
{
    if (test::ranOnPrivateXServer (childMarker)) // typed keys and menus need the keyboard focus
        return;
    start();
    // A device that no card provides, so the list must still offer it and mark it as not
    // connected.
    main->getShow().global.duckInputDevice = "Gone USB";
    auto* ducking = openDucking();
    ASSERT_NE (ducking, nullptr);
    auto* choice = test::findFirst<juce::ComboBox> (*ducking);
    ASSERT_NE (choice, nullptr);

    // At least three items: the no-input item, the card and the absent device.
    ASSERT_GE (choice->getNumItems(), 3);
    EXPECT_EQ (choice->getItemText (0), CUE_TR ("— bez vstupu —"));
    // The selection is not the no-input item, even though the device is missing.
    EXPECT_NE (choice->indexOfItemId (choice->getSelectedId()), 0);
    EXPECT_EQ (choice->getText(), "Gone USB" + CUE_TR (" (nepřipojeno)"));
    EXPECT_EQ (main->getShow().global.duckInputDevice, "Gone USB") << "showing it changes nothing";

    // Up from the absent device: the card, which the engine opens; then no input. The
    // choice hands its change on through the message loop.
    ASSERT_TRUE (test::pumpUntil ([&] { return test::hasSettledFocus (*dialog); }, 20000));
    // Keys go to the focused component, so the dialog's focus must settle before the choice takes
    // it.
    choice->grabKeyboardFocus();
    // Up from the absent device, which is listed last, selects the card.
    ASSERT_TRUE (test::pressKeyThroughPeer (*choice, juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (choice->getText(), "Desk Mic");
    EXPECT_TRUE (test::pumpUntil ([&] { return main->getShow().global.duckInputDevice == "Desk Mic"; }, 5000));
    // The engine reports the selected card as its open key input.
    EXPECT_EQ (main->getEngine().getStatus().openKeyInput, "Desk Mic");

    // The key level reaches the meter while the clock runs.
    main->getShow().global.duckEnabled = true;
    // Ducking is turned on in both the show and the engine before the meter is read.
    main->getEngine().setDuckingEnabled (true);
    // The card has been opened, so the fake type has a last input to feed.
    ASSERT_NE (inputs->last, nullptr);
    EXPECT_TRUE (test::pumpUntil (
        [&] {
            // Each poll feeds the fake card another block with 0.5 on the first channel and 0 on
            // the second, so the meter can reach 0.5 whenever the clock pulls.
            inputs->last->pull ({ 0.5f, 0.0f });
            return std::abs (ducking->readLive().keyLevel - 0.5f) < 1.0e-3f;
        },
        10000));

    // Up again selects index 0, the no-input item, whose stored name is empty.
    ASSERT_TRUE (test::pressKeyThroughPeer (*choice, juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (choice->getSelectedItemIndex(), 0);
    EXPECT_TRUE (test::pumpUntil ([&] { return main->getShow().global.duckInputDevice.isEmpty(); }, 5000));
    // The wanted and the opened key input both end empty.
    EXPECT_EQ (main->getEngine().getStatus().wantedKeyInput, "");
    EXPECT_EQ (main->getEngine().getStatus().openKeyInput, "");
}

TEST_F (DuckingDialogTest, SavedDuckingAndTheFileChangeOnlyWhenTheDialogClosesAfterAnEdit)
{
    if (test::ranOnPrivateXServer (childMarker)) // typed keys and menus need the keyboard focus
        return;
    start();
    // The saved ducking as it was at start; both halves of the test compare against it.
    const auto saved = main->getAppSettings().ducking;
    // No settings file exists yet, so its appearance marks the first write.
    ASSERT_FALSE (settingsFile().exists());

    // Opened and closed untouched: nothing.
    ASSERT_NE (openDucking(), nullptr);
    ASSERT_TRUE (closeDialog());
    test::pumpMessages (100);
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_TRUE (main->getAppSettings().ducking == saved);

    // Two edits: nothing until the close, then the show's values are saved, once.
    auto* ducking = openDucking();
    ASSERT_NE (ducking, nullptr);
    auto sliders = findAll<juce::Slider> (*ducking);
    // Edits the threshold row, then the release row.
    ASSERT_TRUE (typeIntoSlider (*sliders[0], "-44"));
    ASSERT_TRUE (typeIntoSlider (*sliders[3], "1200"));
    // The pump makes sure no write is merely waiting in the queue.
    test::pumpMessages (100);
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_TRUE (main->getAppSettings().ducking == saved);

    const juce::Component::SafePointer<juce::DialogWindow> w (dialog.getComponent());
    // The dialog is closed through its title bar rather than by Escape; the save must follow
    // either way of closing.
    ASSERT_TRUE (test::closeThroughTitleBar (*dialog));
    ASSERT_TRUE (test::waitUntilDeleted (w));
    ASSERT_TRUE (settingsFile().exists());
    const auto& now = main->getAppSettings().ducking;
    EXPECT_EQ (now.duckThresholdDb, -44.0);
    EXPECT_EQ (now.duckReleaseMs, 1200.0);
    const auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getDoubleAttribute ("duckThresholdDb"), -44.0);
    EXPECT_EQ (xml->getDoubleAttribute ("duckReleaseMs"), 1200.0);

    const auto written = settingsFile().getLastModificationTime();
    // Backdating the file by 60 s makes any later write show up as a new modification time.
    settingsFile().setLastModificationTime (written - juce::RelativeTime::seconds (60));
    test::pumpMessages (200);
    EXPECT_EQ (settingsFile().getLastModificationTime(), written - juce::RelativeTime::seconds (60)) << "written once";
}

TEST_F (DuckingDialogTest, TheSwitchFollowsAChangeMadeElsewhereWhileTheDialogIsOpen)
{
    start();
    auto* ducking = openDucking();
    ASSERT_NE (ducking, nullptr);
    auto* enable = test::findFirst<juce::ToggleButton> (*ducking);
    ASSERT_NE (enable, nullptr);

    for (const bool on : { true, false, true })
    {
        main->getShow().global.duckEnabled = on; // as a remote command does
        // Pumped until the dialog's toggle catches up, at most 5 s for each step.
        EXPECT_TRUE (test::pumpUntil ([&] { return enable->getToggleState() == on; }, 5000)) << on;
    }
    ASSERT_TRUE (closeDialog());
    EXPECT_FALSE (settingsFile().exists()) << "a change made elsewhere is no edit of the dialog";
}

TEST_F (DuckingDialogTest, NonFiniteValuesInTheSettingsFileOpenAsDefaults)
{
    settingsFile().getParentDirectory().createDirectory();
    // The file is written before start so that the window loads it; every ducking value in it is
    // non-finite text.
    ASSERT_TRUE (settingsFile().replaceWithText ("<FerrolinApp duckThresholdDb=\"nan\" duckAttackMs=\"inf\" "
                                                 "duckReleaseMs=\"-inf\" duckDelayMs=\"nan\" duckDepthDb=\"inf\"/>"));
    start();
    auto* ducking = openDucking();
    ASSERT_NE (ducking, nullptr);
    auto sliders = findAll<juce::Slider> (*ducking);
    ASSERT_EQ (sliders.size(), 6u);
    // Defaults in slider units: threshold -30 dB, attack 20 ms, delay 1 s, release 800 ms, depth
    // -15 dB, key channel 1.
    const double defaults[] = { -30.0, 20.0, 1.0, 800.0, -15.0, 1.0 };
    for (size_t i = 0; i < sliders.size(); ++i)
        EXPECT_DOUBLE_EQ (sliders[i]->getValue(), defaults[i]) << "row " << i;
    expectFiniteAndInRange (main->getShow().global, main->getEngine().getDuckingParameters(), "opened");
}

TEST_F (DuckingDialogTest, TheGainReductionBarIsTwoPixelsAtUnityAndHalfAtMinus24dB)
{
    ShowDocument show;
    AudioEngine engine; // not started: the detector leaves the staged gain alone
    auto ducking = createDuckingComponent (show, engine, nullptr);
    const auto area = ducking->getMeterArea();
    // The meter area is fixed at x 16, y 425, 448 × 124 px.
    ASSERT_EQ (area, juce::Rectangle<int> (16, 425, 448, 124));

    const auto barPixels = [&] (float gain) {
        // The staged gain is written straight into the engine's ducking state, and refresh redraws
        // the meter from it.
        AudioEngineTestAccess::ducking (engine).currentGain.store (gain);
        ducking->refresh();
        const auto image = ducking->createComponentSnapshot (ducking->getLocalBounds());
        // The reduction row's middle line, right of the 96 px caption column.
        const int half = area.getHeight() / 2;
        // With a height of 124, half is 62, so y = 425 + 62 + 4 + (124 − 62 − 8) / 2 = 518.
        const int y = area.getY() + half + 4 + (area.getHeight() - half - 8) / 2;
        int count = 0;
        // Counts pixels of exactly that colour from x 112 to 463, a span of 352 px.
        for (int x = area.getX() + 96; x < area.getRight(); ++x)
            count += image.getPixelAt (x, y) == juce::Colour (0xff6c8cff) ? 1 : 0;
        return count;
    };
    // Unity gain means no reduction and leaves a 2 px bar.
    EXPECT_EQ (barPixels (1.0f), 2);
    // -24 dB is expected to fill half the span, 176 px, give or take one.
    EXPECT_NEAR (barPixels ((float) std::pow (10.0, -24.0 / 20.0)), (448 - 96) / 2, 1);
    // A gain of 0 is expected to fill all 352 px.
    EXPECT_EQ (barPixels (0.0f), 448 - 96) << "full";
}

TEST_F (DuckingDialogTest, TheToggleSwitchesShowEngineAndSavedDuckingAndWritesTheFile)
{
    start();
    juce::Button* toggle = nullptr;
    // The toggle is found by its tooltip, which starts with the dialog's title; the last match is
    // kept.
    for (auto* b : findAll<juce::Button> (*main))
        if (b->getTooltip().startsWith ("Ducking (voiceover)"))
            toggle = b;
    ASSERT_NE (toggle, nullptr);
    ASSERT_TRUE (toggle->isEnabled());
    // A -41 dB threshold is set in the engine so that the end can check the toggle changed nothing
    // but the enabled flag.
    main->getEngine().setDuckingParameters ({ false, -41.0, 20.0, 800.0, 1000.0, -15.0, 0 });

    const bool before = main->getShow().global.duckEnabled;
    // Two clicks: the first flips the state and the second brings it back. Each must reach the
    // show, the engine, the saved settings and the written file.
    for (const bool on : { ! before, before })
    {
        ASSERT_TRUE (test::clickThroughPeer (*toggle));
        EXPECT_EQ (main->getShow().global.duckEnabled, on);
        EXPECT_EQ (main->getEngine().getDuckingParameters().enabled, on);
        EXPECT_EQ (main->getAppSettings().ducking.duckEnabled, on);
        const auto xml = juce::XmlDocument::parse (settingsFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getBoolAttribute ("duckEnabled"), on);
    }
    EXPECT_EQ (main->getEngine().getDuckingParameters().thresholdDb, -41.0) << "only the switch";
}

//==============================================================================
TEST_F (DuckingDialogTest, AGlobalFadeOutOf2500MsIsUsedByTheNextCueThatInheritsIt)
{
    if (test::ranOnPrivateXServer (childMarker)) // typed keys and menus need the keyboard focus
        return;
    start();
    main->showGlobalFadeDialog();
    auto* w = test::waitForFrontDialog();
    ASSERT_NE (w, nullptr);
    dialog = w;
    EXPECT_EQ (w->getName(), CUE_TR ("Fade in/out"));
    auto* fades = dynamic_cast<GlobalFadeComponent*> (w->getContentComponent());
    ASSERT_NE (fades, nullptr);
    EXPECT_EQ (fades->getWidth(), GlobalFadeComponent::width);
    auto sliders = findAll<juce::Slider> (*fades);
    ASSERT_EQ (sliders.size(), 2u);

    auto& show = main->getShow();
    // The second slider is the fade out, and 2500 ms is stored as typed.
    ASSERT_TRUE (typeIntoSlider (*sliders[1], "2500"));
    EXPECT_EQ (show.global.globalFadeOutMs, 2500.0);
    // The first slider, the fade in, must stay finite and within 0..10000 ms whatever is typed.
    for (const auto* text : { "nan", "inf", "1e999", "-5", "123456" })
    {
        ASSERT_TRUE (typeIntoSlider (*sliders[0], text));
        EXPECT_TRUE (std::isfinite (show.global.globalFadeInMs)) << text;
        EXPECT_GE (show.global.globalFadeInMs, 0.0) << text;
        EXPECT_LE (show.global.globalFadeInMs, 10000.0) << text;
    }
    ASSERT_TRUE (closeDialog());

    // A show of its own on a recording engine, with the values the dialog left.
    test::TempFolder files;
    // A fresh show takes a copy of the globals the dialog left, 2500 ms fade out included.
    ShowDocument cues;
    cues.global = show.global;
    for (const double ownFadeOut : { 300.0, -1.0 })
    {
        CueItem c;
        c.file = files.file ("cue" + juce::String (cues.getNumCues()) + ".wav");
        // Each cue's file exists and holds some text.
        c.file.replaceWithText ("audio");
        // 300 ms is the first cue's own fade out; -1 on the second leaves it to the global value,
        // as the expected requests show.
        c.fadeOutMs = ownFadeOut;
        cues.addCue (c);
    }
    test::RecordingEngine voices;
    voices.show = &cues;
    CueTransport transport { cues, voices };
    // Two calls to go start the two cues in order, and each is recorded as one request.
    transport.go();
    transport.go();
    ASSERT_EQ (voices.requests.size(), 2u);
    EXPECT_EQ (voices.requests[0].fadeOutMs, 300.0);
    EXPECT_EQ (voices.requests[1].fadeOutMs, 2500.0);
}
} // namespace cue
