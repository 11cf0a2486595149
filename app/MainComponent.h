#pragma once

#include "app/AppServices.h"
#include "app/Commands.h"
#include "app/CueListHooks.h"
#include "app/FileChooserSlot.h"
#include "app/Menus.h"
#include "app/cuelist/CueListController.h"
#include "app/files/FileAssociations.h"
#include "app/files/ShowFileController.h"
#include "app/jingles/EngineJingles.h"
#include "app/jingles/JinglePageController.h"
#include "app/layout/WindowFrame.h"
#include "app/player/CuePreview.h"
#include "app/player/PlayerPageController.h"
#include "app/routing/RoutingController.h"
#include "app/settings/SettingsStore.h"
#include "app/status/StatusTimer.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "jingles/JingleControl.h"
#include "jingles/JingleLibrary.h"
#include "model/MatrixConfig.h"
#include "model/ShowDocument.h"
#include "platform/SystemMonitor.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/cuelist/CueListView.h"
#include "ui/cuelist/DropLine.h"
#include "ui/jingles/JinglePanel.h"
#include "ui/player/PlayerToolbar.h"
#include "ui/player/TransportButtons.h"
#include "ui/routing/MatrixBar.h"
#include "ui/window/HeaderBar.h"
#include "ui/window/StatusLine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** The content of the main window and the owner of everything in the running program:
    the composition root. The constructor is the start-up sequence, the destructor the
    shutdown. It builds the services, the panels and the features' controllers and
    wires them together; what a feature does lives in its controller (app/<feature>)
    and what it shows in its panels (ui/<feature>). The members named by the program's
    design forward to them in a line or two.

    Members are declared in the order the program is built in (and torn down in
    reverse): the services first, then the window's state, the panels from top to
    bottom, and last the controllers, which hold references to all of those.

    Message thread only. */
class MainComponent : public juce::Component,
                      public juce::FileDragAndDropTarget
{
public:
    /** Called once the engine runs on its clock and before the cards open (tests add
        their device types here). */
    using EngineSetup = std::function<void (AudioEngine&)>;

    explicit MainComponent (const EngineSetup& engineSetup = {});
    ~MainComponent() override;

    // juce::Component
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** The Delete key on the player page removes the selected cue; every other key goes
        on to the key mappings. */
    bool keyPressed (const juce::KeyPress&) override;

    //==============================================================================
    // Settings file (app/settings).

    /** Reads "app.xml" into the settings and the show's shared values. */
    void loadAppSettings();
    /** Writes the whole "app.xml"; a failure is shown in the status banner and returned. */
    juce::Result saveAppSettings() { return settings.save(); }
    /** Called by the application's shutdown. */
    juce::Result saveBeforeQuit() { return saveAppSettings(); }

    /** After the show has been replaced: the engine and the window follow the show's
        master gain, mono fold, ducking, mode, repeat flag and cue count. */
    void applySettingsToEngine();
    /** The show's ducking values into the engine's ducking record and key input. */
    void applyDuckingToEngine() { applyShowDuckingToEngine (show.global, engine); }
    /** The operator's saved ducking into the show (a new show starts with it). */
    void applySavedDucking() { settings.applySavedDucking(); }

    //==============================================================================
    // Output routing (app/routing).

    /** The cards and routes from the live routing; the jingle side follows. */
    void applyAudioConfiguration() { routing.applyAudioConfiguration(); }
    /** Gains only, after a level moved in the zone strip; saved 500 ms after the last. */
    void applyMatrixGains() { routing.applyMatrixGains(); }
    /** The base routes with the jingles' routes, published. */
    void updateJingleRoutes() { routing.updateJingleRoutes(); }
    /** The routing dialog on a copy of the live routing ("Audio výstup"). */
    void showAudioOutputDialog();
    /** The dialog's "Uložit": the routing replaced, applied, saved; the strip follows. */
    void applySavedMatrixConfig (const MatrixConfig& config);

    const MatrixConfig& getMatrixConfig() const noexcept { return matrixConfig; }
    const std::vector<MatrixRoute>& getBaseRoutes() const noexcept { return routing.getBaseRoutes(); }
    const std::map<juce::String, ZoneBinding>& getZoneBindings() const noexcept { return routing.getZoneBindings(); }
    const MatrixBar& getZoneStrip() const noexcept { return matrixBar; }

    //==============================================================================
    // Show files (app/files).

    void newShow()                          { showFiles.newShow(); }
    void resetShow()                        { showFiles.resetShow(); }
    ShowFileController::OpenOutcome openShow (const juce::File& file) { return showFiles.openShow (file); }
    /** A show from the command line, a second start or the file manager. */
    ShowFileController::OpenOutcome openExternalFile (const juce::File& file) { return showFiles.openExternalFile (file); }
    void saveShow()                         { showFiles.saveShow(); }
    void saveShowAs()                       { showFiles.saveShowAs(); }
    const juce::File& currentShowFile() const noexcept { return showFiles.currentShowFile(); }

    //==============================================================================
    // Commands, key mappings and menus (app/Commands, app/Menus).

    void showFileMenu()     { showMenu (AppMenu::file, HeaderBar::MenuButton::file); }
    void showSettingsMenu() { showMenu (AppMenu::settings, HeaderBar::MenuButton::settings); }
    void showAboutMenu()    { showMenu (AppMenu::about, HeaderBar::MenuButton::about); }
    /** What the menus' items do; a feature sets its item's hook when it is wired. */
    MenuHooks& getMenuHooks() noexcept { return menuHooks; }

    void showKeyMappingEditor();
    void showJinglePageFromMenu();
    void registerFileAssociations();

    //==============================================================================
    // Player page and transport (app/player).

    /** GO, as the GO command does it: the page shown decides what it starts. */
    void go();
    /** The STOP button: the jingles on the jingle page, the STOP command on the player page. */
    void stop();
    /** The mode button and its command: the next play mode, shown and saved. */
    void cyclePlayMode();

    void updateModeButton()      { playerPage.updateModeButton(); }
    void updateTrackCountLabel() { playerPage.updateTrackCountLabel(); }
    void syncDuckToggle()        { playerPage.syncDuckToggle(); }
    void syncRepeatToggle()      { playerPage.syncRepeatToggle(); }
    void syncMoveNextToggle()    { playerPage.syncMoveNextToggle(); }

    //==============================================================================
    // Status timer (app/status).

    void timerCallback()         { statusTimer.tick(); }
    /** The system monitor's line (once a second). */
    void updateSystemMonitorLabel();

    //==============================================================================
    // Cue list (app/cuelist): the list's model is the cue-list controller.

    using DropLine = cue::DropLine;
    using FileStatusSweep = cue::FileStatusSweep;

    int getNumRows() { return cueListController.getNumRows(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
    {
        cueListController.paintListBoxItem (row, g, width, height, selected);
    }
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing)
    {
        return cueListController.refreshComponentForRow (row, selected, existing);
    }
    void deleteKeyPressed (int lastRowSelected) { cueListController.deleteKeyPressed (lastRowSelected); }

    /** The engine's snapshot of its most recent voice, as the list shows it. */
    const NowPlayingInfo& nowPlaying() const noexcept { return cueListController.getNowPlaying(); }
    void setNowPlaying (const NowPlayingInfo& info) { cueListController.setNowPlaying (info); }

    void handleRowClick (int row, int rowWidth, const juce::MouseEvent& e)
    {
        cueListController.handleRowClick (row, rowWidth, e.getPosition());
    }
    juce::Rectangle<int> getSeekBarBounds (int rowWidth) const { return cueListController.getSeekBarBounds (rowWidth); }
    void seekFromRowClick (int rowWidth, int x) { cueListController.seekFromRowClick (rowWidth, x); }
    void showDropLine (int insertIndex) { cueListController.showDropLine (insertIndex); }

    void chooseCueFiles() { cueListController.chooseCueFiles(); }
    void removeSelectedCue() { cueListController.removeSelectedCue(); }
    void moveSelectedCue (int delta) { cueListController.moveSelectedCue (delta); }
    void chooseRelinkFile (int row) { cueListController.chooseRelinkFile (row); }
    void relinkCue (const juce::Uuid& cueId, const juce::File& file) { cueListController.relinkCue (cueId, file); }
    CueItem makeCueFromFile (const juce::File& file) { return cueListController.makeCueFromFile (file); }
    void restartFileStatusSweep() { cueListController.restartFileStatusSweep(); }

    // juce::FileDragAndDropTarget: files and folders dropped on the player page become
    // cues, on the jingle page jingles.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override { fileDragMove (files, x, y); }
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    // Jingles: playback (jingles/JingleControl) and the page's commands (app/jingles).

    void playJingle (const juce::Uuid& id)                 { jingles.playJingle (id); }
    void toggleJingle (const juce::Uuid& id)               { jingles.toggleJingle (id); }
    void requestJingleStop (const juce::Uuid& id)          { jingles.requestJingleStop (id); }
    void stopAllJingles()                                  { jingles.stopAllJingles(); }
    void seekJingle (const juce::Uuid& id, float fraction) { jingles.seekJingle (id, fraction); }
    void pushJingleFlagsToSlots()                          { jingles.pushJingleFlagsToSlots(); }
    float jingleProgress (const juce::Uuid& id) const      { return jingles.jingleProgress (id); }
    float jingleLevel (const juce::Uuid& id) const         { return jingles.jingleLevel (id); }
    bool isJinglePaused (const juce::Uuid& id) const       { return jingles.isJinglePaused (id); }
    void syncJingleSends()                                 { jinglePage.syncJingleSends(); }

    void chooseJingleFiles()                               { jinglePage.chooseJingleFiles(); }
    void editJingle (const juce::Uuid& id)                 { jinglePage.editJingle (id); }
    void applyEditedJingle (const JingleItem& item)        { jinglePage.applyEditedJingle (item); }
    void confirmRemoveJingle (const juce::Uuid& id)        { jinglePage.confirmRemoveJingle (id); }
    void removeJingle (const juce::Uuid& id)               { jinglePage.removeJingle (id); }
    void chooseJinglePackageToOpen()                       { jinglePage.chooseJinglePackageToOpen(); }
    juce::String openJinglePackage (const juce::File& f)   { return jinglePage.openJinglePackage (f); }
    void saveJinglePackage()                               { jinglePage.saveJinglePackage(); }
    void saveJinglePackageAs()                             { jinglePage.saveJinglePackageAs(); }
    void exportJinglePackage()                             { jinglePage.exportJinglePackage(); }
    void chooseJinglePackageToImport()                     { jinglePage.chooseJinglePackageToImport(); }
    /** A package from the File menu, the command line or a second start. */
    void importJinglePackage (const juce::File& f)         { jinglePage.importJinglePackage (f); }
    void refreshJinglePage()                               { jinglePage.refreshJinglePage(); }
    void showJingleWaveform (const juce::Uuid& id, double inMs, double outMs, std::function<void (double, double)> onRange)
    {
        jinglePage.showJingleWaveform (id, inMs, outMs, std::move (onRange));
    }

    /** The waveform editor's preview of a file's range, over the show. */
    void startPreview (const juce::File& file, double fromMs, double toMs, double gainDb) { preview.start (file, fromMs, toMs, gainDb); }
    double getPreviewPositionMs() const { return preview.positionMs(); }

    JingleLibrary& getJingleLibrary() noexcept { return jingleLibrary; }
    JinglePanel& getJinglePanel() noexcept { return jinglePanel; }
    const JingleControl& getJingleControl() const noexcept { return jingles; }

    //==============================================================================
    // Window, page and banner (app/layout).

    void showJinglePage (bool jingles);
    bool isJinglePageShown() const noexcept { return jinglePageShown; }

    /** The banner's text and colour, and what a click on it does (nothing when empty). */
    void setBanner (const juce::String& text, juce::Colour colour, std::function<void()> action);
    /** The banner from the engine's current status. */
    void updateStatusBanner();

    void toggleMaximised() { windowFrame.toggleMaximised (findWindow()); }
    bool isMaximised() const noexcept { return windowFrame.isMaximised(); }
    void restoreWindowBounds (juce::ResizableWindow& window) { windowFrame.restore (window, settings.values()); }
    static bool isUsableWindowBounds (juce::Rectangle<int> bounds);
    /** The displays as the layout functions see them. */
    static std::vector<DisplayArea> currentDisplays() { return WindowFrame::currentDisplays(); }

    //==============================================================================
    /** Blocks the engine's graph has run since start-up. */
    std::int64_t getClockBlockCount() const noexcept { return (std::int64_t) engine.getBlockCount(); }

    AudioEngine& getEngine() noexcept { return engine; }
    CueTransport& getTransport() noexcept { return transport; }
    ShowDocument& getShow() noexcept { return show; }
    AppCommands& getCommands() noexcept { return commands; }
    const AppSettings& getAppSettings() const noexcept { return settings.values(); }
    const juce::Label& getBannerLabel() const noexcept { return statusLine.getBannerLabel(); }
    CueListController& getCueList() noexcept { return cueListController; }
    CueListView& getCueListView() noexcept { return cueList; }
    FileChooserSlot& getFileChooser() noexcept { return fileChooser; }
    const KeyMappingFile& getKeyMappingFile() const noexcept { return keyMappingFile; }
    StatusTimer& getStatusTimer() noexcept { return statusTimer; }
    /** The cue list as the commands, the timer and the show files ask it (tests replace them). */
    CueListHooks& getCueListHooks() noexcept { return cueListHooks; }

private:
    juce::ResizableWindow* findWindow() const;
    void showMenu (AppMenu menu, HeaderBar::MenuButton button);
    void wireCueListHooks();
    void wireCommands();
    void wireMenus();
    ShowFileHooks makeShowFileHooks();
    StatusTimerHooks makeStatusTimerHooks();
    juce::Point<int> toList (int x, int y) const { return cueList.getLocalPoint (this, juce::Point<int> (x, y)); }
    /** The zone strip shows on the player page while the routing has a zone. */
    void updateZoneStrip();
    juce::Point<int> toJingleRows (int x, int y) { return jinglePanel.getRowContainer().getLocalPoint (this, juce::Point<int> (x, y)); }
    /** Adds the jingle page, hidden, under the cue list's place (its controller wires it). */
    void createJinglePanel();
    JinglePageHooks makeJinglePageHooks();

    //==============================================================================
    // Services, in start-up order. The remote server and the updater take their places
    // here.
    juce::String lanAddress;
    CueLookAndFeel lookAndFeel;
    ShowDocument show;
    AudioEngine engine;
    CueTransport transport { show, engine };
    MatrixConfig matrixConfig;
    SettingsStore settings { show, engine, matrixConfig };
    AppCommands commands;
    AppServices services { show, engine, transport, matrixConfig, settings, commands };
    KeyMappingFile keyMappingFile { *commands.getManager().getKeyMappings() };
    platform::SystemMonitor systemMonitor;
    FileAssociationTask fileAssociationTask;
    // The jingles: their view of the engine, the list with its audio (freed only after
    // the engine has stopped, see the destructor) and the control of the four slots.
    EngineJingles engineJingles { engine, transport };
    JingleLibrary jingleLibrary { engineJingles };
    JingleControl jingles { jingleLibrary, engineJingles, show };

    // The window's own state.
    bool jinglePageShown = false;
    juce::AudioFormatManager formatManager;
    juce::TooltipWindow tooltipWindow { this, 700 };
    FileChooserSlot fileChooser; // the one file dialog of the window
    juce::Component::SafePointer<juce::DialogWindow> keyMappingWindow;
    MenuHooks menuHooks;
    CueListHooks cueListHooks;
    CuePreview preview { engine, show };

    // Panels, from the top of the window to the bottom. The jingle page goes beside
    // the cue list.
    HeaderBar header;
    PlayerToolbar toolbar;
    MatrixBar matrixBar;
    CueListView cueList;
    DropLine dropLine; // over the list while rows or files are dragged
    JinglePanel jinglePanel { jingleLibrary, matrixConfig }; // in the cue list's place on the jingle page
    TransportButtons transportButtons;
    StatusLine statusLine;
    std::function<void()> bannerAction;

    // Controllers, built on the services and their panels; the other features' controllers
    // (jingles, remote, updater) follow them.
    PlayerPageController playerPage { services, toolbar, cueListHooks };
    CueListController cueListController { services, formatManager, cueList, dropLine };
    RoutingController routing { services, matrixBar };
    ShowFileController showFiles { services, cueListHooks, makeShowFileHooks() };
    StatusTimer statusTimer { services, playerPage, toolbar, transportButtons, cueListHooks, makeStatusTimerHooks() };
    JinglePageController jinglePage { services, jingleLibrary, jingles, engineJingles, jinglePanel,
                                      makeJinglePageHooks() };
    WindowFrame windowFrame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace cue
