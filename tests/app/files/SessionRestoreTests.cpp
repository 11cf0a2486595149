// The show carried across an update's restart: saved by one main window, brought back
// by the next one's posted restore.

#include "app/MainWindow.h"
#include "app/files/SessionRestore.h"
#include "../ShowFixture.h"
#include "platform/Text.h"
#include "plugins/PluginFixtures.h"
#include "support/DialogTestKit.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"
#include "support/WindowTest.h"
#include "support/X11Windows.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // Fixture for tests that build real main windows; each test reads and writes the session note
    // and package in the settings folder returned by settingsFolder().
    class SessionRestoreInWindow : public test::WindowTest
    {
    protected:
        // The settings folder sits under configHome(); the note and the package paths that files()
        // hands out are both derived from this folder.
        juce::File settingsFolder() const { return configHome().getChildFile ("Ferrolin"); }
        SessionFiles files() const { return SessionFiles::in (settingsFolder()); }

        /** A new window once its posted restore has run (whatever was posted before a
            message posted now has run when it runs). */
        static std::unique_ptr<MainWindow> startAndRestore (const std::function<void (MainComponent&)>& beforeRestore = {})
        {
            // Any message the window posts while it is built, including the restore, is queued
            // here and has not run yet.
            auto window = std::make_unique<MainWindow>();
            // The hook runs before the queue is pumped, so work done here happens ahead of the
            // posted restore, as the application does with a command-line show.
            if (beforeRestore)
                beforeRestore (*window->getMainComponent());
            // The test is marked failed if pumpPosted returns false, but the window is still
            // returned so the caller's checks run.
            EXPECT_TRUE (test::pumpPosted (10000));
            return window;
        }

        void writeNote (const juce::File& reopen, bool untitled) const
        {
            // The note lives in the settings folder, so the folder is made first; an ASSERT
            // failing here ends only this helper, not the calling test.
            settingsFolder().createDirectory();
            ASSERT_TRUE (files().note.replaceWithText (sessionNoteText ({ reopen, untitled })));
        }

        /** An untitled show of two cues on a WAV of the test's own. */
        void addTwoCues (MainComponent& content) const
        {
            // The WAV is written inside the test's temporary folder so the cues point at real
            // media that the untitled package can carry.
            const auto wav = temp.file ("media/takt.wav");
            ASSERT_TRUE (test::writeWav (wav, {}));
            // Cues are appended in this order, so cueNames later yields exactly these two names,
            // in this order, when the show comes back.
            for (const auto* name : { "úvod", "závěr" })
            {
                CueItem cue;
                cue.name = CUE_TEXT (name);
                cue.file = wav;
                content.getShow().addCue (cue);
            }
        }

        // Collects cue names in show order so a whole restored show can be compared against one
        // expected StringArray.
        static juce::StringArray cueNames (MainComponent& content)
        {
            juce::StringArray names;
            for (const auto& c : content.getShow().cues)
                names.add (c.name);
            return names;
        }
    };
} // namespace

TEST (SessionNote, ReadsWhatTheProgramWritesAndNothingElse)
{
    test::TempFolder temp;
    const auto note = temp.file ("session-restore.xml");
    const auto package = temp.file (CUE_TEXT ("večer show.tambrel"));

    // Round trip: a note written by sessionNoteText must read back with the same file and flag.
    ASSERT_TRUE (note.replaceWithText (sessionNoteText ({ package, true })));
    EXPECT_TRUE (note.loadFileAsString().startsWith ("<?xml")) << "the framework's default text format";
    const auto read = readSessionNote (note);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->reopen, package);
    EXPECT_TRUE (read->untitled);

    // Each row gives raw note text and what readSessionNote should make of it: isNote says whether
    // any note is returned; untitled and hasFile are checked only when one is.
    const struct
    {
        const char* what;
        std::string text;
        bool isNote;
        bool untitled;
        bool hasFile;
    } cases[] = {
        { "another root tag", "<Other reopen=\"/tmp/a.tambrel\" untitled=\"1\"/>", true, true, true },
        { "no untitled", "<FerrolinRestore reopen=\"/tmp/a.tambrel\"/>", true, false, true },
        { "a relative path", "<FerrolinRestore reopen=\"a.tambrel\" untitled=\"1\"/>", true, true, false },
        { "no path", "<FerrolinRestore untitled=\"0\"/>", true, false, false },
        { "not XML", "FerrolinRestore reopen=/tmp/a.tambrel", false, false, false },
        { "empty", "", false, false, false },
        { "too large", "<FerrolinRestore reopen=\"/tmp/a.tambrel\" pad=\"" + std::string (70000, 'x') + "\"/>", false, false, false },
    };
    // The rows reuse one note file, each overwriting the last, so no row's result depends on
    // another's.
    for (const auto& c : cases)
    {
        ASSERT_TRUE (note.replaceWithText (juce::String (c.text)));
        const auto n = readSessionNote (note);
        EXPECT_EQ (n.has_value(), c.isNote) << c.what;
        if (n)
        {
            EXPECT_EQ (n->untitled, c.untitled) << c.what;
            // A note can come back with an empty File: a relative path or a missing reopen yields
            // a note but no file, as the rows above expect.
            EXPECT_EQ (n->reopen != juce::File(), c.hasFile) << c.what;
        }
    }
    // A note file that does not exist reads as no note at all.
    EXPECT_FALSE (readSessionNote (temp.file ("missing.xml")).has_value());
}

TEST_F (SessionRestoreInWindow, AnEmptyUntitledShowWritesNothingAndTheNextStartOpensNothing)
{
    {
        MainWindow window;
        // Saving succeeds even though there is nothing to save; the two checks below show that it
        // writes neither a note nor a package.
        EXPECT_TRUE (window.getMainComponent()->saveSessionForRestart().wasOk());
    }
    EXPECT_FALSE (files().note.exists());
    EXPECT_FALSE (files().package.exists());

    // With no note the posted restore does nothing, leaving an empty untitled show.
    const auto next = startAndRestore();
    EXPECT_EQ (next->getMainComponent()->getShow().getNumCues(), 0);
    EXPECT_EQ (next->getMainComponent()->currentShowFile(), juce::File());
}

TEST_F (SessionRestoreInWindow, AShowWithAFileIsWrittenOverItAndComesBackWithTheSameFile)
{
    const auto package = temp.file (CUE_TEXT ("shows/večer.tambrel"));
    ASSERT_TRUE (test::writeOneFileShow (package, temp.file ("src/a.wav"), 3, 4800));
    {
        MainWindow window;
        auto* content = window.getMainComponent();
        ASSERT_EQ (content->openExternalFile (package), ShowFileController::OpenOutcome::opened);
        // The edit is left unsaved, so it can only reach the next window if the save for restart
        // writes it into the show's own file.
        content->getShow().cues[1].name = CUE_TEXT ("změněno, neuloženo");
        ASSERT_TRUE (content->saveSessionForRestart().wasOk());
    }
    const auto note = readSessionNote (files().note);
    ASSERT_TRUE (note.has_value());
    EXPECT_EQ (note->reopen, package);
    EXPECT_FALSE (note->untitled);
    // For a titled show the note points back at its own file, with untitled false.
    EXPECT_FALSE (files().package.exists()) << "a show with a file needs no package of its own";

    const auto next = startAndRestore();
    auto& content = *next->getMainComponent();
    // The three cue names come from the show writeOneFileShow made; only the middle one carries
    // the unsaved edit, which proves it was written over the file.
    EXPECT_EQ (cueNames (content), juce::StringArray (juce::Array<juce::String> { "cue 0", CUE_TEXT ("změněno, neuloženo"), "cue 2" }));
    EXPECT_EQ (content.currentShowFile(), package);
    EXPECT_TRUE (package.existsAsFile());
    // Once restored, the note is deleted so a later start does not restore it again.
    EXPECT_FALSE (files().note.exists());
}

TEST_F (SessionRestoreInWindow, AnUntitledShowComesBackUntitledAndItsPackageGoes)
{
    {
        MainWindow window;
        addTwoCues (*window.getMainComponent());
        ASSERT_TRUE (window.getMainComponent()->saveSessionForRestart().wasOk());
    }
    const auto note = readSessionNote (files().note);
    ASSERT_TRUE (note.has_value());
    // An untitled show is written to the session package in the settings folder, and the note
    // names that package with untitled set.
    EXPECT_EQ (note->reopen, files().package);
    EXPECT_TRUE (note->untitled);
    ASSERT_TRUE (files().package.existsAsFile());

    const auto next = startAndRestore();
    auto& content = *next->getMainComponent();
    EXPECT_EQ (cueNames (content), juce::StringArray (juce::Array<juce::String> { CUE_TEXT ("úvod"), CUE_TEXT ("závěr") }));
    // The show comes back with no file of its own, so a later save still asks for one instead of
    // writing into the settings folder.
    EXPECT_EQ (content.currentShowFile(), juce::File());
    EXPECT_FALSE (files().package.exists());
    EXPECT_FALSE (files().note.exists());
    // Its media now lives in the work folder, which is why the package can be deleted without
    // losing the WAV the cues use.
    EXPECT_TRUE (content.getShow().cues[0].file.isAChildOf (platform::getWorkFolder())) << "its media in the work folder";
    EXPECT_TRUE (content.getShow().cues[0].file.existsAsFile());
}

TEST_F (SessionRestoreInWindow, ASaveForARestartThatDidNotHappenIsTakenBack)
{
    // An untitled show: its note and its package go; the show stays open.
    {
        MainWindow window;
        addTwoCues (*window.getMainComponent());
        ASSERT_TRUE (window.getMainComponent()->saveSessionForRestart().wasOk());
        ASSERT_TRUE (files().note.existsAsFile());
        ASSERT_TRUE (files().package.existsAsFile());
        // Taking the save back deletes what it wrote but leaves the open show untouched.
        window.getMainComponent()->discardSessionForRestart();
        EXPECT_FALSE (files().note.exists());
        EXPECT_FALSE (files().package.exists());
        EXPECT_EQ (window.getMainComponent()->getShow().getNumCues(), 2);
    }
    EXPECT_EQ (startAndRestore()->getMainComponent()->getShow().getNumCues(), 0) << "the next start opens nothing";

    // A show with a file: the note goes, the show's own file (written for the restart) stays.
    const auto package = temp.file (CUE_TEXT ("shows/večer.tambrel"));
    ASSERT_TRUE (test::writeOneFileShow (package, temp.file ("src/a.wav"), 3, 4800));
    {
        MainWindow window;
        ASSERT_EQ (window.getMainComponent()->openExternalFile (package), ShowFileController::OpenOutcome::opened);
        ASSERT_TRUE (window.getMainComponent()->saveSessionForRestart().wasOk());
        window.getMainComponent()->discardSessionForRestart();
        EXPECT_FALSE (files().note.exists());
        // The show's own file was overwritten by the save and is not removed when the save is
        // taken back.
        EXPECT_TRUE (package.existsAsFile());
    }
    EXPECT_EQ (startAndRestore()->getMainComponent()->getShow().getNumCues(), 0);

    // Without a note nothing is deleted, not even a package left by another start.
    ASSERT_TRUE (test::writeOneFileShow (files().package, temp.file ("src/a.wav"), 2, 4800));
    {
        MainWindow window;
        window.getMainComponent()->discardSessionForRestart();
    }
    // Discard acts only on what a note names; with no note present the package found here
    // survives.
    EXPECT_TRUE (files().package.existsAsFile());
}

TEST_F (SessionRestoreInWindow, AShowFromTheCommandLineStaysAndTheNoteGoes)
{
    ASSERT_TRUE (test::writeOneFileShow (files().package, temp.file ("src/a.wav"), 2, 4800));
    writeNote (files().package, true);
    const auto given = temp.file ("given.tambrel");
    ASSERT_TRUE (test::writeOneFileShow (given, temp.file ("src/b.wav"), 3, 4800));

    // The application opens the command line's show right after making the window.
    const auto next = startAndRestore ([&] (MainComponent& content) {
        ASSERT_EQ (content.openExternalFile (given), ShowFileController::OpenOutcome::opened);
    });
    // The command-line show stays open instead of the noted package, yet the note is still
    // deleted.
    EXPECT_EQ (next->getMainComponent()->getShow().getNumCues(), 3);
    EXPECT_EQ (next->getMainComponent()->currentShowFile(), given);
    EXPECT_FALSE (files().note.exists());
}

TEST_F (SessionRestoreInWindow, ANoteNamingAMissingFileIsDeletedAndNothingOpens)
{
    // The note names a file that was never written.
    writeNote (temp.file ("gone.tambrel"), false);
    const auto next = startAndRestore();
    EXPECT_FALSE (files().note.exists());
    EXPECT_EQ (next->getMainComponent()->getShow().getNumCues(), 0);
    EXPECT_EQ (next->getMainComponent()->currentShowFile(), juce::File());
}

TEST_F (SessionRestoreInWindow, APackageThatFailsToOpenIsKept)
{
    settingsFolder().createDirectory();
    // Text that is not a package makes the restore's open fail.
    ASSERT_TRUE (files().package.replaceWithText ("not a package"));
    writeNote (files().package, true);

    const auto next = startAndRestore();
    // The note goes either way, but the package is kept so the show can still be recovered by
    // hand.
    EXPECT_FALSE (files().note.exists());
    EXPECT_TRUE (files().package.existsAsFile()) << "nothing of the show is lost";
    EXPECT_EQ (next->getMainComponent()->getShow().getNumCues(), 0);
    auto* message = test::waitForFrontDialog();
    ASSERT_NE (message, nullptr);
    // The failure is shown in a dialog, found by its title.
    EXPECT_EQ (message->getName(), CUE_TEXT ("Otevření selhalo"));
}

TEST_F (SessionRestoreInWindow, ANoteNamingAnotherFileDeletesNothing)
{
    const auto other = temp.file (CUE_TEXT ("shows/jiná.tambrel"));
    ASSERT_TRUE (test::writeOneFileShow (other, temp.file ("src/a.wav"), 2, 4800));
    // Untitled is set, but the file named is not the session package.
    writeNote (other, true);

    const auto next = startAndRestore();
    // The show opens from that file, which is neither deleted nor treated as untitled, since it is
    // not the session package.
    EXPECT_EQ (next->getMainComponent()->getShow().getNumCues(), 2);
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_EQ (next->getMainComponent()->currentShowFile(), other) << "the file it came from stays its file";
    EXPECT_FALSE (files().note.exists());
}

TEST_F (SessionRestoreInWindow, AnUntitledShowWithAMasterPlugInComesBackInANewWindow)
{
    {
        MainWindow window;
        auto& content = *window.getMainComponent();
        addTwoCues (content);
        auto& engine = content.getEngine();
        const auto found = engine.getPluginHost().addPluginsFromFile (test::builtFixture (test::goodPlugin).getFullPathName());
        ASSERT_EQ (found.size(), 1);
        juce::String error;
        ASSERT_TRUE (engine.addMasterPlugin (found[0], error)) << error;
        // The same plug-in is added twice, so the restore must keep two separate slots in order,
        // not merge them.
        ASSERT_TRUE (engine.addMasterPlugin (found[0], error)) << error;
        // Only the second slot is bypassed, so the checks below tell the slots apart by their
        // bypass flags.
        engine.setMasterPluginBypassed (1, true);
        ASSERT_TRUE (content.saveSessionForRestart().wasOk());
    }

    const auto next = startAndRestore();
    auto& engine = next->getMainComponent()->getEngine();
    EXPECT_EQ (next->getMainComponent()->getShow().getNumCues(), 2);
    ASSERT_EQ (engine.getNumMasterPlugins(), 2);
    EXPECT_EQ (engine.getMasterPluginName (0), test::goodPlugin);
    EXPECT_FALSE (engine.isMasterPluginBypassed (0));
    EXPECT_TRUE (engine.isMasterPluginBypassed (1));
}

TEST_F (SessionRestoreInWindow, AFailedSaveIsReportedAndLeavesNoNote)
{
    MainWindow window;
    auto& content = *window.getMainComponent();
    addTwoCues (content);
    settingsFolder().createDirectory();
    {
        test::ReadOnlyFolder readOnly (settingsFolder());
        // Some users, root for one, can write to a read-only folder; the test is skipped because
        // no failure could be forced.
        if (! readOnly.isEffective())
            GTEST_SKIP() << "the folder stays writable for this user";
        // With the settings folder read-only the untitled package cannot be written, so the save
        // must report failure.
        EXPECT_TRUE (content.saveSessionForRestart().failed()) << "untitled";
    }
    // A failed save must not leave a note behind, or the next start would try to restore a show
    // that was never written.
    EXPECT_FALSE (files().note.exists());
    EXPECT_FALSE (files().package.exists());

    // A show whose own file cannot be written.
    const auto package = temp.file ("locked/show.tambrel");
    ASSERT_TRUE (test::writeOneFileShow (package, temp.file ("src/a.wav"), 1, 4800));
    ASSERT_EQ (content.openExternalFile (package), ShowFileController::OpenOutcome::opened);
    {
        test::ReadOnlyFolder readOnly (package.getParentDirectory());
        // Here the show's own file is what cannot be overwritten, so the save fails even though
        // the settings folder is writable.
        EXPECT_TRUE (content.saveSessionForRestart().failed()) << "with a file";
    }
    // As with the untitled case, no note is left after the failure.
    EXPECT_FALSE (files().note.exists());
}
} // namespace cue
