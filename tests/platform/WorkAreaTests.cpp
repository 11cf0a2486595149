/*
 * Checks isUnpackFolderName and WorkAreaClaim. Constructed with true, a claim removes leftovers
 * from the area only when no other claim holds it, and it counts what it removed. Each test starts
 * from an owner-only area folder under its temporary folder. The cases show which names count as
 * leftovers, that only this user's real folders are removed, that links are neither followed nor
 * removed, that a held claim protects the area, and that a missing area is not claimed.
 */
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
        // create() makes the media folder as well, so the check of media/a.wav later shows whether
        // the whole folder survived.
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
        // The mode is set right after creation, before any claim looks at the area.
        ASSERT_TRUE (area().createDirectory());
        ::chmod (area().getFullPathName().toRawUTF8(), 0700);
    }

    juce::File area() const { return tmpDir().getChildFile ("area"); }
};

TEST (UnpackFolderName, OnlyWorkAndSixLettersOrDigits)
{
    // Accepted names are "work-" followed by exactly six ASCII letters or digits, in either case.
    for (auto* name : { "work-abc123", "work-ABCDEF", "work-000000", "work-a1B2c3" })
        EXPECT_TRUE (isUnpackFolderName (name)) << name;
    // The last name holds a non-ASCII UTF-8 character; the literal is split so the digits after it
    // are not read into the hex escape.
    for (auto* name : { "work", "work-", "work-abc12", "work-abc1234", "work-abc12_", "work-abc12.", "work-abc 12",
                        "Work-abc123", "work_abc123", "xwork-abc123", "work-abc123/", "jingles_new", ".in-use",
                        "work-ab\xc3\xa9" "123" })
        EXPECT_FALSE (isUnpackFolderName (juce::String::fromUTF8 (name))) << name;
}

TEST_F (WorkAreaTest, AStartAloneOnTheAreaRemovesOnlyTheLeftoversThere)
{
    // What a killed program leaves in its area, and what looks like it but is not.
    enum class Kind
    {
        folder,   // with a file in it
        file,
        linkAway  // a link to the folder "kept" outside the area
    };
    struct Case
    {
        // A path starting with "../" lands beside the area, under the same temporary folder.
        const char* path; // below the area, or "../" for beside it
        Kind kind;
        bool removed;
        const char* what;
    };
    // Eight cases are removed: the two unpack names, "work", "jingles_new", "jingles_old", and
    // jingles/import with its numbered forms; an import needs the jingles parent and a number in
    // parentheses.
    const std::vector<Case> cases {
        { "work-k1lled", Kind::folder, true, "an unpack cut short" },
        { "work-ZZ9zz9", Kind::folder, true, "another" },
        { "work", Kind::folder, true, "the show's work folder" },
        { "jingles_new", Kind::folder, true, "a jingle package opened halfway" },
        { "jingles_old", Kind::folder, true, "the jingles set aside while a package moved in" },
        { "jingles/import", Kind::folder, true, "a jingle import" },
        { "jingles/import(2)", Kind::folder, true, "a second jingle import" },
        { "jingles/import(17)", Kind::folder, true, "a later one" },
        { "jingles/media", Kind::folder, false, "the opened jingle package's media" },
        { "jingles/work-n3sted", Kind::folder, false, "an unpack name below the area" },
        { "jingles/importer", Kind::folder, false, "more than an import's name" },
        { "jingles/import(2", Kind::folder, false, "an import's name cut short" },
        { "jingles/import()", Kind::folder, false, "no number" },
        { "jingles/import(x)", Kind::folder, false, "no number either" },
        { "jingles/import(3)", Kind::file, false, "a file of an import's name" },
        { "jingles/import(4)", Kind::linkAway, false, "a link of an import's name" },
        { "import", Kind::folder, false, "an import's name outside the jingles folder" },
        { "work-abc12", Kind::folder, false, "a near miss" },
        { "work2", Kind::folder, false, "another" },
        { "Work", Kind::folder, false, "capitals" },
        { "jingles_newer", Kind::folder, false, "more than the name" },
        { "../work-0uts1d", Kind::folder, false, "an unpack folder outside the area" },
        { "../work", Kind::folder, false, "a work folder outside the area" },
        { "work-f1le00", Kind::file, false, "a file of an unpack folder's name" },
        { "work-l1nk00", Kind::linkAway, false, "a link of an unpack folder's name" },
    };
    // A file or a link takes the name of a leftover in an area of its own: none is followed or removed.
    const auto second = tmpDir().getChildFile ("area2");
    ASSERT_TRUE (second.createDirectory());
    ::chmod (second.getFullPathName().toRawUTF8(), 0700);
    // These names would be leftovers as real folders, but as a file or a link each must stay.
    const std::vector<Case> inSecond {
        { "work", Kind::linkAway, false, "a link named as the work folder" },
        { "jingles", Kind::linkAway, false, "a link named as the jingles folder (its imports not followed)" },
        { "jingles_new", Kind::linkAway, false, "a link named as a jingles folder being opened" },
        { "jingles_old", Kind::file, false, "a file named as the set-aside jingles" },
    };

    const auto target = plantFolder (tmpDir().getChildFile ("kept"));
    ASSERT_TRUE (target.getChildFile ("import").createDirectory());
    const auto plant = [&] (const juce::File& where, const Case& c) {
        const auto f = where.getChildFile (c.path);
        switch (c.kind)
        {
            case Kind::folder: plantFolder (f); break;
            case Kind::file: EXPECT_TRUE (f.replaceWithText ("a file of that name")) << c.what; break;
            // The true argument overwrites anything already at that path.
            case Kind::linkAway: EXPECT_TRUE (target.createSymbolicLink (f, true)) << c.what; break;
        }
        return f;
    };
    // A folder stays only if its file is still there, a file only if it is not a link, and a link
    // only if it is still a link.
    const auto stays = [&] (const juce::File& f, Kind kind) {
        switch (kind)
        {
            case Kind::folder: return f.getChildFile ("media/a.wav").existsAsFile();
            case Kind::file: return f.existsAsFile() && ! f.isSymbolicLink();
            case Kind::linkAway: return f.isSymbolicLink();
        }
        return false;
    };

    for (const auto& c : cases)
        plant (area(), c);
    for (const auto& c : inSecond)
        plant (second, c);
    // A link inside a leftover is removed, not followed.
    ASSERT_TRUE (target.createSymbolicLink (area().getChildFile ("work-k1lled/media/link"), true));
    ASSERT_TRUE (target.createSymbolicLink (area().getChildFile ("work/media/link"), true));
    ASSERT_TRUE (target.createSymbolicLink (area().getChildFile ("jingles/import/link"), true));

    const WorkAreaClaim claim (area(), true);
    EXPECT_TRUE (claim.isHeld());
    int removed = 0;
    for (const auto& c : cases)
    {
        const auto f = area().getChildFile (c.path);
        if (c.removed)
        {
            ++removed;
            // isSymbolicLink is checked as well, so a link left behind whose target is gone still
            // counts as not removed.
            EXPECT_FALSE (f.exists() || f.isSymbolicLink()) << c.path << ": " << c.what;
        }
        else
        {
            EXPECT_TRUE (stays (f, c.kind)) << c.path << ": " << c.what;
        }
    }
    // The count goes by leftover, not by file: eight here, however much each one held.
    EXPECT_EQ (claim.getRemovedCount(), removed);
    // Only the import folders under jingles go, never the jingles folder itself.
    EXPECT_TRUE (area().getChildFile ("jingles").isDirectory()) << "the jingles folder itself stays";

    const WorkAreaClaim secondClaim (second, true);
    EXPECT_EQ (secondClaim.getRemovedCount(), 0);
    for (const auto& c : inSecond)
        EXPECT_TRUE (stays (second.getChildFile (c.path), c.kind)) << c.path << ": " << c.what;

    EXPECT_TRUE (target.getChildFile ("media/a.wav").existsAsFile()) << "a link was followed";
    EXPECT_TRUE (target.getChildFile ("import").isDirectory()) << "a link was followed";
}

TEST_F (WorkAreaTest, AnotherUsersFoldersOfThoseNamesStay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    // Names the claim would remove were they this user's.
    const char* const names[] { "work-f0re1g", "work", "jingles_new", "jingles_old", "jingles/import", "jingles/import(2)" };
    ASSERT_TRUE (area().getChildFile ("jingles").createDirectory());
    for (auto* name : names)
    {
        const auto foreign = plantFolder (area().getChildFile (name));
        // chown needs root, hence the skip above; each folder and its contents are left to a
        // different owner.
        ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0) << name;
    }
    // And a jingles folder of another user: what lies in it is not looked at.
    const auto otherArea = tmpDir().getChildFile ("area2");
    ASSERT_TRUE (otherArea.createDirectory());
    ::chmod (otherArea.getFullPathName().toRawUTF8(), 0700);
    const auto ownImport = plantFolder (otherArea.getChildFile ("jingles/import"));
    ASSERT_EQ (::chown (otherArea.getChildFile ("jingles").getFullPathName().toRawUTF8(), 65534, 65534), 0);

    const WorkAreaClaim claim (area(), true);
    EXPECT_EQ (claim.getRemovedCount(), 0);
    for (auto* name : names)
        EXPECT_TRUE (area().getChildFile (name).getChildFile ("media/a.wav").existsAsFile()) << name;

    const WorkAreaClaim otherClaim (otherArea, true);
    EXPECT_EQ (otherClaim.getRemovedCount(), 0);
    EXPECT_TRUE (ownImport.getChildFile ("media/a.wav").existsAsFile());
}

TEST_F (WorkAreaTest, WhileAnotherProgramClaimsTheAreaNothingThereIsALeftover)
{
    // Another program runs on the area (one with a runtime folder, so a lock, of its
    // own); the folder may be its unpack in progress.
    std::optional<WorkAreaClaim> running;
    // A claim made with false holds the area but removes nothing.
    running.emplace (area(), false);
    ASSERT_TRUE (running->isHeld());
    const auto inProgress = plantFolder (area().getChildFile ("work-l1ve00"));

    {
        // A second claim is still held while the first exists, but it treats nothing as a
        // leftover.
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
    // "next" is still alive here, so this claim finds the area in use.
    const WorkAreaClaim later (area(), true);
    EXPECT_EQ (later.getRemovedCount(), 0);
    EXPECT_TRUE (another.exists());
}

TEST_F (WorkAreaTest, NoAreaIsClaimedByNothing)
{
    // An empty File claims nothing, and a missing folder is neither claimed nor created.
    const WorkAreaClaim none ({}, true);
    EXPECT_FALSE (none.isHeld());
    const WorkAreaClaim missing (tmpDir().getChildFile ("missing"), true);
    EXPECT_FALSE (missing.isHeld());
    EXPECT_FALSE (tmpDir().getChildFile ("missing").exists());
}
} // namespace cue::platform
