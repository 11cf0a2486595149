#include "platform/SaveTemporary.h"
#include "platform/Text.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace cue::platform
{
namespace
{
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

juce::StringArray temporariesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& name : namesIn (folder))
        if (isSaveTemporaryName (name))
            names.add (name);
    return names;
}

/** Runs this test program again with only the child test below, which starts a save of
    `target` and is killed in the middle of it (SIGKILL: nothing of its own is cleaned
    up). True when the child has ended; its temporary left behind shows how. */
bool runSaveThatIsKilled (const juce::File& target)
{
    test::ScopedEnvironment env;
    env.set ("FERROLIN_SAVE_TO_KILL", target.getFullPathName().toStdString());

    juce::ChildProcess child;
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    if (! child.start (juce::StringArray { self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                           "--gtest_filter=SaveTemporaryChild.DISABLED_StartsASaveAndIsKilled" },
                       0))
        return false;

    return child.waitForProcessToFinish (60000);
}
} // namespace

// Run only by runSaveThatIsKilled, in a child process.
TEST (SaveTemporaryChild, DISABLED_StartsASaveAndIsKilled)
{
    const char* target = std::getenv ("FERROLIN_SAVE_TO_KILL");
    if (target == nullptr)
        GTEST_SKIP() << "run by the parent test only";

    SaveTemporary temp { juce::File (juce::String (juce::CharPointer_UTF8 (target))) };
    ASSERT_TRUE (temp.isOpen());
    const std::string data (1 << 20, 'x');
    ASSERT_EQ (::write (temp.getHandle(), data.data(), data.size()), (ssize_t) data.size());
    std::raise (SIGKILL);
}

class SaveTemporaryTest : public test::IsolatedTest
{
protected:
    juce::File folder() const { return temp.file ("shows"); }
    juce::File target() const { return folder().getChildFile ("show.tambrel"); }

    void SetUp() override { ASSERT_TRUE (folder().createDirectory()); }
};

TEST_F (SaveTemporaryTest, ACommittedSaveReplacesTheTargetAndAnAbandonedOneLeavesNothing)
{
    ASSERT_TRUE (target().replaceWithText ("old"));
    {
        SaveTemporary temp (target());
        ASSERT_TRUE (temp.isOpen());
        const auto name = temp.getFile().getFileName();
        EXPECT_TRUE (name.startsWith (".show.tambrel.ferrolin-save-" + juce::String ((int) ::getpid()) + "-")) << name;
        EXPECT_TRUE (isSaveTemporaryName (name));
        EXPECT_EQ (temp.getFile().getParentDirectory(), folder());
        ASSERT_EQ (::write (temp.getHandle(), "abandoned", 9), 9);
    }
    EXPECT_EQ (namesIn (folder()), juce::StringArray ("show.tambrel")) << "an abandoned save removes its temporary";
    EXPECT_EQ (target().loadFileAsString(), "old");

    SaveTemporary temp (target());
    ASSERT_EQ (::write (temp.getHandle(), "new", 3), 3);
    EXPECT_EQ (temp.commit(), SaveTemporary::Outcome::committed);
    EXPECT_EQ (target().loadFileAsString(), "new");
    EXPECT_EQ (namesIn (folder()), juce::StringArray ("show.tambrel"));

    // A name too long for a temporary beside it is shortened, not refused.
    const auto longTarget = folder().getChildFile (juce::String::repeatedString (CUE_TEXT ("ž"), 120) + ".tambrel");
    SaveTemporary longTemp (longTarget);
    ASSERT_TRUE (longTemp.isOpen()) << longTemp.getErrorText();
    EXPECT_TRUE (isSaveTemporaryName (longTemp.getFile().getFileName()));
    EXPECT_EQ (longTemp.commit(), SaveTemporary::Outcome::committed);
    EXPECT_TRUE (longTarget.existsAsFile());
}

TEST_F (SaveTemporaryTest, OnlyTheLeftoversOfKilledSavesAreRemoved)
{
    // A save killed in the middle leaves its temporary behind.
    ASSERT_TRUE (runSaveThatIsKilled (target()));
    const auto leftovers = temporariesIn (folder());
    ASSERT_EQ (leftovers.size(), 1) << namesIn (folder()).joinIntoString (", ");
    EXPECT_EQ (folder().getChildFile (leftovers[0]).getSize(), 1 << 20);

    // A save running now in this process (locked), the moment before another running
    // process locks its file (its id in the name, no lock yet), and names that are not ours.
    SaveTemporary running (folder().getChildFile ("other.tambrel"));
    ASSERT_TRUE (running.isOpen());
    const juce::String notOurs[] = {
        ".show.tambrel.ferrolin-save-1-abcdefgh",          // process 1 is always running
        ".show_temp1a2b3c.tambrel",                        // another writer's temporary
        "show.tambrel.ferrolin-save-999999999-abcdefgh",   // not hidden
        ".show.tambrel.ferrolin-save-x-abcdefgh",
        ".show.tambrel.ferrolin-save-999999999-",
        "notes.txt",
    };
    for (const auto& name : notOurs)
        ASSERT_TRUE (folder().getChildFile (name).replaceWithText ("keep"));

    const auto before = namesIn (folder());
    EXPECT_EQ (removeStaleSaveTemporaries (folder()), 1);

    auto expected = before;
    expected.removeString (leftovers[0]);
    EXPECT_EQ (namesIn (folder()), expected);
    EXPECT_TRUE (running.getFile().existsAsFile());

    // A leftover of a process that no longer exists, without a lock, goes too.
    const auto dead = folder().getChildFile (".a.xml.ferrolin-save-999999999-abcdefgh");
    ASSERT_TRUE (dead.replaceWithText ("stale"));
    EXPECT_EQ (removeStaleSaveTemporaries (folder()), 1);
    EXPECT_FALSE (dead.exists());

    EXPECT_EQ (running.commit(), SaveTemporary::Outcome::committed);
    EXPECT_EQ (removeStaleSaveTemporaries (temp.file ("no such folder")), 0);
}
} // namespace cue::platform
