#include "platform/WorkArea.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::platform
{
namespace
{
    /** A folder with a file in it, as an unpack leaves one. */
    juce::File plantFolder (const juce::File& folder)
    {
        EXPECT_TRUE (folder.getChildFile ("media/a.wav").create().wasOk()) << folder.getFullPathName();
        EXPECT_TRUE (folder.getChildFile ("media/a.wav").replaceWithText ("audio"));
        return folder;
    }
} // namespace

class WorkAreaTest : public test::IsolatedTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (area().createDirectory());
        ::chmod (area().getFullPathName().toRawUTF8(), 0700);
    }

    juce::File area() const { return tmpDir().getChildFile ("area"); }
};

TEST (UnpackFolderName, OnlyWorkAndSixLettersOrDigits)
{
    for (auto* name : { "work-abc123", "work-ABCDEF", "work-000000", "work-a1B2c3" })
        EXPECT_TRUE (isUnpackFolderName (name)) << name;
    for (auto* name : { "work", "work-", "work-abc12", "work-abc1234", "work-abc12_", "work-abc12.", "work-abc 12",
                        "Work-abc123", "work_abc123", "xwork-abc123", "work-abc123/", "jingles_new", ".in-use",
                        "work-ab\xc3\xa9" "123" })
        EXPECT_FALSE (isUnpackFolderName (juce::String::fromUTF8 (name))) << name;
}

TEST_F (WorkAreaTest, AStartAloneOnTheAreaRemovesOnlyTheUnpackFoldersThere)
{
    const auto killed = plantFolder (area().getChildFile ("work-k1lled"));
    const auto second = plantFolder (area().getChildFile ("work-ZZ9zz9"));
    const auto show = plantFolder (area().getChildFile ("work"));
    const auto near = plantFolder (area().getChildFile ("work-abc12"));
    const auto jingles = plantFolder (area().getChildFile ("jingles"));
    const auto nested = plantFolder (area().getChildFile ("jingles/work-n3sted"));
    const auto outside = plantFolder (tmpDir().getChildFile ("work-0uts1d"));
    const auto file = area().getChildFile ("work-f1le00");
    ASSERT_TRUE (file.replaceWithText ("a file of that name"));
    // A link of that name goes nowhere near what it points at.
    const auto target = plantFolder (tmpDir().getChildFile ("kept"));
    const auto link = area().getChildFile ("work-l1nk00");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    // A link inside a leftover is removed, not followed.
    ASSERT_TRUE (target.createSymbolicLink (killed.getChildFile ("media/link"), true));

    const WorkAreaClaim claim (area(), true);
    EXPECT_TRUE (claim.isHeld());
    EXPECT_EQ (claim.getRemovedCount(), 2);
    EXPECT_FALSE (killed.exists());
    EXPECT_FALSE (second.exists());
    for (const auto& kept : { show, near, jingles, nested, outside, target })
        EXPECT_TRUE (kept.getChildFile ("media/a.wav").existsAsFile()) << kept.getFullPathName();
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (link.isSymbolicLink());
}

TEST_F (WorkAreaTest, AnotherUsersFolderOfThatNameStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const auto foreign = plantFolder (area().getChildFile ("work-f0reign"));
    ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    const WorkAreaClaim claim (area(), true);
    EXPECT_EQ (claim.getRemovedCount(), 0);
    EXPECT_TRUE (foreign.getChildFile ("media/a.wav").existsAsFile());
}

TEST_F (WorkAreaTest, WhileAnotherProgramClaimsTheAreaNothingThereIsALeftover)
{
    // Another program runs on the area (one with a runtime folder, so a lock, of its
    // own); the folder may be its unpack in progress.
    std::optional<WorkAreaClaim> running;
    running.emplace (area(), false);
    ASSERT_TRUE (running->isHeld());
    const auto inProgress = plantFolder (area().getChildFile ("work-l1ve00"));

    {
        const WorkAreaClaim start (area(), true);
        EXPECT_TRUE (start.isHeld()) << "the area is shared";
        EXPECT_EQ (start.getRemovedCount(), 0);
        EXPECT_TRUE (inProgress.getChildFile ("media/a.wav").existsAsFile());
    }

    // A start that asks nothing removed removes nothing, alone or not.
    running.reset();
    {
        const WorkAreaClaim quiet (area(), false);
        EXPECT_EQ (quiet.getRemovedCount(), 0);
        EXPECT_TRUE (inProgress.exists());
    }

    // Once the other program has ended (killed: its claim went with it), the folder is a leftover.
    const WorkAreaClaim next (area(), true);
    EXPECT_EQ (next.getRemovedCount(), 1);
    EXPECT_FALSE (inProgress.exists());

    // While this one holds the area, the next start finds it in use.
    const auto another = plantFolder (area().getChildFile ("work-an0the"));
    const WorkAreaClaim later (area(), true);
    EXPECT_EQ (later.getRemovedCount(), 0);
    EXPECT_TRUE (another.exists());
}

TEST_F (WorkAreaTest, NoAreaIsClaimedByNothing)
{
    const WorkAreaClaim none ({}, true);
    EXPECT_FALSE (none.isHeld());
    const WorkAreaClaim missing (tmpDir().getChildFile ("missing"), true);
    EXPECT_FALSE (missing.isHeld());
    EXPECT_FALSE (tmpDir().getChildFile ("missing").exists());
}
} // namespace cue::platform
