// What killed saves leave beside a show or the settings is cleared by the next save,
// and a save in progress in another instance keeps its file.

#include "model/AppSettings.h"
#include "model/ShowPackage.h"
#include "platform/SaveTemporary.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace cue
{
namespace
{
struct Saver
{
    const char* what;
    const char* targetName;
    std::function<juce::Result (const juce::File&)> save;
};

TEST (SaveLeftovers, TheNextSaveRemovesAKilledSavesLeftoverAndKeepsALiveOne)
{
    const Saver savers[] = {
        { "show package", "show.tambrel", [] (const juce::File& f) { return writeShowPackage (ShowDocument(), juce::Array<juce::var>(), f); } },
        { "settings", "app.xml", [] (const juce::File& f) { return saveAppSettings (AppSettings(), f); } },
    };

    for (const auto& saver : savers)
    {
        SCOPED_TRACE (saver.what);
        test::TempFolder temp;
        const auto target = temp.file (saver.targetName);

        // Left by a save whose process is gone (no process has that id), and by one
        // running now (its lock held).
        const auto killed = temp.file ("." + juce::String (saver.targetName) + ".ferrolin-save-999999999-k1lled00");
        ASSERT_TRUE (killed.replaceWithText (juce::String::repeatedString ("x", 100000)));
        platform::SaveTemporary live (temp.file ("other.tambrel"));
        ASSERT_TRUE (live.isOpen());

        const auto result = saver.save (target);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (target.existsAsFile());
        EXPECT_FALSE (killed.exists());
        EXPECT_TRUE (live.getFile().existsAsFile());

        juce::StringArray temporaries;
        for (const auto& f : temp.getRoot().findChildFiles (juce::File::findFiles, false, "*"))
            if (platform::isSaveTemporaryName (f.getFileName()))
                temporaries.add (f.getFileName());
        EXPECT_EQ (temporaries, juce::StringArray (live.getFile().getFileName())) << "the save leaves none of its own";
    }
}
} // namespace
} // namespace cue
