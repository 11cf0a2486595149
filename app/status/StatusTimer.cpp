#include "app/status/StatusTimer.h"

#include "app/player/PlayerPageController.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "model/ShowDocument.h"
#include "ui/player/PlayerToolbar.h"
#include "ui/player/TransportButtons.h"

namespace cue
{
TransportEnablement transportEnablement (bool jinglePage, bool playerActive, int cueCount, bool jinglesBusy, int jingleCount)
{
    if (jinglePage)
        return { jingleCount > 0, jinglesBusy };
    return { cueCount > 0, playerActive };
}

int playingRowOf (const NowPlayingInfo& snapshot, const ShowDocument& show)
{
    return snapshot.active ? show.indexOf (snapshot.cueId) : -1;
}

AutoAdvance decideAutoAdvance (const NowPlayingInfo& snapshot, const ShowDocument& show, int playingRow,
                               const juce::Uuid& marker)
{
    const int count = show.getNumCues();
    if (show.global.mode != PlayMode::regularPlayer || ! snapshot.active || ! (snapshot.lengthMs > 0.0) || count == 0
        || playingRow < 0 || playingRow >= count)
        return { marker, false };

    const auto& cue = show.cues[(size_t) playingRow];
    if (cue.loop)
        return { marker, false };

    const bool hasNext = playingRow < count - 1 || show.global.repeatAll;
    const double fade = cue.fadeOutMs >= 0.0 ? cue.fadeOutMs : show.global.globalFadeOutMs;
    const double lead = fade > autoAdvanceMinimumLeadMs ? fade : autoAdvanceMinimumLeadMs;

    AutoAdvance result { marker, false };
    if (result.marker == snapshot.cueId && snapshot.positionMs < snapshot.lengthMs - lead - autoAdvanceRearmMarginMs)
        result.marker = juce::Uuid::null();

    if (hasNext && snapshot.cueId != result.marker && snapshot.positionMs >= snapshot.lengthMs - lead)
    {
        result.marker = snapshot.cueId;
        result.fire = true;
    }
    return result;
}

bool countTick (int& counter, int period)
{
    if (++counter < period)
        return false;
    counter = 0;
    return true;
}

//==============================================================================
StatusTimer::StatusTimer (AppServices& s, PlayerPageController& p, PlayerToolbar& t, TransportButtons& b,
                          const CueListHooks& list, StatusTimerHooks h)
    : services (s), playerPage (p), toolbar (t), transportButtons (b), cueList (list), hooks (std::move (h))
{
}

StatusTimer::~StatusTimer() { stopTimer(); }

bool StatusTimer::jinglesBusy() const
{
    for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
        if (services.engine.getJingleSlot (i).isBusy())
            return true;
    return false;
}

void StatusTimer::updateTransportEnablement()
{
    const bool jinglePage = hooks.jinglePageShown && hooks.jinglePageShown();
    const auto e = transportEnablement (jinglePage, nowPlaying.active, services.show.getNumCues(), jinglesBusy(),
                                        hooks.jingleCount ? hooks.jingleCount() : 0);
    transportButtons.setGoEnabled (e.go);
    transportButtons.setStopEnabled (e.stop);
}

void StatusTimer::tick()
{
    auto& show = services.show;

    // 1-4: the snapshot, then what GO and STOP can do on the page shown.
    nowPlaying = services.engine.getNowPlaying();
    updateTransportEnablement();

    // 5: the toggles follow the show, whoever changed it.
    playerPage.syncDuckToggle();
    playerPage.syncRepeatToggle();
    playerPage.syncMoveNextToggle();

    // 6: once a second.
    if (countTick (systemMonitorTick, everySecondTicks) && hooks.everySecond)
        hooks.everySecond();

    // 7: REGULAR PLAYER moves on by itself.
    const int playingRow = playingRowOf (nowPlaying, show);
    const auto advance = decideAutoAdvance (nowPlaying, show, playingRow, autoAdvanceMarker);
    autoAdvanceMarker = advance.marker;
    if (advance.fire)
        services.transport.go();

    // 8: the master meter.
    const auto peaks = services.engine.takeMasterPeaks();
    toolbar.pushMeterPeaks (peaks.left, peaks.right);

    // 9: the keyboard, once the window is on screen, so the keys work without a click.
    if (! keyboardFocusTaken && hooks.takeKeyboardFocus)
        keyboardFocusTaken = hooks.takeKeyboardFocus();

    // 10: the remote server's commands and state.
    if (hooks.remoteCommands)
        hooks.remoteCommands();

    // 11: the periodic file-status sweep.
    if (countTick (fileStatusTick, sweepTicks))
        cueList.startSweep();

    // 12: the remote status.
    if (hooks.updateRemoteStatus)
        hooks.updateRemoteStatus();

    // 13: the playing and the next cue stay in view (the transport's next index is read
    // now, after an automatic GO).
    cueList.followPlayback (nowPlaying);
}
} // namespace cue
