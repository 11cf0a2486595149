/*
 * Pins down planRouting, which turns a MatrixConfig and the default output into the cards to open
 * and the routes onto them, and refreshPlayerGains, which updates the program's gains inside
 * existing routes. Most cases are table rows giving a configuration and the expected cards and
 * routes as text from describe, so a failing row prints the route it wanted. The remaining tests
 * cover numbering of a fifth card, the program as source, an absent playlist source, bindings
 * keyed by id text, gain refresh and the reporting of missing cards by a real AudioEngine.
 */
#include "app/routing/RoutingPlan.h"
#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace cue
{
// Placed in ZoneBinding's namespace so gtest finds it through argument-dependent lookup and prints
// bindings readably when a comparison fails.
void PrintTo (const ZoneBinding& b, std::ostream* os)
{
    *os << "{dev" << b.deviceIndex << " ch" << b.channel << (b.stereo ? " stereo}" : " mono}");
}

namespace
{
// Fixed ids so that zoneLabel can print them as single letters.
const juce::Uuid idA ("0000000000000000000000000000000a");
const juce::Uuid idB ("0000000000000000000000000000000b");
const juce::Uuid idC ("0000000000000000000000000000000c");

const DeviceKey speakers { "ALSA", "Speakers" };
// An empty key stands for no hardware output: routes then go to device 0 and no card is wanted.
const DeviceKey noHardware {};

/** "A", "B", "C", "M" (the master's direct route) or the id itself. */
std::string zoneLabel (const juce::Uuid& id)
{
    if (id == idA) return "A";
    if (id == idB) return "B";
    if (id == idC) return "C";
    if (id == masterZoneId()) return "M";
    return id.toString().toStdString();
}

/** "A dev1 ch5 mono on 0.501187", so that a table row reads as the route it expects. */
std::string describe (const MatrixRoute& r)
{
    char gain[32];
    // Nine significant digits are enough to tell any two floats apart, so -6 dB prints as
    // 0.501187205.
    std::snprintf (gain, sizeof gain, "%.9g", (double) r.gain);
    return zoneLabel (r.zone) + " dev" + std::to_string (r.deviceIndex) + " ch" + std::to_string (r.channel)
         + (r.stereo ? " stereo " : " mono ") + (r.enabled ? "on " : "off ") + gain
         + (r.source < 0 ? "" : " src" + std::to_string (r.source));
}

std::string describe (const SecondaryOutputSpec& s)
{
    // For example "ALSA/Speakers x2": type, name and channel count.
    return (s.typeName + "/" + s.deviceName + " x" + juce::String (s.channels)).toStdString();
}

template <typename T>
std::vector<std::string> describeAll (const std::vector<T>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back (describe (i));
    return out;
}

MatrixZone zone (const juce::Uuid& id, int ch, bool stereo, const DeviceKey& card = {})
{
    MatrixZone z;
    z.id = id;
    z.ch = ch;
    z.stereo = stereo;
    // An empty card makes the zone follow the master card, or the default output when the master
    // has none.
    z.device = card.deviceName;
    z.deviceType = card.deviceType;
    return z;
}

/** A configuration whose zones all have a playlist send, on at 0 dB. */
MatrixConfig withZones (std::vector<MatrixZone> zones, MatrixMaster master = {})
{
    MatrixConfig c;
    c.zones = std::move (zones);
    c.master = master;
    // Called for its side effect: it creates the playlist source with a send for each zone.
    c.playlistSource();
    return c;
}

MatrixMaster masterOn (const DeviceKey& card, int ch, bool stereo, bool toMatrix = false)
{
    // Field order of MatrixMaster: to the matrix, device name, device type, stereo, channel.
    return { toMatrix, card.deviceName, card.deviceType, stereo, ch };
}

// The noDevice name gives the master no card and no direct route.
MatrixMaster noMasterCard() { return { false, MatrixMaster::noDevice, "", true, 0 }; }
// Sent to the matrix with no card: there is no direct master route, and cardless zones fall back
// to the default output.
MatrixMaster toZonesOnly() { return { true, "", "", true, 0 }; }

MatrixConfig withSends (MatrixConfig c, std::vector<MatrixSend> sends)
{
    // Replaces every source with a single playlist source holding exactly these sends; a zone left
    // out has no send.
    c.sources = { { MatrixConfig::playlistSourceId, "Playlist", std::move (sends) } };
    return c;
}

//==============================================================================
struct PlanCase
{
    const char* name;
    MatrixConfig config;
    DeviceKey defaultOutput;
    std::vector<std::string> specs;
    std::vector<std::string> routes;
};

std::vector<PlanCase> planCases()
{
    const DeviceKey cardA { "ALSA", "Card A" }, cardB { "JACK", "Card B" };
    // A stereo zone at INT_MAX would need INT_MAX + 2 channels; the row expects the count to stay
    // at INT_MAX.
    const int maxInt = std::numeric_limits<int>::max();

    // Channel counts are the highest channel used plus its width: mono B at 5 needs 6, stereo
    // master at 2 needs 4. No card gets fewer than two, even for a single mono zone at 0. Cards
    // are numbered from 1 in the order they are first wanted, zones before the master. Gains are
    // 10^(dB/20), so -99.9 dB gives about 1.0116e-5 while -100 dB is exactly 0. An off send keeps
    // its gain.
    return {
        { "no zones: the master plays on the default output", {}, speakers,
          { "ALSA/Speakers x2" }, { "M dev1 ch0 stereo on 1" } },
        { "no zones, no master card", withZones ({}, noMasterCard()), speakers, {}, {} },
        { "no zones, master to the zones only: its card is not opened",
          withZones ({}, masterOn (cardA, 0, true, true)), speakers, {}, {} },
        { "two mono zones follow the default output",
          withZones ({ zone (idA, 0, false), zone (idB, 5, false) }, toZonesOnly()), speakers,
          { "ALSA/Speakers x6" }, { "A dev1 ch0 mono on 1", "B dev1 ch5 mono on 1" } },
        { "stereo master on one card, a zone on another",
          withZones ({ zone (idA, 6, false, cardB) }, masterOn (cardA, 2, true)), speakers,
          { "JACK/Card B x7", "ALSA/Card A x4" }, { "A dev1 ch6 mono on 1", "M dev2 ch2 stereo on 1" } },
        { "zones without a card follow the master card",
          withZones ({ zone (idA, 3, true), zone (idB, 0, false, speakers) }, masterOn (cardB, 0, false)), speakers,
          { "JACK/Card B x5", "ALSA/Speakers x2" },
          { "A dev1 ch3 stereo on 1", "B dev2 ch0 mono on 1", "M dev1 ch0 mono on 1" } },
        { "a master card that a zone uses is listed once",
          withZones ({ zone (idA, 0, false, cardA) }, masterOn (cardA, 4, false)), speakers,
          { "ALSA/Card A x5" }, { "A dev1 ch0 mono on 1", "M dev1 ch4 mono on 1" } },
        { "no master card: zones without a card play on the default output",
          withZones ({ zone (idA, 2, true) }, noMasterCard()), speakers,
          { "ALSA/Speakers x4" }, { "A dev1 ch2 stereo on 1" } },
        { "no hardware: zones and master on the clock device, no card",
          withZones ({ zone (idA, 4, true) }), noHardware,
          {}, { "A dev0 ch4 stereo on 1", "M dev0 ch0 stereo on 1" } },
        { "one name under two types is one card, of the first type",
          withZones ({ zone (idA, 0, false, { "ALSA", "X" }), zone (idB, 3, false, { "JACK", "X" }) }, toZonesOnly()), speakers,
          { "ALSA/X x4" }, { "A dev1 ch0 mono on 1", "B dev1 ch3 mono on 1" } },
        { "cards of types this system lacks are still wanted (and reported missing)",
          withZones ({ zone (idA, 4, true, { "ASIO", "ASIO4ALL v2" }) }, masterOn ({ "Windows Audio", "Reproduktory (Realtek)" }, 0, true)),
          speakers,
          { "ASIO/ASIO4ALL v2 x6", "Windows Audio/Reproduktory (Realtek) x2" },
          { "A dev1 ch4 stereo on 1", "M dev2 ch0 stereo on 1" } },
        { "channel counts never overflow; negative channels need the minimum",
          withZones ({ zone (idA, maxInt, true, cardA), zone (idB, -7, true, cardB) }, toZonesOnly()), speakers,
          { "ALSA/Card A x" + std::to_string (maxInt), "JACK/Card B x2" },
          { "A dev1 ch" + std::to_string (maxInt) + " stereo on 1", "B dev2 ch-7 stereo on 1" } },
        { "send levels: -100 dB is silence, -99.9 dB is not, off stays off",
          withSends (withZones ({ zone (idA, 0, false), zone (idB, 1, false), zone (idC, 2, false) }, toZonesOnly()),
                     { { idA, true, -100.0 }, { idB, true, -99.9 }, { idC, false, -6.0 } }),
          speakers, { "ALSA/Speakers x3" },
          { "A dev1 ch0 mono on 0", "B dev1 ch1 mono on 1.01157948e-05", "C dev1 ch2 mono off 0.501187205" } },
        { "a zone without a playlist send is off at unity",
          withSends (withZones ({ zone (idA, 0, false), zone (idB, 1, false) }, toZonesOnly()), { { idA, true, -6.0 } }),
          speakers, { "ALSA/Speakers x2" }, { "A dev1 ch0 mono on 0.501187205", "B dev1 ch1 mono off 1" } },
        { "the first send to a zone counts",
          withSends (withZones ({ zone (idA, 0, false) }, toZonesOnly()), { { idA, false, -6.0 }, { idA, true, 0.0 } }),
          speakers, { "ALSA/Speakers x2" }, { "A dev1 ch0 mono off 0.501187205" } },
    };
}

TEST (RoutingPlan, DerivesCardsAndRoutes)
{
    for (auto& pc : planCases())
    {
        // Labels any failure with the row's name.
        SCOPED_TRACE (pc.name);
        const auto plan = planRouting (pc.config, pc.defaultOutput);
        EXPECT_EQ (describeAll (plan.specs), pc.specs);
        EXPECT_EQ (describeAll (plan.routes), pc.routes);
    }
}

TEST (RoutingPlan, FiveCardsArePassedOnAndTheFifthIsAddressedAsFive)
{
    MatrixConfig c;
    for (int i = 0; i < 5; ++i)
        c.zones.push_back (zone (juce::Uuid(), i, false, { "ALSA", "Card " + juce::String (i + 1) }));
    c.master = masterOn ({ "ALSA", "Card 5" }, 2, true);
    c.playlistSource();

    // Card 5 takes zone 4's mono channel 4 (5 channels) and the master's stereo pair at 2 (4
    // channels), so it opens with 5.
    const auto plan = planRouting (c, speakers);
    EXPECT_EQ (describeAll (plan.specs),
               (std::vector<std::string> { "ALSA/Card 1 x2", "ALSA/Card 2 x2", "ALSA/Card 3 x3", "ALSA/Card 4 x4", "ALSA/Card 5 x5" }));
    ASSERT_EQ (plan.routes.size(), 6u);
    // The fifth card is index 5 for its zone's route and for the master's route, so numbering goes
    // past four.
    EXPECT_EQ (plan.routes[4].deviceIndex, 5);
    EXPECT_EQ (plan.routes[5].deviceIndex, 5);
    EXPECT_EQ (plan.routes[5].zone, masterZoneId());
}

TEST (RoutingPlan, PlayerRoutesComeFromTheProgram)
{
    const auto plan = planRouting (withZones ({ zone (idA, 0, false), zone (idB, 1, true) }), speakers);
    ASSERT_EQ (plan.routes.size(), 3u);
    for (const auto& r : plan.routes)
        EXPECT_EQ (r.source, -1);
    // Pins the master's fixed id as text.
    EXPECT_EQ (masterZoneId().toString(), "00000000000000000000000000000001");
}

TEST (RoutingPlan, AnAbsentPlaylistSourceCountsAsCreated)
{
    MatrixConfig c;
    c.zones = { zone (idA, 0, false), zone (idB, 1, true) };
    // Only a jingle source exists, and its off send to A must not reach the program routes.
    c.sources = { { "jingles", "J", { { idA, false, -50.0 } } } };

    auto created = c;
    created.playlistSource();

    // With no playlist source, planning matches a configuration whose playlist source was just
    // created: every zone on at unity.
    EXPECT_EQ (describeAll (planRouting (c, speakers).routes), describeAll (planRouting (created, speakers).routes));
    EXPECT_EQ (describeAll (planRouting (c, speakers).routes),
               (std::vector<std::string> { "A dev1 ch0 mono on 1", "B dev1 ch1 stereo on 1", "M dev1 ch0 stereo on 1" }));
}

TEST (RoutingPlan, ZoneBindingsByIdText)
{
    // B and the later A have no card and the master has none, so both land on the default output,
    // which comes after the card of the first A.
    auto c = withZones ({ zone (idA, 3, true, { "JACK", "system" }), zone (idB, 0, false), zone (idA, 7, false) }, noMasterCard());
    const auto plan = planRouting (c, speakers);

    const std::map<juce::String, ZoneBinding> expected {
        { "0000000000000000000000000000000a", { 2, 7, false } }, // the later zone with the same id wins
        { "0000000000000000000000000000000b", { 2, 0, false } },
    };
    EXPECT_EQ (plan.zoneBindings, expected);

    // Without hardware the binding points at device 0.
    const auto silent = planRouting (withZones ({ zone (idC, 1, true) }, noMasterCard()), noHardware);
    EXPECT_EQ (silent.zoneBindings, (std::map<juce::String, ZoneBinding> { { idC.toString(), { 0, 1, true } } }));
}

//==============================================================================
TEST (RoutingPlan, GainRefreshTouchesOnlyThePlayersFeeds)
{
    const DeviceKey cardA { "ALSA", "Card A" };
    auto c = withZones ({ zone (idA, 0, false), zone (idB, 2, true, speakers), zone (idC, 4, false) }, masterOn (cardA, 6, true));
    // Erasing the third send leaves zone C without a playlist send.
    c.sources[0].sends.erase (c.sources[0].sends.begin() + 2); // C has no playlist send: it stays off

    auto routes = planRouting (c, speakers).routes;
    MatrixRoute jingle;
    jingle.zone = idA;
    // Source 2 is not the program, so refreshing the player gains must leave this route alone.
    jingle.source = 2;
    jingle.enabled = true;
    jingle.gain = 0.25f;
    jingle.deviceIndex = 1;
    routes.push_back (jingle);

    // Changes in the bar: A lower, B off.
    auto changed = c;
    changed.sources[0].findSend (idA)->gainDb = -6.0;
    changed.sources[0].findSend (idB)->on = false;
    // Only program routes of current zones change, and only their gain and enabled flag; B goes
    // off while keeping unity gain.
    refreshPlayerGains (routes, changed);

    EXPECT_EQ (describeAll (routes), (std::vector<std::string> {
                                         "A dev1 ch0 mono on 0.501187205",
                                         "B dev2 ch2 stereo off 1",
                                         "C dev1 ch4 mono off 1",
                                         "M dev1 ch6 stereo on 1",
                                         "A dev1 ch0 mono on 0.25 src2",
                                     }));

    // The same routes as a full application, and the same cards: nothing to reopen.
    const auto full = planRouting (changed, speakers);
    // With the jingle route dropped, the refreshed routes equal a full plan, and the specs are
    // unchanged, so no card would be reopened.
    routes.pop_back();
    EXPECT_EQ (describeAll (routes), describeAll (full.routes));
    EXPECT_EQ (describeAll (full.specs), describeAll (planRouting (c, speakers).specs));
}

TEST (RoutingPlan, GainRefreshWithoutAPlaylistSourceSwitchesItsZonesOn)
{
    auto c = withSends (withZones ({ zone (idA, 0, false), zone (idB, 1, false) }),
                        { { idA, false, -20.0 }, { idB, true, -10.0 } });
    auto routes = planRouting (c, speakers).routes;

    // With no playlist source A comes on at unity; B, no longer a zone, keeps its -10 dB gain of
    // about 0.316.
    c.sources.clear();
    c.removeZone (idB);
    refreshPlayerGains (routes, c);

    EXPECT_EQ (describeAll (routes), (std::vector<std::string> {
                                         "A dev1 ch0 mono on 1",
                                         "B dev1 ch1 mono on 0.316227764", // no longer a zone: left alone
                                         "M dev1 ch0 stereo on 1",
                                     }));
}

//==============================================================================
TEST (RoutingPlan, CardsOfTypesThisSystemLacksAreReportedMissing)
{
    // Card types absent from this system; the master shares zone A's card.
    auto c = withZones ({ zone (idA, 0, true, { "ASIO", "ASIO4ALL v2" }), zone (idB, 0, false, { "Windows Audio", "Speakers (Realtek)" }) },
                        masterOn ({ "ASIO", "ASIO4ALL v2" }, 2, true));

    AudioEngine engine;
    engine.initialise();
    DeviceKey defaultOutput;
    // The real engine's default output, which may be empty on a machine without hardware.
    engine.getDefaultHardwareOutput (defaultOutput.deviceName, defaultOutput.deviceType);

    const auto plan = planRouting (c, defaultOutput);
    engine.setSecondaryOutputs (plan.specs, plan.routes);

    // Each missing card is named once, even the one used by both zone A and the master.
    EXPECT_EQ (engine.getStatus().missingSecondaryDevices, (juce::StringArray { "ASIO4ALL v2", "Speakers (Realtek)" }));
    ASSERT_EQ (engine.getSecondaryOutputs().size(), 2u);
    // An output exists for each spec, but none holds a device.
    for (const auto& o : engine.getSecondaryOutputs())
        EXPECT_FALSE (o->holdsDevice());
    engine.shutdown();
}
} // namespace
} // namespace cue
