#include "platform/SingleInstance.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <mutex>
#include <thread>
#include <sys/stat.h>

namespace cue::platform
{
namespace
{
    constexpr const char* name = "Ferrolin_SingleInstance_Hollowmere";

    /** Collects what the listener thread receives. */
    struct Inbox
    {
        /** A listener callback that records each command line and takes it at once: once
            a second start is told, its command line is here. */
        std::function<void (const std::string&, SingleInstance::Receipt)> taker()
        {
            return [this] (const std::string& bytes, SingleInstance::Receipt receipt) {
                add (bytes);
                receipt.confirm();
            };
        }

        void add (const std::string& bytes)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            raw.push_back (bytes);
            messages.add (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
            arrived.notify_all();
        }
        bool waitFor (int count, int milliseconds = 5000)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return arrived.wait_for (lock, std::chrono::milliseconds (milliseconds), [&] { return messages.size() >= count; });
        }
        bool waitForMessage (const juce::String& text, int milliseconds = 5000)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return arrived.wait_for (lock, std::chrono::milliseconds (milliseconds), [&] { return messages.contains (text); });
        }
        std::mutex mutex;
        std::condition_variable arrived;
        juce::StringArray messages;
        std::vector<std::string> raw; ///< the same, byte for byte
    };

    int modeOf (const juce::File& f)
    {
        struct stat st {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 0777) : -1;
    }
} // namespace

class SingleInstanceTest : public test::IsolatedTest
{
};

TEST_F (SingleInstanceTest, SecondStartHandsItsCommandLineToTheFirst)
{
    SingleInstance first (name);
    ASSERT_EQ (first.acquire(), SingleInstance::Role::primary);
    EXPECT_EQ (first.getLockFile().getParentDirectory(), runtimeDir());
    EXPECT_EQ (modeOf (first.getSocketFile()), 0600);
    EXPECT_EQ (modeOf (first.getLockFile()), 0600);

    Inbox inbox;
    first.startListening (inbox.taker());

    const auto commandLine = CUE_TEXT ("\"/home/op/Moje show/Večer č. 1.tambrel\" /tmp/a.quivette");
    SingleInstance second (name);
    ASSERT_EQ (second.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE (second.sendToRunningInstance (commandLine.toStdString()));
    ASSERT_TRUE (inbox.waitFor (1));
    EXPECT_EQ (inbox.messages[0], commandLine);

    SingleInstance third (name);
    ASSERT_EQ (third.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE (third.sendToRunningInstance (""));
    ASSERT_TRUE (inbox.waitFor (2));
    EXPECT_EQ (inbox.messages[1], "");

    // Bytes go through as they are: NULs, line breaks and all.
    const std::string bytes ("/home/op/a\nb.tambrel\0\0-x\0\t \"\0", 29);
    SingleInstance fourth (name);
    ASSERT_EQ (fourth.acquire(), SingleInstance::Role::secondary);
    EXPECT_EQ (fourth.handOverOrTakeOver (bytes, 5000), SingleInstance::HandOver::delivered);
    ASSERT_TRUE (inbox.waitFor (3));
    const std::lock_guard<std::mutex> lock (inbox.mutex);
    EXPECT_EQ (inbox.raw[2], bytes);
}

TEST_F (SingleInstanceTest, LockIsFreedWithItsHolderAndAStaleSocketIsReplaced)
{
    {
        SingleInstance first (name);
        ASSERT_EQ (first.acquire(), SingleInstance::Role::primary);
    }
    EXPECT_FALSE (runtimeDir().getChildFile (juce::String (name) + ".sock").exists());

    // A socket file left by a crashed instance does not stop the next one.
    ASSERT_TRUE (runtimeDir().getChildFile (juce::String (name) + ".sock").replaceWithText ("stale"));
    SingleInstance next (name);
    ASSERT_EQ (next.acquire(), SingleInstance::Role::primary);
    Inbox inbox;
    next.startListening (inbox.taker());

    SingleInstance other (name);
    ASSERT_EQ (other.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE (other.sendToRunningInstance ("x"));
    EXPECT_TRUE (inbox.waitFor (1));
}

TEST_F (SingleInstanceTest, DifferentRuntimeFoldersDoNotSeeEachOther)
{
    SingleInstance first (name);
    ASSERT_EQ (first.acquire(), SingleInstance::Role::primary);

    test::TempFolder otherUser;
    ::chmod (otherUser.getRoot().getFullPathName().toRawUTF8(), 0700);
    test::ScopedEnvironment env;
    env.set ("XDG_RUNTIME_DIR", otherUser.getRoot().getFullPathName().toStdString());
    SingleInstance second (name);
    EXPECT_EQ (second.acquire(), SingleInstance::Role::primary);
}

TEST_F (SingleInstanceTest, NoListenerOrOversizedMessageIsNotConfirmed)
{
    SingleInstance first (name);
    ASSERT_EQ (first.acquire(), SingleInstance::Role::primary);

    SingleInstance second (name);
    ASSERT_EQ (second.acquire(), SingleInstance::Role::secondary);
    // The socket exists but nobody accepts yet: the second waits for a reply and gives up.
    EXPECT_FALSE (second.sendToRunningInstance ("x", 300));

    Inbox inbox;
    first.startListening (inbox.taker());
    EXPECT_FALSE (second.sendToRunningInstance (std::string (SingleInstance::maxMessageBytes + 10, 'a')));
    EXPECT_TRUE (second.sendToRunningInstance ("after"));
    ASSERT_TRUE (inbox.waitFor (1));
    // The connection queued while nobody listened may arrive first; the oversized one never does.
    for (auto& m : inbox.messages)
        EXPECT_LT (m.length(), 100);
}

TEST_F (SingleInstanceTest, WithoutARuntimeFolderThePrivateTempRootServes)
{
    test::ScopedEnvironment env;
    env.unset ("XDG_RUNTIME_DIR");
    SingleInstance first (name);
    EXPECT_EQ (first.acquire(), SingleInstance::Role::primary);
    EXPECT_EQ (first.getLockFile().getParentDirectory(), getPrivateTempRoot());
}

TEST_F (SingleInstanceTest, ARuntimeFolderTooLongForASocketAddressStillCarriesTheCommandLine)
{
    // A socket address holds 107 bytes of path; this folder alone is longer.
    auto longFolder = runtimeDir();
    while (longFolder.getFullPathName().getNumBytesAsUTF8() <= 140)
        longFolder = longFolder.getChildFile ("a-rather-long-runtime-folder-name");
    ASSERT_TRUE (longFolder.createDirectory());
    ::chmod (longFolder.getFullPathName().toRawUTF8(), 0700);
    test::ScopedEnvironment env;
    env.set ("XDG_RUNTIME_DIR", longFolder.getFullPathName().toStdString());

    SingleInstance first (name);
    ASSERT_EQ (first.acquire(), SingleInstance::Role::primary);
    EXPECT_EQ (first.getSocketFile().getParentDirectory(), longFolder);
    EXPECT_EQ (modeOf (first.getSocketFile()), 0600) << "the socket is in the runtime folder, private";
    Inbox inbox;
    first.startListening (inbox.taker());

    SingleInstance second (name);
    ASSERT_EQ (second.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE (second.sendToRunningInstance ("/home/op/a.tambrel"));
    ASSERT_TRUE (inbox.waitFor (1));
    EXPECT_EQ (inbox.messages[0], "/home/op/a.tambrel");

    SingleInstance third (name);
    ASSERT_EQ (third.acquire(), SingleInstance::Role::secondary);
    EXPECT_EQ (third.handOverOrTakeOver ("/home/op/b.tambrel", 5000), SingleInstance::HandOver::delivered);
    ASSERT_TRUE (inbox.waitFor (2));
    EXPECT_EQ (inbox.messages[1], "/home/op/b.tambrel");
}

TEST_F (SingleInstanceTest, AStartThatReachesNoOneTakesOverOnceTheHolderHasGone)
{
    // The running instance is quitting: it no longer takes second starts but still
    // holds the lock for a moment.
    auto first = std::make_unique<SingleInstance> (name);
    ASSERT_EQ (first->acquire(), SingleInstance::Role::primary);
    Inbox firstInbox;
    first->startListening (firstInbox.taker());
    first->stopListening();
    EXPECT_FALSE (first->getSocketFile().exists());

    SingleInstance second (name);
    ASSERT_EQ (second.acquire(), SingleInstance::Role::secondary);
    std::thread quitting ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        first.reset();
    });
    EXPECT_EQ (second.handOverOrTakeOver ("/home/op/a.tambrel", 30000), SingleInstance::HandOver::tookOver);
    quitting.join();
    EXPECT_TRUE (firstInbox.messages.isEmpty()) << "nothing was confirmed by the one that quit";

    // The second is the running instance now, and listens like one.
    Inbox inbox;
    second.startListening (inbox.taker());
    SingleInstance third (name);
    ASSERT_EQ (third.acquire(), SingleInstance::Role::secondary);
    EXPECT_EQ (third.handOverOrTakeOver ("x", 5000), SingleInstance::HandOver::delivered);
    EXPECT_TRUE (inbox.waitFor (1));
}

TEST_F (SingleInstanceTest, AHolderThatNeverAnswersIsReportedAndGetsTheCommandLineOnlyOnce)
{
    // It holds the lock and its socket takes connections, but nothing reads them (it hangs).
    SingleInstance hung (name);
    ASSERT_EQ (hung.acquire(), SingleInstance::Role::primary);

    // The wait is several reply time-outs long, so the start tries again and again; what
    // it wrote once it never writes again. (Few tries: a queue of nine unaccepted
    // connections would make the next connect wait.)
    SingleInstance second (name);
    ASSERT_EQ (second.acquire(), SingleInstance::Role::secondary);
    EXPECT_EQ (second.handOverOrTakeOver ("/home/op/a.tambrel", 1000, 200), SingleInstance::HandOver::unreachable);

    // Should it wake up, it reads the command line once, not once per try.
    Inbox inbox;
    hung.startListening (inbox.taker());
    SingleInstance marker (name);
    ASSERT_EQ (marker.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE (marker.sendToRunningInstance ("marker"));
    // Connections are served in order: once the marker is in, everything before it is.
    ASSERT_TRUE (inbox.waitFor (1));
    ASSERT_TRUE (inbox.waitForMessage ("marker"));
    {
        const std::lock_guard<std::mutex> lock (inbox.mutex);
        int copies = 0;
        for (const auto& m : inbox.messages)
            copies += m == "/home/op/a.tambrel" ? 1 : 0;
        EXPECT_EQ (copies, 1) << inbox.messages.joinIntoString (" | ");
    }

    // A holder with no socket at all is reported the same way.
    hung.stopListening();
    SingleInstance third (name);
    ASSERT_EQ (third.acquire(), SingleInstance::Role::secondary);
    EXPECT_EQ (third.handOverOrTakeOver ("y", 300), SingleInstance::HandOver::unreachable);
}

TEST_F (SingleInstanceTest, AQuitBeforeTheCommandLineIsTakenAnswersNothingAndTheSecondStartTakesOver)
{
    // The running program has received the command line but not yet taken it (its message
    // thread has not run the taking): the receipt is held here, unconfirmed. Its listener
    // would wait for the taking far longer than the quit below may take.
    auto first = std::make_unique<SingleInstance> (name, 120000);
    ASSERT_EQ (first->acquire(), SingleInstance::Role::primary);
    Inbox inbox;
    std::optional<SingleInstance::Receipt> untaken;
    first->startListening ([&] (const std::string& bytes, SingleInstance::Receipt receipt) {
        {
            const std::lock_guard<std::mutex> lock (inbox.mutex);
            untaken = receipt;
        }
        inbox.add (bytes);
    });

    SingleInstance second (name);
    ASSERT_EQ (second.acquire(), SingleInstance::Role::secondary);
    auto handOver = std::async (std::launch::async, [&] { return second.handOverOrTakeOver ("/home/op/a.tambrel", 60000); });
    ASSERT_TRUE (inbox.waitFor (1));

    // Now the quit: it stops listening without waiting for the taking, and the taking that
    // comes after finds nothing to confirm.
    auto stopped = std::async (std::launch::async, [&] { first->stopListening(); });
    ASSERT_EQ (stopped.wait_for (std::chrono::seconds (60)), std::future_status::ready)
        << "the quit waited for a command line that it will never take";
    {
        const std::lock_guard<std::mutex> lock (inbox.mutex);
        ASSERT_TRUE (untaken.has_value());
        EXPECT_FALSE (untaken->confirm()) << "a quitting program takes nothing";
    }
    first.reset();

    EXPECT_EQ (handOver.get(), SingleInstance::HandOver::tookOver) << "the second start keeps its files";

    // A receipt that is dropped unconfirmed (the taking never ran) answers nothing either.
    Inbox dropped;
    second.startListening ([&] (const std::string& bytes, SingleInstance::Receipt) { dropped.add (bytes); });
    SingleInstance third (name);
    ASSERT_EQ (third.acquire(), SingleInstance::Role::secondary);
    EXPECT_FALSE (third.sendToRunningInstance ("/home/op/b.tambrel", 30000));
    EXPECT_TRUE (dropped.waitFor (1));
}
} // namespace cue::platform
