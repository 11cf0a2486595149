#include "app/MainComponent.h"

#include "app/EventReport.h"
#include "app/FerrolinApplication.h"
#include "app/ducking/DuckingSettings.h"
#include "app/ducking/GlobalFades.h"
#include "app/layout/StatusBanner.h"
#include "app/layout/SystemMonitorLine.h"
#include "app/layout/WindowLayout.h"
#include "app/cuelist/CueFiles.h"
#include "app/language/LanguageState.h"
#include "engine/AudioFileReader.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "remote/RemoteControlServer.h"
#include "ui/common/Drawing.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/AudioOutputDialog.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/KeyMappingDialog.h"
#include "ui/dialogs/ModalDialogs.h"
#include "ui/dialogs/QrPopup.h"
#include "ui/dialogs/RemoteControlComponent.h"
#include "ui/jingles/JingleEditor.h"
#include "ui/waveform/WaveformEditor.h"

namespace cue
{
namespace
{
    /** The program's quit, as the close button, the File menu and an update ask for it. */
    void requestQuit()
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

    /** A feature's question, as the modal confirmation asks it. */
    void askConfirmQuestion (const ConfirmQuestion& q, std::function<void (bool)> onAnswer)
    {
        showConfirmModal (q.title, q.message, q.confirmText, std::move (onAnswer), q.cancelText, q.destructive);
    }
} // namespace

MainComponent::MainComponent (const EngineSetup& engineSetup, UpdateSetup updateSetup)
    : updater (std::move (updateSetup), FerrolinApplication::applicationVersion, makeUpdateHooks())
{
    // What an update left beside the program (the previous program, a download).
    updater.getSetup().installer.deleteLeftovers();

    // Look and feel first, so every window made from here on uses it.
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setOpaque (false);
    setWantsKeyboardFocus (true);

    // From here on the clock thread runs the graph on the virtual device, with or
    // without a sound card. A clock that does not start stays in the engine's status.
    if (const auto started = engine.initialise(); started.failed())
        juce::Logger::writeToLog ("Ferrolin: the clock device did not open: " + started.getErrorMessage());
    if (engineSetup)
        engineSetup (engine);

    registerAudioFormats (formatManager);

    // The panels were made before the look and feel was installed: they take it now.
    for (auto* panel : std::initializer_list<juce::Component*> { &header, &toolbar, &cueList, &transportButtons, &statusLine })
        addAndMakeVisible (panel);
    addChildComponent (matrixBar);
    addChildComponent (jinglePanel); // the jingle page, hidden, in the cue list's place
    sendLookAndFeelChange();

    addChildComponent (dropLine);

    wireCueListHooks();

    // The window's own buttons, the menus, the page switch, the remote address and the
    // language.
    header.onClose = requestQuit;
    header.onMinimise = [this] {
        if (auto* peer = getPeer())
            peer->setMinimised (true);
    };
    header.onMaximise = [this] { toggleMaximised(); };
    header.onPageChanged = [this] (bool jingles) { showJinglePage (jingles); };
    header.onFileMenu = [this] { showFileMenu(); };
    header.onSettingsMenu = [this] { showSettingsMenu(); };
    header.onAboutMenu = [this] { showAboutMenu(); };
    header.onRemote = [this] { showRemoteQr(); };
    header.onLanguageMenu = [this] { showLanguageMenu(); };
    header.updateEnablement();

    wireCommands();
    wireMenus();

    // The silent update check: only a newer version says anything.
    checkForUpdates (false);

    cueListController.openFileDialog = [this] (const FileDialogRequest& request, FileDialogHandler handler) {
        fileChooser.open (request, std::move (handler));
    };
    cueListController.takeKeyboardFocus = [this] { grabKeyboardFocus(); };

    // The gear opens the cue's settings window; removing any cue closes it.
    cueListController.onOpenCueSettings = [this] (const juce::Uuid& cueId) { openCueSettings (cueId); };
    cueListController.onCueRemoved = [this] (const juce::Uuid&) { closeCueSettings(); };
    cueSettings.openFileDialog = [this] (const FileDialogRequest& request, FileDialogHandler handler) {
        fileChooser.open (request, std::move (handler));
    };
    cueSettings.onCueEdited = [this] { cueListController.repaintList(); };
    loudness.onGainsChanged = [this] {
        cueListController.repaintList();
        cueSettings.reload();
    };

    statusLine.onBannerClicked = [this] {
        if (bannerAction)
            bannerAction();
    };

    show.onChange = [this] {
        cueListController.refreshContent();
        cueSettings.showChanged();
        updateTrackCountLabel();
        repaint();
    };
    transport.onChange = [this] { cueListController.repaintList(); };

    settings.collectWindowState = [this] (AppSettings& s) { windowFrame.store (findWindow(), s); };
    settings.onSaveFailed = [this] (const juce::String& error) {
        const auto banner = describeSettingsSaveFailure (error);
        setBanner (banner.text, banner.colour, nullptr);
    };
    loadAppSettings();
    settings.restoreKnownPlugins();

    applySavedDucking();
    applyDuckingToEngine();

    // No jingle has filled a slot yet. The jingles follow every application of the
    // routing: a send per zone, their routes after the player's, a tile per zone.
    jingles.resetSlotOwners();
    routing.syncJingleSends = [this] { syncJingleSends(); };
    routing.publishRoutes = [this] (const std::vector<MatrixRoute>& baseRoutes,
                                    const std::map<juce::String, ZoneBinding>& zoneBindings) {
        jingles.setRouting (baseRoutes, zoneBindings);
        jingles.updateJingleRoutes();
    };
    routing.rebuildJingleRows = [this] { jinglePanel.rebuildRows(); };
    // Phones list and play the jingles of the page.
    remoteTarget.attachJingles (jingleLibrary, jingles);

    engine.onStatusChanged = [this] { updateStatusBanner(); };
    engine.onOutputsChanged = [this] {
        applyAudioConfiguration();
        updateStatusBanner();
    };

    // The cards open here, as the routing wants them; then the zone strip follows it.
    applyAudioConfiguration();
    routing.rebuildZoneStrip();
    updateZoneStrip();
    updateStatusBanner();

    // The remote server listens when the settings say so; a port it cannot open is told.
    remote.showMessage = showMessageModal;
    remote.saveSettings = [this] { saveAppSettings(); };
    applyRemoteSettings();

    // The language was chosen with the settings; from here on every change of it reaches
    // the window's texts (the remote status among them).
    LanguageState::instance().onChange = [this] { applyTexts(); };
    applyTexts();

    playerPage.showShow();
    engine.setMasterGainDb (show.global.masterGainDb);

    // Once the window has started (and opened a show from the command line), the show
    // saved before an update's restart comes back.
    juce::MessageManager::callAsync ([safe = SafePointer<MainComponent> (this)] {
        if (safe != nullptr)
            safe->restoreSession();
    });

    statusTimer.updateTransportEnablement();
    statusTimer.start();
    setSize (1160, 680);
}

MainComponent::~MainComponent()
{
    LanguageState::instance().onChange = nullptr;
    statusTimer.stop();
    removeKeyListener (commands.getManager().getKeyMappings());
    // The editor refers to the key mappings, which go with this component; the remote
    // settings to the remote control.
    if (keyMappingWindow != nullptr)
        delete keyMappingWindow.getComponent();
    if (remoteSettingsWindow != nullptr)
        delete remoteSettingsWindow.getComponent();

    // The windows of the features first: the settings window takes its waveform dialog
    // (whose preview stops) with it, and a levelling scan is cancelled.
    closeCueSettings();
    loudness.cancel();
    cueListController.onOpenCueSettings = nullptr;
    cueListController.onCueRemoved = nullptr;

    effectsWindow.reset();
    // The sweep's thread ends before anything it could post reaches a component going away.
    if (! cueListController.stopFileStatusSweep (3000))
        juce::Logger::writeToLog ("Ferrolin: the file status sweep did not end in time");
    fileChooser.close();
    cueListController.openFileDialog = nullptr;
    cueListController.takeKeyboardFocus = nullptr;

    // No jingle slot may read a buffer once the graph stops; then the clock thread ends.
    if (! engine.stopJinglesAndWait())
        juce::Logger::writeToLog ("Ferrolin: the jingle slots did not confirm their stop before shutdown");
    engine.shutdown();
    // No phone reaches a component going away: the server's thread ends here.
    remoteServer.stop();
    remote.showMessage = nullptr;
    remote.saveSettings = nullptr;
    engine.onStatusChanged = nullptr;
    engine.onOutputsChanged = nullptr;
    // The jingle page's controller goes before the routing's.
    routing.syncJingleSends = nullptr;
    routing.publishRoutes = nullptr;
    routing.rebuildJingleRows = nullptr;
    transport.onChange = nullptr;
    show.onChange = nullptr;
    settings.collectWindowState = nullptr;
    settings.onSaveFailed = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
void MainComponent::wireCueListHooks()
{
    // The cue list as the commands, the status timer and the show files ask it.
    cueListHooks.selectedRow = [this] { return cueListController.selectedIndex(); };
    cueListHooks.selectRow = [this] (int row) { cueListController.setSelected (row); };
    cueListHooks.refresh = [this] {
        cueListController.setSelected (-1);
        cueListController.refreshContent();
    };
    cueListHooks.deleteKeyPressed = [this] (int row) { cueListController.deleteKeyPressed (row); };
    cueListHooks.showPlayback = [this] (const NowPlayingInfo& snapshot) {
        cueListController.setNowPlaying (snapshot);
        cueListController.trackPlayback();
    };
    cueListHooks.repaint = [this] { cueListController.repaintList(); };
    cueListHooks.restartSweep = [this] { cueListController.restartFileStatusSweep(); };
}

void MainComponent::wireCommands()
{
    // Every command a key, a button, a menu or a remote request can give.
    commands.setHandler (CommandIds::go, [this] { go(); });
    commands.setHandler (CommandIds::stop, [this] { playerPage.stop(); });
    commands.setHandler (CommandIds::selectNext, [this] { playerPage.selectNext(); });
    commands.setHandler (CommandIds::selectPrevious, [this] { playerPage.selectPrevious(); });
    commands.setHandler (CommandIds::removeCue, [this] { removeSelectedCue(); });
    commands.setHandler (CommandIds::moveCueUp, [this] { moveSelectedCue (-1); });
    commands.setHandler (CommandIds::moveCueDown, [this] { moveSelectedCue (+1); });
    commands.setHandler (CommandIds::cyclePlayMode, [this] { cyclePlayMode(); });
    commands.setHandler (CommandIds::saveShow, [this] { saveShow(); });
    commands.setHandler (CommandIds::toggleFullScreen, [this] { toggleMaximised(); });

    // The buttons invoke the commands; "+" opens the cue list's file dialog.
    transportButtons.onGo = [this] { commands.invoke (CommandIds::go); };
    transportButtons.onStop = [this] { stop(); };
    toolbar.onAdd = [this] { chooseCueFiles(); };
    toolbar.onRemove = [this] { commands.invoke (CommandIds::removeCue); };
    toolbar.onMoveUp = [this] { commands.invoke (CommandIds::moveCueUp); };
    toolbar.onMoveDown = [this] { commands.invoke (CommandIds::moveCueDown); };
    toolbar.onMode = [this] { commands.invoke (CommandIds::cyclePlayMode); };
    toolbar.onDucking = [this] (bool on) {
        switchDucking (show, engine, settings, on);
        updateStatusBanner();
    };
    toolbar.updateEnablement();

    // GO by key is timed from the key to the started voice when the program reports its
    // events (the benchmark); the line is built only then.
    playerPage.onTransportGo = [] {
        if (eventReportsEnabled())
            reportEvent ("go " + juce::String (platform::monotonicNanos()));
    };

    // The operator's keys: the defaults, then "keymappings.xml"; the window's key
    // presses reach the mappings, and every change of them writes the file.
    keyMappingFile.restore();
    addKeyListener (commands.getManager().getKeyMappings());
}

void MainComponent::wireMenus()
{
    // Every item's feature is built: no hook is left empty.
    menuHooks.newShow = [this] { newShow(); };
    menuHooks.openShow = [this] { showFiles.chooseShowToOpen(); };
    menuHooks.saveShow = [this] { saveShow(); };
    menuHooks.saveShowAs = [this] { saveShowAs(); };
    menuHooks.exportJingles = [this] { exportJinglePackage(); };
    menuHooks.importJingles = [this] { chooseJinglePackageToImport(); };
    menuHooks.hasJingles = [this] { return jingleLibrary.getNumItems() > 0; };
    menuHooks.quit = requestQuit;
    menuHooks.audioOutput = [this] { showAudioOutputDialog(); };
    menuHooks.normalizeLoudness = [this] { normalizeLoudness(); };
    menuHooks.masterEffects = [this] { showMasterEffectsWindow(); };
    menuHooks.fades = [this] { showGlobalFadeDialog(); };
    menuHooks.ducking = [this] { showDuckingDialog(); };
    menuHooks.jinglePage = [this] { showJinglePageFromMenu(); };
    menuHooks.keyMappings = [this] { showKeyMappingEditor(); };
    menuHooks.remoteControl = [this] { showRemoteControlDialog(); };
    menuHooks.remoteEnabled = [this] { return show.global.remoteEnabled; };
    menuHooks.fileAssociations = [this] { registerFileAssociations(); };
    menuHooks.checkForUpdates = [this] { checkForUpdates (true); };
    menuHooks.about = [] { showAboutDialog (FerrolinApplication::applicationVersion); };
}

void MainComponent::showMenu (AppMenu menu, HeaderBar::MenuButton button)
{
    header.showMenuUnder (button, createPopupMenu (menuEntries (menu, menuHooks)),
                          [safe = juce::Component::SafePointer<MainComponent> (this), menu] (int itemId) {
                              if (safe != nullptr)
                                  performMenuItem (menu, itemId, safe->menuHooks);
                          });
}

ShowFileHooks MainComponent::makeShowFileHooks()
{
    ShowFileHooks h;
    h.showMessage = showMessageModal;
    h.confirm = askConfirmQuestion;
    h.chooseShowToOpen = [this] (std::function<void (const juce::File&)> onChosen) {
        fileChooser.open ({ CUE_TR ("Otevřít show"), {}, "*.tambrel" }, firstFileOnly (std::move (onChosen)));
    };
    h.chooseSaveTarget = [this] (const juce::File& initial, std::function<void (const juce::File&)> onChosen) {
        fileChooser.open ({ CUE_TR ("Uložit show"), initial, "*.tambrel", false, true }, firstFileOnly (std::move (onChosen)));
    };
    h.reloadSettings = [this] { loadAppSettings(); };
    h.applySettingsToEngine = [this] { applySettingsToEngine(); };
    h.syncDuckToggle = [this] { syncDuckToggle(); };
    h.closeCueSettings = [this] { closeCueSettings(); };
    h.clearLoudnessResults = [this] { loudness.clearResults(); };
    return h;
}

StatusTimerHooks MainComponent::makeStatusTimerHooks()
{
    StatusTimerHooks h;
    h.jinglePageShown = [this] { return jinglePageShown; };
    h.everySecond = [this] {
        updateSystemMonitorLabel();
        remote.refreshLanAddress();
        // The engine's troubles, for the tests that run the whole program.
        if (eventReportsEnabled())
        {
            const auto stats = engine.getStats();
            reportEvent ("engine late " + juce::String (stats.virtualClockLateCount) + " underruns "
                         + juce::String (stats.secondaryUnderruns) + " overflows " + juce::String (stats.secondaryOverflows));
        }
    };
    // Asked on every tick until the keyboard is really ours: a window that is not mapped
    // yet, or an X server whose focus event has not come, refuses the first requests. A
    // dialog of ours that has the keyboard by then keeps it.
    h.takeKeyboardFocus = [this] {
        if (! isShowing())
            return false;
        if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
            grabKeyboardFocus();
        if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
            return false;
        reportEvent ("keyboard taken");
        return true;
    };
    h.remoteCommands = [this] { remote.tick(); };
    h.updateRemoteStatus = [this] { updateRemoteStatus(); };
    h.jingleCount = [this] { return jingleLibrary.getNumItems(); };
    return h;
}

AppRemoteTarget::Hooks MainComponent::makeRemoteTargetHooks()
{
    AppRemoteTarget::Hooks h;
    h.nowPlaying = [this] { return statusTimer.getNowPlaying(); };
    h.showJinglePage = [this] (bool jingles) { showJinglePage (jingles); };
    h.updateStatusBanner = [this] { updateStatusBanner(); };
    return h;
}

UpdateHooks MainComponent::makeUpdateHooks()
{
    UpdateHooks h;
    h.showMessage = showMessageModal;
    h.confirm = askConfirmQuestion;
    h.showDownloadDialog = [] (DownloadUpdateComponent::Setup setup) -> juce::Component* {
        return showDownloadUpdateDialog (std::move (setup));
    };
    // The dialog may outlive the window: without it there is no show to save.
    h.saveSessionForRestart = [safe = SafePointer<MainComponent> (this)] {
        return safe != nullptr ? safe->saveSessionForRestart() : juce::Result::ok();
    };
    h.discardSessionForRestart = [safe = SafePointer<MainComponent> (this)] {
        if (safe != nullptr)
            safe->discardSessionForRestart();
    };
    h.quit = requestQuit;
    return h;
}

//==============================================================================
void MainComponent::loadAppSettings()
{
    settings.load();
    // The stored language, else the system's when it is one of ours, else English.
    LanguageState::setLanguage (settings.values().language);
}

void MainComponent::showLanguageMenu()
{
    header.showMenuUnder (HeaderBar::MenuButton::language, createLanguageMenu (LanguageState::instance().code),
                          [safe = juce::Component::SafePointer<MainComponent> (this)] (int itemId) {
                              const auto code = languageCodeForMenuItem (itemId);
                              if (safe == nullptr || code.isEmpty())
                                  return;
                              LanguageState::setLanguage (code);
                              safe->settings.values().language = LanguageState::instance().code;
                              safe->saveAppSettings();
                          });
}

void MainComponent::applyTexts()
{
    header.updateTexts();
    toolbar.updateTexts();
    transportButtons.updateTexts();
    header.setLanguageCode (LanguageState::instance().code);
    cueListController.applyTexts();
    // The remote status, mode and count are shown anew in the new language.
    updateModeButton();
    updateTrackCountLabel();
    updateRemoteStatus();
    jinglePanel.updateTexts();
    repaint();
}

void MainComponent::applySettingsToEngine()
{
    playerPage.applyMasterGain();
    applyDuckingToEngine();
    updateModeButton();
    syncRepeatToggle();
    updateTrackCountLabel();
    cueListController.refreshContent();
    applyRemoteSettings();
    updateRemoteStatus();
}

void MainComponent::go()
{
    // On the jingle page GO starts the selected jingle at once, from the key's own call.
    if (jinglePageShown)
        jinglePage.go();
    else
        playerPage.go();
}

void MainComponent::cyclePlayMode()
{
    playerPage.cyclePlayMode();
    statusTimer.clearAutoAdvanceMarker();
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    return key == juce::KeyPress::deleteKey && ! jinglePageShown && playerPage.deleteSelectedByKey();
}

void MainComponent::updateSystemMonitorLabel()
{
    statusLine.setMonitorText (formatSystemMonitorLine (systemMonitor.sample()));
}

void MainComponent::showKeyMappingEditor()
{
    keyMappingWindow = cue::showKeyMappingEditor (*commands.getManager().getKeyMappings());
}

void MainComponent::showJinglePageFromMenu()
{
    header.showPage (true);
    showJinglePage (true);
}

//==============================================================================
void MainComponent::updateRemoteStatus()
{
    const auto look = remote.statusLook();
    header.setRemoteStatus (look.text, look.colour);
}

void MainComponent::showRemoteQr()
{
    if (const auto url = remote.headerQrUrl())
        showQrWindow (*url);
    else
        showRemoteControlDialog();
}

void MainComponent::showRemoteControlDialog()
{
    auto content = std::make_unique<RemoteControlComponent> (remote.settingsForDialog(),
                                                             [this] (int port) { return remote.serverView (port); });
    content->onApply = [this] (const RemoteSettingsValues& values) {
        remote.applyFromDialog (values);
        updateRemoteStatus();
    };
    content->makeToken = [this] { return remote.newToken(); };
    content->onFirewall = [this, dialog = juce::Component::SafePointer<RemoteControlComponent> (content.get())] (int port) {
        const auto started = addFirewallRule (port, [dialog] {
            if (dialog != nullptr)
                dialog->setFirewallBusy (false);
        });
        if (started && dialog != nullptr)
            dialog->setFirewallBusy (true);
    };
    remoteSettingsWindow = dialogs::launchDialog (CUE_TR ("Vzdálené ovládání"), std::move (content), false);
}

bool MainComponent::addFirewallRule (int port, std::function<void()> onDone)
{
    return remote.addFirewallRule (port, [onDone = std::move (onDone)] (const FirewallOutcome& outcome) {
        showMessageModal (CUE_TR ("Firewall"), outcome.message);
        if (onDone)
            onDone();
    });
}

void MainComponent::registerFileAssociations()
{
    // While a registration runs, a second request does nothing.
    fileAssociationTask.start (AssociationEnvironment::forThisProgram (HeaderBar::createLogoImage()),
                               [] (const AssociationOutcome& outcome) { showMessageModal (outcome.title, outcome.message); });
}

void MainComponent::stop()
{
    if (jinglePageShown)
        stopAllJingles();
    else
        commands.invoke (CommandIds::stop);
}

//==============================================================================
bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Both pages take the same audio files and folders.
    return cueListController.isInterestedInFileDrag (files);
}

void MainComponent::fileDragMove (const juce::StringArray&, int x, int y)
{
    if (jinglePageShown)
        jinglePage.fileDragMove (toJingleRows (x, y).y);
    else
        cueListController.fileDragMove (toList (x, y));
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    cueListController.fileDragExit();
    jinglePage.fileDragExit();
}

void MainComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (! jinglePageShown)
    {
        cueListController.filesDropped (files, toList (x, y));
        return;
    }

    jinglePage.filesDropped (files, toJingleRows (x, y).y); // walked and decoded off this thread
}

//==============================================================================
JinglePageHooks MainComponent::makeJinglePageHooks()
{
    using Self = juce::Component::SafePointer<MainComponent>;
    JinglePageHooks h;
    h.chooseAudioFiles = [this] (JinglePageHooks::FilesAnswer answer) {
        fileChooser.open ({ CUE_TR ("Vyberte zvuky jinglů"), {}, cueFilePatterns, true }, std::move (answer));
    };
    h.choosePackageToOpen = [this] (const juce::String& title, JinglePageHooks::FileAnswer answer) {
        fileChooser.open ({ title, {}, "*.quivette", false }, firstFileOnly (std::move (answer)));
    };
    h.choosePackageTarget = [this] (const juce::String& title, const juce::File& suggested, JinglePageHooks::FileAnswer answer) {
        fileChooser.open ({ title, suggested, "*.quivette", false, true }, firstFileOnly (std::move (answer))); // asks no question itself
    };
    h.showMessage = showMessageModal;
    h.confirm = [] (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                    std::function<void (bool)> onResult) {
        showConfirmModal (title, message, confirmText, std::move (onResult), {}, true);
    };
    h.choose = [] (const juce::String& title, const juce::String& message, const juce::String& firstText,
                   const juce::String& secondText, std::function<void (int)> onChoice) {
        showChoice3Modal (title, message, firstText, secondText, std::move (onChoice));
    };
    h.showEditor = [this] (const JingleItem& copy, double lengthSec) {
        auto editor = std::make_unique<JingleEditorComponent> (
            copy, lengthSec, show.global.globalFadeInMs, show.global.globalFadeOutMs,
            [self = Self (this)] (const JingleItem& edited) {
                if (self != nullptr)
                    self->applyEditedJingle (edited);
            },
            [self = Self (this), id = copy.id] (double inMs, double outMs, JingleEditorComponent::RangeCallback onRange) {
                if (self != nullptr)
                    self->showJingleWaveform (id, inMs, outMs, std::move (onRange));
            });
        editor->chooseFile = [self = Self (this)] (const juce::File& start, std::function<void (const juce::File&)> answer) {
            if (self != nullptr)
                self->fileChooser.open ({ CUE_TR ("Vyberte zvuk jinglu"), start, cueFilePatterns, false },
                                        firstFileOnly (std::move (answer)));
        };
        showJingleEditor (std::move (editor));
    };
    h.showWaveform = [this] (const juce::String& title, const juce::File& file, double lengthMs, double inMs, double outMs,
                             double gainDb, std::function<void (double, double)> onRange) {
        showWaveformEditor (
            formatManager, file.getFullPathName(), title, lengthMs, inMs, outMs, gainDb, std::move (onRange),
            [self = Self (this)] (const juce::File& f, double fromMs, double toMs, double gain) {
                if (self != nullptr)
                    self->startPreview (f, fromMs, toMs, gain);
            },
            [self = Self (this)] {
                if (self != nullptr)
                    self->stopPreview();
            },
            [self = Self (this)] { return self != nullptr ? self->getPreviewPositionMs() : -1.0; });
    };
    h.showPage = [this] { showJinglePageFromMenu(); };
    h.layout = [this] { resized(); };
    h.publishRoutes = [this] { updateJingleRoutes(); };
    return h;
}

//==============================================================================
void MainComponent::showDuckingDialog()
{
    launchDuckingDialog (show, engine, [safe = juce::Component::SafePointer<MainComponent> (this)] {
        if (safe == nullptr)
            return;
        safe->settings.keepShowDucking();
        safe->saveAppSettings();
        safe->updateStatusBanner();
    });
}

void MainComponent::showGlobalFadeDialog() { launchGlobalFadeDialog (show); }

void MainComponent::showMasterEffectsWindow()
{
    if (effectsWindow != nullptr)
    {
        effectsWindow->toFront (true);
        return;
    }

    effectsWindow = std::make_unique<EffectsWindow> (engine);
    effectsWindow->onClose = [safe = juce::Component::SafePointer<MainComponent> (this)] {
        if (safe != nullptr)
            safe->effectsWindow.reset();
    };
}

//==============================================================================
void MainComponent::showJinglePage (bool jingles)
{
    jinglePageShown = jingles;
    header.showPage (jingles);
    if (jingles)
        jinglePanel.rebuildRows();
    jinglePanel.setVisible (jingles);
    cueList.setVisible (! jingles);
    cueListController.fileDragExit();
    toolbar.setVisible (! jingles);
    statusTimer.updateTransportEnablement();
    updateZoneStrip();
}

void MainComponent::updateZoneStrip()
{
    matrixBar.setVisible (! jinglePageShown && routing.hasZones());
    resized();
}

void MainComponent::showAudioOutputDialog()
{
    cue::showAudioOutputDialog (engine, matrixConfig, [self = SafePointer<MainComponent> (this)] (MatrixConfig config) {
        if (self != nullptr)
            self->applySavedMatrixConfig (config);
    });
}

void MainComponent::applySavedMatrixConfig (const MatrixConfig& config)
{
    routing.applySavedMatrixConfig (config);
    updateZoneStrip();
}

void MainComponent::setBanner (const juce::String& text, juce::Colour colour, std::function<void()> action)
{
    bannerAction = std::move (action);
    if (eventReportsEnabled() && text != statusLine.getBannerLabel().getText())
        reportEvent ("banner " + text);
    statusLine.setBanner (text, colour, bannerAction != nullptr);
}

void MainComponent::updateStatusBanner()
{
    const auto content = describeEngineStatus (engine.getStatus());
    if (content.text.isEmpty() && ! missingFiles.isEmpty())
    {
        // A click dismisses the notice; the banner is set again after the click, not from within it.
        const auto notice = describeMissingFiles (missingFiles);
        setBanner (notice.text, notice.colour, [safe = SafePointer<MainComponent> (this)] {
            juce::MessageManager::callAsync ([safe] {
                if (safe == nullptr)
                    return;
                safe->missingFiles.clear();
                safe->updateStatusBanner();
            });
        });
        return;
    }
    setBanner (content.text, content.colour, content.needsAttention ? std::function<void()> ([this] { showAudioOutputDialog(); })
                                                                    : nullptr);
}

void MainComponent::reportMissingFiles (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;
    for (const auto& path : paths)
        missingFiles.addIfNotAlreadyThere (path);
    updateStatusBanner();
}

bool MainComponent::isUsableWindowBounds (juce::Rectangle<int> bounds)
{
    return cue::isUsableWindowBounds (bounds, currentDisplays());
}

juce::ResizableWindow* MainComponent::findWindow() const
{
    return findParentComponentOfClass<juce::ResizableWindow>();
}

//==============================================================================
void MainComponent::resized()
{
    const auto l = computeWindowLayout ({ getWidth(), getHeight(), jinglePageShown, matrixBar.isVisible() });

    header.place ({ .logo = l.logo, .title = l.title, .fileButton = l.fileButton, .settingsButton = l.settingsButton,
                    .aboutButton = l.aboutButton, .pageButton = l.pageButton, .remoteButton = l.remoteButton,
                    .languageButton = l.languageButton, .minimiseButton = l.minimiseButton,
                    .maximiseButton = l.maximiseButton, .closeButton = l.closeButton });
    toolbar.place ({ .addButton = l.addButton, .removeButton = l.removeButton, .moveUpButton = l.moveUpButton,
                     .moveDownButton = l.moveDownButton, .modeButton = l.modeButton, .moveNextToggle = l.moveNextToggle,
                     .duckToggle = l.duckToggle, .repeatToggle = l.repeatToggle, .toneToggle = l.toneToggle,
                     .masterLabel = l.masterLabel, .masterSlider = l.masterSlider, .masterMeter = l.masterMeter,
                     .countLabel = l.countLabel });
    matrixBar.setBounds (l.zoneStrip);
    cueList.setBounds (l.listArea);
    jinglePanel.setBounds (l.listArea);
    transportButtons.place (l.goButton, l.stopButton);
    statusLine.place (l.monitorLabel, l.bannerLabel);
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float headerHeight = (float) juce::jmin (getHeight(), headerStripHeight);

    g.setColour (juce::Colour (palette::windowFill));
    fillRoundedBox (g, bounds, 16.0f);

    g.setColour (juce::Colour (palette::darkSurface).withAlpha (0.6f));
    g.fillRoundedRectangle (0.0f, 0.0f, bounds.getWidth(), headerHeight + 16.0f, 16.0f);

    g.setColour (juce::Colour (palette::faintOutline));
    g.fillRect (0.0f, headerHeight - 1.0f, bounds.getWidth(), 1.0f);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 16.0f, 1.0f);
}

//==============================================================================
void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;

    grabKeyboardFocus();
    windowFrame.press (findWindow(), e);
}

void MainComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        windowFrame.drag (findWindow(), e);
}

void MainComponent::mouseUp (const juce::MouseEvent&)
{
    windowFrame.release();
}
} // namespace cue
