#include "engine/PluginHost.h"

#include "engine/PluginScanner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cue
{
namespace
{
constexpr int workerStreamFlags = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr;
constexpr int defaultConnectionTimeoutMs = 8000; // the framework's, used when given 0

/** The program's end of the connection to the scan worker. Replies and the loss of the
    connection arrive on the framework's connection thread; the scan thread waits for
    them in scanFile. */
class ScanCoordinator final : public juce::ChildProcessCoordinator
{
public:
    explicit ScanCoordinator (int timeoutMilliseconds) : timeoutMs (timeoutMilliseconds) {}

    ~ScanCoordinator() override
    {
        // End the connection while this object is whole: its thread calls back into it.
        killWorkerProcess();
    }

    void handleMessageFromWorker (const juce::MemoryBlock& message) override
    {
        auto parsed = pluginscan::parseReply (message);
        const std::lock_guard<std::mutex> lock (mutex);
        reply = std::move (parsed);
        gotReply = true;
        replyArrived.notify_all();
    }

    void handleConnectionLost() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        connectionLost = true;
        replyArrived.notify_all();
    }

    /** Wakes a waiting scanFile for good; any thread. */
    void cancel()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancelled = true;
        replyArrived.notify_all();
    }

    /** Sends one file to the worker and waits for its answer. False when the request could
        not be sent, the connection was lost, the time-out passed or the scan was cancelled. */
    bool scanFile (const juce::String& formatName, const juce::String& path,
                   juce::OwnedArray<juce::PluginDescription>& found)
    {
        const auto request = pluginscan::makeRequest (formatName, path);

        {
            const std::lock_guard<std::mutex> lock (mutex);
            gotReply = false;
            connectionLost = false;
            reply.reset();
        }

        if (! sendMessageToWorker (request))
            return false;

        std::unique_ptr<juce::XmlElement> answer;

        {
            std::unique_lock<std::mutex> lock (mutex);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

            if (! replyArrived.wait_until (lock, deadline, [this] { return gotReply || connectionLost || cancelled; }))
                return false;

            if (connectionLost || cancelled)
                return false;

            answer = std::move (reply);
        }

        // A reply that does not parse counts as a file without plug-ins.
        pluginscan::readDescriptions (answer.get(), found);
        return true;
    }

private:
    const int timeoutMs;
    std::mutex mutex;
    std::condition_variable replyArrived;
    std::unique_ptr<juce::XmlElement> reply;
    bool gotReply = false;
    bool connectionLost = false;
    bool cancelled = false;
};
} // namespace

//==============================================================================
/** One scan, on a thread the host owns and joins. */
class PluginHost::ScanJob final : public juce::Thread
{
public:
    ScanJob (std::shared_ptr<std::atomic<bool>> aliveFlag, PluginHost& owner, std::function<void()> doneCallback,
             juce::StringArray blacklistCopy, PluginScanSettings settingsCopy)
        : juce::Thread ("Ferrolin plugin scan"),
          alive (std::move (aliveFlag)),
          host (owner),
          callback (std::move (doneCallback)),
          blacklist (std::move (blacklistCopy)),
          settings (std::move (settingsCopy))
    {
    }

    ~ScanJob() override { cancelAndWait(); }

    /** Stops the scan between files or in the middle of one and waits for the thread; the
        worker ends with the coordinator and nothing is posted. */
    void cancelAndWait()
    {
        signalThreadShouldExit();

        {
            const std::lock_guard<std::mutex> lock (coordinatorLock);

            if (coordinator != nullptr)
                coordinator->cancel();
        }

        waitForThreadToExit (-1);
    }

    void run() override
    {
        juce::AudioPluginFormatManager formats;
        formats.addDefaultFormats();

        juce::KnownPluginList list;

        for (const auto& path : blacklist)
            list.addToBlacklist (path);

        int skipped = 0;
        auto scanner = std::make_unique<ScanCoordinator> (settings.timeoutMs);
        setCoordinator (scanner.get());
        launchWorker (*scanner); // when this fails, every request fails and is blacklisted

        for (auto* format : formats.getFormats())
        {
            const auto searchPath = settings.searchPath.getNumPaths() > 0 ? settings.searchPath
                                                                           : format->getDefaultLocationsToSearch();
            auto files = format->searchPathsForPlugins (searchPath, true, false);
            files.sort (false);

            for (const auto& path : files)
            {
                if (threadShouldExit())
                    break;

                if (blacklist.contains (path))
                    continue;

                juce::OwnedArray<juce::PluginDescription> found;

                if (scanner->scanFile (format->getName(), path, found))
                {
                    for (auto* description : found)
                        list.addType (*description);

                    continue;
                }

                if (threadShouldExit())
                    break; // cancelled, not failed: the file is not to blame

                list.addToBlacklist (path);
                ++skipped;
                killWorker (*scanner);
                launchWorker (*scanner);
            }
        }

        setCoordinator (nullptr);
        killWorker (*scanner);
        scanner.reset();

        if (threadShouldExit())
            return;

        juce::String text;

        if (auto xml = list.createXml())
            text = xml->toString();

        juce::MessageManager::callAsync ([flag = alive, owner = &host, done = callback, text, skipped]
        {
            if (flag->load())
                owner->onScanFinished (text, skipped, done);
        });
    }

private:
    void setCoordinator (ScanCoordinator* c)
    {
        const std::lock_guard<std::mutex> lock (coordinatorLock);
        coordinator = c;

        if (c != nullptr && threadShouldExit())
            c->cancel();
    }

    void launchWorker (ScanCoordinator& c)
    {
        const auto executable = settings.workerExecutable != juce::File()
                                    ? settings.workerExecutable
                                    : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        // The connection's own time-out (pings and pipe writes) is the framework's default,
        // unless the scan allows a file less than that.
        const auto connectionTimeoutMs = settings.timeoutMs < defaultConnectionTimeoutMs ? settings.timeoutMs : 0;
        c.launchWorkerProcess (executable, pluginScanWorkerId, connectionTimeoutMs, workerStreamFlags);
    }

    void killWorker (ScanCoordinator& c)
    {
        // The connection reports a failed ping through the message thread; ending it while
        // that thread is held keeps such a report from running into a connection being
        // deleted. When the lock cannot be had (the host is being destroyed and joins this
        // thread from the message thread) that thread is parked in the join, which is as safe.
        const juce::MessageManagerLock messageThreadLock (this);
        c.killWorkerProcess();
    }

    const std::shared_ptr<std::atomic<bool>> alive;
    PluginHost& host;
    const std::function<void()> callback;
    const juce::StringArray blacklist;
    const PluginScanSettings settings;

    std::mutex coordinatorLock;
    ScanCoordinator* coordinator = nullptr;
};

//==============================================================================
PluginHost::PluginHost()
    : alive (std::make_shared<std::atomic<bool>> (true))
{
    formatManager.addDefaultFormats();
}

PluginHost::~PluginHost()
{
    alive->store (false);

    if (scanJob != nullptr)
        scanJob->cancelAndWait();
}

void PluginHost::startScan (std::function<void()> callback)
{
    if (scanning.exchange (true))
        return;

    // A finished scan's thread has posted its result already; joining it is immediate.
    scanJob.reset();

    skippedCount.store (0);
    scanJob = std::make_unique<ScanJob> (alive, *this, std::move (callback),
                                         knownPlugins.getBlacklistedFiles(), scanSettings);
    scanJob->startThread();
}

void PluginHost::onScanFinished (const juce::String& text, int skipped, const std::function<void()>& callback)
{
    if (text.isNotEmpty())
        if (auto xml = juce::parseXML (text); xml != nullptr && xml->hasTagName ("KNOWNPLUGINS"))
            knownPlugins.recreateFromXml (*xml);

    skippedCount.store (skipped);
    scanning.store (false);

    if (callback)
        callback();
}

juce::Array<juce::PluginDescription> PluginHost::addPluginsFromFile (const juce::String& fileOrIdentifier)
{
    juce::Array<juce::PluginDescription> result;

    for (auto* format : formatManager.getFormats())
    {
        if (! format->fileMightContainThisPluginType (fileOrIdentifier))
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, fileOrIdentifier);

        if (! found.isEmpty())
            knownPlugins.removeFromBlacklist (fileOrIdentifier);

        for (auto* description : found)
        {
            knownPlugins.addType (*description);
            result.add (*description);
        }
    }

    return result;
}

juce::String PluginHost::getKnownPluginsXml() const
{
    if (auto xml = knownPlugins.createXml())
        return xml->toString();

    return {};
}

void PluginHost::restoreKnownPluginsXml (const juce::String& text)
{
    if (text.isEmpty())
        return;

    // Rebuilding clears the list first, so only a known-plug-in document may replace it.
    if (auto xml = juce::parseXML (text); xml != nullptr && xml->hasTagName ("KNOWNPLUGINS"))
        knownPlugins.recreateFromXml (*xml);
}
} // namespace cue
