/*
 * Tests for OutputRoutingEditor, which edits a working copy of a MatrixConfig against the cards
 * that a running AudioEngine lists. Static helpers build card item text, channel items and channel
 * choices, and are tested on their own. The RoutingEditor fixture starts an engine and adds fake
 * cards A with 2 outputs and B with 4. It builds editors on its own live config and checks the
 * choices the editor offers and the values the choose and set calls write into the working copy.
 * The stored card and channel are kept until a choose call changes them, even when the card is no
 * longer listed. The live config itself is left untouched.
 */
#include "ui/routing/OutputRoutingEditor.h"
#include "platform/Text.h"

#include "support/FakeCardsEngine.h"

#include <gtest/gtest.h>

namespace cue
{
// Lets gtest print a ChoiceItem as id:text in failure messages.
void PrintTo (const ChoiceItem& item, std::ostream* os)
{
    *os << item.id << ":" << item.text.toStdString();
}

namespace
{
    const juce::String fake = test::FakeCardDevice::typeName;

    /** A running engine with fake cards A (2 channels) and B (4 channels); a routing of
        the test's own to edit. */
    struct RoutingEditor : testing::Test
    {
        // ASSERT inside SetUp stops the test when the engine fails to start. addFakeCards returns
        // the fake device type, kept in cards for plugging and unplugging later.
        void SetUp() override
        {
            ASSERT_TRUE (engine.initialise().wasOk());
            cards = &test::addFakeCards (engine, { { "Card A", 2 }, { "Card B", 4 } });
        }

        void TearDown() override { engine.shutdown(); }

        /** Other types (ALSA on a machine with a sound card) may list outputs too. */
        bool onlyFakeCardsListed()
        {
            for (const auto& d : engine.listOutputDevices())
                if (d.typeName != fake)
                    return false;
            return true;
        }

        // Maps a card name to its item id, which is its index in the editor's device list plus
        // firstCardId. It returns 0 when the card is not listed.
        int itemOf (const OutputRoutingEditor& editor, const juce::String& card) const
        {
            const auto& devices = editor.getOutputDevices();
            for (size_t i = 0; i < devices.size(); ++i)
                if (devices[i].deviceName == card)
                    return (int) i + OutputRoutingEditor::firstCardId;
            return 0;
        }

        // Adds a zone to the live config, not to an editor's copy, with the given card, type,
        // 0-based channel and mode.
        juce::Uuid zoneOn (const juce::String& card, const juce::String& type, int ch, bool stereo)
        {
            const auto id = live.addZone();
            auto& z = *live.findZone (id);
            z.device = card;
            z.deviceType = type;
            z.ch = ch;
            z.stereo = stereo;
            return id;
        }

        AudioEngine engine;
        test::FakeCardType* cards = nullptr;
        MatrixConfig live;
    };
} // namespace

TEST (OutputRoutingChoices, ACardIsNamedAloneOnlyWhenItIsTheOnlyOneListed)
{
    // With one card listed only its name is shown; with more, its type name is added after a dash.
    const OutputDeviceName card { "ALSA", "USB Audio" };
    EXPECT_EQ (OutputRoutingEditor::cardItemText (card, 1), "USB Audio");
    EXPECT_EQ (OutputRoutingEditor::cardItemText (card, 2), CUE_TEXT ("USB Audio   —   ALSA"));
}

TEST (OutputRoutingChoices, StereoItemsArePairsFromEvenChannels)
{
    const juce::StringArray four { "L", "R", "C", "Sub" };
    using Items = std::vector<ChoiceItem>;
    // Item ids are 1-based channel numbers. Stereo items are numbered by their first, odd id and
    // show both names. A trailing unpaired channel is dropped, so one channel gives no items and
    // three give one pair.
    EXPECT_EQ (OutputRoutingEditor::channelItems (four, false), (Items { { 1, "L" }, { 2, "R" }, { 3, "C" }, { 4, "Sub" } }));
    EXPECT_EQ (OutputRoutingEditor::channelItems (four, true), (Items { { 1, "L  /  R" }, { 3, "C  /  Sub" } }));
    EXPECT_EQ (OutputRoutingEditor::channelItems ({ "Mono" }, true), Items {}) << "a single channel makes no pair";
    EXPECT_EQ (OutputRoutingEditor::channelItems ({ "1", "2", "3" }, true), (Items { { 1, "1  /  2" } }));
}

TEST (OutputRoutingChoices, AChannelChoiceSelectsTheStoredChannelOrForAnAbsentCardShowsIt)
{
    struct Row
    {
        const char* what;
        bool fromCard, stereo;
        int ch, selected;
        const char* shown;
    };
    const Row rows[] = {
        { "listed channel", true, false, 2, 3, "" },
        { "odd first channel of a pair moves to the pair", true, true, 1, 1, "" },
        { "channel past the card: the first", true, false, 9, 1, "" },
        { "absent card, channel listed by the stand-in", false, false, 1, 2, "" },
        { "absent card, channel past the stand-in: kept", false, false, 5, 0, "Kanál 6" },
        { "absent card, pair past the stand-in: kept", false, true, 5, 0, "Kanál 6  /  Kanál 7" },
    };
    const CardChannels four { { "1", "2", "3", "4" }, true };
    for (const auto& r : rows)
    {
        auto channels = four;
        channels.fromCard = r.fromCard;
        if (! r.fromCard)
            channels.names = { "Out 1", "Out 2" };
        const auto choice = OutputRoutingEditor::channelChoice (channels, r.stereo, r.ch);
        EXPECT_EQ (choice.selectedId, r.selected) << r.what;
        EXPECT_EQ (choice.textWhenNoneSelected, CUE_TEXT (r.shown)) << r.what;
    }
}

// When both cards are listed each item carries its type name. The fixed items come before the
// cards.
TEST_F (RoutingEditor, CardItemsForOneAndForTwoListedCards)
{
    if (! onlyFakeCardsListed())
        GTEST_SKIP() << "another device type lists outputs here";

    {
        const OutputRoutingEditor editor (engine, live);
        const auto items = editor.masterCardChoice().items;
        ASSERT_EQ (items.size(), 4u);
        EXPECT_EQ (items[0], (ChoiceItem { 999, CUE_TR ("Žádné zvukové zařízení") }));
        EXPECT_EQ (items[1], (ChoiceItem { 1, CUE_TR ("Výchozí zvukové zařízení") }));
        EXPECT_EQ (items[2], (ChoiceItem { 2, CUE_TEXT ("Card A   —   FakeCards") }));
        EXPECT_EQ (items[3], (ChoiceItem { 3, CUE_TEXT ("Card B   —   FakeCards") }));
    }

    // After card B is unplugged only card A is listed, so it is named alone. The zone list has the
    // master-card item in place of the master's fixed items.
    cards->plug ("Card B", false);
    const OutputRoutingEditor editor (engine, live);
    const auto master = editor.masterCardChoice().items;
    ASSERT_EQ (master.size(), 3u);
    EXPECT_EQ (master[2], (ChoiceItem { 2, "Card A" }));
    const auto zone = editor.zoneCardChoice ({}).items;
    ASSERT_EQ (zone.size(), 2u);
    EXPECT_EQ (zone[0], (ChoiceItem { 1, CUE_TR ("(karta masteru)") }));
    EXPECT_EQ (zone[1], (ChoiceItem { 2, "Card A" }));
}

TEST_F (RoutingEditor, TheMasterCardChoiceShowsTheStoredCardAndKeepsOneThatIsAbsent)
{
    struct Row
    {
        const char* device;
        juce::String type;
        const char* expected; // the card selected; "" for the default item, "-" for no card
    };
    // A stored card is selected only if it is listed with the same type, or with any type when no
    // type is stored. Every other card, and an empty device, falls back to the default item, and
    // MatrixMaster::noDevice selects the no-card item.
    const Row rows[] = {
        { "Card B", fake, "Card B" },
        { "Card B", "", "Card B" },              // any type when none is stored
        { "Card B", "ALSA", "" },                // a card of another type is not this one
        { "Gone Card", fake, "" },               // not listed now
        { "ASIO4ALL v2", "ASIO", "" },
        { "Speakers (Realtek)", "Windows Audio", "" },
        { "", "", "" },
        { MatrixMaster::noDevice, "", "-" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.device);
        live.master.device = r.device;
        live.master.deviceType = r.type;
        const OutputRoutingEditor editor (engine, live);
        const juce::String expected (r.expected);
        const int wanted = expected == "-" ? OutputRoutingEditor::noCardId
                         : expected.isEmpty() ? OutputRoutingEditor::defaultCardId
                                              : itemOf (editor, expected);
        EXPECT_EQ (editor.masterCardChoice().selectedId, wanted);
        // Building the editor only selects an item; the working copy's master still equals the
        // stored one.
        EXPECT_EQ (editor.getWorkingCopy().master, live.master) << "the stored card stays until the operator picks";
    }
}

TEST_F (RoutingEditor, NoMasterCardSwitchesTheDirectPlayAndItsChannelsOff)
{
    live.master.device = "Card B";
    live.master.deviceType = fake;
    OutputRoutingEditor editor (engine, live);
    EXPECT_TRUE (editor.isDirectPlayEnabled());
    EXPECT_TRUE (editor.areMasterChannelsEnabled());
    // The info text gives the card's channel count and its channel names.
    EXPECT_EQ (editor.infoText(), CUE_TR ("Kanály karty: ") + "4 (Out 1, Out 2, Out 3, Out 4)");

    // Choosing no card stores noDevice with an empty type. It disables direct play and the master
    // channels and empties the master channel list.
    editor.chooseMasterCard (OutputRoutingEditor::noCardId);
    EXPECT_EQ (editor.getWorkingCopy().master.device, MatrixMaster::noDevice);
    EXPECT_EQ (editor.getWorkingCopy().master.deviceType, "");
    EXPECT_FALSE (editor.isDirectPlayEnabled());
    EXPECT_FALSE (editor.areMasterChannelsEnabled());
    EXPECT_EQ (editor.infoText(), CUE_TR ("Master nehraje na žádnou kartu — hrají jen výstupy."));
    EXPECT_TRUE (editor.fillMasterChannels().items.empty());

    editor.chooseMasterCard (itemOf (editor, "Card A"));
    EXPECT_EQ (editor.getWorkingCopy().master.device, "Card A");
    EXPECT_EQ (editor.getWorkingCopy().master.deviceType, fake);
    EXPECT_TRUE (editor.areMasterChannelsEnabled());
    // Turning direct play off sets toMatrix and disables the master channels, but the direct-play
    // control itself stays enabled.
    editor.setDirectPlay (false);
    EXPECT_TRUE (editor.getWorkingCopy().master.toMatrix);
    EXPECT_TRUE (editor.isDirectPlayEnabled());
    EXPECT_FALSE (editor.areMasterChannelsEnabled());

    // The default item stores an empty device name.
    editor.chooseMasterCard (OutputRoutingEditor::defaultCardId);
    EXPECT_EQ (editor.getWorkingCopy().master.device, "");
}

TEST_F (RoutingEditor, AStereoMasterChoosesPairsAndMovesAnOddChannelToTheFirstPair)
{
    live.master.device = "Card B";
    live.master.deviceType = fake;
    live.master.stereo = true;
    live.master.ch = 1;
    OutputRoutingEditor editor (engine, live);

    // Filling the channel list writes back the move: the stored odd channel 1 becomes pair 0,
    // which is id 1.
    const auto pairs = editor.fillMasterChannels();
    EXPECT_EQ (pairs.items, (std::vector<ChoiceItem> { { 1, "Out 1  /  Out 2" }, { 3, "Out 3  /  Out 4" } }));
    EXPECT_EQ (pairs.selectedId, 1);
    EXPECT_EQ (editor.getWorkingCopy().master.ch, 0);

    // Item id 3 is stored as channel 2.
    editor.chooseMasterChannel (3);
    EXPECT_EQ (editor.getWorkingCopy().master.ch, 2);
    editor.chooseMasterMode (OutputRoutingEditor::monoId);
    const auto mono = editor.fillMasterChannels();
    EXPECT_EQ (mono.items.size(), 4u);
    // Switching to mono keeps channel 2, so of the four mono items id 3 is selected.
    EXPECT_EQ (mono.selectedId, 3);
    EXPECT_FALSE (editor.getWorkingCopy().master.stereo);
}

TEST_F (RoutingEditor, ThreeAddedZonesFollowTheMasterOnTheNextChannelsInThePaletteColours)
{
    OutputRoutingEditor editor (engine, live);
    // Each added zone gets the next channel (0, 1, 2), mono, the next palette colour, and an empty
    // device, which means the master's card.
    for (int i = 0; i < 3; ++i)
        editor.addZone();

    const auto& zones = editor.getWorkingCopy().zones;
    ASSERT_EQ (zones.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        const auto& z = zones[(size_t) i];
        EXPECT_EQ (z.name, CUE_TR ("Výstup ") + juce::String (i + 1));
        EXPECT_EQ (z.ch, i);
        EXPECT_FALSE (z.stereo);
        EXPECT_EQ (z.colour, juce::Colour (MatrixConfig::zonePalette[(size_t) i]));
        EXPECT_TRUE (z.device.isEmpty());
        EXPECT_EQ (editor.zoneCardChoice (z.id).selectedId, OutputRoutingEditor::masterCardOfZoneId);
    }
    // The playlist source gets one send per added zone.
    EXPECT_EQ (editor.getWorkingCopy().findSource (MatrixConfig::playlistSourceId)->sends.size(), 3u)
        << "the playlist feeds every new zone";
    EXPECT_TRUE (live.zones.empty()) << "the live routing is not touched";
}

TEST_F (RoutingEditor, TheSwatchWalksThePaletteAndStartsItForAForeignColour)
{
    OutputRoutingEditor editor (engine, live);
    const auto zone = editor.addZone();
    const auto start = editor.zoneColour (zone);
    // Each cycle moves to the next of the eight palette entries and wraps around, so eight cycles
    // return to the start.
    for (int i = 0; i < 8; ++i)
    {
        editor.cycleZoneColour (zone);
        EXPECT_EQ (editor.zoneColour (zone), juce::Colour (MatrixConfig::zonePalette[(size_t) (i + 1) % 8]));
    }
    EXPECT_EQ (editor.zoneColour (zone), start);

    // A colour that is not in the palette is treated as entry 0, so one cycle gives entry 1.
    live.addZone();
    live.zones[0].colour = juce::Colour (0xff123456);
    OutputRoutingEditor other (engine, live);
    other.cycleZoneColour (live.zones[0].id);
    EXPECT_EQ (other.zoneColour (live.zones[0].id), juce::Colour (MatrixConfig::zonePalette[1]));
}

TEST_F (RoutingEditor, AZoneTakesTheChannelsOfItsCardOrOfTheMasterCard)
{
    live.master.device = "Card A";
    live.master.deviceType = fake;
    // The zone is on card B, channel 3, which is id 4; the master is on card A with two channels.
    const auto zone = zoneOn ("Card B", fake, 3, false);
    OutputRoutingEditor editor (engine, live);
    EXPECT_EQ (editor.zoneCardChoice (zone).selectedId, itemOf (editor, "Card B"));
    EXPECT_EQ (editor.getZoneChannels (zone).names, juce::StringArray ({ "Out 1", "Out 2", "Out 3", "Out 4" }));
    EXPECT_EQ (editor.fillZoneChannels (zone).selectedId, 4);

    // Choosing the master card clears the zone's device. Its channels become card A's two, so
    // channel 3 is past them, and filling the list selects id 1 and writes channel 0.
    editor.chooseZoneCard (zone, OutputRoutingEditor::masterCardOfZoneId);
    EXPECT_TRUE (editor.getWorkingCopy().findZone (zone)->device.isEmpty());
    EXPECT_EQ (editor.getZoneChannels (zone).names, juce::StringArray ({ "Out 1", "Out 2" }));
    EXPECT_EQ (editor.fillZoneChannels (zone).selectedId, 1) << "channel 4 is past the master card: the first";
    EXPECT_EQ (editor.getWorkingCopy().findZone (zone)->ch, 0);

    // Stereo offers the pairs: an even channel keeps its pair, an odd one takes the first.
    editor.chooseZoneCard (zone, itemOf (editor, "Card B"));
    // Id 3 stores channel 2, which is even, so stereo keeps it as the pair 2/3.
    editor.chooseZoneChannel (zone, 3);
    editor.chooseZoneMode (zone, OutputRoutingEditor::stereoId);
    EXPECT_EQ (editor.getWorkingCopy().findZone (zone)->ch, 2);
    EXPECT_TRUE (editor.getWorkingCopy().findZone (zone)->stereo);
    editor.chooseZoneMode (zone, OutputRoutingEditor::monoId);
    // Id 4 stores channel 3, which is odd, so stereo moves it to the first pair, channel 0, not to
    // pair 2.
    editor.chooseZoneChannel (zone, 4);
    editor.chooseZoneMode (zone, OutputRoutingEditor::stereoId);
    EXPECT_EQ (editor.getWorkingCopy().findZone (zone)->ch, 0);
}

TEST_F (RoutingEditor, AZoneOnACardThatIsNotHereKeepsItsChannelUntilTheOperatorPicksOne)
{
    // Card B is unplugged before the editor is built, so it is not listed.
    cards->plug ("Card B", false); // unplugged since the routing was saved
    const auto unplugged = zoneOn ("Card B", fake, 5, true);
    const auto asio = zoneOn ("ASIO4ALL v2", "ASIO", 6, false);
    const auto windows = zoneOn ("Speakers (Realtek)", "Windows Audio", 3, false);
    live.master.device = "Gone Card";
    live.master.deviceType = fake;
    live.master.ch = 3;
    OutputRoutingEditor editor (engine, live);

    // The master's card is gone, so nothing is selected, and filling the list leaves channel 3 as
    // stored.
    EXPECT_EQ (editor.fillMasterChannels().selectedId, 0);
    EXPECT_EQ (editor.getWorkingCopy().master.ch, 3);

    // Each zone is either on an unplugged fake card or on a type that the engine does not list
    // here.
    for (const auto& zone : { unplugged, asio, windows })
    {
        const auto stored = *live.findZone (zone);
        SCOPED_TRACE (stored.device);
        EXPECT_EQ (editor.zoneCardChoice (zone).selectedId, OutputRoutingEditor::masterCardOfZoneId);
        EXPECT_FALSE (editor.getZoneChannels (zone).fromCard);
        const auto choice = editor.fillZoneChannels (zone);
        EXPECT_EQ (choice.selectedId, 0);
        EXPECT_TRUE (choice.textWhenNoneSelected.startsWith (CUE_TR ("Kanál ") + juce::String (stored.ch + 1)));
        // Reading choices and filling lists leaves the stored zone exactly as it was.
        EXPECT_EQ (*editor.getWorkingCopy().findZone (zone), stored) << "nothing changes by looking";
    }

    // A mode change keeps the channel too; the operator's pick sets it.
    editor.chooseZoneMode (unplugged, OutputRoutingEditor::monoId);
    EXPECT_EQ (editor.getWorkingCopy().findZone (unplugged)->ch, 5);
    editor.chooseZoneChannel (unplugged, 2);
    EXPECT_EQ (editor.getWorkingCopy().findZone (unplugged)->ch, 1);
    EXPECT_EQ (editor.getWorkingCopy().findZone (unplugged)->device, "Card B") << "the card stays the stored one";
}

TEST_F (RoutingEditor, ARemovedZoneTakesItsSendsAndTheOthersKeepTheirEdits)
{
    OutputRoutingEditor editor (engine, live);
    const auto first = editor.addZone();
    const auto second = editor.addZone();
    editor.setZoneName (second, "Balkon");
    editor.cycleZoneColour (second);

    // Removing a zone also drops its sends from the playlist source. The other zone keeps its name
    // and colour.
    editor.removeZone (first);
    EXPECT_FALSE (editor.hasZone (first));
    // Asking for the colour of a zone that is not there gives the fixed fallback 0xff808080.
    EXPECT_EQ (editor.zoneColour (first), juce::Colour (0xff808080));
    EXPECT_EQ (editor.zoneIds(), std::vector<juce::Uuid> { second });
    EXPECT_EQ (editor.zoneName (second), "Balkon");
    const auto& sends = editor.getWorkingCopy().findSource (MatrixConfig::playlistSourceId)->sends;
    ASSERT_EQ (sends.size(), 1u);
    EXPECT_EQ (sends[0].zone, second);

    // Edits of a zone that is gone do nothing.
    editor.setZoneName (first, "ghost");
    editor.chooseZoneCard (first, 2);
    editor.chooseZoneChannel (first, 3);
    EXPECT_EQ (editor.getWorkingCopy().zones.size(), 1u);
}

TEST_F (RoutingEditor, TheMainOutputIsHeldWhileTheEditorLivesAndAnEngineGoneFirstIsLeftAlone)
{
    {
        // While an editor exists the engine reports that reselecting the main output is
        // suppressed; destroying the editor lifts it.
        const OutputRoutingEditor editor (engine, live);
        EXPECT_TRUE (engine.isMainReselectSuppressed());
    }
    EXPECT_FALSE (engine.isMainReselectSuppressed());

    // A dialog still closing while the program shuts down.
    auto shortLived = std::make_unique<AudioEngine>();
    shortLived->initialise();
    live.addZone();
    auto editor = std::make_unique<OutputRoutingEditor> (*shortLived, live);
    // The engine is destroyed before the editor. The choose calls and the editor's destruction
    // that follow must complete with no engine there.
    shortLived.reset();
    editor->chooseZoneCard (live.zones[0].id, 2);
    editor->chooseMasterCard (OutputRoutingEditor::defaultCardId);
    editor.reset();
}
} // namespace cue
