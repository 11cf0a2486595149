#include "engine/PluginScanner.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace cue
{
namespace
{
constexpr int pipeWaitMs = 8000; // the framework's connection time-out
} // namespace

namespace pluginscan
{
juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::MemoryOutputStream out;
    out.writeString (formatName);
    out.writeString (fileOrIdentifier);
    return out.getMemoryBlock();
}

bool readRequest (const juce::MemoryBlock& message, juce::String& formatName, juce::String& fileOrIdentifier)
{
    if (message.isEmpty())
        return false;

    // Both strings must be terminated: a truncated message is not a request.
    const auto* bytes = static_cast<const char*> (message.getData());
    const auto size = message.getSize();
    int terminators = 0;

    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == 0)
            ++terminators;

    if (terminators < 2)
        return false;

    juce::MemoryInputStream in (message, false);
    formatName = in.readString();
    fileOrIdentifier = in.readString();
    return formatName.isNotEmpty() && fileOrIdentifier.isNotEmpty();
}

juce::MemoryBlock makeReply (const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::XmlElement list ("LIST");

    for (auto* description : found)
        list.addChildElement (description->createXml().release());

    const auto text = list.toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

std::unique_ptr<juce::XmlElement> parseReply (const juce::MemoryBlock& message)
{
    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (message.getData()),
                                                   (int) message.getSize()));
}

void readDescriptions (const juce::XmlElement* reply, juce::OwnedArray<juce::PluginDescription>& found)
{
    if (reply == nullptr)
        return;

    for (auto* child : reply->getChildIterator())
    {
        auto description = std::make_unique<juce::PluginDescription>();

        if (description->loadFromXml (*child))
            found.add (description.release());
    }
}
} // namespace pluginscan

//==============================================================================
PluginScannerSubprocess::PluginScannerSubprocess()
    : alive (std::make_shared<std::atomic<bool>> (true))
{
    formatManager.addDefaultFormats();
}

PluginScannerSubprocess::~PluginScannerSubprocess()
{
    alive->store (false);
}

void PluginScannerSubprocess::handleMessageFromCoordinator (const juce::MemoryBlock& message)
{
    if (message.isEmpty())
        return;

    // Loading a plug-in can take long; doing it here would starve the connection of its
    // pings and the worker would give up on a plug-in that is merely slow.
    juce::MessageManager::callAsync ([this, flag = alive, message]
    {
        if (flag->load())
            scanOnMessageThread (message);
    });
}

void PluginScannerSubprocess::scanOnMessageThread (const juce::MemoryBlock& message)
{
    juce::String formatName, path;
    juce::OwnedArray<juce::PluginDescription> found;

    if (pluginscan::readRequest (message, formatName, path))
        for (auto* format : formatManager.getFormats())
            if (format->getName() == formatName)
                format->findAllTypesForFile (found, path);

    sendMessageToCoordinator (pluginscan::makeReply (found));
}

void PluginScannerSubprocess::handleConnectionLost()
{
    if (quitRequested.exchange (true))
        return;

    juce::JUCEApplicationBase::quit();

    // A plug-in that hangs holds the message thread, so the quit above may never run:
    // nothing of this process is worth keeping once the program has let go of it.
    std::thread ([]
    {
        std::this_thread::sleep_for (std::chrono::seconds (3));
        std::_Exit (0);
    }).detach();
}

std::unique_ptr<PluginScannerSubprocess> startPluginScanWorker (const juce::String& commandLine)
{
    if (! commandLine.contains (pluginScanWorkerId))
        return nullptr;

    auto worker = std::make_unique<PluginScannerSubprocess>();

    // The program starts this process first and makes the pipe between them after, and the
    // framework looks for the pipe for 200 ms only: a scan thread held up longer than that
    // between the two (a loaded machine) would lose its worker, and the file it was about
    // to send would be blacklisted. So the pipe is looked for as long as the program waits
    // for this end of it (the framework's connection time-out).
    const bool isWorkerStart = commandLine.trim().startsWith ("--" + juce::String (pluginScanWorkerId) + ":");
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) pipeWaitMs;

    for (;;)
    {
        if (worker->initialiseFromCommandLine (commandLine, pluginScanWorkerId))
            return worker;

        if (! isWorkerStart || juce::Time::getMillisecondCounter() >= deadline)
            return nullptr;

        juce::Thread::sleep (10);
    }
}
} // namespace cue
