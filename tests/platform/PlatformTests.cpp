/*
 * Tests the platform helpers for locale-derived language codes, the per-user private temp folder,
 * settings and documents folder lookup, and the monotonic sleep. Fixtures derived from
 * IsolatedTest change environment variables and folders through its env, temp, home, configHome
 * and tmpDir members.
 */
#include "platform/Clock.h"
#include "platform/Language.h"
#include "platform/Paths.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::platform
{
TEST (LanguageCode, FromLocaleTexts)
{
    // The code is the run of leading letters before '_', '.', '@', ':' or '-', taken after
    // trimming spaces. C, POSIX, single letters and digits give an empty code.
    const std::pair<const char*, const char*> cases[] = {
        { "cs_CZ.UTF-8", "cs" }, { "cs", "cs" },       { "de_DE@euro", "de" }, { "pl_PL", "pl" },
        { "en_US.UTF-8", "en" }, { "fr:en", "fr" },    { "C", "" },            { "C.UTF-8", "" },
        { "POSIX", "" },         { "", "" },           { "x", "" },            { "12_34", "" },
        { "pt-BR", "pt" },       { "  it_IT ", "it" },
    };
    for (auto [locale, expected] : cases)
        EXPECT_EQ (languageCodeFromLocale (locale), juce::String (expected)) << "locale '" << locale << "'";
}

class SystemLanguage : public cue::test::IsolatedTest
{
};

TEST_F (SystemLanguage, FirstSetVariableWins)
{
    struct Case
    {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    // Priority runs LANGUAGE, LC_ALL, LC_MESSAGES, LANG. An empty value is passed over like an
    // unset one, and a winning C locale yields an empty code.
    const Case cases[] = {
        { nullptr, nullptr, nullptr, "cs_CZ.UTF-8", "cs" },
        { nullptr, nullptr, "de_DE.UTF-8", "cs_CZ.UTF-8", "de" },
        { nullptr, "fr_FR", "de_DE", "cs_CZ", "fr" },
        { "pl", "fr_FR", "de_DE", "cs_CZ", "pl" },
        { "", "", "", "it_IT.UTF-8", "it" },
        { nullptr, nullptr, nullptr, "C", "" },
        { nullptr, nullptr, nullptr, nullptr, "" },
    };
    for (const auto& c : cases)
    {
        // Every case sets or unsets all four variables, so nothing carries over from the previous
        // case.
        auto apply = [this] (const char* name, const char* value) {
            if (value == nullptr)
                env.unset (name);
            else
                env.set (name, value);
        };
        apply ("LANGUAGE", c.language);
        apply ("LC_ALL", c.lcAll);
        apply ("LC_MESSAGES", c.lcMessages);
        apply ("LANG", c.lang);
        EXPECT_EQ (getSystemLanguageCode(), juce::String (c.expected)) << "LANG=" << (c.lang ? c.lang : "(unset)");
    }
}

class PrivateTemp : public cue::test::IsolatedTest
{
};

TEST_F (PrivateTemp, RootIsOursWithMode0700AndHoldsWorkFolders)
{
    const auto root = getPrivateTempRoot();
    ASSERT_NE (root, juce::File());
    EXPECT_TRUE (root.isAChildOf (tmpDir()));

    struct stat st {};
    // lstat is used rather than stat, so a symlink at the root is seen as a link and fails the
    // directory check.
    ASSERT_EQ (::lstat (root.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISDIR (st.st_mode));
    EXPECT_EQ (st.st_mode & 0777, 0700u);
    EXPECT_EQ (st.st_uid, ::getuid());

    EXPECT_EQ (getWorkFolder().getParentDirectory(), root);
    EXPECT_EQ (getWorkFolder().getFileName(), "work");
    EXPECT_EQ (getJinglesWorkFolder().getFileName(), "jingles");
}

TEST_F (PrivateTemp, LooseModeIsTightenedAndALinkIsNeverUsed)
{
    // This is the name the root would normally get under tmpDir, built from the user id.
    const auto usual = tmpDir().getChildFile ("Ferrolin-" + juce::String ((int) ::getuid()));

    // A link planted under the usual name (pointing at a folder someone can read).
    const auto elsewhere = temp.file ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), usual.getFullPathName().toRawUTF8()), 0);

    const auto root = getPrivateTempRoot();
    ASSERT_NE (root, juce::File());
    // With a link occupying the usual name, another root must be chosen: neither the link itself
    // nor anything inside its target.
    EXPECT_NE (root, usual);
    EXPECT_FALSE (root.isAChildOf (elsewhere));
    EXPECT_TRUE (isPrivateFolder (root));
}

TEST (PrivateFolderCheck, RejectsFilesLinksAndOpenModes)
{
    cue::test::TempFolder t;
    const auto dir = t.file ("d");
    ASSERT_TRUE (dir.createDirectory());
    ::chmod (dir.getFullPathName().toRawUTF8(), 0755);
    // Group and other read bits are enough to reject the folder; only mode 0700 passes.
    EXPECT_FALSE (isPrivateFolder (dir));
    ::chmod (dir.getFullPathName().toRawUTF8(), 0700);
    EXPECT_TRUE (isPrivateFolder (dir));

    const auto file = t.file ("f");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_FALSE (isPrivateFolder (file));

    const auto link = t.file ("l");
    ASSERT_EQ (::symlink (dir.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // A link to a private folder is still rejected, and so is a path that does not exist.
    EXPECT_FALSE (isPrivateFolder (link));
    EXPECT_FALSE (isPrivateFolder (t.file ("missing")));
}

class SettingsFolder : public cue::test::IsolatedTest
{
};

TEST_F (SettingsFolder, IsFerrolinUnderTheXdgConfigFolder)
{
    const auto folder = getSettingsFolder();
    EXPECT_EQ (folder, configHome().getChildFile ("Ferrolin"));
    // Asking for the settings folder also creates it.
    EXPECT_TRUE (folder.isDirectory());
}

TEST (UserDirs, TheDocumentsLineOfUserDirs)
{
    struct Case { const char* text; const char* expected; };
    // $HOME is replaced with the given home, and comment lines, other keys and surrounding spaces
    // are ignored. A relative path or a missing key yields empty text.
    const Case cases[] = {
        { "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"", "/home/op/Dokumenty" },
        { "# comment\nXDG_DESKTOP_DIR=\"$HOME/Plocha\"\n  XDG_DOCUMENTS_DIR=\"/data/docs\"  \n", "/data/docs" },
        { "XDG_DOCUMENTS_DIR=\"$HOME\"", "/home/op" },
        { "XDG_DOCUMENTS_DIR=\"relative/docs\"", "" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/Stazene\"", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseUserDocumentsDir (c.text, "/home/op"), juce::String (c.expected)) << c.text;
}

class DocumentsFolder : public cue::test::IsolatedTest
{
};

TEST_F (DocumentsFolder, TheFirstThatIsAFolderOfEnvironmentUserDirsDocumentsAndHome)
{
    // The lookup order is XDG_DOCUMENTS_DIR from the environment, then user-dirs.dirs in the
    // config folder, then home/Documents, then home itself. Each candidate is used only if it is
    // an existing folder.
    env.unset ("XDG_DOCUMENTS_DIR");
    EXPECT_EQ (getDocumentsFolder(), home()) << "nothing else exists";

    home().getChildFile ("Documents").createDirectory();
    EXPECT_EQ (getDocumentsFolder(), home().getChildFile ("Documents"));

    ASSERT_TRUE (configHome().getChildFile ("user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n"));
    EXPECT_EQ (getDocumentsFolder(), home().getChildFile ("Documents")) << "a named folder that is not there";
    home().getChildFile ("Dokumenty").createDirectory();
    EXPECT_EQ (getDocumentsFolder(), home().getChildFile ("Dokumenty"));

    const auto fromEnvironment = temp.file ("elsewhere");
    fromEnvironment.createDirectory();
    env.set ("XDG_DOCUMENTS_DIR", fromEnvironment.getFullPathName().toStdString());
    EXPECT_EQ (getDocumentsFolder(), fromEnvironment);
}

TEST (MonotonicClock, SleepUntilReachesTheDeadlineAndPastDeadlinesReturnAtOnce)
{
    const auto start = monotonicNanos();
    // The deadline is 20 ms ahead; waking early would fail the check below.
    const auto deadline = start + 20'000'000;
    sleepUntil (deadline);
    const auto woke = monotonicNanos();
    EXPECT_GE (woke, deadline);

    const auto before = monotonicNanos();
    // A deadline one second in the past must return within 5 ms.
    sleepUntil (before - 1'000'000'000);
    EXPECT_LT (monotonicNanos() - before, 5'000'000);
}
} // namespace cue::platform
