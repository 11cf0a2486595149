#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace cue
{
/** The command-line identifier that turns a start of our executable into a scan worker. */
inline constexpr const char* pluginScanWorkerId = "ferrolin-pluginscan";

/** The scan worker: a second process of our own executable that loads plug-in files one
    at a time on behalf of the running program and answers with what it found. A plug-in
    that crashes or hangs takes only this process down.

    Requests arrive on the connection thread and are handled on the message thread, so the
    connection keeps answering the coordinator's pings while a slow plug-in loads. */
class PluginScannerSubprocess : public juce::ChildProcessWorker
{
public:
    PluginScannerSubprocess();
    ~PluginScannerSubprocess() override;

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;
    void handleConnectionMade() override {}
    void handleConnectionLost() override;

private:
    void scanOnMessageThread (const juce::MemoryBlock& message);

    juce::AudioPluginFormatManager formatManager;
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<bool> quitRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerSubprocess)
};

/** Makes this process a scan worker when its command line carries the worker identifier
    and the connection to the coordinator is made; null otherwise (a normal start).
    The application's initialise() calls this first and, given a worker, keeps it and
    creates nothing else. A worker start waits up to 8 s for the coordinator's pipe,
    which the coordinator makes only after starting this process. */
std::unique_ptr<PluginScannerSubprocess> startPluginScanWorker (const juce::String& commandLine);

/** The bytes that travel between the program and the worker. */
namespace pluginscan
{
    /** One request: the format name and the file path, each as UTF-8 with a zero byte. */
    juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);

    /** Reads a request back; false when the message is empty or lacks either string. */
    bool readRequest (const juce::MemoryBlock& message, juce::String& formatName, juce::String& fileOrIdentifier);

    /** The reply: a "LIST" document with one "PLUGIN" element per description, as UTF-8. */
    juce::MemoryBlock makeReply (const juce::OwnedArray<juce::PluginDescription>& found);

    /** Parses a reply; null when it is not XML. */
    std::unique_ptr<juce::XmlElement> parseReply (const juce::MemoryBlock& message);

    /** The descriptions of every child of a parsed reply that loads as one. */
    void readDescriptions (const juce::XmlElement* reply, juce::OwnedArray<juce::PluginDescription>& found);
} // namespace pluginscan
} // namespace cue
