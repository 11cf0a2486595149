/*
 * Exercises RoutingController against a running audio engine with three fake cards of 2, 4 and 8
 * channels, beside a zone strip that is never shown. The fixture never runs delayed saves itself:
 * it queues their callbacks in waiting and counts saves through collectWindowState. A test can
 * therefore tell an immediate save from a deferred one by running waiting. Each test edits
 * routing, applies it through the controller, then checks the opened cards, the base routes, the
 * stored file and, with the engine's test tone, the live zone peaks.
 */
#include "app/routing/RoutingController.h"
#include "platform/Text.h"
#include "ui/routing/MatrixBar.h"

#include "support/AppServicesKit.h"
#include "support/FakeCardsEngine.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cue
{
namespace
{
    /** The routing at work without a window: a running engine with fake cards beside
        its own types, the services, a zone strip that is never shown, and the
        controller. The delayed save waits on the test's own clock; saves are counted. */
    struct RoutingControllerTest : test::IsolatedTest, test::AppServicesKit
    {
        // The services keep their settings in app.xml under the test's temporary folder, which
        // storedRouting reads back.
        RoutingControllerTest() : AppServicesKit (temp.file ("settings/app.xml")) {}

        void SetUp() override
        {
            // Fails the test at once if the engine cannot start, before any card is added.
            ASSERT_TRUE (engine.initialise().wasOk());
            cards = &test::addFakeCards (engine, { { "Card A", 2 }, { "Card B", 4 }, { "Card C", 8 } });
            // The delay is ignored; the callback waits until the test runs it, which stands in for
            // the timer expiring.
            settings.scheduleDelayed = [this] (int, std::function<void()> callback) { waiting.push_back (std::move (callback)); };
            settings.collectWindowState = [this] (AppSettings&) { ++saves; };
            // Built last, once the engine, the fake cards and both settings hooks are in place.
            controller = std::make_unique<RoutingController> (services, strip);
        }

        void TearDown() override
        {
            // Destroying the controller before the engine shuts down lets the live-device check
            // show that every fake card opened was closed again.
            controller.reset();
            engine.shutdown();
            EXPECT_EQ (test::FakeCardDevice::live.load(), 0);
        }

        juce::Uuid addZone (const juce::String& name, const juce::String& card, int ch, bool stereo)
        {
            const auto id = routing.addZone();
            auto& z = *routing.findZone (id);
            z.name = name;
            z.device = card;
            // A zone on a card gets the fake type so the engine opens it from the fake cards; a
            // zone without a card gets an empty type.
            z.deviceType = card.isEmpty() ? juce::String() : juce::String (test::FakeCardDevice::typeName);
            z.ch = ch;
            z.stereo = stereo;
            return id;
        }

        std::vector<SecondaryOutput*> outputs() const
        {
            std::vector<SecondaryOutput*> list;
            for (auto& o : engine.getSecondaryOutputs())
                list.push_back (o.get());
            return list;
        }

        MatrixConfig storedRouting() const
        {
            MatrixConfig stored;
            // A missing or unparsable file gives a default MatrixConfig, so checks then fail on
            // content rather than crash.
            if (const auto xml = juce::XmlDocument::parse (file))
                stored.fromText (xml->getStringAttribute ("matrix"));
            return stored;
        }

        float zonePeak (const juce::Uuid& zone) const
        {
            float l = 0.0f, r = 0.0f;
            engine.getZonePeaks (zone, l, r);
            // A mono zone reports through both values; the louder one is taken.
            return std::max (l, r);
        }

        MatrixBar strip;
        std::unique_ptr<RoutingController> controller;
        test::FakeCardType* cards = nullptr;
        std::vector<std::function<void()>> waiting;
        int saves = 0;
    };
} // namespace

TEST_F (RoutingControllerTest, AnApplicationOpensTheCardsPublishesTheRoutesAndLeavesTheMonoFoldOff)
{
    // With the master on no card, every route checked below belongs to a zone.
    routing.master.device = MatrixMaster::noDevice;
    const auto a = addZone ("A", "Card A", 0, true);
    const auto b = addZone ("B", "Card B", 3, false);
    // Cleared so that the check on the playlist source shows the application creates it again.
    routing.sources.clear(); // the playlist source is made by the application

    juce::StringArray calls;
    controller->syncJingleSends = [&] { calls.add ("sync"); };
    controller->publishRoutes = [&] (const std::vector<MatrixRoute>& routes, const std::map<juce::String, ZoneBinding>&) {
        calls.add ("routes");
        // The hook publishes the base routes to the engine itself, standing in for the jingle
        // side.
        engine.setRoutes (routes);
    };
    controller->rebuildJingleRows = [&] { calls.add ("rows"); };
    // Mono is switched on first so that the final check shows the application turning it off.
    engine.setMono (true);

    controller->applyAudioConfiguration();

    const auto open = outputs();
    ASSERT_EQ (open.size(), 2u);
    EXPECT_EQ (open[0]->getDeviceName(), "Card A");
    EXPECT_EQ (open[1]->getDeviceName(), "Card B");
    // Zone B is mono at channel 3, which needs channels 0 to 3, so Card B opens with 4.
    EXPECT_EQ (open[1]->getChannels(), 4);
    EXPECT_TRUE (open[0]->isPlaying());
    EXPECT_TRUE (engine.getStatus().missingSecondaryDevices.isEmpty());

    const auto& routes = controller->getBaseRoutes();
    ASSERT_EQ (routes.size(), 2u) << "one route per zone and none for a master on no card";
    EXPECT_EQ (routes[0].zone, a);
    // Cards are numbered from 1 in zone order: Card A is 1, Card B is 2.
    EXPECT_EQ (routes[0].deviceIndex, 1);
    EXPECT_TRUE (routes[0].stereo);
    EXPECT_TRUE (routes[0].enabled);
    EXPECT_EQ (routes[1].deviceIndex, 2);
    EXPECT_EQ (routes[1].channel, 3);

    // A binding holds device index, channel and stereo, keyed by the zone id as text.
    EXPECT_EQ (controller->getZoneBindings().at (b.toString()), (ZoneBinding { 2, 3, false }));
    EXPECT_NE (routing.findSource (MatrixConfig::playlistSourceId), nullptr);
    // The order is the contract: jingle sends are synced before routes are published, and jingle
    // rows are rebuilt last.
    EXPECT_EQ (calls, juce::StringArray ({ "sync", "routes", "rows" }));
    EXPECT_FALSE (engine.isMono());
}

TEST_F (RoutingControllerTest, ALevelBurstChangesGainsOnlyAndIsSavedOnceAfterTheLastChange)
{
    routing.master.device = MatrixMaster::noDevice;
    const auto a = addZone ("A", "Card A", 0, true);
    addZone ("B", "Card B", 0, false);
    controller->applyAudioConfiguration();
    const auto before = outputs();
    const int created = cards->created;

    // Ten changes from -1 dB to -10 dB in a row, the last one winning.
    for (int i = 1; i <= 10; ++i)
        controller->setZoneLevel (a, -(double) i);

    EXPECT_EQ (outputs(), before) << "no card is reopened";
    EXPECT_EQ (cards->created, created);
    // The last level, -10 dB, is a linear gain of about 0.316.
    EXPECT_NEAR (controller->getBaseRoutes()[0].gain, std::pow (10.0, -10.0 / 20.0), 1e-6);
    EXPECT_TRUE (controller->getBaseRoutes()[1].enabled);
    EXPECT_EQ (saves, 0) << "nothing is written during the burst";

    // However many callbacks the burst queued, running them all yields exactly one save.
    for (auto& callback : waiting)
        callback();
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (storedRouting().playlistSource().findSend (a)->gainDb, -10.0);

    // -100 dB is silence, still switched on.
    controller->setZoneLevel (a, -100.0);
    EXPECT_TRUE (controller->getBaseRoutes()[0].enabled);
    // At -100 dB the gain is exactly zero, while the route stays enabled.
    EXPECT_EQ (controller->getBaseRoutes()[0].gain, 0.0f);
}

TEST_F (RoutingControllerTest, AZoneSwitchedOffFallsSilentIsSavedAtOnceAndKeepsItsCard)
{
    routing.master.device = MatrixMaster::noDevice;
    const auto a = addZone ("A", "Card A", 0, true);
    const auto b = addZone ("B", "Card B", 2, true);
    controller->applyAudioConfiguration();
    const auto before = outputs();
    const int created = cards->created;

    // The reference tone replaces the program: both zones play it.
    engine.setTestTone (true);
    ASSERT_TRUE (test::pumpUntil ([&] { return zonePeak (a) > 0.05f && zonePeak (b) > 0.05f; }, 10000));

    controller->switchZone (a, false);
    EXPECT_FALSE (controller->getBaseRoutes()[0].enabled);
    // Unlike a level change, switching does not wait for the delayed save.
    EXPECT_EQ (saves, 1) << "saved at once";
    EXPECT_FALSE (storedRouting().playlistSource().findSend (a)->on);
    EXPECT_EQ (outputs(), before) << "the card stays open";
    EXPECT_EQ (cards->created, created);
    // Peaks read as 0 until the clock has taken the new routing: the other zone
    // playing on shows that it has.
    EXPECT_TRUE (test::pumpUntil ([&] { return zonePeak (a) == 0.0f && zonePeak (b) > 0.05f; }, 10000))
        << "the zone falls silent, the other plays on";

    controller->switchZone (a, true);
    // Switching back on restores the zone's output without reopening anything.
    EXPECT_TRUE (test::pumpUntil ([&] { return zonePeak (a) > 0.05f; }, 10000));
    engine.setTestTone (false);
}

TEST_F (RoutingControllerTest, TheStripDescribesZonesByTheirSendsAndAGoneZoneAsNone)
{
    // No cards are needed: describeZone reads only the configuration.
    const auto a = addZone (CUE_TEXT ("Sál"), {}, 0, true);
    const auto b = addZone ("B", {}, 1, false);
    routing.playlistSource().findSend (a)->gainDb = -4.5;
    routing.playlistSource().findSend (b)->on = false;

    const auto va = controller->describeZone (a);
    ASSERT_TRUE (va.has_value());
    EXPECT_EQ (va->name, CUE_TEXT ("Sál"));
    // The first zone takes the first palette colour.
    EXPECT_EQ (va->colour, juce::Colour (MatrixConfig::zonePalette[0]));
    EXPECT_TRUE (va->stereo);
    EXPECT_TRUE (va->on);
    EXPECT_EQ (va->gainDb, -4.5);
    EXPECT_FALSE (controller->describeZone (b)->on);

    // A hand-edited file may hold a zone without a send: off at 0 dB.
    routing.playlistSource().sends.erase (routing.playlistSource().sends.begin());
    EXPECT_FALSE (controller->describeZone (a)->on);
    EXPECT_EQ (controller->describeZone (a)->gainDb, 0.0);
    // Switching it edits nothing, but applies and saves all the same.
    controller->switchZone (a, true);
    EXPECT_EQ (routing.playlistSource().findSend (a), nullptr);
    // The save comes from switchZone alone; no delayed save was run.
    EXPECT_EQ (saves, 1);

    // Without a playlist source every zone is on, as once it is made.
    routing.sources.clear();
    // A removed playlist source counts as created with every send on.
    EXPECT_TRUE (controller->describeZone (b)->on);

    routing.removeZone (b);
    EXPECT_FALSE (controller->describeZone (b).has_value());
}

TEST_F (RoutingControllerTest, ASavedDialogRoutingReplacesTheLiveOneIsAppliedSavedAndRebuildsTheStrip)
{
    addZone ("old", "Card A", 0, false);
    controller->applyAudioConfiguration();
    // The strip is rebuilt here so the later count of 3 shows the saved routing rebuilt it.
    controller->rebuildZoneStrip();
    ASSERT_EQ (strip.getNumBlocks(), 1);

    MatrixConfig edited;
    edited.master.device = "Card C";
    edited.master.deviceType = test::FakeCardDevice::typeName;
    edited.master.ch = 4;
    for (int i = 0; i < 3; ++i)
        edited.addZone();

    controller->applySavedMatrixConfig (edited);
    // The expected routing is the edited one plus the playlist source that applying creates.
    EXPECT_EQ (routing, [&] { auto e = edited; e.playlistSource(); return e; }());
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (storedRouting(), routing);
    EXPECT_EQ (strip.getNumBlocks(), 3);
    EXPECT_TRUE (controller->hasZones());

    // Zones without a card follow the master card, which now needs six channels.
    const auto open = outputs();
    ASSERT_EQ (open.size(), 1u);
    EXPECT_EQ (open[0]->getDeviceName(), "Card C");
    // The master's stereo pair at channel 4 uses channels 4 and 5, so the card opens with six.
    EXPECT_EQ (open[0]->getChannels(), 6);
    ASSERT_EQ (controller->getBaseRoutes().size(), 4u);
    // The master's direct route comes after the three zone routes.
    EXPECT_EQ (controller->getBaseRoutes().back().zone, masterZoneId());
    EXPECT_EQ (controller->getBaseRoutes().back().channel, 4);
}

TEST_F (RoutingControllerTest, OnceTheJinglesAreWiredTheyPublishTheBaseRoutesWithTheirOwn)
{
    routing.master.device = MatrixMaster::noDevice;
    const auto a = addZone ("A", "Card A", 0, true);
    controller->applyAudioConfiguration();

    // The jingle side as it publishes: the base routes, then a route of its own on the
    // zone's binding (here carrying the program, so that its peaks show it was published).
    const juce::Uuid jingleZone;
    std::vector<MatrixRoute> handedBase;
    controller->publishRoutes = [&] (const std::vector<MatrixRoute>& base, const std::map<juce::String, ZoneBinding>& bindings) {
        handedBase = base;
        auto routes = base;
        const auto& binding = bindings.at (a.toString());
        MatrixRoute r;
        r.zone = jingleZone;
        r.deviceIndex = binding.deviceIndex;
        r.channel = binding.channel;
        r.stereo = binding.stereo;
        r.enabled = true;
        routes.push_back (r);
        engine.setRoutes (routes);
    };
    engine.setTestTone (true);
    controller->updateJingleRoutes();
    // The hook receives only zone A's base route; the jingle route it adds is its own.
    EXPECT_EQ (handedBase.size(), 1u);
    EXPECT_TRUE (test::pumpUntil ([&] { return zonePeak (jingleZone) > 0.05f && zonePeak (a) > 0.05f; }, 10000));

    // A gains refresh hands the refreshed base routes over too.
    controller->setZoneLevel (a, -6.0);
    ASSERT_EQ (handedBase.size(), 1u);
    // -6 dB is a linear gain of about 0.501.
    EXPECT_NEAR (handedBase[0].gain, std::pow (10.0, -6.0 / 20.0), 1e-6);

    controller->publishRoutes = nullptr;
    // With the hook cleared, the engine is left with routes lacking the jingle route: its zone
    // falls silent.
    controller->updateJingleRoutes();
    // A now plays at -6 dB, about half the tone's level, hence the lower threshold.
    EXPECT_TRUE (test::pumpUntil ([&] { return zonePeak (jingleZone) == 0.0f && zonePeak (a) > 0.02f; }, 10000));
    engine.setTestTone (false);
}
} // namespace cue
