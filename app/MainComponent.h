#pragma once

#include "app/AppServices.h"
#include "app/Commands.h"
#include "app/CueListHooks.h"
#include "app/FileChooserSlot.h"
#include "app/Menus.h"
#include "app/cuelist/CueListController.h"
#include "app/files/FileAssociations.h"
#include "app/files/SessionRestore.h"
#include "app/files/ShowFileController.h"
#include "app/inspector/CueSettings.h"
#include "app/inspector/PreviewPlayer.h"
#include "app/loudness/LoudnessController.h"
#include "app/effects/EffectsWindow.h"
#include "app/jingles/EngineJingles.h"
#include "app/jingles/JinglePageController.h"
#include "app/layout/WindowFrame.h"
#include "app/player/PlayerPageController.h"
#include "app/remote/AppRemoteTarget.h"
#include "app/remote/RemoteCommands.h"
#include "app/remote/RemoteController.h"
#include "app/routing/RoutingController.h"
#include "app/settings/SettingsStore.h"
#include "app/status/StatusTimer.h"
#include "app/updater/UpdateController.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "jingles/JingleControl.h"
#include "jingles/JingleLibrary.h"
#include "model/MatrixConfig.h"
#include "model/ShowDocument.h"
#include "platform/SystemMonitor.h"
#include "remote/RemoteControlServer.h"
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

    /** `updateSetup`: where updates come from and which program they replace (tests give
        their own server, key and program file). */
    explicit MainComponent (const EngineSetup& engineSetup = {}, UpdateSetup updateSetup = {});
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
    // Interface language (app/language).

    /** The language menu under the language button; a choice is applied and saved. */
    void showLanguageMenu();
    /** The window's texts in the current language again (after every language change). */
    void applyTexts();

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
    // Updates (app/updater) and the show carried across their restart (app/files).

    /** One update check, on a thread of its own: a silent one only offers a newer
        version, a manual one also says when there is none. */
    void checkForUpdates (bool manual)                              { updater.checkForUpdates (manual); }
    void showUpdateResult (const update::Info& info, bool manual)   { updater.showUpdateResult (info, manual); }
    /** The download dialog of a confirmed offer. */
    void openUpdateDialog (const update::Info& offer)               { updater.openUpdateDialog (offer); }
    /** The open show saved for the program that starts after an update. */
    juce::Result saveSessionForRestart()                            { return session.saveSessionForRestart(); }
    void discardSessionForRestart()                                 { session.discardSessionForRestart(); }
    /** Posted by the constructor: the show saved before an update's restart comes back. */
    SessionRestore::Restored restoreSession()                       { return session.restoreSession(); }
    UpdateController& getUpdater() noexcept { return updater; }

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
    // Remote control (app/remote).

    /** One command that a phone or a controller queued (the status timer runs them). */
    void handleRemoteCommand (const RemoteCommand& command) { cue::handleRemoteCommand (command, show, remoteTarget); }
    /** The state document of this moment. */
    juce::String buildRemoteStateJson() const { return remote.buildStateJson(); }
    /** The server follows the show's remote settings: started, restarted or stopped. */
    void applyRemoteSettings() { remote.applySettings(); }
    /** The header's remote button: where phones connect, or OFFLINE. */
    void updateRemoteStatus();
    /** The remote settings dialog ("Vzdálené ovládání"). */
    void showRemoteControlDialog();
    /** The header's remote button: the QR code of the phone address while the server
        listens on a network, else the settings dialog. */
    void showRemoteQr();
    /** Opens the port (the one the settings dialog shows) in the running firewall (the
        operator is asked for the administrator's password) off the message thread and
        shows the outcome, then calls onDone; false, and nothing started, while one is
        under way. */
    bool addFirewallRule (int port, std::function<void()> onDone = {});

    const RemoteControlServer& getRemoteServer() const noexcept { return remoteServer; }
    const RemoteController& getRemote() const noexcept { return remote; }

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

    JingleLibrary& getJingleLibrary() noexcept { return jingleLibrary; }
    JinglePanel& getJinglePanel() noexcept { return jinglePanel; }
    JinglePageController& getJinglePage() noexcept { return jinglePage; }
    const JingleControl& getJingleControl() const noexcept { return jingles; }

    //==============================================================================
    // Cue settings window and preview (app/inspector).

    /** The waveform editors' preview: fades out what plays and plays the range. */
    void startPreview (const juce::File& file, double fromMs, double toMs, double gainDb)
    {
        preview.start (file, fromMs, toMs, gainDb);
    }
    /** The preview's position in its file, -1 when none plays. */
    double getPreviewPositionMs() const { return preview.getPositionMs(); }
    /** The preview fades out over 15 ms. */
    void stopPreview() { preview.stop(); }
    const juce::Uuid& previewCueId() const noexcept { return preview.getCueId(); }

    /** The gear of a row: the settings window shows that cue. */
    void openCueSettings (const juce::Uuid& cueId) { cueSettings.open (cueId); }
    void closeCueSettings() { cueSettings.close(); }
    /** The settings window while it is open, else null. */
    CueSettingsWindow* settingsWindow() const noexcept { return cueSettings.getWindow(); }

    //==============================================================================
    // Loudness levelling (app/loudness).

    /** Measures every cue in the background and levels the show to its median loudness. */
    void normalizeLoudness() { loudness.normalizeLoudness(); }
    /** The cues with short spikes that the last levelling listed. */
    const std::vector<PeakWarningEntry>& peakWarnings() const noexcept { return loudness.getPeakWarnings(); }

    //==============================================================================
    // Ducking, fades and the master chain (app/ducking, app/effects).

    /** The ducking dialog on the show and the engine; closed after a change, the show's
        ducking becomes the saved ducking and the settings file is written. */
    void showDuckingDialog();
    /** The show's global fade-in and fade-out. */
    void showGlobalFadeDialog();
    /** Brings the master-effects window to the front, or opens it. */
    void showMasterEffectsWindow();
    EffectsWindow* getEffectsWindow() const noexcept { return effectsWindow.get(); }

    //==============================================================================
    // Window, page and banner (app/layout).

    void showJinglePage (bool jingles);
    bool isJinglePageShown() const noexcept { return jinglePageShown; }

    /** The banner's text and colour, and what a click on it does (nothing when empty). */
    void setBanner (const juce::String& text, juce::Colour colour, std::function<void()> action);
    /** The banner from the engine's current status; while the engine has nothing to
        report, the named files that do not exist, until a click on the banner. */
    void updateStatusBanner();
    /** Files named on the command line or by a second start that do not exist: told in
        the banner (added to those not yet dismissed). */
    void reportMissingFiles (const juce::StringArray& paths);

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
    CueSettings& getCueSettings() noexcept { return cueSettings; }
    LoudnessController& getLoudness() noexcept { return loudness; }

private:
    juce::ResizableWindow* findWindow() const;
    void showMenu (AppMenu menu, HeaderBar::MenuButton button);
    void wireCueListHooks();
    void wireCommands();
    void wireMenus();
    ShowFileHooks makeShowFileHooks();
    StatusTimerHooks makeStatusTimerHooks();
    UpdateHooks makeUpdateHooks();
    AppRemoteTarget::Hooks makeRemoteTargetHooks();
    juce::Point<int> toList (int x, int y) const { return cueList.getLocalPoint (this, juce::Point<int> (x, y)); }
    /** The zone strip shows on the player page while the routing has a zone. */
    void updateZoneStrip();
    juce::Point<int> toJingleRows (int x, int y) { return jinglePanel.getRowContainer().getLocalPoint (this, juce::Point<int> (x, y)); }
    JinglePageHooks makeJinglePageHooks();

    //==============================================================================
    // Services, in start-up order. The updater takes its place here.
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
    RemoteControlServer remoteServer; // the phones' door; stopped after the engine at shutdown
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
    juce::Component::SafePointer<juce::DialogWindow> remoteSettingsWindow;
    MenuHooks menuHooks;
    CueListHooks cueListHooks;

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
    juce::StringArray missingFiles; // named to the program, not found; shown until dismissed

    // Controllers, built on the services and their panels; the other features' controllers
    // (jingles) follow them.
    PlayerPageController playerPage { services, toolbar, cueListHooks };
    CueListController cueListController { services, formatManager, cueList, dropLine };
    RoutingController routing { services, matrixBar };
    PreviewPlayer preview { engine, show };
    CueSettings cueSettings { services, formatManager, preview };
    LoudnessController loudness { services, standardLevellingDialogs() };
    ShowFileController showFiles { services, cueListHooks, makeShowFileHooks() };
    AppRemoteTarget remoteTarget { services, playerPage, cueListHooks, makeRemoteTargetHooks() };
    RemoteController remote { remoteServer, show, remoteTarget, RemoteEnvironment::forThisProgram() };
    StatusTimer statusTimer { services, playerPage, toolbar, transportButtons, cueListHooks, makeStatusTimerHooks() };
    JinglePageController jinglePage { services, jingleLibrary, jingles, engineJingles, jinglePanel,
                                      makeJinglePageHooks() };
    WindowFrame windowFrame;
    SessionRestore session { services, showFiles, [this] { updateModeButton(); updateTrackCountLabel(); } };
    UpdateController updater; // its checks' threads are cancelled and joined first when the window goes

    // Windows of their own, deleted before the services they show.
    std::unique_ptr<EffectsWindow> effectsWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace cue
