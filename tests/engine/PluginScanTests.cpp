// The out-of-process scan, run against real VST3 fixtures through a real worker process.

#include "engine/PluginHost.h"
#include "engine/PluginScanner.h"
#include "plugins/PluginFixtures.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace cue
{
namespace
{
class PluginScanTest : public test::IsolatedTest
{
protected:
    juce::File searchFolder() const { return temp.file ("vst3"); }

    /** Runs one scan to its end; false when the callback never came. */
    bool scanToEnd (PluginHost& host, int timeoutMs = 90000)
    {
        bool done = false;
        host.startScan ([&done] { done = true; });
        return test::pumpUntil ([&done] { return done; }, timeoutMs);
    }

    static juce::StringArray knownNames (const PluginHost& host)
    {
        juce::StringArray names;

        for (const auto& type : host.getKnownPlugins().getTypes())
            names.add (type.name);

        return names;
    }

    static int countBlacklistedEntries (const juce::String& knownPluginsText)
    {
        int count = 0;

        if (auto xml = juce::parseXML (knownPluginsText))
            for (auto* child : xml->getChildIterator())
                if (child->hasTagName ("BLACKLISTED"))
                    ++count;

        return count;
    }
};

TEST_F (PluginScanTest, WorkingPluginIsKnownWhileCrashingAndHangingOnesAreBlacklisted)
{
    // Sorted, the crashing fixture comes before the good one, so finding the good one
    // shows the worker was started again after the crash.
    const auto paths = test::layOutFixtures (searchFolder(), { test::crashingPlugin, test::emptyPlugin,
                                                               test::goodPlugin, test::hangingPlugin });
    PluginHost host;
    host.setScanSettings (test::fixtureScanSettings (searchFolder()));

    // An earlier list: a plug-in that is no longer there and a file blacklisted long ago.
    juce::KnownPluginList earlier;
    juce::PluginDescription gone;
    gone.name = "Gone";
    gone.pluginFormatName = "VST3";
    gone.fileOrIdentifier = "/nowhere/Gone.vst3";
    gone.uniqueId = 1234;
    earlier.addType (gone);
    earlier.addToBlacklist ("/nowhere/Old.vst3");
    host.restoreKnownPluginsXml (earlier.createXml()->toString());
    const auto blacklistedBefore = countBlacklistedEntries (host.getKnownPluginsXml());

    ASSERT_TRUE (scanToEnd (host));

    EXPECT_FALSE (host.isScanning());
    EXPECT_EQ (host.getSkippedCount(), 2);
    EXPECT_EQ (knownNames (host), juce::StringArray (test::goodPlugin));

    const auto blacklist = host.getKnownPlugins().getBlacklistedFiles();
    EXPECT_TRUE (blacklist.contains (paths[0])) << "crashing plug-in";
    EXPECT_TRUE (blacklist.contains (paths[3])) << "hanging plug-in";
    EXPECT_FALSE (blacklist.contains (paths[1])) << "a module without classes is not a failure";
    EXPECT_FALSE (blacklist.contains (paths[2]));
    EXPECT_TRUE (blacklist.contains ("/nowhere/Old.vst3")) << "the earlier blacklist stays";
    EXPECT_EQ (countBlacklistedEntries (host.getKnownPluginsXml()), blacklistedBefore + 2);
}

TEST_F (PluginScanTest, PluginSlowerThanTheConnectionPingIsFoundWithinTheFileTimeOut)
{
    // The worker loads on its message thread, so its connection keeps answering pings
    // while the plug-in takes longer than the connection's own time-out.
    test::layOutFixtures (searchFolder(), { test::slowPlugin });
    PluginHost host;
    host.setScanSettings (test::fixtureScanSettings (searchFolder(), 60000));

    ASSERT_TRUE (scanToEnd (host));

    EXPECT_EQ (host.getSkippedCount(), 0);
    EXPECT_EQ (knownNames (host), juce::StringArray (test::slowPlugin));
}

TEST_F (PluginScanTest, AWorkerStartedBeforeItsPipeExistsWaitsForIt)
{
    // The scan starts the worker first and makes the pipe between them after. A scan
    // thread held up in between (a loaded machine) must not cost the worker: here the
    // pipe comes a second late. The program's end of the pipe is the framework's own
    // (its header word and its ping message).
    struct ProgramEnd final : juce::InterprocessConnection
    {
        ProgramEnd() : juce::InterprocessConnection (false, 0x712baf04) {}
        ~ProgramEnd() override { disconnect(); }
        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const juce::MemoryBlock&) override { heard = true; }
        std::atomic<bool> heard { false };
    };

    const auto pipeName = "ferrolin-scan-test-" + juce::String::toHexString (juce::Random().nextInt64());
    juce::ChildProcess worker;
    ASSERT_TRUE (worker.start (juce::StringArray { test::scanWorkerProgram().getFullPathName(),
                                                   "--" + juce::String (pluginScanWorkerId) + ":" + pipeName },
                               0));
    juce::Thread::sleep (1000);

    ProgramEnd programEnd;
    ASSERT_TRUE (programEnd.createPipe (pipeName, 8000));
    EXPECT_TRUE (test::pumpUntil ([&] { return programEnd.heard.load() || ! worker.isRunning(); }, 20000));
    EXPECT_TRUE (programEnd.heard.load()) << "the worker gave up (exit code " << (int) worker.getExitCode() << ")";

    // Told to go, the worker ends.
    if (programEnd.heard.load())
        programEnd.sendMessage ({ "__ipc_k_", 8 });
    if (! worker.waitForProcessToFinish (20000))
        worker.kill();
}

TEST_F (PluginScanTest, BlacklistedFilesAreNeverSentToTheWorker)
{
    const auto paths = test::layOutFixtures (searchFolder(), { test::goodPlugin, test::hangingPlugin });
    PluginHost host;
    host.setScanSettings (test::fixtureScanSettings (searchFolder()));

    for (const auto& path : paths)
        host.getKnownPlugins().addToBlacklist (path);

    ASSERT_TRUE (scanToEnd (host));

    // Sent, the hanging plug-in would have cost a time-out and a skip; the good one would be known.
    EXPECT_EQ (host.getSkippedCount(), 0);
    EXPECT_TRUE (host.getKnownPlugins().getTypes().isEmpty());
    EXPECT_EQ (host.getKnownPlugins().getBlacklistedFiles().size(), 2);
}

TEST_F (PluginScanTest, SecondScanWhileOneRunsIsDroppedAndALaterScanRuns)
{
    test::layOutFixtures (searchFolder(), { test::goodPlugin });
    PluginHost host;
    host.setScanSettings (test::fixtureScanSettings (searchFolder()));

    int firstCalls = 0, secondCalls = 0;
    host.startScan ([&firstCalls] { ++firstCalls; });
    ASSERT_TRUE (host.isScanning());
    host.startScan ([&secondCalls] { ++secondCalls; });

    ASSERT_TRUE (test::pumpUntil ([&firstCalls] { return firstCalls > 0; }, 90000));
    test::pumpMessages (300);
    EXPECT_EQ (firstCalls, 1);
    EXPECT_EQ (secondCalls, 0);

    // The host is idle again: the next scan runs and answers.
    EXPECT_TRUE (scanToEnd (host));
    EXPECT_EQ (knownNames (host), juce::StringArray (test::goodPlugin));
}

TEST_F (PluginScanTest, WorkerThatCannotStartFailsTheFile)
{
    // Every file costs the connection's time-outs here, so one file shows it.
    const auto paths = test::layOutFixtures (searchFolder(), { test::goodPlugin });
    PluginHost host;
    auto settings = test::fixtureScanSettings (searchFolder(), 1000);
    settings.workerExecutable = temp.file ("no-such-worker");
    host.setScanSettings (settings);

    ASSERT_TRUE (scanToEnd (host));

    EXPECT_EQ (host.getSkippedCount(), 1);
    EXPECT_TRUE (host.getKnownPlugins().getTypes().isEmpty());
    EXPECT_TRUE (host.getKnownPlugins().getBlacklistedFiles().contains (paths[0]));
}

TEST_F (PluginScanTest, HostDestroyedMidScanEndsTheScanWithoutCallback)
{
    test::layOutFixtures (searchFolder(), { test::hangingPlugin });
    bool called = false;
    auto host = std::make_unique<PluginHost>();
    host->setScanSettings (test::fixtureScanSettings (searchFolder(), 60000));
    host->startScan ([&called] { called = true; });

    // Let the worker start and take the hanging file.
    test::pumpMessages (500);
    ASSERT_TRUE (host->isScanning());

    const auto started = std::chrono::steady_clock::now();
    host.reset();
    const auto took = std::chrono::steady_clock::now() - started;

    // The destructor does not sit out the minute the hanging file would be allowed.
    EXPECT_LT (took, std::chrono::seconds (30));

    test::pumpMessages (300);
    EXPECT_FALSE (called);
}
} // namespace
} // namespace cue
