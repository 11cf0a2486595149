#include "app/FerrolinApplication.h"

#include "app/CommandLine.h"
#include "app/EventReport.h"
#include "app/language/LanguageState.h"
#include "model/AppSettings.h"
#include "platform/Clock.h"
#include "platform/Language.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SaveTemporary.h"
#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/ModalDialogs.h"
#include "update/UpdateInstaller.h"

#include <unistd.h>

namespace cue
{
/** Reports once when the window is on screen and the show clock has run a block. */
class FerrolinApplication::ReadyWatch : private juce::Timer
{
public:
    explicit ReadyWatch (FerrolinApplication& a) : app (a) { startTimer (5); }

private:
    void timerCallback() override
    {
        auto* window = app.getMainWindow();
        if (window == nullptr || ! window->isShowing() || window->getMainComponent()->getClockBlockCount() <= 0)
            return;
        stopTimer();
        const auto b = window->getBounds();
        const auto main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        const auto area = main != nullptr ? main->userArea : juce::Rectangle<int>();
        reportEvent ("ready window " + juce::String (b.getX()) + " " + juce::String (b.getY()) + " "
                     + juce::String (b.getWidth()) + " " + juce::String (b.getHeight()) + " display "
                     + juce::String (area.getX()) + " " + juce::String (area.getY()) + " " + juce::String (area.getWidth())
                     + " " + juce::String (area.getHeight()));
    }

    FerrolinApplication& app;
};

FerrolinApplication::FerrolinApplication() = default;

FerrolinApplication::~FerrolinApplication()
{
    readyWatch.reset();
    mainWindow.reset();
    workArea.reset();
    quitSignal.reset();
    instance.reset();
    scannerWorker.reset();
    if (messageLook != nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    messageLook.reset();
}

FerrolinApplication* FerrolinApplication::getInstance()
{
    return dynamic_cast<FerrolinApplication*> (juce::JUCEApplicationBase::getInstance());
}

void FerrolinApplication::initialise (const juce::String& commandLine)
{
    // 1. A plug-in scan worker is nothing else: no lock, no window, no settings. It
    //    ends when the program that started it lets go of the connection.
    scannerWorker = cue::startPluginScanWorker (commandLine);
    if (scannerWorker != nullptr)
        return;

    //    A worker whose program is already gone (no connection) has nothing to do; it
    //    must not turn into a second start of the program.
    if (isPluginScannerCommandLine (commandLine))
    {
        setApplicationReturnValue (0);
        quit();
        return;
    }

    //    Started by an update, the new program waits for the old one to end: until then
    //    the old one holds the lock, the remote port and the show's work folder.
    if (const auto previous = update::UpdateInstaller::findRestartArgument (getCommandLineParameterArray());
        previous && *previous != (int) ::getpid())
        if (! platform::waitForProcessToEnd (*previous, update::UpdateInstaller::restartWaitMs))
            juce::Logger::writeToLog ("Ferrolin: the program before the update did not end in time");

    //    Files named by relative paths (as typed in a terminal) are looked up here, in
    //    this process's folder, and nowhere else: a second start hands over absolute paths.
    const auto parameters = resolveParameters (getCommandLineParameterArray(), juce::File::getCurrentWorkingDirectory());

    quitSignal = std::make_unique<QuitSignal> ([] {
        juce::MessageManager::callAsync ([] {
            if (auto* app = FerrolinApplication::getInstance())
                app->systemRequestedQuit();
        });
    });

    // 2. One instance per user: a second start hands its command line over and ends.
    //    When no running instance takes it, its files are not dropped: once the one that
    //    holds the lock has gone (it was quitting), this start is the program and opens
    //    them itself; while it stays (it hangs), the operator is told.
    instance = std::make_unique<platform::SingleInstance> (singleInstanceName);
    auto role = instance->acquire();
    if (role == platform::SingleInstance::Role::secondary)
    {
        switch (instance->handOverOrTakeOver (handOverCommandLine (parameters), handOverWaitMs, handOverWaitMs))
        {
            case platform::SingleInstance::HandOver::delivered:
                setApplicationReturnValue (0);
                quit();
                return;
            case platform::SingleInstance::HandOver::tookOver:
                role = platform::SingleInstance::Role::primary;
                break;
            case platform::SingleInstance::HandOver::unreachable:
                tellNotHandedOver (parameters);
                return;
        }
    }
    //    A second start is answered only once its files are taken here, by a program that
    //    is not quitting; otherwise it keeps them (and opens them itself once this one ends).
    instance->startListening ([] (const std::string& handedOver, platform::SingleInstance::Receipt receipt) {
        juce::MessageManager::callAsync ([handedOver, receipt]() mutable {
            auto* app = FerrolinApplication::getInstance();
            if (app != nullptr && ! app->quitting && receipt.confirm())
                app->openHandedOver (handedOver);
        });
    });

    //    Leftovers of settings saves that a crash or a kill cut short.
    platform::removeStaleSaveTemporaries (platform::getSettingsFolder());

    //    The area where shows unpack, claimed before anything unpacks there. Holding the
    //    lock, this start removes the unpack folders that a killed or crashed open left,
    //    unless another program (one with a runtime folder of its own) runs on the area.
    workArea = std::make_unique<platform::WorkAreaClaim> (platform::getPrivateTempRoot(),
                                                          role == platform::SingleInstance::Role::primary);

    // 3. The first show and jingle package named on the command line.
    const auto files = startupFilesFromParameters (parameters);

    // 4. The window, and with it the whole program.
    readyWatch = std::make_unique<ReadyWatch> (*this);
    mainWindow = std::make_unique<MainWindow>();

    //    A show named on the command line opens at once, a jingle package 700 ms later.
    if (files.show.existsAsFile())
        openIncomingFile (files.show);
    if (files.jingles.existsAsFile())
    {
        juce::Component::SafePointer<MainComponent> target (mainWindow->getMainComponent());
        juce::Timer::callAfterDelay (jinglePackageDelayMs, [target, file = files.jingles] {
            if (target != nullptr)
                if (auto* app = FerrolinApplication::getInstance())
                    app->openIncomingFile (file);
        });
    }

    // 5. Files handed over by a second start before the window existed.
    auto missing = files.missing;
    for (const auto& path : pendingFiles)
    {
        if (juce::File (path).exists())
            openIncomingFile (juce::File (path));
        else
            missing.add (path);
    }
    pendingFiles.clear();

    //    Named files that lead to nothing are told, not dropped.
    if (auto* content = mainWindow->getMainComponent())
        content->reportMissingFiles (missing);
}

void FerrolinApplication::tellNotHandedOver (const juce::StringArray& parameters)
{
    juce::StringArray named;
    for (const auto& parameter : parameters)
        if (parameter.isNotEmpty() && ! parameter.startsWithChar ('-'))
            named.add (parameter);

    juce::Logger::writeToLog ("Ferrolin: another instance is running but did not answer; not opened: "
                              + named.joinIntoString (", "));
    reportEvent ("not handed over " + named.joinIntoString (" | "));
    setApplicationReturnValue (1);

    // In the operator's language and the program's look, like every other message.
    AppSettings settings;
    loadAppSettings (settings, getAppSettingsFile(), platform::getSystemLanguageCode());
    LanguageState::setLanguage (settings.language);
    messageLook = std::make_unique<CueLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (messageLook.get());

    auto text = CUE_TR ("Ferrolin už běží, ale neodpovídá.");
    if (! named.isEmpty())
        text << " " << CUE_TR ("Tyto soubory se proto neotevřely:") << "\n\n" << named.joinIntoString ("\n");
    showMessageModal (CUE_TR ("Ferrolin neodpovídá"), text);
    quitOnceDialogsClosed();
}

void FerrolinApplication::quitOnceDialogsClosed()
{
    juce::Timer::callAfterDelay (100, [] {
        if (auto* app = FerrolinApplication::getInstance())
        {
            if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
                app->quitOnceDialogsClosed();
            else
                app->quit();
        }
    });
}

void FerrolinApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    openHandedOver (commandLine.toStdString());
}

void FerrolinApplication::openHandedOver (const std::string& message)
{
    if (mainWindow != nullptr)
        mainWindow->toFront (true);

    const auto handed = filesFromSecondStart (message);
    for (const auto& file : handed.files)
    {
        if (mainWindow != nullptr)
            openIncomingFile (file);
        else
            pendingFiles.add (file.getFullPathName());
    }

    if (mainWindow == nullptr)
    {
        for (const auto& path : handed.missing) // told once the window is there
            pendingFiles.add (path);
    }
    else if (auto* content = mainWindow->getMainComponent())
    {
        content->reportMissingFiles (handed.missing);
    }
}

void FerrolinApplication::openIncomingFile (const juce::File& file)
{
    if (mainWindow == nullptr)
        return;
    mainWindow->toFront (true);

    const bool show = file.hasFileExtension (showFileExtension);
    const bool jingles = ! show && file.hasFileExtension (jinglePackageExtension);
    if (! show && ! jingles)
        return;

    reportEvent ((show ? "incoming show " : "incoming jingles ") + file.getFullPathName());
    auto* content = mainWindow->getMainComponent();
    if (content == nullptr)
        return;

    if (jingles)
    {
        content->importJinglePackage (file);
        reportEvent ("jingles " + juce::String (content->getJingleLibrary().getNumItems()) + " on the "
                     + (content->isJinglePageShown() ? "jingle" : "player") + " page");
        return;
    }

    const auto started = platform::monotonicNanos();
    const auto outcome = content->openExternalFile (file);
    if (eventReportsEnabled())
    {
        if (outcome == ShowFileController::OpenOutcome::opened)
            reportEvent ("show opened " + juce::String (content->getShow().getNumCues()) + " cues "
                         + juce::String ((double) (platform::monotonicNanos() - started) / 1.0e6, 3) + " ms");
        else
            reportEvent ("show not opened " + file.getFullPathName());
    }
}

void FerrolinApplication::systemRequestedQuit()
{
    if (quitting)
        return;
    quitting = true;
    // A second start from now on waits for this one to end and opens its files itself:
    // one confirmed now could be lost with the quit.
    if (instance != nullptr)
        instance->stopListening();

    auto* modal = juce::ModalComponentManager::getInstance();
    if (modal->getNumModalComponents() == 0)
    {
        quit();
        return;
    }

    // Open dialogs are cancelled (their callbacks are not called) and close on the
    // message loop's next turns: up to five 50 ms passes while any remain, then one
    // more. The passes are timer callbacks rather than a loop run from inside this
    // call: the framework's Linux message loop, entered again from one of its own
    // callbacks, loses the quit message and would keep the program running.
    modal->cancelAllModalComponents();
    waitForDialogsThenQuit (0);
}

void FerrolinApplication::waitForDialogsThenQuit (int passesDone)
{
    juce::Timer::callAfterDelay (quitPassMs, [passesDone] {
        auto* app = FerrolinApplication::getInstance();
        if (app == nullptr)
            return;
        if (passesDone + 1 < maxQuitPasses && juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
            app->waitForDialogsThenQuit (passesDone + 1);
        else
            juce::Timer::callAfterDelay (quitPassMs, [] {
                if (auto* a = FerrolinApplication::getInstance())
                    a->quit();
            });
    });
}

void FerrolinApplication::shutdown()
{
    readyWatch.reset();
    if (instance != nullptr)
        instance->stopListening();
    if (mainWindow != nullptr)
    {
        if (auto* content = mainWindow->getMainComponent())
        {
            const auto saved = content->saveBeforeQuit();
            reportEvent (saved.wasOk() ? juce::String ("saved settings") : "settings not saved: " + saved.getErrorMessage());
        }
    }
    mainWindow.reset();
    workArea.reset();
    quitSignal.reset();
    instance.reset();
    scannerWorker.reset();
    if (messageLook != nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    messageLook.reset();
}
} // namespace cue
