#pragma once

#include "app/AppServices.h"
#include "model/ShowTypes.h"

#include <juce_graphics/juce_graphics.h>

namespace cue
{
class PlayerToolbar;

/** How the play-mode button shows a mode: CUE MANUAL dark, CUE AUTO blue, REGULAR
    PLAYER green; a value outside the three shows no text on a transparent button. The
    names are never translated. */
struct ModeButtonLook
{
    juce::String text;
    juce::Colour colour;
};
ModeButtonLook modeButtonLook (PlayMode mode);

/** The cue count as the toolbar shows it: the number and translate(" skladeb"). */
juce::String cueCountText (int count);

/** The player page's logic: the toolbar shows the show and the engine, and its
    gestures change them (the move-next and repeat toggles are saved at once, the
    reference tone and the master fader are not). GO and STOP of the player page drive
    the transport. The list buttons belong to the cue list; the mode button and the
    ducking toggle have no handler yet, so the toolbar shows them disabled.

    Message thread only. */
class PlayerPageController
{
public:
    PlayerPageController (AppServices& services, PlayerToolbar& toolbar);
    ~PlayerPageController();

    /** GO and STOP of the player page. */
    void go();
    void stop();

    /** The toolbar from the show: master fader, mode, toggles and count. */
    void showShow();

    void updateModeButton();
    void updateTrackCountLabel();
    void syncDuckToggle();
    void syncRepeatToggle();
    void syncMoveNextToggle();

    /** The show's master gain onto the fader (without notification) and into the engine. */
    void applyMasterGain();

private:
    AppServices& services;
    PlayerToolbar& toolbar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerPageController)
};
} // namespace cue
