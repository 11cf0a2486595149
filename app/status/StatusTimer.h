#pragma once

#include "app/AppServices.h"
#include "app/CueListHooks.h"
#include "engine/VoiceTypes.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace cue
{
class PlayerPageController;
class PlayerToolbar;
class ShowDocument;
class TransportButtons;

//==============================================================================
// What a tick decides, as functions of the engine's snapshot, the show and the
// transport's next index: tested without a clock or a window.

/** Whether GO and STOP can act on the page shown. On the player page GO needs a cue and
    STOP an active voice; on the jingle page GO needs a jingle and STOP a busy slot. */
struct TransportEnablement
{
    bool go = false;
    bool stop = false;
};
TransportEnablement transportEnablement (bool jinglePage, bool playerActive, int cueCount, bool jinglesBusy,
                                         int jingleCount);

/** The row of the cue that the snapshot plays: the first cue with its id, or -1 (also
    while nothing is active, for a preview voice and for a cue removed meanwhile). */
int playingRowOf (const NowPlayingInfo& snapshot, const ShowDocument& show);

/** REGULAR PLAYER's own GO: the marker to keep and whether to fire now. */
struct AutoAdvance
{
    juce::Uuid marker;
    bool fire = false;
};

/** The least time before a cue's end at which REGULAR PLAYER moves on, and the margin
    below that threshold from which a cue played again is armed again. */
constexpr double autoAdvanceMinimumLeadMs = 100.0;
constexpr double autoAdvanceRearmMarginMs = 50.0;

/** In REGULAR PLAYER, while a cue of the show plays (not looping) and has a next cue
    (or repeat-all is on), GO fires once when its remaining time falls to the larger of
    its fade-out (the show's when the cue's is negative) and 100 ms. The marker holds
    the cue it fired for, so a cue fires once per playing; it is cleared when that cue
    plays again from more than 50 ms before the threshold. playingRow is
    playingRowOf (snapshot, show). CUE MANUAL and CUE AUTO never fire. */
AutoAdvance decideAutoAdvance (const NowPlayingInfo& snapshot, const ShowDocument& show, int playingRow,
                               const juce::Uuid& marker);

/** Advances a tick counter of a period; true on the tick it comes round to 0. */
bool countTick (int& counter, int period);

//==============================================================================
/** What the timer asks of the window and of features that come and go. An empty hook
    reads as "no", "none" or "nothing to do". */
struct StatusTimerHooks
{
    std::function<bool()> jinglePageShown;
    /** The jingles in the jingle library (GO on the jingle page needs one). */
    std::function<int()> jingleCount;
    /** Once a second: the system monitor's text and the LAN address. */
    std::function<void()> everySecond;
    /** Gives the main component the keyboard focus when it is on screen; true when it did. */
    std::function<bool()> takeKeyboardFocus;
    /** The remote server's commands and state document, while the server runs. */
    std::function<void()> remoteCommands;
    /** The remote status text, every tick. */
    std::function<void()> updateRemoteStatus;
};

/** The main window's heartbeat: 20 times a second it reads the engine back into the
    window. In order: the snapshot of the most recent voice; GO and STOP enablement;
    the toggles from the show; once a second the system monitor and LAN address; the
    automatic GO of REGULAR PLAYER; the master meter; the one keyboard-focus grab; the
    remote work; every 200th tick the file-status sweep; the remote status; and the
    snapshot handed to the cue list, which keeps the playing and the next cue in view.

    Threads: message thread only (the framework's timer calls tick there). The meter's
    peaks are taken from the clock thread's atomics by exchange; the jingle slots' state
    words are read with acquire loads. A tick touches no file and no lock. */
class StatusTimer : private juce::Timer
{
public:
    static constexpr int rateHz = 20;
    static constexpr int everySecondTicks = 20;
    static constexpr int sweepTicks = 200;

    StatusTimer (AppServices& services, PlayerPageController& playerPage, PlayerToolbar& toolbar,
                 TransportButtons& transportButtons, const CueListHooks& cueList, StatusTimerHooks hooks);
    ~StatusTimer() override;

    void start() { startTimerHz (rateHz); }
    void stop() { stopTimer(); }
    bool isRunning() const { return isTimerRunning(); }

    /** One tick now (the timer calls it; tests and the benchmark too). */
    void tick();

    /** GO and STOP for the page shown, at once (after a page switch). */
    void updateTransportEnablement();

    /** Forgets the cue REGULAR PLAYER last moved on from (the mode changed). */
    void clearAutoAdvanceMarker() { autoAdvanceMarker = juce::Uuid::null(); }

    const NowPlayingInfo& getNowPlaying() const noexcept { return nowPlaying; }
    const juce::Uuid& getAutoAdvanceMarker() const noexcept { return autoAdvanceMarker; }
    bool hasTakenKeyboardFocus() const noexcept { return keyboardFocusTaken; }

private:
    void timerCallback() override { tick(); }
    bool jinglesBusy() const;

    AppServices& services;
    PlayerPageController& playerPage;
    PlayerToolbar& toolbar;
    TransportButtons& transportButtons;
    const CueListHooks& cueList;
    StatusTimerHooks hooks;

    NowPlayingInfo nowPlaying;
    juce::Uuid autoAdvanceMarker; // a fresh id: matches no cue
    int systemMonitorTick = 0;
    int fileStatusTick = 0;
    bool keyboardFocusTaken = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusTimer)
};
} // namespace cue
