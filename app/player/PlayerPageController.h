#pragma once

#include "app/AppServices.h"
#include "app/CueListHooks.h"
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

/** The play-mode cycle: CUE MANUAL, CUE AUTO, REGULAR PLAYER, CUE MANUAL again. */
PlayMode nextPlayMode (PlayMode mode);

/** The row that "select next" selects: one down from the selection (the first row
    without one), at most the last; -1 for an empty show. */
int rowAfterSelectNext (int selectedRow, int count);

/** The row that "select previous" selects: one up from the selection, the first row
    from the first row or without a selection; -1 for an empty show. */
int rowAfterSelectPrevious (int selectedRow, int count);

/** The player page's logic: the toolbar shows the show and the engine, and its
    gestures change them (the move-next and repeat toggles are saved at once, the
    reference tone and the master fader are not). GO and STOP of the player page drive
    the transport; GO, the select commands and the Delete key move or use the cue
    list's selection through its hooks. The list buttons belong to the cue list and the
    ducking toggle to the ducking settings (app/ducking), which set them.

    Message thread only. */
class PlayerPageController
{
public:
    PlayerPageController (AppServices& services, PlayerToolbar& toolbar, const CueListHooks& cueList);
    ~PlayerPageController();

    /** GO of the player page: the transport first, before anything is selected,
        scrolled or painted (GO never waits for the window); then, in CUE MANUAL, the
        list selects the transport's next cue. */
    void go();
    /** STOP: the transport fades the current cue out. */
    void stop();

    /** The select commands: the list's selection one row down or up; in CUE MANUAL the
        selected row also becomes the transport's next cue. Nothing on an empty show. */
    void selectNext();
    void selectPrevious();

    /** The Delete key on the player page: true (and the cue removed) when a row is selected. */
    bool deleteSelectedByKey();

    /** The mode button and its command: the next mode, shown and saved. */
    void cyclePlayMode();

    /** Called by go right after the transport has taken it, before the selection moves
        (the program's event report times GO from the key to the started voice by it). */
    std::function<void()> onTransportGo;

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
    void selectRow (int row);

    AppServices& services;
    PlayerToolbar& toolbar;
    const CueListHooks& cueList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerPageController)
};
} // namespace cue
