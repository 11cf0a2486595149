/*
 * Free helpers decide the mode button's look, the count text, the mode cycle and the rows the
 * select commands reach; the controller wires the toolbar's gestures to the show, settings and
 * engine, and keeps the cue list and transport in step on GO and selection. The constructor
 * installs four toolbar callbacks that capture this, and the destructor clears them again. Mode,
 * move-next and repeat changes are written into the show's globals and then saved; the master
 * fader and the tone are not saved.
 */
#include "app/player/PlayerPageController.h"

#include "app/settings/SettingsStore.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/player/PlayerToolbar.h"

namespace cue
{
ModeButtonLook modeButtonLook (PlayMode mode)
{
    switch (mode)
    {
        case PlayMode::cueManual:     return { "CUE MANUAL", juce::Colour (palette::darkSurface) };
        case PlayMode::cueAuto:       return { "CUE AUTO", juce::Colour (palette::accentBlue).withAlpha (0.85f) };
        case PlayMode::regularPlayer: return { "REGULAR PLAYER", juce::Colour (palette::goGreen).withAlpha (0.85f) };
    }
    // A value outside the enum gets empty text on a fully transparent colour.
    return { {}, juce::Colour (0x00000000) };
}

juce::String cueCountText (int count)
{
    return juce::String (count) + CUE_TR (" skladeb");
}

PlayMode nextPlayMode (PlayMode mode)
{
    switch (mode)
    {
        case PlayMode::cueManual:     return PlayMode::cueAuto;
        case PlayMode::cueAuto:       return PlayMode::regularPlayer;
        case PlayMode::regularPlayer: return PlayMode::cueManual;
    }
    // A value outside the enum is handed back unchanged.
    return mode;
}

int rowAfterSelectNext (int selectedRow, int count)
{
    if (count <= 0)
        return -1;
    // jmax maps any selection below -1 to -1, so no selection gives row 0; jmin stops at the last
    // row: row 4 of 5 stays 4, row 2 gives 3.
    return juce::jmin (juce::jmax (selectedRow, -1) + 1, count - 1);
}

int rowAfterSelectPrevious (int selectedRow, int count)
{
    if (count <= 0)
        return -1;
    const int s = juce::jmax (selectedRow, 0);
    // A selection past the end is first clamped to count, so row 9 of 5 gives 4; row 3 gives 2;
    // row 0 or no selection stays at 0.
    return s == 0 ? 0 : juce::jmin (s, count) - 1;
}

//==============================================================================
PlayerPageController::PlayerPageController (AppServices& s, PlayerToolbar& t, const CueListHooks& list)
    : services (s), toolbar (t), cueList (list)
{
    toolbar.onMoveNext = [this] (bool on) {
        services.show.global.moveNextAuto = on;
        services.settings.save();
    };
    toolbar.onRepeat = [this] (bool on) {
        services.show.global.repeatAll = on;
        services.settings.save();
    };
    // Only for the moment: the tone is part of neither the show nor the settings.
    toolbar.onTone = [this] (bool on) { services.engine.setTestTone (on); };
    toolbar.onMasterGain = [this] (double db) {
        services.show.global.masterGainDb = db;
        // The gain reaches the show and the engine at once but is not saved here.
        services.engine.setMasterGainDb (db);
    };
    toolbar.updateEnablement();
}

PlayerPageController::~PlayerPageController()
{
    // Cleared so the toolbar cannot call the lambdas that capture this once the controller is
    // gone.
    toolbar.onMoveNext = nullptr;
    toolbar.onRepeat = nullptr;
    toolbar.onTone = nullptr;
    toolbar.onMasterGain = nullptr;
}

void PlayerPageController::go()
{
    services.transport.go();
    if (onTransportGo)
        onTransportGo();

    const int count = services.show.getNumCues();
    // The transport's next index is clamped into the list, so a next index of 7 in a 5-cue show
    // selects row 4; the other modes leave the selection where it is.
    if (services.show.global.mode == PlayMode::cueManual && count > 0)
        cueList.select (juce::jlimit (0, count - 1, services.transport.getNextIndex()));
}

void PlayerPageController::stop() { services.transport.stop(); }

void PlayerPageController::selectNext()
{
    selectRow (rowAfterSelectNext (cueList.getSelectedRow(), services.show.getNumCues()));
}

void PlayerPageController::selectPrevious()
{
    selectRow (rowAfterSelectPrevious (cueList.getSelectedRow(), services.show.getNumCues()));
}

void PlayerPageController::selectRow (int row)
{
    // The -1 that the helpers return for an empty show ends here, touching neither list nor
    // transport.
    if (row < 0)
        return;
    cueList.select (row);
    // In the other modes only the list moves; the transport's next cue stays as it was.
    if (services.show.global.mode == PlayMode::cueManual)
        services.transport.select (row);
}

bool PlayerPageController::deleteSelectedByKey()
{
    const int row = cueList.getSelectedRow();
    if (row < 0)
        return false;
    cueList.deleteRow (row);
    return true;
}

void PlayerPageController::cyclePlayMode()
{
    // The show's mode changes first so the button and the saved settings both read the new value.
    services.show.global.mode = nextPlayMode (services.show.global.mode);
    updateModeButton();
    services.settings.save();
}

void PlayerPageController::showShow()
{
    toolbar.setMasterGainDb (services.show.global.masterGainDb);
    syncMoveNextToggle();
    syncDuckToggle();
    syncRepeatToggle();
    updateModeButton();
    updateTrackCountLabel();
}

void PlayerPageController::updateModeButton()
{
    const auto look = modeButtonLook (services.show.global.mode);
    toolbar.setModeLook (look.text, look.colour);
}

void PlayerPageController::updateTrackCountLabel() { toolbar.setCountText (cueCountText (services.show.getNumCues())); }
void PlayerPageController::syncDuckToggle()        { toolbar.setDucking (services.show.global.duckEnabled); }
void PlayerPageController::syncRepeatToggle()      { toolbar.setRepeat (services.show.global.repeatAll); }
void PlayerPageController::syncMoveNextToggle()    { toolbar.setMoveNext (services.show.global.moveNextAuto); }

void PlayerPageController::applyMasterGain()
{
    toolbar.setMasterGainDb (services.show.global.masterGainDb);
    services.engine.setMasterGainDb (services.show.global.masterGainDb);
}
} // namespace cue
