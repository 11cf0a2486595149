/*
 * Drives CueListController through its fixture. The tests cover file drops and the insertion
 * marker, the add, move and remove buttons, relinking missing files, click zones on a row, row
 * components and scroll tracking. Imports run in the background, so any test that drops or chooses
 * files calls waitForImport before checking names, selection and the transport's next cue. The
 * fixture's dialog recorder stands in for the file chooser: a test checks the recorded request,
 * then answers with files or with nothing.
 */
#include "CueListFixture.h"

#include "platform/Paths.h"
#include "platform/Text.h"

namespace cue
{
namespace
{
    class CueListEditing : public test::CueListFixture
    {
    protected:
        // Each test starts with a controller using the default sweep check and import formats.
        void SetUp() override { makeController(); }

        /** Dropped and chosen files are read in the background: waits for them. */
        void waitForImport()
        {
            // Pumps the message loop until the controller stops importing; the assertion fails the
            // test if that does not happen within the 20000 limit.
            ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isImporting(); }, 20000));
            // The import result is posted to the message thread when the job ends, so a few more
            // pumps deliver it before the checks.
            test::pumpMessages (20); // the result, posted as the job ended
        }
    };
} // namespace

//==============================================================================
// Dropping files and folders.

TEST_F (CueListEditing, ADropBesideTheListOrOnAnEmptyListInsertsAtTheStartSelectedAndNext)
{
    wav ("drop/__MACOSX/x.wav");
    wav ("drop/.cache/y.wav");
    wav ("drop/.z.wav");
    wav ("drop/Track 10.WAV");
    // Track 9 lasts 2 s, so its length can be told apart in the checks.
    wav ("drop/Track 9.wav", 2.0);
    const juce::StringArray dropped { temp.file ("drop").getFullPathName() };

    // On an empty list any point inserts at index 0.
    controller->filesDropped (dropped, { 400, 10 });
    waitForImport();
    EXPECT_EQ (names(), (juce::StringArray { "Track 9", "Track 10" }));
    EXPECT_NEAR (show.cues[0].sourceLengthMs, 2000.0, 1.0e-6);
    EXPECT_EQ (controller->selectedIndex(), 0);
    // The first inserted cue becomes both the selection and the transport's next cue.
    EXPECT_EQ (transport.getNextIndex(), 0);

    // Beside the list (insertion index -1): at the start again.
    transport.select (1);
    controller->setSelected (1);
    // A point left of the list gives insertion index -1, which the drop treats as the start of the
    // list.
    ASSERT_EQ (list.insertionIndexAt ({ -5, 100 }), -1);
    controller->filesDropped ({ temp.file ("drop/Track 10.WAV").getFullPathName() }, { -5, 100 });
    waitForImport();
    // The selection sat on row 1, yet the new cue goes first and takes both the selection and
    // next. The marker is hidden after the drop.
    EXPECT_EQ (names(), (juce::StringArray { "Track 10", "Track 9", "Track 10" }));
    EXPECT_EQ (controller->selectedIndex(), 0);
    EXPECT_EQ (transport.getNextIndex(), 0);
    EXPECT_FALSE (dropLine.isVisible());
}

TEST_F (CueListEditing, ADropOnARowInsertsThereAndTheMarkerFollowsTheDrag)
{
    for (auto* name : { "a", "b", "c", "d" })
        addCue (temp.file (juce::String (name) + ".wav"));
    wav ("new/n1.wav");
    wav ("new/n2.wav");
    const juce::StringArray dropped { temp.file ("new").getFullPathName() };

    // The marker sits on the edge the drop would insert at, in the parent's coordinates.
    const auto betweenOneAndTwo = list.getRowPosition (2, true).getTopLeft() + juce::Point<int> (100, 5);
    EXPECT_TRUE (controller->isInterestedInFileDrag (dropped));
    controller->fileDragMove (betweenOneAndTwo);
    EXPECT_EQ (controller->getDropInsertIndex(), 2);
    EXPECT_TRUE (dropLine.isVisible());
    // The list sits at (10, 40) in the parent and rows are 62 px, so row 2's edge is at y 40 +
    // 124. The marker is 6 px high, centred on that edge (-3), and as wide as the list.
    EXPECT_EQ (dropLine.getBounds(), juce::Rectangle<int> (10, 40 + 124 - 3, 800, 6));
    // y 480 lies below the fourth row's bottom at 4 * 62 = 248, giving index 4, the cue count.
    controller->fileDragMove ({ 100, 480 }); // below the last row: after it
    EXPECT_EQ (controller->getDropInsertIndex(), 4);
    EXPECT_EQ (dropLine.getY(), 40 + 4 * 62 - 3);
    controller->fileDragExit();
    EXPECT_FALSE (dropLine.isVisible());
    // Leaving the drag hides the marker and resets the index to -1.
    EXPECT_EQ (controller->getDropInsertIndex(), -1);

    controller->filesDropped (dropped, betweenOneAndTwo);
    waitForImport();
    EXPECT_EQ (names(), (juce::StringArray { "a", "b", "n1", "n2", "c", "d" }));
    // The first inserted cue, n1 at index 2, is selected and made next.
    EXPECT_EQ (controller->selectedIndex(), 2);
    EXPECT_EQ (transport.getNextIndex(), 2);
}

TEST_F (CueListEditing, DroppedFilesLandInFrontOfTheCueTheyWereDroppedOnWhateverChangedMeanwhile)
{
    for (auto* name : { "a", "b", "c", "d" })
        addCue (temp.file (juce::String (name) + ".wav"));
    wav ("new/n.wav");
    const juce::StringArray dropped { temp.file ("new").getFullPathName() };

    // Dropped in front of c; before the files are read, a goes.
    controller->filesDropped (dropped, inRow (2, 100) - juce::Point<int> (0, 28));
    // Cue a is removed while the files are read. The drop still goes in front of c, now at index
    // 1, rather than at the old index 2.
    show.removeCue (0);
    waitForImport();
    EXPECT_EQ (names(), (juce::StringArray { "b", "n", "c", "d" }));
    EXPECT_EQ (controller->selectedIndex(), 1);
    EXPECT_EQ (transport.getNextIndex(), 1);

    // Dropped in front of d, which goes meanwhile: at the index it had.
    controller->filesDropped (dropped, inRow (3, 100) - juce::Point<int> (0, 28));
    // The target d is gone before the import ends, so n lands at d's old index 3, which is now the
    // end.
    show.removeCue (3);
    waitForImport();
    EXPECT_EQ (names(), (juce::StringArray { "b", "n", "c", "n" }));

    // Dropped after the last cue: after whatever is last then.
    controller->filesDropped (dropped, { 100, 480 });
    // A cue added meanwhile stays in front of the dropped file, because "after the last" is
    // resolved when the files arrive.
    addCue (temp.file ("e.wav"));
    waitForImport();
    EXPECT_EQ (names(), (juce::StringArray { "b", "n", "c", "n", "e", "n" }));

    // The owner gone before the files arrive: nothing happens, nothing is touched.
    controller->filesDropped (dropped, { 100, 10 });
    // The controller is destroyed while the import runs; pumping afterwards must add nothing,
    // leaving six cues.
    controller.reset();
    test::pumpMessages (200);
    EXPECT_EQ (show.getNumCues(), 6);
}

TEST_F (CueListEditing, ADropWithoutAudioChangesNothing)
{
    addCue (temp.file ("a.wav"));
    controller->setSelected (0);
    transport.select (1);
    const auto notes = temp.file ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("x"));
    temp.file ("empty").createDirectory();

    EXPECT_FALSE (controller->isInterestedInFileDrag ({ notes.getFullPathName() }));
    // A folder makes the drag interesting even when it is empty, because its contents are only
    // known after expansion.
    EXPECT_TRUE (controller->isInterestedInFileDrag ({ notes.getFullPathName(), temp.file ("empty").getFullPathName() }));
    controller->filesDropped ({ notes.getFullPathName(), temp.file ("empty").getFullPathName() }, inRow (0));
    waitForImport();
    EXPECT_EQ (names(), juce::StringArray { "a" });
    EXPECT_EQ (controller->selectedIndex(), 0);
    // With nothing imported, the selection and next (1) stay as they were.
    EXPECT_EQ (transport.getNextIndex(), 1);
}

//==============================================================================
// The list buttons.

TEST_F (CueListEditing, AddAppendsTheChosenAudioFilesInTheirOrder)
{
    addCue (temp.file ("first.wav"));
    controller->setSelected (0);
    transport.select (0);

    controller->chooseCueFiles();
    ASSERT_EQ (dialog.requests.size(), 1u);
    EXPECT_EQ (dialog.requests[0].title, CUE_TEXT ("Vyber zvukové soubory"));
    // The request carries the lower-case patterns only.
    EXPECT_EQ (dialog.requests[0].patterns, "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3");
    EXPECT_TRUE (dialog.requests[0].multiple);
    // notes.txt is filtered out and the chosen order is kept. The new cues are appended at the
    // end, leaving selection and next on the first cue.
    ASSERT_TRUE (dialog.answer ({ wav ("z.wav"), temp.file ("notes.txt"), wav ("a.WAV") }));
    waitForImport();
    EXPECT_EQ (names(), (juce::StringArray { "first", "z", "a" }));
    EXPECT_EQ (controller->selectedIndex(), 0);
    EXPECT_EQ (transport.getNextIndex(), 0);

    controller->chooseCueFiles();
    // An empty answer is a cancel; it adds nothing.
    ASSERT_TRUE (dialog.answer ({})); // cancelled
    waitForImport();
    EXPECT_EQ (show.getNumCues(), 3);
}

TEST_F (CueListEditing, MoveTakesTheSelectedCueAlongAndMakesItNext)
{
    for (auto* name : { "a", "b", "c" })
        addCue (temp.file (juce::String (name) + ".wav"));

    // -1 moves up; with no selection nothing moves.
    controller->moveSelectedCue (-1); // nothing selected
    EXPECT_EQ (names(), (juce::StringArray { "a", "b", "c" }));

    controller->setSelected (1);
    // The selection follows the moved cue, and that cue becomes next.
    controller->moveSelectedCue (-1);
    EXPECT_EQ (names(), (juce::StringArray { "b", "a", "c" }));
    EXPECT_EQ (controller->selectedIndex(), 0);
    EXPECT_EQ (transport.getNextIndex(), 0);

    // Moves past either end are ignored.
    controller->moveSelectedCue (-1); // already first
    EXPECT_EQ (names(), (juce::StringArray { "b", "a", "c" }));
    controller->setSelected (2);
    controller->moveSelectedCue (+1); // already last
    EXPECT_EQ (names(), (juce::StringArray { "b", "a", "c" }));
    controller->setSelected (0);
    controller->moveSelectedCue (+1);
    EXPECT_EQ (names(), (juce::StringArray { "a", "b", "c" }));
    EXPECT_EQ (controller->selectedIndex(), 1);
    EXPECT_EQ (transport.getNextIndex(), 1);
}

TEST_F (CueListEditing, RemoveDeletesAWorkFolderFileWithItsLastCueOnly)
{
    // Only files inside the work folder may be deleted when their cue is removed.
    const auto work = platform::getWorkFolder();
    ASSERT_NE (work, juce::File());
    ASSERT_TRUE (work.createDirectory());
    const auto own = work.getChildFile ("media/own.wav");
    const auto shared = work.getChildFile ("media/shared.wav");
    const auto outside = wav ("outside.wav");
    for (const auto& f : { own, shared })
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText ("x"));
    }
    addCue (own);
    addCue (shared);
    addCue (shared);
    addCue (outside);

    std::vector<juce::Uuid> removed;
    // Records the id of each removed cue as the controller reports it.
    controller->onCueRemoved = [&] (const juce::Uuid& id) { removed.push_back (id); };
    controller->removeSelectedCue(); // nothing selected
    EXPECT_EQ (show.getNumCues(), 4);

    const auto firstId = show.cues[0].id;
    controller->setSelected (0);
    controller->removeSelectedCue();
    // own.wav belonged only to the first cue, so it is deleted with that cue.
    EXPECT_FALSE (own.exists()) << "its only cue is gone";
    EXPECT_EQ (removed, std::vector<juce::Uuid> { firstId });

    controller->setSelected (0);
    controller->removeSelectedCue();
    EXPECT_TRUE (shared.existsAsFile()) << "another cue still plays it";
    controller->setSelected (0);
    controller->removeSelectedCue();
    EXPECT_FALSE (shared.exists());

    controller->setSelected (0);
    controller->removeSelectedCue();
    EXPECT_TRUE (outside.existsAsFile()) << "a file outside the work folder is never deleted";
    EXPECT_EQ (show.getNumCues(), 0);
}

//==============================================================================
// Relinking.

TEST_F (CueListEditing, RelinkingOneMissingCueFindsTheOthersInTheNewFolder)
{
    // a, b and c point into old/, which has no files; only d exists.
    const auto aId = addCue (temp.file ("old/a.wav")).id;
    addCue (temp.file ("old/b.wav"));
    addCue (temp.file ("old/c.wav"));
    const auto presentFile = addCue (wav ("here/d.wav")).file;
    // addCue does not set the missing flag, so it is set here from the file's existence.
    for (auto& cue : show.cues)
        cue.missing = ! cue.file.existsAsFile();

    const auto newA = wav ("moved/a-renamed.wav", 3.0);
    wav ("moved/b.wav", 2.0);
    wav ("moved/d.wav");

    controller->chooseRelinkFile (0);
    ASSERT_EQ (dialog.requests.size(), 1u);
    EXPECT_EQ (dialog.requests[0].title, CUE_TEXT ("Najít soubor: a.wav"));
    // The dialog opens in the missing file's folder and allows a single file.
    EXPECT_EQ (dialog.requests[0].startIn, temp.file ("old"));
    EXPECT_FALSE (dialog.requests[0].multiple);

    // A cue removed or moved meanwhile is still found by its id.
    show.moveCue (0, 2);
    ASSERT_TRUE (dialog.answer ({ newA }));

    const auto& relinked = show.cues[(size_t) show.indexOf (aId)];
    EXPECT_EQ (relinked.file, newA);
    EXPECT_NEAR (relinked.sourceLengthMs, 3000.0, 1.0e-6);
    EXPECT_FALSE (relinked.missing);
    // b is found under its own name in the chosen file's folder and its length is read again (2
    // s).
    const auto& b = show.cues[0];
    EXPECT_EQ (b.file, temp.file ("moved/b.wav")) << "found by its own name in the new folder";
    EXPECT_NEAR (b.sourceLengthMs, 2000.0, 1.0e-6);
    EXPECT_FALSE (b.missing);
    EXPECT_EQ (show.cues[1].file, temp.file ("old/c.wav")) << "not in the new folder: still missing";
    EXPECT_TRUE (show.cues[1].missing);
    // d's file exists, so it keeps it, even though moved/d.wav is also there.
    EXPECT_EQ (show.cues[3].file, presentFile) << "a cue whose file is there keeps it";
}

TEST_F (CueListEditing, APathFromAnotherSystemRelinksByItsName)
{
    CueItem foreign;
    foreign.name = "Intro";
    foreign.foreignFile = "C:\\Show\\intro.wav";
    foreign.missing = true;
    show.addCue (foreign);
    CueItem other = foreign;
    other.id = juce::Uuid();
    other.foreignFile = "D:/Show/outro.wav";
    show.addCue (other);

    controller->chooseRelinkFile (0);
    ASSERT_EQ (dialog.requests.size(), 1u);
    EXPECT_EQ (dialog.requests[0].title, CUE_TEXT ("Najít soubor: intro.wav"));
    // A foreign folder cannot be opened, so the dialog starts in the home folder.
    EXPECT_EQ (dialog.requests[0].startIn, juce::File::getSpecialLocation (juce::File::userHomeDirectory));

    const auto intro = wav ("show/intro.wav");
    const auto outro = wav ("show/outro.wav");
    ASSERT_TRUE (dialog.answer ({ intro }));
    // Picking intro also relinks outro, found by name in the same folder. foreignFile is cleared
    // and the shown path becomes the local one.
    for (const auto& [cue, file] : { std::pair { &show.cues[0], intro }, std::pair { &show.cues[1], outro } })
    {
        EXPECT_EQ (cue->file, file);
        EXPECT_TRUE (cue->foreignFile.isEmpty());
        EXPECT_FALSE (cue->missing);
        EXPECT_EQ (cue->getFilePathText(), file.getFullPathName());
    }
}

TEST_F (CueListEditing, ARelinkAnswerThatIsNoFileOrCancelledChangesNothing)
{
    auto& cue = addCue (temp.file ("old/a.wav"));
    cue.missing = true;
    const auto before = cue.file;

    controller->chooseRelinkFile (0);
    // These answers are a path that does not exist, a folder named like audio, and a cancel; the
    // cue stays missing with its old file.
    ASSERT_TRUE (dialog.answer ({ temp.file ("not-there.wav") }));
    controller->chooseRelinkFile (0);
    temp.file ("folder.wav").createDirectory();
    ASSERT_TRUE (dialog.answer ({ temp.file ("folder.wav") }));
    controller->chooseRelinkFile (0);
    ASSERT_TRUE (dialog.answer ({}));
    EXPECT_EQ (show.cues[0].file, before);
    EXPECT_TRUE (show.cues[0].missing);

    controller->chooseRelinkFile (5); // no such row
    // A row out of range opens no dialog, so the count stays at the earlier three.
    EXPECT_EQ (dialog.requests.size(), 3u);
}

//==============================================================================
// Click zones.

TEST_F (CueListEditing, ClicksSelectTheRowAndActByZone)
{
    const auto present = wav ("present.wav");
    for (auto* name : { "a", "b" })
        addCue (temp.file (juce::String (name) + ".wav")).missing = true;
    addCue (present);
    transport.select (0);

    std::vector<juce::Uuid> settingsOpened;
    controller->onOpenCueSettings = [&] (const juce::Uuid& id) { settingsOpened.push_back (id); };
    int focusTaken = 0;
    controller->takeKeyboardFocus = [&] { ++focusTaken; };
    // The click zones are measured from the right edge of the row width.
    const int w = list.getVisibleRowWidth();

    // The gear selects its row, opens the cue's settings and leaves the next cue alone.
    controller->handleRowClick (1, w, { w - 20, 30 });
    EXPECT_EQ (controller->selectedIndex(), 1);
    EXPECT_EQ (transport.getNextIndex(), 0);
    EXPECT_EQ (settingsOpened, std::vector<juce::Uuid> { show.cues[1].id });

    // The loop button flips the flag, the next cue stays.
    controller->handleRowClick (2, w, { w - 60, 30 });
    EXPECT_TRUE (show.cues[2].loop);
    EXPECT_EQ (controller->selectedIndex(), 2);
    EXPECT_EQ (transport.getNextIndex(), 0);
    controller->handleRowClick (2, w, { w - 60, 30 });
    EXPECT_FALSE (show.cues[2].loop);

    // NAJÍT of a missing cue opens the relink dialog only.
    controller->handleRowClick (1, w, { w - 220, 30 });
    EXPECT_EQ (dialog.requests.size(), 1u);
    EXPECT_EQ (controller->selectedIndex(), 1);
    EXPECT_EQ (transport.getNextIndex(), 0);

    // The same column of a present cue selects it and makes it next, arming a drag.
    controller->handleRowClick (2, w, { w - 220, 30 });
    EXPECT_EQ (dialog.requests.size(), 1u);
    EXPECT_EQ (transport.getNextIndex(), 2);

    controller->handleRowClick (0, w, { 100, 30 });
    EXPECT_EQ (controller->selectedIndex(), 0);
    EXPECT_EQ (transport.getNextIndex(), 0);
    // Each of the six in-range clicks took keyboard focus.
    EXPECT_EQ (focusTaken, 6);

    // A row out of range: nothing at all.
    controller->handleRowClick (7, w, { 100, 30 });
    EXPECT_EQ (controller->selectedIndex(), 0);
    EXPECT_EQ (focusTaken, 6);
}

TEST_F (CueListEditing, RowsReadTheShowWhenPaintedAndExplainAMissingFile)
{
    auto& cue = addCue (temp.file ("gone/a.wav"));
    cue.missing = true;
    // A null component makes the controller create a CueRow.
    auto* row = dynamic_cast<CueRow*> (controller->refreshComponentForRow (0, false, nullptr));
    ASSERT_NE (row, nullptr);
    // The tooltip is read from the show when asked. It explains a missing file with its path;
    // after the change it shows the peak warning instead.
    EXPECT_EQ (row->getTooltip(), CUE_TEXT ("Soubor nenalezen:\n") + temp.file ("gone/a.wav").getFullPathName());
    show.cues[0].missing = false;
    show.cues[0].peakWarning = "Peak -0.1 dBFS";
    EXPECT_EQ (row->getTooltip(), "Peak -0.1 dBFS");

    // Reused for another row; a foreign component is replaced; out of range deletes it.
    auto* reused = controller->refreshComponentForRow (0, true, row);
    EXPECT_EQ (reused, row);
    auto* replaced = controller->refreshComponentForRow (0, false, new juce::Component());
    EXPECT_NE (dynamic_cast<CueRow*> (replaced), nullptr);
    // Row 3 does not exist, so the passed component is deleted and null is returned; the same
    // holds for -1.
    EXPECT_EQ (controller->refreshComponentForRow (3, false, replaced), nullptr);
    EXPECT_EQ (controller->refreshComponentForRow (-1, false, reused), nullptr);
}

TEST_F (CueListEditing, TrackingKeepsTheNextAndThenThePlayingRowInView)
{
    for (int i = 0; i < 60; ++i)
        addCue (temp.file ("c" + juce::String (i) + ".wav"));
    // A row counts as visible only when it lies wholly inside the list's height.
    auto visible = [&] (int row) {
        const auto r = list.getRowPosition (row, true);
        return r.getY() >= 0 && r.getBottom() <= list.getHeight();
    };

    transport.select (40);
    controller->trackPlayback();
    EXPECT_TRUE (visible (40));

    // The playing row wins when both cannot be shown.
    controller->setNowPlaying ({ true, show.cues[5].id, 1000.0, 5000.0 });
    EXPECT_EQ (controller->getPlayingRow(), 5);
    controller->trackPlayback();
    EXPECT_TRUE (visible (5));
    EXPECT_FALSE (visible (40));

    // Nothing changed since: the operator's own scrolling is left alone.
    list.scrollToEnsureRowIsOnscreen (50);
    // Since neither the next cue nor the playing cue changed, tracking does not scroll back from
    // row 50.
    controller->trackPlayback();
    EXPECT_TRUE (visible (50));

    // A nil id matches no cue, so there is no playing row (-1).
    controller->setNowPlaying ({ true, juce::Uuid(), 0.0, 0.0 }); // a preview: no row
    EXPECT_EQ (controller->getPlayingRow(), -1);
}
} // namespace cue
