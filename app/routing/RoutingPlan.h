#pragma once

#include "engine/RoutingSnapshot.h"
#include "engine/SecondaryOutput.h"
#include "model/MatrixConfig.h"

#include <map>
#include <vector>

/*  The derivation of the engine's cards and routes from the operator's routing.
    Pure functions without state: callable on any thread; the application calls
    them on the message thread, where the configuration lives. */

namespace cue
{
/** A sound card as the routing names it. */
struct DeviceKey
{
    juce::String deviceType;
    juce::String deviceName;

    bool operator== (const DeviceKey&) const = default;
};

/** Where a zone plays: the card (0 = none, k = the k-th wanted card, which is
    spec k - 1 of the plan and the engine's tap k - 1), its first channel, and
    whether it is a pair. The jingle routes are built on these. */
struct ZoneBinding
{
    int deviceIndex = 0;
    int channel = 0;
    bool stereo = false;

    bool operator== (const ZoneBinding&) const = default;
};

/** The zone id of the master's direct route, so that the matrix ramps and meters it
    like a zone: 00000000000000000000000000000001. */
const juce::Uuid& masterZoneId();

/** What one application of the routing hands the engine and leaves for the jingles. */
struct RoutingPlan
{
    /** The cards to open, in tap order: entry k of the device list (entry 0 being the
        engine's own clock device, for which no card is wanted) is spec k - 1. Every
        spec is given to the engine as it stands: the engine opens the first four, and a
        card whose type this system lacks ("ASIO", "Windows Audio") opens nothing and
        is reported missing under its name. */
    std::vector<SecondaryOutputSpec> specs;

    /** The player routes: one per zone in zone order, then the master's direct route
        when the master plays on its card. */
    std::vector<MatrixRoute> routes;

    /** Zone id text (32 lower-case hex digits) to its binding; a later zone with the
        same id overwrites an earlier one. */
    std::map<juce::String, ZoneBinding> zoneBindings;
};

/** Turns the routing into cards, routes and zone bindings. Pure: it reads the
    configuration and the system's default output (empty names when there is none)
    and nothing else.

    The master card is the stored one, or the default output when none is stored, or
    none at all for "<none>"; zones without a card follow the master card, or the
    default output when the master has none. Cards are matched by name alone, so one
    name stored under two types is one card (the first zone's type). Each card gets
    channels for the highest zone (or master) channel on it, at least 2.

    The player's gains and on flags come from the playlist source's sends. The caller
    creates that source first (MatrixConfig::playlistSource); should it be absent, the
    plan is the one it would give once created: every zone on at 0 dB. */
RoutingPlan planRouting (const MatrixConfig& config, const DeviceKey& defaultOutput);

/** The light path for a level or on flag changed in the matrix bar: every player
    route (source < 0) takes `on` and the linear gain of the playlist source's first
    send to its zone; a route without such a send keeps its values. Nothing else of a
    route changes, so no card is opened or closed: the caller only publishes the
    routes again. An absent playlist source counts as created (every zone of the
    configuration on at 0 dB), as in planRouting. */
void refreshPlayerGains (std::vector<MatrixRoute>& routes, const MatrixConfig& config);
} // namespace cue
