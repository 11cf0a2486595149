#include "platform/SingleInstance.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

namespace cue::platform
{
namespace
{
    constexpr const char* name = "Ferrolin_SingleInstance_Hollowmere";

    /** Collects what the listener thread receives. */
    struct Inbox
    {
        void add (const juce::String& text)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            messages.add (text);
            arrived.notify_all();
        }
        bool waitFor (int count, int milliseconds = 5000)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return arrived.wait_for (lock, std::chrono::milliseconds (milliseconds), [&] { return messages.size() >= count; });
        }
        std::mutex mutex;
        std::condition_variable arrived;
        juce::StringArray messages;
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
    first.startListening ([&] (const juce::String& text) { inbox.add (text); });

    const auto commandLine = CUE_TEXT ("\"/home/op/Moje show/Večer č. 1.tambrel\" /tmp/a.quivette");
    SingleInstance second (name);
    ASSERT_EQ (second.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE (second.sendToRunningInstance (commandLine));
    ASSERT_TRUE (inbox.waitFor (1));
    EXPECT_EQ (inbox.messages[0], commandLine);

    SingleInstance third (name);
    ASSERT_EQ (third.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE (third.sendToRunningInstance (""));
    ASSERT_TRUE (inbox.waitFor (2));
    EXPECT_EQ (inbox.messages[1], "");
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
    next.startListening ([&] (const juce::String& text) { inbox.add (text); });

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
    first.startListening ([&] (const juce::String& text) { inbox.add (text); });
    EXPECT_FALSE (second.sendToRunningInstance (juce::String::repeatedString ("a", (int) SingleInstance::maxMessageBytes + 10)));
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
} // namespace cue::platform
