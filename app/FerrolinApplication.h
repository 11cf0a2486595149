#pragma once

#include "app/MainWindow.h"
#include "app/QuitSignal.h"
#include "engine/PluginScanner.h"
#include "platform/SingleInstance.h"
#include "platform/WorkArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cue
{
/** The process's entry into the program: the scan-worker check, one instance per
    user, the main window, files from the command line and from second starts, and
    the orderly quit. Message thread. */
class FerrolinApplication : public juce::JUCEApplication
{
public:
    static constexpr const char* applicationName = "Ferrolin";
    static constexpr const char* applicationVersion = FERROLIN_VERSION_STRING;
    static constexpr const char* singleInstanceName = "Ferrolin_SingleInstance_Hollowmere";
    /** A jingle package from the command line follows the window (and the show) by this much. */
    static constexpr int jinglePackageDelayMs = 700;
    /** A quit waits for cancelled dialogs to close in passes of this length, at most this many. */
    static constexpr int quitPassMs = 50;
    static constexpr int maxQuitPasses = 5;
    /** A second start that no running instance answers waits this long for the lock to
        come free (an instance that is quitting lets go of it) before it says so; as long
        for the answer of one that is busy (its files are confirmed once its message
        thread has taken them, after its own start-up has ended). */
    static constexpr int handOverWaitMs = 10000;

    FerrolinApplication();
    ~FerrolinApplication() override;

    static FerrolinApplication* getInstance();

    const juce::String getApplicationName() override { return applicationName; }
    const juce::String getApplicationVersion() override { return applicationVersion; }

    /** The framework's own guard is one lock for the whole machine and cannot hand a
        command line over; initialise keeps the program to one instance per user. */
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override {}
    void resumed() override {}

    /** Opens the files a second start handed over (its message as sent: see
        filesFromSecondStart) and tells those that lead to nothing. */
    void openHandedOver (const std::string& message);

    /** Brings the window to the front and hands over a show or jingle package. */
    void openIncomingFile (const juce::File& file);

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    class ReadyWatch;

    /** One 50 ms pass of the quit's wait for the cancelled dialogs, then the quit. */
    void waitForDialogsThenQuit (int passesDone);

    /** A second start whose files no running instance took: says so (with the files'
        paths) in a message, and ends with 1 once the operator has closed it. */
    void tellNotHandedOver (const juce::StringArray& parameters);
    void quitOnceDialogsClosed();

    /** Set when this process was started as the plug-in scan worker; then nothing else exists. */
    std::unique_ptr<PluginScannerSubprocess> scannerWorker;
    std::unique_ptr<MainWindow> mainWindow;
    /** Paths a second start handed over before the window existed (those that lead to
        nothing among them, to be told). */
    juce::Array<juce::String> pendingFiles;
    std::unique_ptr<platform::SingleInstance> instance;
    /** Held from before the window until after it: the shows unpack in this area. */
    std::unique_ptr<platform::WorkAreaClaim> workArea;
    std::unique_ptr<QuitSignal> quitSignal;
    std::unique_ptr<ReadyWatch> readyWatch;
    /** The look of the lone message of a second start that could not hand over. */
    std::unique_ptr<juce::LookAndFeel> messageLook;
    bool quitting = false;
};
} // namespace cue
