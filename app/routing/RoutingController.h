#pragma once

#include "app/AppServices.h"
#include "app/routing/RoutingPlan.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace cue
{
class MatrixBar;
struct ZoneBlockView;

/** The output routing at work: the live configuration (AppServices::routing) turned
    into the engine's cards and routes, the zone strip's gestures turned into edits of
    the playlist's sends, and the results the jingles build on.

    applyAudioConfiguration derives the cards, the player routes (baseRoutes) and the
    zone bindings (zoneBindings) with planRouting, hands cards and routes to the engine,
    lets the jingle side follow (the three jingle hooks) and leaves the mono fold off:
    it is the only place that sets it. applyMatrixGains is the light path for a level:
    gains and on flags of the player routes only, published again without touching a
    card, and the settings saved 500 ms after the last change.

    Routes reach the engine through updateJingleRoutes: the base routes alone, or, once
    the jingles are wired, through publishRoutes, which adds the routes of the busy
    jingle slots (JingleControl::setRouting, then JingleControl::updateJingleRoutes).

    Message thread only. The engine hands the routes to the clock thread (a routing
    snapshot) and frees a card only after the matrix has let go of it. */
class RoutingController
{
public:
    RoutingController (AppServices& services, MatrixBar& zoneStrip);
    ~RoutingController();

    //==============================================================================
    /** Cards and routes from the live configuration (creating the playlist source when
        absent); then the jingle hooks, and the mono fold off. */
    void applyAudioConfiguration();

    /** The player routes take the playlist's current gains and on flags and are
        published again; no card is opened or closed; the settings are saved once,
        500 ms after the last call. */
    void applyMatrixGains();

    /** Publishes the base routes, with the jingles' routes once publishRoutes is set. */
    void updateJingleRoutes();

    /** The routing dialog was saved: the configuration replaces the live one as a
        whole, is applied and saved, and the zone strip is rebuilt. */
    void applySavedMatrixConfig (const MatrixConfig& config);

    //==============================================================================
    // The zone strip.

    /** The playlist's feed to a zone switched: the whole configuration is applied
        again and the settings are saved at once. A zone without a send edits nothing
        but is applied and saved all the same. */
    void switchZone (const juce::Uuid& zone, bool on);

    /** A zone's level moved: gains only (applyMatrixGains). */
    void setZoneLevel (const juce::Uuid& zone, double gainDb);

    /** What a zone's block shows; none when the zone is not in the live configuration. */
    std::optional<ZoneBlockView> describeZone (const juce::Uuid& zone) const;

    /** The zone's player route's peaks in the last block (0 and 0 without one). */
    void levelsForZone (const juce::Uuid& zone, float& left, float& right) const;

    /** One block per zone of the live configuration. */
    void rebuildZoneStrip();

    bool hasZones() const;

    //==============================================================================
    // What the jingles build on.

    /** The player routes of the last application: one per zone in zone order, then the
        master's direct route when the master plays on its card. */
    const std::vector<MatrixRoute>& getBaseRoutes() const noexcept { return baseRoutes; }

    /** Zone id text (32 lower-case hex digits) to {device index, first channel, stereo}. */
    const std::map<juce::String, ZoneBinding>& getZoneBindings() const noexcept { return zoneBindings; }

    /** Every jingle gets a send per zone (and loses sends to removed zones); called by
        each application, before the routes are published. */
    std::function<void()> syncJingleSends;
    /** Publishes the routes in place of the base routes alone: given the base routes
        and the zone bindings of the moment (after every application and every gains
        refresh), it publishes them followed by the jingles' routes. */
    std::function<void (const std::vector<MatrixRoute>& baseRoutes, const std::map<juce::String, ZoneBinding>& zoneBindings)>
        publishRoutes;
    /** The jingle page's rows follow the zones; called last by each application. */
    std::function<void()> rebuildJingleRows;

private:
    AppServices& services;
    MatrixBar& zoneStrip;
    std::vector<MatrixRoute> baseRoutes;
    std::map<juce::String, ZoneBinding> zoneBindings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingController)
};
} // namespace cue
