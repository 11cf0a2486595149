/*
 * Maps each remote command onto the running program: GO, panic and cue selection go straight to
 * the transport, STOP and the mode cycle through the window's commands, toolbar syncing through
 * the player page, and jingles through the control that attachJingles sets. Until that call the
 * jingle pointers are null: play and stop requests are ignored, stopping all falls back to the
 * engine, and the jingle list reads as absent.
 */
#include "app/remote/AppRemoteTarget.h"

#include "app/Commands.h"
#include "app/ducking/DuckingSettings.h"
#include "app/player/PlayerPageController.h"
#include "app/settings/SettingsStore.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "jingles/JingleControl.h"
#include "jingles/JingleLibrary.h"

namespace cue
{
AppRemoteTarget::AppRemoteTarget (AppServices& s, PlayerPageController& p, const CueListHooks& list, Hooks h)
    : services (s), playerPage (p), cueList (list), hooks (std::move (h))
{
}

void AppRemoteTarget::attachJingles (const JingleLibrary& library, JingleControl& control)
{
    jingleLibrary = &library;
    jingleControl = &control;
}

void AppRemoteTarget::go() { services.transport.go(); }
void AppRemoteTarget::stop() { services.commands.invoke (CommandIds::stop); }
void AppRemoteTarget::panic() { services.transport.panic(); }

void AppRemoteTarget::selectCue (int row)
{
    // Transport first, then the list, so both point at the same row; unlike the player page, this
    // moves the transport's next cue in every play mode.
    services.transport.select (row);
    cueList.select (row);
}

void AppRemoteTarget::cyclePlayMode() { services.commands.invoke (CommandIds::cyclePlayMode); }

void AppRemoteTarget::masterGainChanged()
{
    // A remote fader is not saved: only the operator's own changes go to the file.
    playerPage.applyMasterGain();
}

void AppRemoteTarget::switchChanged (RemoteSwitch which)
{
    switch (which)
    {
        // The show's flag is not changed here: the toolbar is synced from its current value and
        // the settings are saved.
        case RemoteSwitch::repeatAll:
            playerPage.syncRepeatToggle();
            services.settings.save();
            break;
        case RemoteSwitch::moveNextAuto:
            playerPage.syncMoveNextToggle();
            services.settings.save();
            break;
        case RemoteSwitch::ducking:
            // The same switch as the window's ducking toggle (engine, saved ducking, file).
            switchDucking (services.show, services.engine, services.settings, services.show.global.duckEnabled);
            // The toolbar follows after switchDucking so it shows the value that call leaves in
            // the show.
            playerPage.syncDuckToggle();
            if (hooks.updateStatusBanner)
                hooks.updateStatusBanner();
            break;
    }
}

void AppRemoteTarget::showJinglePage (bool jingles)
{
    if (hooks.showJinglePage)
        hooks.showJinglePage (jingles);
}

void AppRemoteTarget::playJingle (const juce::Uuid& jingle)
{
    if (jingleControl != nullptr)
        jingleControl->playJingle (jingle);
}

void AppRemoteTarget::requestJingleStop (const juce::Uuid& jingle)
{
    if (jingleControl != nullptr)
        jingleControl->requestJingleStop (jingle);
}

void AppRemoteTarget::stopAllJingles()
{
    if (jingleControl != nullptr)
        jingleControl->stopAllJingles();
    else
        services.engine.requestStopAllJingles();
}

bool AppRemoteTarget::isJinglePlaying (const juce::Uuid& jingle) const
{
    return jingleControl != nullptr && jingleControl->isJinglePlaying (jingle);
}

void AppRemoteTarget::repaintCueList() { cueList.repaintRows(); }

// An empty hook yields a default-constructed snapshot.
NowPlayingInfo AppRemoteTarget::nowPlaying() const { return hooks.nowPlaying ? hooks.nowPlaying() : NowPlayingInfo {}; }

int AppRemoteTarget::nextCueIndex() const { return services.transport.getNextIndex(); }

std::optional<std::vector<RemoteJingleView>> AppRemoteTarget::jingles() const
{
    // attachJingles sets both together, so either null means not attached; nullopt tells the
    // caller there is no jingle list at all, unlike an empty one.
    if (jingleLibrary == nullptr || jingleControl == nullptr)
        return std::nullopt;

    std::vector<RemoteJingleView> views;
    views.reserve (jingleLibrary->getItems().size());
    // Each view joins a library item with its live playing state and remaining samples from the
    // control.
    for (const auto& item : jingleLibrary->getItems())
        views.push_back ({ item.id, item.name, item.file, item.note, item.loop, jingleControl->isJinglePlaying (item.id),
                           jingleControl->jingleRemainingSamples (item.id) });
    return views;
}
} // namespace cue
