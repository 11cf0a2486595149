/*
 * End-to-end tests of the audio output routing dialog. Each test opens the real window on an
 * initialised engine with two fake cards, "Card A" with 2 channels and "Card B" with 4. The test
 * drives the window through the peer or through its accessors and records every MatrixConfig that
 * "Uložit" hands back. Each test checks the copy-on-open rule, the three ways to close without
 * saving, and saves with and without edits. It also covers a tile removed mid-edit and the layout
 * when no master card is chosen.
 */
#include "platform/Text.h"
#include "ui/dialogs/AudioOutputDialog.h"

#include "support/DialogTestKit.h"
#include "support/FakeCardsEngine.h"
#include "support/WindowInput.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    using SafeWindow = juce::Component::SafePointer<juce::DialogWindow>;

    /** The routing dialog for real, on a running engine with two fake cards; what
        "Uložit" hands back is kept. */
    class OutputDialog : public test::DialogTest
    {
    protected:
        void SetUp() override
        {
            // The fake cards are added to an engine that is already running.
            ASSERT_TRUE (engine.initialise().wasOk());
            test::addFakeCards (engine, { { "Card A", 2 }, { "Card B", 4 } });
        }

        void TearDown() override
        {
            // Open dialogs are closed before the engine they were given is shut down.
            test::closeEveryDialog();
            engine.shutdown();
        }

        AudioOutputComponent* open (const MatrixConfig& live)
        {
            // Only a save calls back; every closing path that is not a save leaves saved empty.
            showAudioOutputDialog (engine, live, [this] (MatrixConfig c) { saved.push_back (std::move (c)); });
            window = test::waitForFrontDialog();
            if (window == nullptr)
                return nullptr;
            // Null when no dialog came to the front, or when its content is some other component.
            return dynamic_cast<AudioOutputComponent*> (window->getContentComponent());
        }

        juce::Button* button (const juce::String& text)
        {
            return window != nullptr ? test::findByText<juce::Button> (*window, text) : nullptr;
        }

        AudioEngine engine;
        SafeWindow window;
        std::vector<MatrixConfig> saved;
    };

    // The second zone sits on Card B at channel index 2, which the tile shows as "Out 3".
    MatrixConfig twoZones()
    {
        MatrixConfig c;
        c.addZone();
        c.addZone();
        c.zones[1].device = "Card B";
        c.zones[1].deviceType = test::FakeCardDevice::typeName;
        c.zones[1].ch = 2;
        return c;
    }
} // namespace

TEST_F (OutputDialog, OpensOnACopyWithATilePerZoneAndTheMasterRowLeftOutWhileTheMasterOnlyFeedsTheZones)
{
    const auto live = twoZones();
    auto* dialog = open (live);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (window->getName(), CUE_TR ("Audio výstup"));
    EXPECT_EQ (dialog->getBounds().getWidth(), 540);
    EXPECT_EQ (dialog->getBounds().getHeight(), 668);
    EXPECT_FALSE (window->isResizable());
    // While the dialog is open the engine's main reselect is held off; every closing path must
    // release it.
    EXPECT_TRUE (engine.isMainReselectSuppressed());

    ASSERT_EQ (dialog->getNumTiles(), 2);
    EXPECT_FALSE (dialog->getEmptyLabel().isVisible());
    // Tiles are 82 px tall and stacked from y 0.
    EXPECT_EQ (dialog->getTile (0)->getBounds(), juce::Rectangle<int> (0, 0, dialog->getTile (0)->getWidth(), 82));
    EXPECT_EQ (dialog->getTile (1)->getY(), 82);
    EXPECT_EQ (dialog->getTile (1)->getChannelChoice().getText(), "Out 3") << "its card's own channel names";
    EXPECT_FALSE (dialog->getHintLabel().getText().containsIgnoreCase ("ASIO"));

    // Direct play on: the master's mode and channel row sits under the switch.
    auto& mode = dialog->getMasterModeChoice();
    EXPECT_TRUE (mode.isShowing());
    EXPECT_EQ (mode.getBounds(), juce::Rectangle<int> (16, 94, 110, 28));
    EXPECT_EQ (dialog->getInfoLabel().getY(), 128);

    // The switch edits only the dialog's working copy. The master's mode row is hidden and
    // disabled, and the info label moves up into its place (from 128 to 94).
    ASSERT_TRUE (test::clickThroughPeer (dialog->getDirectPlaySwitch()));
    EXPECT_TRUE (dialog->getEditor().getWorkingCopy().master.toMatrix);
    EXPECT_FALSE (mode.isEnabled());
    EXPECT_FALSE (mode.isShowing());
    EXPECT_EQ (dialog->getInfoLabel().getY(), 94) << "the controls below move up";
    EXPECT_FALSE (live.master.toMatrix) << "the live routing is not touched";
}

TEST_F (OutputDialog, EscapeTheCloseButtonAndCancelHandNothingBack)
{
    // Each closer runs after an edit (an added zone) that would be visible if anything were handed
    // back.
    const std::vector<std::pair<const char*, std::function<bool (AudioOutputComponent&)>>> closers {
        { "Escape", [] (AudioOutputComponent& d) { return test::pressKeyThroughPeer (d, juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "close button", [] (AudioOutputComponent& d) { return test::closeThroughTitleBar (d); } },
        { "Zrušit", [this] (AudioOutputComponent&) { return test::clickThroughPeer (*button (CUE_TR ("Zrušit"))); } },
    };
    for (const auto& [name, close] : closers)
    {
        // Names the closer in any failure message from this pass of the loop.
        SCOPED_TRACE (name);
        auto* dialog = open (twoZones());
        ASSERT_NE (dialog, nullptr);
        dialog->addZone();
        ASSERT_TRUE (close (*dialog));
        EXPECT_TRUE (test::waitUntilDeleted (window));
        EXPECT_TRUE (saved.empty());
        EXPECT_FALSE (engine.isMainReselectSuppressed());
    }
}

TEST_F (OutputDialog, SaveHandsBackTheWholeEditedRoutingAndUnchangedAsItWas)
{
    MatrixConfig live;
    // The zones added later follow the master card, so they get Card B's four channels.
    live.master.device = "Card B"; // four channels for the zones that follow it
    live.master.deviceType = test::FakeCardDevice::typeName;
    ASSERT_NE (open (live), nullptr);
    ASSERT_TRUE (test::clickThroughPeer (*button (CUE_TR ("Uložit"))));
    EXPECT_TRUE (test::waitUntilDeleted (window));
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0], live) << "a save without a change hands back the same routing";

    auto* dialog = open (live);
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->getEmptyLabel().isVisible());
    // Three added zones get default names in order, so the third one is "Výstup 3".
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (test::clickThroughPeer (*button (CUE_TR ("+ Přidat výstup"))));
    ASSERT_EQ (dialog->getNumTiles(), 3);
    EXPECT_FALSE (dialog->getEmptyLabel().isVisible());
    EXPECT_EQ (dialog->getTile (2)->getNameEditor().getText(), CUE_TR ("Výstup 3"));

    // Eight clicks on a swatch walk the palette round to its colour again.
    auto& swatch = dialog->getTile (1)->getSwatch();
    // Tile 1 starts on palette colour 1, and eight clicks bring it round to that colour again.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (test::clickThroughPeer (swatch));
    EXPECT_EQ (swatch.findColour (juce::TextButton::buttonColourId), juce::Colour (MatrixConfig::zonePalette[1]));

    ASSERT_TRUE (test::clickThroughPeer (*button (CUE_TR ("Uložit"))));
    EXPECT_TRUE (test::waitUntilDeleted (window));
    ASSERT_EQ (saved.size(), 2u);
    ASSERT_EQ (saved[1].zones.size(), 3u);
    // New zones take channels 0, 1 and 2 in the order they were added.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (saved[1].zones[(size_t) i].ch, i);
}

TEST_F (OutputDialog, ATileRemovedWhileAnotherIsBeingEditedLeavesTheEditInPlace)
{
    auto* dialog = open (twoZones());
    ASSERT_NE (dialog, nullptr);
    auto& name = dialog->getTile (1)->getNameEditor();
    ASSERT_TRUE (test::clickThroughPeer (name));
    ASSERT_TRUE (name.hasKeyboardFocus (true));
    name.moveCaretToEnd();
    // Each character goes through the peer as a key press with its own character, so the editor
    // types it.
    for (const char c : juce::String ("XY"))
        ASSERT_TRUE (test::pressKeyThroughPeer (name, juce::KeyPress (c, 0, (juce::juce_wchar) c)));

    const auto removedId = dialog->getTile (0)->getZone();
    // The removal is deferred past the click, so the tile still counts right after it and the loop
    // must run before it goes.
    ASSERT_TRUE (test::clickThroughPeer (dialog->getTile (0)->getRemoveButton()));
    EXPECT_EQ (dialog->getNumTiles(), 2) << "the tile is not deleted inside its own click";
    ASSERT_TRUE (test::pumpUntil ([&] { return dialog->getNumTiles() == 1; }));

    EXPECT_FALSE (dialog->getEditor().hasZone (removedId));
    // The remaining tile is the former second tile, with the typed "XY" still in its editor.
    EXPECT_EQ (dialog->getTile (0)->getNameEditor().getText(), CUE_TR ("Výstup 2") + "XY");

    ASSERT_TRUE (test::clickThroughPeer (*button (CUE_TR ("Uložit"))));
    EXPECT_TRUE (test::waitUntilDeleted (window));
    ASSERT_EQ (saved.size(), 1u);
    ASSERT_EQ (saved[0].zones.size(), 1u);
    EXPECT_EQ (saved[0].zones[0].name, CUE_TR ("Výstup 2") + "XY");
    // The source keeps one send per remaining zone, so removing a zone also removed its send.
    EXPECT_EQ (saved[0].sources[0].sends.size(), 1u);
}

TEST_F (OutputDialog, NoMasterCardDisablesTheSwitchAndSaysOnlyTheZonesPlay)
{
    auto* dialog = open (twoZones());
    ASSERT_NE (dialog, nullptr);
    auto& card = dialog->getMasterCardChoice();
    // The default card is selected at first; item 0 is the "no sound device" entry.
    EXPECT_EQ (card.getSelectedId(), OutputRoutingEditor::defaultCardId);
    EXPECT_EQ (card.getItemText (0), CUE_TR ("Žádné zvukové zařízení"));

    // A synchronous notification, so the dialog has reacted before the next check.
    card.setSelectedId (OutputRoutingEditor::noCardId, juce::sendNotificationSync);
    EXPECT_FALSE (dialog->getDirectPlaySwitch().isEnabled());
    EXPECT_FALSE (dialog->getMasterChannelChoice().isEnabled());
    EXPECT_EQ (dialog->getInfoLabel().getText(), CUE_TR ("Master nehraje na žádnou kartu — hrají jen výstupy."));
    EXPECT_EQ (dialog->getNumTiles(), 2);

    card.setSelectedId (OutputRoutingEditor::firstCardId + 1, juce::sendNotificationSync); // Card B
    EXPECT_TRUE (dialog->getDirectPlaySwitch().isEnabled());
    // Card B's four channels give the master two stereo pairs and a following zone four single
    // channels.
    EXPECT_EQ (dialog->getMasterChannelChoice().getNumItems(), 2) << "two pairs of four channels";
    EXPECT_EQ (dialog->getTile (0)->getChannelChoice().getNumItems(), 4) << "a zone that follows the master card";
}
} // namespace cue
