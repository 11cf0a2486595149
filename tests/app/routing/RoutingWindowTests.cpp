/*
 * These tests start the real main window after writing a routing into its settings file, and add
 * fake cards to the engine from inside the window's construction. Each test calls writeSettings,
 * then start(), then acts through the window's peer with clicks, wheel turns and key presses. It
 * then checks the engine's secondary outputs, the zone strip's blocks, the base routes and the
 * file as storedRouting parses it again. The fixture owns the window and keeps the fake card
 * pointer that start() fills. TearDown destroys the window and expects every fake card device to
 * be released.
 */
#include "app/MainWindow.h"
#include "model/AppSettings.h"
#include "platform/Text.h"
#include "ui/dialogs/AudioOutputDialog.h"

#include "support/DialogTestKit.h"
#include "support/FakeCardsEngine.h"
#include "support/MessagePump.h"
#include "support/RoutingFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/WindowInput.h"
#include "support/WindowTest.h"
#include "support/X11Windows.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // Zone keys from the shared fixtures, used to find a zone's playlist send in a stored routing
    // and its binding in the window.
    const auto& foyer = test::foyerZone;
    const auto& hall = test::hallZone;
    using test::twoCardRouting;

    /** The real window under Xvfb on a private home, with fake cards added to its engine
        before the cards open, and the settings file written beforehand. */
    class RoutingWindow : public test::WindowTest
    {
    protected:
        // Order matters: the base teardown runs first, then the window is destroyed here rather
        // than in the destructor, so the live-device check below sees whether the window's outputs
        // released their fake devices.
        void TearDown() override
        {
            WindowTest::TearDown();
            window.reset();
            EXPECT_EQ (test::FakeCardDevice::live.load(), 0);
        }

        // Both writeSettings and storedRouting use this path under the test's config home, so the
        // window reads and writes the same file the test inspects.
        juce::File settingsFile() const { return configHome().getChildFile ("Ferrolin/app.xml"); }

        // An extra attribute, set to "1", marks the file. A later full rewrite by the app drops
        // it, which shows that the file was written even when the routing in it is unchanged.
        void writeSettings (const MatrixConfig& routing, const juce::String& extraAttribute = {})
        {
            // A fatal failure here returns from this helper only; the calling test goes on but is
            // already marked failed.
            ASSERT_NO_FATAL_FAILURE (test::writeRoutingSettings (routing, settingsFile()));
            if (extraAttribute.isNotEmpty())
            {
                auto xml = juce::XmlDocument::parse (settingsFile());
                xml->setAttribute (extraAttribute, "1");
                ASSERT_TRUE (xml->writeTo (settingsFile()));
            }
        }

        // Reads the "matrix" attribute as the file holds it now, not the window's live routing. A
        // missing or unparsable file gives a default MatrixConfig, so comparisons fail instead of
        // crashing.
        MatrixConfig storedRouting() const
        {
            MatrixConfig stored;
            if (const auto xml = juce::XmlDocument::parse (settingsFile()))
                stored.fromText (xml->getStringAttribute ("matrix"));
            return stored;
        }

        // The callback receives the window's engine during construction, so the fake cards exist
        // before saved outputs are opened. It also stores the card type so tests can later plug
        // and unplug them.
        MainComponent& start()
        {
            window = std::make_unique<MainWindow> ([this] (AudioEngine& engine) {
                cards = &test::addFakeCards (engine, { { "Card A", 2 }, { "Card B", 4 } });
            });
            return *window->getMainComponent();
        }

        // Raw pointers in engine order; comparing two snapshots shows whether any output object
        // was replaced.
        std::vector<SecondaryOutput*> outputs() const
        {
            std::vector<SecondaryOutput*> list;
            for (auto& o : window->getMainComponent()->getEngine().getSecondaryOutputs())
                list.push_back (o.get());
            return list;
        }

        // Blocks are indexed in the order the strip shows them.
        MatrixZoneBlock& block (int index) const { return *window->getMainComponent()->getZoneStrip().getBlock (index); }

        // Local coordinates, the form the wheel helper takes as a position.
        static juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

        // The getter returns a const label, and clicking it or reading its cursor needs a
        // non-const component.
        juce::Component& banner() const { return const_cast<juce::Label&> (window->getMainComponent()->getBannerLabel()); }

        // Stays null until start() runs the engine callback, so tests that plug cards must call
        // start() first.
        test::FakeCardType* cards = nullptr;
        std::unique_ptr<MainWindow> window;
    };
} // namespace

// No routing has been written here, so the window starts with no zones.
TEST_F (RoutingWindow, WithoutZonesTheStripIsHidden)
{
    auto& content = start();
    EXPECT_FALSE (content.getZoneStrip().isVisible());
    EXPECT_EQ (content.getZoneStrip().getNumBlocks(), 0);
    EXPECT_FALSE (content.getEngine().isMono());
}

TEST_F (RoutingWindow, SavedCardsOpenAtStartUpAndTheStripShowsTheZonesOnThePlayerPage)
{
    writeSettings (twoCardRouting());
    auto& content = start();

    const auto open = outputs();
    ASSERT_EQ (open.size(), 2u);
    EXPECT_EQ (open[0]->getDeviceName(), "Card A");
    EXPECT_EQ (open[1]->getDeviceName(), "Card B");
    EXPECT_TRUE (open[0]->isPlaying());
    EXPECT_TRUE (open[1]->isPlaying());
    EXPECT_TRUE (content.getBannerLabel().getText().isEmpty());

    const auto& strip = content.getZoneStrip();
    EXPECT_TRUE (strip.isShowing());
    // A 12-pixel margin on each side (hence width minus 24), placed at y 92 with a height of 90.
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (12, 92, content.getWidth() - 24, 90));
    ASSERT_EQ (strip.getNumBlocks(), 2);
    EXPECT_EQ (block (0).getButton().getButtonText(), "Foyer");
    EXPECT_EQ (block (1).getButton().getButtonText(), CUE_TEXT ("Sál"));
    EXPECT_EQ (content.getZoneBindings().at (hall.toString()), (ZoneBinding { 2, 2, false }));

    // isVisible checks the strip itself; isShowing also needs every parent visible, so it is the
    // stronger check after returning to the player page.
    content.showJinglePage (true);
    EXPECT_FALSE (strip.isVisible());
    content.showJinglePage (false);
    EXPECT_TRUE (strip.isShowing());
}

TEST_F (RoutingWindow, AnUnpluggedCardIsNamedInTheBannerThatOpensTheDialogAndItsReturnReopensIt)
{
    writeSettings (twoCardRouting());
    auto& content = start();
    // Captured before the unplug, so the later comparison shows that neither the unplug nor the
    // cancelled dialog wrote the file.
    const auto bytes = settingsFile().loadFileAsString();

    cards->plug ("Card B", false);
    // The unplug is noticed asynchronously, so the message loop is pumped for up to 10 s until the
    // banner names the card.
    ASSERT_TRUE (test::pumpUntil ([&] { return content.getBannerLabel().getText().contains ("Card B"); }, 10000));
    EXPECT_FALSE (outputs()[1]->holdsDevice());
    EXPECT_TRUE (outputs()[0]->isPlaying()) << "the other card plays on";
    EXPECT_EQ (banner().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // The banner leads to the routing dialog. Sál's card is absent there: the clock's two
    // channels stand in for its names, and Sál keeps its third channel.
    ASSERT_TRUE (test::clickThroughPeer (banner()));
    // The SafePointer turns null when the dialog is deleted, which waitUntilDeleted relies on.
    juce::Component::SafePointer<juce::DialogWindow> dialogWindow = test::waitForFrontDialog();
    ASSERT_NE (dialogWindow, nullptr);
    auto* dialog = dynamic_cast<AudioOutputComponent*> (dialogWindow->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    ASSERT_EQ (dialog->getNumTiles(), 2);
    auto& hallChannel = dialog->getTile (1)->getChannelChoice();
    // Id 0 is a JUCE ComboBox with nothing selected, because the absent card offers no matching
    // item.
    EXPECT_EQ (hallChannel.getSelectedId(), 0);
    EXPECT_EQ (hallChannel.getTextWhenNothingSelected(), CUE_TR ("Kanál ") + "3") << "shown instead of an item";
    EXPECT_EQ (dialog->getEditor().getWorkingCopy(), content.getMatrixConfig());
    ASSERT_TRUE (test::pressKeyThroughPeer (*dialog, juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (test::waitUntilDeleted (dialogWindow));
    EXPECT_EQ (settingsFile().loadFileAsString(), bytes);

    cards->plug ("Card B", true);
    ASSERT_TRUE (test::pumpUntil ([&] { return content.getBannerLabel().getText().isEmpty(); }, 10000));
    EXPECT_TRUE (outputs()[1]->isPlaying());
    EXPECT_EQ (banner().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    // The zone's stored ch of 2 is the channel the dialog showed as "3", and it survives the
    // unplug and replug.
    EXPECT_EQ (content.getMatrixConfig().zones[1].ch, 2);
}

TEST_F (RoutingWindow, AZoneSwitchedOffInTheStripDisablesItsRouteIsSavedAndKeepsItsCard)
{
    writeSettings (twoCardRouting());
    auto& content = start();
    const auto before = outputs();
    // The fake card type's creation count; an unchanged count later shows that toggling a zone did
    // not reopen any device.
    const int created = cards->created;

    ASSERT_TRUE (test::clickThroughPeer (block (0).getButton()));
    EXPECT_FALSE (block (0).getButton().getToggleState());
    EXPECT_FALSE (content.getBaseRoutes()[0].enabled);
    EXPECT_TRUE (content.getBaseRoutes()[1].enabled);
    // Unlike a level turn, a toggle is written without delay, so the file is read straight after
    // the click.
    EXPECT_FALSE (storedRouting().playlistSource().findSend (foyer)->on) << "saved at once";
    EXPECT_EQ (outputs(), before);
    EXPECT_EQ (cards->created, created) << "no card is reopened";

    ASSERT_TRUE (test::clickThroughPeer (block (0).getButton()));
    EXPECT_TRUE (content.getBaseRoutes()[0].enabled);
    EXPECT_TRUE (storedRouting().playlistSource().findSend (foyer)->on);
}

TEST_F (RoutingWindow, AZonesMeterFollowsACuePlayingInItsZoneOnly)
{
    auto routing = twoCardRouting();
    // With the hall send off, only Foyer carries the cue, so its meter moves while Sál's stays at
    // zero.
    routing.playlistSource().findSend (hall)->on = false;
    writeSettings (routing);
    auto& content = start();

    const auto wav = temp.file ("tone.wav");
    test::WavSpec spec;
    // Ten seconds at 48000 frames per second, so the cue outlasts the pumping below.
    spec.frames = 48000 * 10;
    ASSERT_TRUE (test::writeWav (wav, spec));
    CueItem cue;
    cue.file = wav;
    // A short fade-out lets the meter fall soon after stop().
    cue.fadeOutMs = 10.0;
    content.getShow().addCue (cue);
    EXPECT_FLOAT_EQ (block (0).getLeftLevel(), 0.0f);

    content.go();
    ASSERT_TRUE (test::pumpUntil ([&] { return block (0).getLeftLevel() > 0.1f && block (0).getRightLevel() > 0.1f; }, 10000))
        << "the Foyer meter shows the cue";
    // Gives the Sál meter 200 ms to show any level before it is checked for zero.
    test::pumpMessages (200);
    EXPECT_FLOAT_EQ (block (1).getLeftLevel(), 0.0f) << "Sál is switched off";

    content.stop();
    EXPECT_TRUE (test::pumpUntil ([&] { return block (0).getLeftLevel() < 0.001f; }, 10000)) << "the meter falls";
}

TEST_F (RoutingWindow, ALevelTurnedInTheStripIsSavedHalfASecondAfterTheLastTurnAndBeforeTheFileIsReadAgain)
{
    writeSettings (twoCardRouting());
    auto& content = start();
    const auto before = outputs();
    auto& wheel = block (0).getWheel();

    // Each notch of -0.25 moves the send by -0.1 dB, so ten notches give -1.0 dB.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (test::wheelThroughPeer (wheel, centreOf (wheel), -0.25f));
    const double lastTurn = juce::Time::getMillisecondCounterHiRes();
    const double level = content.getMatrixConfig().sources[0].sends[0].gainDb;
    EXPECT_NEAR (level, -1.0, 1e-9) << "ten notches of 0.1 dB";
    // The route holds linear gain: 10^(-1/20) ≈ 0.891 for -1 dB.
    EXPECT_NEAR (content.getBaseRoutes()[0].gain, std::pow (10.0, -1.0 / 20.0), 1e-6);
    EXPECT_EQ (outputs(), before);
    EXPECT_EQ (storedRouting().playlistSource().findSend (foyer)->gainDb, 0.0) << "nothing written yet";

    ASSERT_TRUE (test::pumpUntil ([&] { return storedRouting().playlistSource().findSend (foyer)->gainDb == level; }, 10000));
    // 499 rather than 500 allows for rounding of the millisecond counter.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - lastTurn, 499.0);

    // A turn, then a show opened at once: the file is read again only after the turn is in it.
    ASSERT_TRUE (test::wheelThroughPeer (wheel, centreOf (wheel), 0.25f));
    const double turned = content.getMatrixConfig().sources[0].sends[0].gainDb;
    EXPECT_NEAR (turned, -0.9, 1e-9);
    // Re-reading the file here would bring back -1.0 if the pending -0.9 were not written first,
    // so the load must flush it.
    content.loadAppSettings();
    EXPECT_EQ (content.getMatrixConfig().sources[0].sends[0].gainDb, turned);
    EXPECT_EQ (storedRouting().playlistSource().findSend (foyer)->gainDb, turned);
}

TEST_F (RoutingWindow, AZoneGoneFromTheReReadRoutingIsGreyInTheStripAndDoesNothing)
{
    writeSettings (twoCardRouting());
    auto& content = start();

    // A show is opened and the settings read again: Sál is gone from the routing.
    auto without = twoCardRouting();
    without.removeZone (hall);
    writeSettings (without);
    // The strip keeps Sál's block but marks it gone, because its zone is missing from the reloaded
    // routing.
    content.loadAppSettings();
    const auto bytes = settingsFile().loadFileAsString();
    const auto routes = content.getBaseRoutes().size();

    // currentColour changes at once; the button itself is recoloured only on the next meter tick,
    // hence the pump.
    EXPECT_EQ (block (1).currentColour(), juce::Colour (MatrixZoneBlock::goneColour));
    EXPECT_TRUE (test::pumpUntil ([&] {
        return block (1).getButton().findColour (juce::TextButton::buttonOnColourId) == juce::Colour (MatrixZoneBlock::goneColour);
    })) << "the next meter tick greys the button";
    ASSERT_TRUE (test::clickThroughPeer (block (1).getButton()));
    ASSERT_TRUE (test::wheelThroughPeer (block (1).getWheel(), centreOf (block (1).getWheel()), -0.25f));
    // 700 ms is past the 500 ms save delay, so any save triggered by the click or the turn would
    // already be on disk.
    test::pumpMessages (700);
    EXPECT_EQ (content.getMatrixConfig(), without);
    EXPECT_EQ (settingsFile().loadFileAsString(), bytes);
    EXPECT_EQ (content.getBaseRoutes().size(), routes);
}

TEST_F (RoutingWindow, TheDialogLeavesRoutingAndFileAloneUnlessSavedAndSaveRewritesAndRebuildsTheStrip)
{
    // The stale attribute lets the save below prove the file was rewritten even though the routing
    // is unchanged.
    writeSettings (twoCardRouting(), "staleAttribute");
    auto& content = start();
    const auto bytes = settingsFile().loadFileAsString();
    const auto live = content.getMatrixConfig();

    // Three ways to close without saving. Each runs after a change (an added zone and the master
    // card set to the default) that must be discarded.
    const std::vector<std::pair<const char*, std::function<bool (AudioOutputComponent&)>>> closers {
        { "Escape", [] (AudioOutputComponent& d) { return test::pressKeyThroughPeer (d, juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "close button", [] (AudioOutputComponent& d) { return test::closeThroughTitleBar (d); } },
        { "Zrušit", [] (AudioOutputComponent& d) { return test::clickThroughPeer (*test::findByText<juce::Button> (d, CUE_TR ("Zrušit"))); } },
    };
    for (const auto& [name, close] : closers)
    {
        SCOPED_TRACE (name);
        content.showAudioOutputDialog();
        juce::Component::SafePointer<juce::DialogWindow> dialogWindow = test::waitForFrontDialog();
        ASSERT_NE (dialogWindow, nullptr);
        auto& dialog = *dynamic_cast<AudioOutputComponent*> (dialogWindow->getContentComponent());
        dialog.addZone();
        // A synchronous notification makes the dialog's change handlers run before the close.
        dialog.getMasterCardChoice().setSelectedId (OutputRoutingEditor::defaultCardId, juce::sendNotificationSync);
        ASSERT_TRUE (close (dialog));
        ASSERT_TRUE (test::waitUntilDeleted (dialogWindow));
        EXPECT_EQ (content.getMatrixConfig(), live);
        EXPECT_EQ (settingsFile().loadFileAsString(), bytes);
    }

    // "Uložit" without a change still applies and writes the file.
    content.showAudioOutputDialog();
    juce::Component::SafePointer<juce::DialogWindow> dialogWindow = test::waitForFrontDialog();
    ASSERT_NE (dialogWindow, nullptr);
    ASSERT_TRUE (test::clickThroughPeer (*test::findByText<juce::Button> (*dialogWindow, CUE_TR ("Uložit"))));
    ASSERT_TRUE (test::waitUntilDeleted (dialogWindow));
    EXPECT_EQ (content.getMatrixConfig(), live);
    EXPECT_FALSE (juce::XmlDocument::parse (settingsFile())->hasAttribute ("staleAttribute")) << "the file was written";
    EXPECT_EQ (storedRouting(), live);

    // A zone added there reaches the strip.
    content.showAudioOutputDialog();
    dialogWindow = test::waitForFrontDialog();
    ASSERT_NE (dialogWindow, nullptr);
    // The added zone must reach the live routing, the strip and the file together.
    ASSERT_TRUE (test::clickThroughPeer (*test::findByText<juce::Button> (*dialogWindow, CUE_TR ("+ Přidat výstup"))));
    ASSERT_TRUE (test::clickThroughPeer (*test::findByText<juce::Button> (*dialogWindow, CUE_TR ("Uložit"))));
    ASSERT_TRUE (test::waitUntilDeleted (dialogWindow));
    EXPECT_EQ (content.getMatrixConfig().zones.size(), 3u);
    EXPECT_EQ (content.getZoneStrip().getNumBlocks(), 3);
    EXPECT_EQ (storedRouting().zones.size(), 3u);
}
} // namespace cue
