#pragma once

#include "app/AppServices.h"
#include "app/CueListHooks.h"
#include "app/remote/RemoteTarget.h"

#include <functional>

namespace cue
{
class JingleControl;
class JingleLibrary;
class PlayerPageController;

/** What the remote commands drive in the running program: the player's transport (also
    while the jingle page is shown), the cue list's selection, the toolbar through the
    player page, the settings file, the engine's master and ducking, the jingles and the
    window's page. The main component owns one and hands it to its RemoteController.

    STOP and the play-mode cycle invoke the window's commands, as the keys and buttons
    do; GO does not, because the GO command follows the page shown and a remote GO
    always starts the player's next cue (and leaves the list's selection alone).

    Threads: message thread only (the status timer runs the remote commands). */
class AppRemoteTarget : public RemoteTarget
{
public:
    /** What only the window knows or does. An empty hook does nothing (and reads as
        "nothing plays"). */
    struct Hooks
    {
        /** The status timer's snapshot of this tick. */
        std::function<NowPlayingInfo()> nowPlaying;
        /** The jingle page (true) or the player page, with the page switch. */
        std::function<void (bool jingles)> showJinglePage;
        /** The status banner again (after the ducking switch changed). */
        std::function<void()> updateStatusBanner;
    };

    AppRemoteTarget (AppServices& services, PlayerPageController& playerPage, const CueListHooks& cueList, Hooks hooks);

    /** From now on the jingle requests reach this library and its control (both outlive
        this target). Until then the state lists no jingles and the jingle requests do
        nothing but stop whatever the slots play. */
    void attachJingles (const JingleLibrary& library, JingleControl& control);

    void go() override;
    void stop() override;
    void panic() override;
    void selectCue (int row) override;
    void cyclePlayMode() override;
    void masterGainChanged() override;
    void switchChanged (RemoteSwitch which) override;
    void showJinglePage (bool jingles) override;
    void playJingle (const juce::Uuid& jingle) override;
    void requestJingleStop (const juce::Uuid& jingle) override;
    void stopAllJingles() override;
    bool isJinglePlaying (const juce::Uuid& jingle) const override;
    void repaintCueList() override;
    NowPlayingInfo nowPlaying() const override;
    int nextCueIndex() const override;
    std::optional<std::vector<RemoteJingleView>> jingles() const override;

private:
    AppServices& services;
    PlayerPageController& playerPage;
    const CueListHooks& cueList;
    Hooks hooks;
    const JingleLibrary* jingleLibrary = nullptr;
    JingleControl* jingleControl = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppRemoteTarget)
};
} // namespace cue
