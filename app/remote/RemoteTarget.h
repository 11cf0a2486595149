#pragma once

#include "app/remote/RemoteState.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace cue
{
/** The show's switches that a remote request flips. */
enum class RemoteSwitch
{
    repeatAll,
    moveNextAuto,
    ducking
};

/** What the remote control drives and reads beside the show itself: the operations of
    the window and the engine. The main component implements it; the tests use a
    recording fake. The remote control changes the show's values itself and then
    calls the matching operation here, which makes the rest of the program follow.

    Threads: message thread only (the status timer calls everything here). */
class RemoteTarget
{
public:
    virtual ~RemoteTarget() = default;

    // The player's transport, also while the jingle page is shown.
    /** GO on the player; the list selection does not move. */
    virtual void go() = 0;
    virtual void stop() = 0;
    virtual void panic() = 0;
    /** Makes the cue the transport's next one and selects its row in the list (scrolled
        into view, every other row deselected). The row is within the list. */
    virtual void selectCue (int row) = 0;

    /** CUE MANUAL, CUE AUTO, REGULAR PLAYER and round again: the mode button follows and
        the settings are saved. */
    virtual void cyclePlayMode() = 0;

    /** The show's master gain has changed: the engine takes it and the fader shows it
        without a change notification. Not saved. */
    virtual void masterGainChanged() = 0;

    /** A switch of the show has been flipped: its toggle follows without notification
        and the settings are saved; for ducking also the engine, the operator's saved
        ducking and the status banner. */
    virtual void switchChanged (RemoteSwitch) = 0;

    /** The jingle page (true) or the player page. */
    virtual void showJinglePage (bool jingles) = 0;

    // Jingles, by the id of a jingle of the library (an unknown id does nothing).
    /** Starts the jingle, or resumes an instance of it that is held. */
    virtual void playJingle (const juce::Uuid& jingle) = 0;
    virtual void requestJingleStop (const juce::Uuid& jingle) = 0;
    /** Every slot that plays is asked to stop. */
    virtual void stopAllJingles() = 0;
    /** A slot that the jingle filled is busy: playing, or asked to stop and fading. */
    virtual bool isJinglePlaying (const juce::Uuid& jingle) const = 0;

    /** After every command: the list shows what changed. */
    virtual void repaintCueList() = 0;

    // For the state document.
    /** The status timer's snapshot of this tick. */
    virtual NowPlayingInfo nowPlaying() const = 0;
    virtual int nextCueIndex() const = 0;
    /** The library's jingles in list order with what their slots show; none while no
        library exists. */
    virtual std::optional<std::vector<RemoteJingleView>> jingles() const = 0;
};
} // namespace cue
