#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace cue
{
/** Where and how a scan looks. The defaults are those of the running program; tests
    point them at fixtures, a worker program of their own and a short time-out. */
struct PluginScanSettings
{
    /** Folders to search; empty means each format's default locations. */
    juce::FileSearchPath searchPath;

    /** The program started as the scan worker; unset means our own executable. */
    juce::File workerExecutable;

    /** How long one file may take in the worker before it counts as failed. */
    int timeoutMs = 60000;
};

/** The plug-in side of the engine: the format manager that instantiates plug-ins, the
    list of known plug-ins with its blacklist, and the out-of-process scan that fills it.
    Everything here is used on the message thread; the scan runs on a thread of its own
    and hands its result back there. */
class PluginHost
{
public:
    PluginHost();
    ~PluginHost();

    /** Starts a background scan unless one runs (then the callback is dropped, never
        called). When the scan has been applied the callback runs on the message thread. */
    void startScan (std::function<void()> callback);

    /** Scans one file in this process and adds what it holds to the known list; a file
        that holds a plug-in leaves the blacklist. */
    juce::Array<juce::PluginDescription> addPluginsFromFile (const juce::String& fileOrIdentifier);

    /** The known-plug-in text ("KNOWNPLUGINS" document) for the settings file. */
    juce::String getKnownPluginsXml() const;

    /** Rebuilds the list from a known-plug-in text. An empty text, a text that is not XML
        or an XML document that is not a known-plug-in list changes nothing. */
    void restoreKnownPluginsXml (const juce::String& text);

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    juce::KnownPluginList& getKnownPlugins() noexcept { return knownPlugins; }
    const juce::KnownPluginList& getKnownPlugins() const noexcept { return knownPlugins; }

    bool isScanning() const noexcept { return scanning.load(); }

    /** Files that failed in the last finished scan. */
    int getSkippedCount() const noexcept { return skippedCount.load(); }

    /** Applies to scans started afterwards. */
    void setScanSettings (const PluginScanSettings& settings) { scanSettings = settings; }
    const PluginScanSettings& getScanSettings() const noexcept { return scanSettings; }

private:
    class ScanJob;

    void onScanFinished (const juce::String& text, int skipped, const std::function<void()>& callback);

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    std::atomic<bool> scanning { false };
    std::atomic<int> skippedCount { 0 };
    std::shared_ptr<std::atomic<bool>> alive;
    PluginScanSettings scanSettings;
    std::unique_ptr<ScanJob> scanJob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
} // namespace cue
