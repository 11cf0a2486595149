#include "app/CommandLine.h"
#include "platform/Text.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace cue
{
class CommandLineTest : public test::IsolatedTest
{
protected:
    void SetUp() override
    {
        for (auto* name : { "show one.tambrel", "show two.tambrel", "pack.quivette", "pack2.quivette", "song.wav",
                            "UPPER.TAMBREL" })
            ASSERT_TRUE (temp.file (name).replaceWithText ("x"));
        ASSERT_TRUE (temp.file (CUE_TEXT ("Večer č. 2.tambrel")).replaceWithText ("x"));
    }

    juce::String path (const juce::String& name) const { return temp.file (name).getFullPathName(); }
};

TEST_F (CommandLineTest, FirstStartTakesTheFirstOfEachKind)
{
    struct Case
    {
        juce::StringArray parameters;
        juce::String show, jingles;
        const char* what;
    };
    const std::vector<Case> cases {
        { { path ("show one.tambrel") }, path ("show one.tambrel"), {}, "plain path with a space" },
        { { path ("show one.tambrel").quoted() }, path ("show one.tambrel"), {}, "quoted path" },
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

    const juce::File here (juce::File::getCurrentWorkingDirectory());
    temp.getRoot().setAsCurrentWorkingDirectory();
    for (const auto& c : cases)
    {
        const auto files = startupFilesFromParameters (c.parameters);
        EXPECT_EQ (files.show.getFullPathName(), c.show) << c.what;
        EXPECT_EQ (files.jingles.getFullPathName(), c.jingles) << c.what;
    }
    here.setAsCurrentWorkingDirectory();
}

TEST_F (CommandLineTest, SecondStartHandsOverEveryFileInOrder)
{
    const auto commandLine = path ("show one.tambrel").quoted() + " relative.tambrel " + path ("pack.quivette") + " "
                             + path ("show two.tambrel").quoted() + " " + path ("song.wav") + " -x "
                             + path ("missing.quivette");
    const auto files = filesFromSecondStart (commandLine);
    ASSERT_EQ (files.size(), 3);
    EXPECT_EQ (files[0].getFullPathName(), path ("show one.tambrel"));
    EXPECT_EQ (files[1].getFullPathName(), path ("pack.quivette"));
    EXPECT_EQ (files[2].getFullPathName(), path ("show two.tambrel"));

    EXPECT_TRUE (filesFromSecondStart ("").isEmpty());
}

TEST (CommandLineScanner, IdentifierAnywhereMarksAScanWorker)
{
    EXPECT_TRUE (isPluginScannerCommandLine ("--ferrolin-pluginscan:1234"));
    EXPECT_TRUE (isPluginScannerCommandLine ("/a/b.tambrel xferrolin-pluginscanx"));
    EXPECT_FALSE (isPluginScannerCommandLine ("/a/b.tambrel"));
    EXPECT_FALSE (isPluginScannerCommandLine (""));
}
} // namespace cue
