// The MP3 files of a show get their frame indexes kept (so that a GO reads only what it
// plays) when they are imported and when the file-status sweep meets them: after a
// show is opened, a file relinked, and every period.

#include "app/cuelist/CueImport.h"
#include "app/cuelist/FileStatusSweep.h"
#include "audiofixtures/AudioFixtures.h"
#include "engine/Mp3IndexCache.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace cue
{
TEST (Mp3IndexHooks, AnImportedOrSweptMp3HasItsIndexKept)
{
    struct Hook
    {
        const char* what;
        std::function<void (const juce::File&)> meet;
    };
    const Hook hooks[] = {
        { "an import",
          [] (const juce::File& file) {
              CueImport import;
              bool done = false;
              import.start ({ file.getFullPathName() }, CueImport::Source::chooser, [&] (std::vector<CueItem>&&) { done = true; });
              ASSERT_TRUE (test::pumpUntil ([&] { return done; }, 30000));
          } },
        { "the file-status sweep",
          [] (const juce::File& file) {
              FileStatusSweep sweep;
              bool done = false;
              sweep.onResults = [&] (std::vector<FileStatusSweep::Result>&&) { done = true; };
              ASSERT_TRUE (sweep.start ({ { juce::Uuid(), file.getFullPathName() } }));
              ASSERT_TRUE (test::pumpUntil ([&] { return done; }, 30000));
              // The index is built on a worker of the sweep's own, after the answers.
              test::pumpUntil ([&] { return Mp3IndexCache::shared()->holdsIndexOf (file); }, 30000);
          } },
    };

    test::TempFolder temp;
    int copies = 0;
    for (const auto& hook : hooks)
    {
        SCOPED_TRACE (hook.what);
        const auto file = temp.file (juce::String (++copies) + ".mp3");
        ASSERT_TRUE (test::audiofixtures::fixture ("stereo48.mp3").copyFileTo (file));
        ASSERT_FALSE (Mp3IndexCache::shared()->holdsIndexOf (file));
        hook.meet (file);
        EXPECT_TRUE (Mp3IndexCache::shared()->holdsIndexOf (file));
    }
}
} // namespace cue
