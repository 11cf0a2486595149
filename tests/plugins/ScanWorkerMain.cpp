// A minimal program that, like the real one, becomes a plug-in scan worker when started
// with the worker identifier; the scan tests launch it in place of the program itself.

#include "engine/PluginScanner.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class ScanWorkerApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "ferrolin_scan_worker"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        worker = cue::startPluginScanWorker (commandLine);

        if (worker == nullptr)
        {
            setApplicationReturnValue (2);
            quit();
        }
    }

    void shutdown() override { worker.reset(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    std::unique_ptr<cue::PluginScannerSubprocess> worker;
};
} // namespace

START_JUCE_APPLICATION (ScanWorkerApplication)
