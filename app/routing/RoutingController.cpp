/*
 * Keeps the engine's routing in step with the live matrix configuration in AppServices.
 * applyAudioConfiguration is the full path (cards, routes, zone bindings and jingle hooks);
 * applyMatrixGains is the light path for levels. Both end in updateJingleRoutes, which publishes
 * either the base routes alone or, through publishRoutes, the base routes plus the jingles'
 * routes. The zone strip's callbacks are installed in the constructor and removed in the
 * destructor. They feed switchZone and setZoneLevel and read describeZone and levelsForZone.
 */
#include "app/routing/RoutingController.h"

#include "app/settings/SettingsStore.h"
#include "engine/AudioEngine.h"
#include "ui/routing/MatrixBar.h"

namespace cue
{
RoutingController::RoutingController (AppServices& s, MatrixBar& strip) : services (s), zoneStrip (strip)
{
    // Each callback captures this, which is why the destructor must clear all of them before the
    // controller goes away.
    zoneStrip.describeZone = [this] (const juce::Uuid& zone) { return describeZone (zone); };
    zoneStrip.onRoutingChanged = [this] (const juce::Uuid& zone, bool on) { switchZone (zone, on); };
    zoneStrip.onGainsChanged = [this] (const juce::Uuid& zone, double gainDb) { setZoneLevel (zone, gainDb); };
    zoneStrip.levelsForZone = [this] (const juce::Uuid& zone, float& l, float& r) { levelsForZone (zone, l, r); };
}

RoutingController::~RoutingController()
{
    // The blocks hold a copy of the level query, which refers to this controller.
    zoneStrip.rebuild ({});
    // Cleared after the rebuild, so the strip keeps no callback into a destroyed controller.
    zoneStrip.describeZone = nullptr;
    zoneStrip.onRoutingChanged = nullptr;
    zoneStrip.onGainsChanged = nullptr;
    zoneStrip.levelsForZone = nullptr;
}

//==============================================================================
void RoutingController::applyAudioConfiguration()
{
    auto& config = services.routing;
    // Called for its effect: it creates the playlist source when absent, before planRouting reads
    // the configuration.
    config.playlistSource();

    DeviceKey defaultOutput;
    services.engine.getDefaultHardwareOutput (defaultOutput.deviceName, defaultOutput.deviceType);

    auto plan = planRouting (config, defaultOutput);
    // Both members are stored before the hooks run, because publishRoutes and the jingle side read
    // them.
    baseRoutes = std::move (plan.routes);
    zoneBindings = std::move (plan.zoneBindings);
    services.engine.setSecondaryOutputs (plan.specs, baseRoutes);

    if (syncJingleSends)
        syncJingleSends();
    // Published after syncJingleSends and before rebuildJingleRows, so sends to new zones already
    // exist when the routes go out.
    updateJingleRoutes();
    if (rebuildJingleRows)
        rebuildJingleRows();

    // Every full application turns the mono fold off.
    services.engine.setMono (false);
}

void RoutingController::applyMatrixGains()
{
    // Makes sure the playlist source exists before its gains are read.
    services.routing.playlistSource();
    refreshPlayerGains (baseRoutes, services.routing);
    updateJingleRoutes();
    // The write is deferred, so dragging a fader writes the file once rather than at every step.
    services.settings.saveSoon();
}

void RoutingController::updateJingleRoutes()
{
    if (publishRoutes)
        publishRoutes (baseRoutes, zoneBindings);
    else
        services.engine.setRoutes (baseRoutes);
}

void RoutingController::applySavedMatrixConfig (const MatrixConfig& config)
{
    services.routing = config;
    applyAudioConfiguration();
    // Saved at once, unlike the deferred save after a level change.
    services.settings.save();
    rebuildZoneStrip();
}

//==============================================================================
void RoutingController::switchZone (const juce::Uuid& zone, bool on)
{
    // A zone without a send edits nothing, but the full application and the save still run.
    if (auto* send = services.routing.playlistSource().findSend (zone))
        send->on = on;
    applyAudioConfiguration();
    services.settings.save();
}

void RoutingController::setZoneLevel (const juce::Uuid& zone, double gainDb)
{
    if (auto* send = services.routing.playlistSource().findSend (zone))
        send->gainDb = gainDb;
    applyMatrixGains();
}

std::optional<ZoneBlockView> RoutingController::describeZone (const juce::Uuid& zone) const
{
    const auto& config = services.routing;
    const auto* z = config.findZone (zone);
    if (z == nullptr)
        return std::nullopt;

    ZoneBlockView view { z->name, z->colour, z->stereo };
    const auto* playlist = config.findSource (MatrixConfig::playlistSourceId);
    if (playlist == nullptr)
    {
        view.on = true; // as it will be once created: every zone on at 0 dB
        return view;
    }
    // Without a send, the view keeps ZoneBlockView's own defaults for the on flag and the gain.
    if (const auto* send = playlist->findSend (zone))
    {
        view.on = send->on;
        view.gainDb = send->gainDb;
    }
    return view;
}

void RoutingController::levelsForZone (const juce::Uuid& zone, float& left, float& right) const
{
    services.engine.getZonePeaks (zone, left, right);
}

void RoutingController::rebuildZoneStrip()
{
    std::vector<juce::Uuid> zones;
    for (const auto& z : services.routing.zones)
        zones.push_back (z.id);
    zoneStrip.rebuild (zones);
}

bool RoutingController::hasZones() const
{
    return ! services.routing.zones.empty();
}
} // namespace cue
