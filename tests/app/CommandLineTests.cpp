/*
 * Tests how the parameters of a start become the files it opens. resolveParameters first turns
 * each relative parameter into a path against the folder of the start that received it.
 * startupFilesFromParameters then picks the first existing show (.tambrel) and the first existing
 * pack (.quivette) and names absolute paths that lead to nothing. handOverCommandLine and
 * filesFromSecondStart carry the same resolved list from a second start to the running program,
 * which resolves nothing itself. Every test works in an isolated temporary folder that SetUp
 * fills, and a final test checks the marker of a plugin scan worker.
 */
#include "app/CommandLine.h"
#include "platform/Text.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace cue
{
// Fixture whose temporary folder holds, before each test, two shows, two packs, a wav, a show with
// its extension in capitals and a show with a Czech name, each with the text "x" as content.
class CommandLineTest : public test::IsolatedTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp stops the test before its body, so no case runs against a
        // folder that is only half built.
        for (auto* name : { "show one.tambrel", "show two.tambrel", "pack.quivette", "pack2.quivette", "song.wav",
                            "UPPER.TAMBREL" })
            ASSERT_TRUE (temp.file (name).replaceWithText ("x"));
        // The Czech name shows that characters outside ASCII reach the lookup and the comparison
        // unchanged.
        ASSERT_TRUE (temp.file (CUE_TEXT ("Večer č. 2.tambrel")).replaceWithText ("x"));
    }

    // Expected values are built from the temporary folder's absolute path, so the cases hold
    // wherever that folder is created.
    juce::String path (const juce::String& name) const { return temp.file (name).getFullPathName(); }
};

TEST_F (CommandLineTest, FirstStartTakesTheFirstOfEachKind)
{
    // One start: its parameters, the show and the pack expected to be picked (empty text when none
    // is), and a label printed with any failure.
    struct Case
    {
        juce::StringArray parameters;
        juce::String show, jingles;
        const char* what;
    };
    const std::vector<Case> cases {
        { { path ("show one.tambrel") }, path ("show one.tambrel"), {}, "plain path with a space" },
        { { path ("show one.tambrel").quoted() }, {}, {}, "a path reaches this far resolved, its quotes left only where they are part of the name" },
        { { path ("show one.tambrel"), path ("show two.tambrel") }, path ("show one.tambrel"), {}, "two shows take the first" },
        { { path ("pack.quivette"), path ("show two.tambrel"), path ("pack2.quivette") }, path ("show two.tambrel"),
          path ("pack.quivette"), "one of each kind, in order" },
        { { "show one.tambrel" }, {}, {}, "relative path ignored even though it exists here" },
        { { path ("missing.tambrel"), path ("show two.tambrel") }, path ("show two.tambrel"), {}, "missing file skipped" },
        { { path ("song.wav") }, {}, {}, "wrong extension" },
        { { path ("UPPER.TAMBREL") }, path ("UPPER.TAMBREL"), {}, "extension in capitals" },
        { { path (CUE_TEXT ("Večer č. 2.tambrel")) }, path (CUE_TEXT ("Večer č. 2.tambrel")), {}, "Czech name" },
        { { temp.getRoot().getFullPathName() }, {}, {}, "a folder" },
        { {}, {}, {}, "nothing" },
    };

    // Relative paths are resolved before (resolveParameters); one that reaches this far
    // is never looked up in the current folder.
    const juce::File here (juce::File::getCurrentWorkingDirectory());
    // Makes the temporary folder current, so the relative case "show one.tambrel" names a file
    // that exists here and still must not be picked.
    temp.getRoot().setAsCurrentWorkingDirectory();
    for (const auto& c : cases)
    {
        // The quoted case is the quoted path as given, and that name exists nowhere, so no show is
        // picked.
        const auto files = startupFilesFromParameters (c.parameters);
        EXPECT_EQ (files.show.getFullPathName(), c.show) << c.what;
        EXPECT_EQ (files.jingles.getFullPathName(), c.jingles) << c.what;
    }
    // Puts back the working directory. Only EXPECT checks come before this line, so it is reached
    // even when a case fails, and later tests never run in the temporary folder.
    here.setAsCurrentWorkingDirectory();
}

// Resolves parameters against a "shows" folder that has no files in it. Resolving is pure path
// arithmetic and never checks whether a file exists.
TEST_F (CommandLineTest, RelativePathsAreResolvedAgainstTheFolderOfTheStartThatGotThem)
{
    const auto shows = temp.file ("shows");
    ASSERT_TRUE (shows.createDirectory());
    struct Case
    {
        juce::String parameter, expected;
        const char* what;
    };
    // ".." and "." are collapsed into the path. Quotes and spaces around a name are kept as part
    // of it. Absolute paths, options starting with "-" and the empty parameter pass through
    // unchanged.
    const std::vector<Case> cases {
        { "demo.tambrel", path ("shows/demo.tambrel"), "a name in the folder" },
        { "sub/demo.tambrel", path ("shows/sub/demo.tambrel"), "a path below it" },
        { "../show one.tambrel", path ("show one.tambrel"), "a path above it" },
        { "./pack.quivette", path ("shows/pack.quivette"), "a dot" },
        { "\"my show.tambrel\"", path ("shows/\"my show.tambrel\""), "quotes the shell left are part of the name" },
        { "  my show.tambrel ", path ("shows/  my show.tambrel "), "so are spaces around it" },
        { path ("show two.tambrel"), path ("show two.tambrel"), "absolute stays" },
        { "--after-update=123", "--after-update=123", "an option stays" },
        { "-x", "-x", "a short option stays" },
        { "", "", "empty stays" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (resolveParameters ({ c.parameter }, shows), juce::StringArray (c.expected)) << c.what;

    // With an empty folder, a relative name comes back exactly as given.
    EXPECT_EQ (resolveParameters ({ "demo.tambrel" }, {}), juce::StringArray ("demo.tambrel"))
        << "no working directory: nothing is guessed";

    // The order and every parameter are kept.
    EXPECT_EQ (resolveParameters ({ "a.tambrel", "-x", path ("b.quivette") }, shows),
               juce::StringArray (path ("shows/a.tambrel"), "-x", path ("b.quivette")));
}

// Follows one start's seven parameters through resolving, the first-start pick and the hand-over
// to a running program.
TEST_F (CommandLineTest, ResolvedPathsReachTheFirstStartAndASecondOneWholeAndMissingFilesAreNamed)
{
    // Started in temp's folder as: Ferrolin "show one.tambrel" gone.tambrel pack.quivette song.wav -x
    const auto parameters = resolveParameters ({ "show one.tambrel", "gone.tambrel", "pack.quivette", "song.wav", "-x",
                                                 "gone/", path ("elsewhere.quivette") },
                                               temp.getRoot());

    // Of the three existing files, the wav is ignored, so the show and the pack are picked.
    const auto first = startupFilesFromParameters (parameters);
    EXPECT_EQ (first.show, temp.file ("show one.tambrel"));
    EXPECT_EQ (first.jingles, temp.file ("pack.quivette"));
    // Missing names are full paths in the order given; "gone/" comes back without its slash. The
    // existing wav and the option "-x" are not listed.
    const juce::StringArray missing (path ("gone.tambrel"), path ("gone"), path ("elsewhere.quivette"));
    EXPECT_EQ (first.missing, missing);

    // A second start hands the same over: the running program looks up nothing itself.
    const auto second = filesFromSecondStart (handOverCommandLine (parameters));
    // A second start yields the two files the first start would open, show first as given.
    ASSERT_EQ (second.files.size(), 2);
    EXPECT_EQ (second.files[0], temp.file ("show one.tambrel"));
    EXPECT_EQ (second.files[1], temp.file ("pack.quivette"));
    EXPECT_EQ (second.missing, missing);
}

// Every character a Linux file name may hold, apart from "/" and NUL, survives resolving, the
// first-start pick and the hand-over. This covers line breaks, tabs, spaces at either end, quotes
// of both kinds and backslashes, for files that exist and files that do not.
TEST_F (CommandLineTest, EveryPathASecondStartNamesArrivesWhateverItsCharacters)
{
    // A Linux file name may hold any character but "/" and NUL.
    const auto names = [] (const juce::Array<juce::File>& files) {
        // Joins the paths with "|" so that a failure message shows where each name begins and
        // ends.
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getFullPathName());
        return paths.joinIntoString ("|");
    };
    struct Case
    {
        juce::String name; // below temp's folder
        bool exists;
        const char* what;
    };
    const std::vector<Case> cases {
        { "line\nbreak.tambrel", true, "a line break" },
        { "two\n\nlines\n.quivette", true, "line breaks, one at the end of the name" },
        { "cr\r\nlf.tambrel", true, "a carriage return and a line break" },
        { "tab\there.tambrel", true, "a tab" },
        { "\tleading tab.tambrel", true, "a leading tab" },
        { "  leading spaces.tambrel", true, "leading spaces" },
        { "trailing spaces  /show.tambrel", true, "trailing spaces, in a folder's name" },
        { "gone.tambrel  ", false, "trailing spaces, of a file that does not exist" },
        { "gone\n.tambrel", false, "a line break, of a file that does not exist" },
        { "\"Hamlet\" act 1.tambrel", true, "double quotes and a space" },
        { "say \"hi there\".quivette", true, "a quoted space" },
        { "\"quoted\"/show.tambrel", true, "a folder in double quotes" },
        { "'single' quotes.tambrel", true, "single quotes" },
        { "it's \"both\".tambrel", true, "an unmatched quote" },
        { "back\\slash\\ \\\".tambrel", true, "backslashes" },
        { CUE_TEXT ("Večer\nč. 3.tambrel"), true, "Czech and a line break" },
    };

    for (const auto& c : cases)
    {
        const auto file = temp.file (c.name);
        if (c.exists)
        {
            ASSERT_TRUE (file.create().wasOk()) << c.what;
            ASSERT_TRUE (file.existsAsFile()) << c.what;
        }
        // Checks that the name is joined to the folder character for character, so every case
        // really carries its odd characters into the code under test.
        ASSERT_EQ (file.getFullPathName(), temp.getRoot().getFullPathName() + "/" + c.name) << c.what;

        // Typed relative to the folder of the start that gets it, as in a terminal, or
        // absolute; amid an option and an empty parameter, as a start may be given them.
        for (const auto& given : { c.name, file.getFullPathName() })
        {
            // The path sits between an option and an empty parameter, and neither of them may turn
            // into a file or a missing name.
            const auto parameters = resolveParameters ({ "-x", given, "" }, temp.getRoot());
            const auto what = juce::String (c.what) + (given == c.name ? " (relative)" : " (absolute)");

            const auto handed = filesFromSecondStart (handOverCommandLine (parameters));
            const auto first = startupFilesFromParameters (parameters);
            if (c.exists)
            {
                EXPECT_EQ (handed.files, juce::Array<juce::File> (file)) << what << ": " << names (handed.files);
                EXPECT_TRUE (handed.missing.isEmpty()) << what << ": " << handed.missing.joinIntoString ("|");
                // At the first start the file takes the slot that its extension selects, either
                // the show or the pack.
                EXPECT_TRUE (first.show == file || first.jingles == file) << what << " at the first start";
            }
            else
            {
                EXPECT_TRUE (handed.files.isEmpty()) << what << ": " << names (handed.files);
                // A name that leads to nothing is reported by its full path exactly as given, with
                // trailing spaces and line breaks kept.
                EXPECT_EQ (handed.missing, juce::StringArray (file.getFullPathName()))
                    << what << ": " << handed.missing.joinIntoString ("|");
                EXPECT_EQ (first.missing, juce::StringArray (file.getFullPathName())) << what << " at the first start";
            }
        }
    }

    // All at once: each in its place.
    juce::StringArray all;
    // All cases are handed over in one list; existing files and missing names must each keep their
    // relative order.
    juce::Array<juce::File> existing;
    juce::StringArray missing;
    for (const auto& c : cases)
    {
        all.add (temp.file (c.name).getFullPathName());
        if (c.exists)
            existing.add (temp.file (c.name));
        else
            missing.add (temp.file (c.name).getFullPathName());
    }
    const auto handed = filesFromSecondStart (handOverCommandLine (all));
    EXPECT_EQ (handed.files, existing) << names (handed.files);
    EXPECT_EQ (handed.missing, missing) << handed.missing.joinIntoString ("|");
}

// A parameter wrapped in one matching pair of quotes is tried without them, but only when the name
// as given leads to nothing. What is then found is reported as found, and the quoted text is
// reported as missing.
TEST_F (CommandLineTest, AParameterInQuotesIsTakenWithoutThemOnlyWhereAsGivenItNamesNoFile)
{
    // A launcher that wraps the path in quotes of its own (Exec=ferrolin "%f"), or a script
    // that quotes twice, hands the quotes over as part of the parameter.
    const auto elsewhere = temp.file ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // The folder holds both a file whose name really carries the quotes and the same name without
    // them. This tests that the name as given wins.
    ASSERT_TRUE (elsewhere.getChildFile ("\"real quotes.tambrel\"").replaceWithText ("x"));
    ASSERT_TRUE (elsewhere.getChildFile ("real quotes.tambrel").replaceWithText ("x"));
    // Two pairs of quotes: only the outer pair is ever removed, so this leads to nothing.
    const auto twice = "\"\"" + path ("show one.tambrel") + "\"\"";
    struct Case
    {
        juce::String parameter; // given to a start in `elsewhere`
        juce::String found;     // the file opened, or none
        juce::String missing;   // the name reported as missing, or none
        const char* what;
    };
    const std::vector<Case> cases {
        { path ("show one.tambrel").quoted(), path ("show one.tambrel"), {}, "an absolute path in double quotes" },
        { path ("pack.quivette").quoted ('\''), path ("pack.quivette"), {}, "an absolute path in single quotes" },
        { "\"../show two.tambrel\"", path ("show two.tambrel"), {}, "a relative path in double quotes" },
        { path ("gone.tambrel").quoted ('\''), {}, elsewhere.getChildFile (path ("gone.tambrel").quoted ('\'')).getFullPathName(),
          "an absolute path in quotes to no file: reported as given" },
        { "\"../gone.tambrel\"", {}, path ("elsewhere/\"../gone.tambrel\""), "a relative one: reported as given" },
        { "\"real quotes.tambrel\"", {}, {},
          "a name that really begins and ends with quotes is that file (no show): the unquoted show beside it stays shut" },
        { "\"" + path ("show one.tambrel") + "'", {}, elsewhere.getChildFile ("\"" + path ("show one.tambrel") + "'").getFullPathName(),
          "quotes that do not match are part of the name" },
        { twice, {}, elsewhere.getChildFile (twice).getFullPathName(), "only one pair is removed" },
        { path ("song.wav").quoted(), {}, {}, "another kind of file: found, and not opened" },
    };

    for (const auto& c : cases)
    {
        // Each start happens in the `elsewhere` folder, so a quoted relative path is resolved from
        // there, with its quotes still on.
        const auto parameters = resolveParameters ({ c.parameter }, elsewhere);

        const auto first = startupFilesFromParameters (parameters);
        // Only one file is opened in each case, so the test compares whichever slot is filled.
        const auto opened = first.show != juce::File() ? first.show : first.jingles;
        EXPECT_EQ (opened.getFullPathName(), c.found) << c.what << " at the first start";
        EXPECT_EQ (first.missing.joinIntoString ("|"), c.missing) << c.what << " at the first start";

        const auto second = filesFromSecondStart (handOverCommandLine (parameters));
        // When the second start's list is empty it compares as empty text, matching the cases that
        // open nothing.
        EXPECT_EQ (second.files.isEmpty() ? juce::String() : second.files.getFirst().getFullPathName(), c.found)
            << c.what << " at a second start";
        EXPECT_LE (second.files.size(), 1) << c.what << " at a second start";
        EXPECT_EQ (second.missing.joinIntoString ("|"), c.missing) << c.what << " at a second start";
    }
}

// filesFromSecondStart also accepts a plain command line, in which paths containing spaces are
// wrapped in quotes. Here a relative name is neither opened nor reported as missing, because it
// belongs to another process's folder. The wav and the option are dropped, and the other three
// files keep their order.
TEST_F (CommandLineTest, SecondStartHandsOverEveryFileInOrder)
{
    // As a start of an older version sends it: one line, paths with spaces in quotes.
    const auto commandLine = path ("show one.tambrel").quoted() + " relative.tambrel " + path ("pack.quivette") + " "
                             + path ("show two.tambrel").quoted() + " " + path ("song.wav") + " -x "
                             + path ("missing.quivette");
    const auto handed = filesFromSecondStart (commandLine.toStdString());
    const auto& files = handed.files;
    ASSERT_EQ (files.size(), 3);
    EXPECT_EQ (files[0].getFullPathName(), path ("show one.tambrel"));
    EXPECT_EQ (files[1].getFullPathName(), path ("pack.quivette"));
    EXPECT_EQ (files[2].getFullPathName(), path ("show two.tambrel"));
    EXPECT_EQ (handed.missing, juce::StringArray (path ("missing.quivette")))
        << "a relative path belongs to the other process's folder: neither opened nor named";

    // An empty command line hands over nothing.
    EXPECT_TRUE (filesFromSecondStart ("").files.isEmpty());
}

// The marker counts wherever it appears in the command line, even with other characters around it;
// a plain path or an empty line is not a scan worker.
TEST (CommandLineScanner, IdentifierAnywhereMarksAScanWorker)
{
    EXPECT_TRUE (isPluginScannerCommandLine ("--ferrolin-pluginscan:1234"));
    EXPECT_TRUE (isPluginScannerCommandLine ("/a/b.tambrel xferrolin-pluginscanx"));
    EXPECT_FALSE (isPluginScannerCommandLine ("/a/b.tambrel"));
    EXPECT_FALSE (isPluginScannerCommandLine (""));
}
} // namespace cue
