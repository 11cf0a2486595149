// Dropped and chosen files are read on the import's worker; the show may be replaced
// (New, Open, a second start, the session restore) before they land. The reader is held
// at a gate, as a slow disk holds it, or the result already waits in the message queue.

#include "CueListFixture.h"

#include "app/files/SessionRestore.h"
#include "app/files/ShowFileController.h"
#include "model/ShowPackage.h"
#include "support/GatedAudioReader.h"

#include <thread>

namespace cue
{
namespace
{
    class PendingImport : public test::CueListFixture
    {
    protected:
        void SetUp() override
        {
            // The factory lambda copies the shared_ptr, so every reader the controller creates
            // waits on this one gate, which the tests close and open.
            makeController ({}, [gate = gate] { return test::gatedWavFormats (gate); });
            // The list hooks send the file controller's questions about the selection, its
            // refreshes and its sweep restarts to this fixture's cue list controller.
            listHooks.selectedRow = [this] { return controller->selectedIndex(); };
            // A refresh clears the selection before refreshing, so after any replacement the
            // selected index reads -1, which every round of the first test checks.
            listHooks.refresh = [this] {
                controller->setSelected (-1);
                controller->refreshContent();
            };
            listHooks.restartSweep = [this] { controller->restartFileStatusSweep(); };
        }

        void TearDown() override
        {
            // Opening the gate releases any reader still held, so no worker stays blocked when the
            // fixture goes; the test then fails if the gate reports that a read timed out.
            gate->open();
            EXPECT_FALSE (gate->timedOut());
        }

        ShowFileHooks fileHooks()
        {
            ShowFileHooks h;
            // Every confirmation is answered yes at once, so New, Open and the restore replace the
            // show without stopping at a question.
            h.confirm = [] (const ConfirmQuestion&, std::function<void (bool)> answer) { answer (true); };
            // The open chooser is not answered here: its callback is kept so the Open way can hand
            // it show B.
            h.chooseShowToOpen = [this] (std::function<void (const juce::File&)> chosen) { openChooser = std::move (chosen); };
            // The save chooser never answers.
            h.chooseSaveTarget = [] (const juce::File&, std::function<void (const juce::File&)>) {};
            return h;
        }

        /** A package of three cues "b1".."b3". */
        juce::File writeShowB()
        {
            ShowDocument b;
            for (int i = 1; i <= 3; ++i)
            {
                CueItem cue;
                cue.name = "b" + juce::String (i);
                cue.file = wav ("b/b" + juce::String (i) + ".wav");
                b.cues.push_back (cue);
            }
            const auto package = temp.file ("b.tambrel");
            EXPECT_TRUE (writeShowPackage (b, juce::var (juce::Array<juce::var>()), package).wasOk());
            return package;
        }

        /** Waits for the import's worker without running the message loop: its result
            then waits in the queue. */
        bool waitForWorker() const
        {
            // Polls every 5 ms for at most 20000 ms, which is 4000 polls; no messages are pumped,
            // so the worker's finished result stays in the queue for the test to overtake.
            for (int waited = 0; waited < 20000; waited += 5)
            {
                if (! controller->isImporting())
                    return true;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            return false;
        }

        // Polls the same way until a read blocks at the closed gate, which means the import's
        // worker is inside its reader; false after 20000 ms.
        bool waitForReaderHeld() const
        {
            for (int waited = 0; waited < 20000; waited += 5)
            {
                if (gate->readsWaiting() > 0)
                    return true;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            return false;
        }

        std::shared_ptr<test::ReadGate> gate = std::make_shared<test::ReadGate>();
        CueListHooks listHooks;
        std::function<void (const juce::File&)> openChooser;
        // Members initialise in declaration order, so files is built after listHooks and
        // openChooser, which its hooks use, and session after files, which it takes by reference.
        std::unique_ptr<ShowFileController> files =
            std::make_unique<ShowFileController> (services, listHooks, fileHooks(), temp.file ("root/work"));
        SessionRestore session { services, *files, {}, temp.file ("settings") };
    };
} // namespace

// Every way of replacing the show meets every kind of import, once with the reader held and once
// with the result queued: 4 × 2 × 2 = 16 rounds.
TEST_F (PendingImport, ReplacingTheShowDiscardsEveryImportStillPending)
{
    const auto b = writeShowB();
    const juce::StringArray dropped { wav ("new/n1.wav").getFullPathName(), wav ("new/n2.wav").getFullPathName() };

    struct Way
    {
        const char* what;
        std::function<void()> replace;
    };
    const Way ways[] = {
        { "New", [&] { files->newShow(); } },
        { "Open",
          [&] {
              files->chooseShowToOpen();
              ASSERT_NE (openChooser, nullptr);
              openChooser (b);
          } },
        { "a second start", [&] { ASSERT_EQ (files->openExternalFile (b), ShowFileController::OpenOutcome::opened); } },
        { "session restore",
          [&] {
              temp.file ("settings").createDirectory();
              // The session note names show B, and restoreSession must report that it opened it.
              ASSERT_TRUE (SessionFiles::in (temp.file ("settings")).note.replaceWithText (sessionNoteText ({ b, false })));
              ASSERT_EQ (session.restoreSession(), SessionRestore::Restored::opened);
          } },
    };
    struct Import
    {
        const char* what;
        std::function<void()> start;
    };
    const Import imports[] = {
        { "a drop", [&] { controller->filesDropped (dropped, inRow (0)); } },
        { "\"+\"",
          [&] {
              controller->chooseCueFiles();
              // The dialog is answered at once with both files, the same pair a drop hands over.
              ASSERT_TRUE (dialog.answer ({ juce::File (dropped[0]), juce::File (dropped[1]) }));
          } },
    };

    for (const auto& way : ways)
        for (const auto& import : imports)
            for (const bool held : { true, false })
            {
                const auto what = juce::String (way.what) + " over " + import.what
                                  + (held ? " held in its reader" : " whose cues wait in the message queue");
                // An empty untitled show (the only kind the restore reopens into).
                files->resetShow();
                // Pumping lets the messages queued by the reset settle before the import starts.
                test::pumpMessages (20);
                // New leaves the show empty; Open, a second start and the restore all load B, so
                // only b1..b3 may appear.
                const auto showB = way.what == juce::String ("New") ? juce::StringArray()
                                                                    : juce::StringArray ("b1", "b2", "b3");

                // Closing the gate before the start makes the worker block in its first read;
                // otherwise the worker runs to its end while no messages are pumped.
                if (held)
                    gate->close();
                import.start();
                ASSERT_TRUE (held ? waitForReaderHeld() : waitForWorker()) << what;

                way.replace();
                // The reader is released only after the replacement, so the old import completes
                // into the new show, which it must not change.
                gate->open();
                ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isImporting(); }, 20000)) << what;
                // Fifty more pumps give any late message from the finished worker its chance to
                // land before the checks.
                test::pumpMessages (50);

                EXPECT_EQ (names(), showB) << what;
                EXPECT_EQ (controller->selectedIndex(), -1) << what;
                // A next index of 0 shows that no cue from the old import has moved the transport.
                EXPECT_EQ (transport.getNextIndex(), 0) << what;
            }

    // "+" pressed for the old show and answered only after the show was replaced.
    for (const auto& way : ways)
    {
        files->resetShow();
        test::pumpMessages (20);
        controller->chooseCueFiles();
        way.replace();
        // The names are read after the replacement, so the check is that the late answer adds
        // nothing to the new show.
        const auto shown = names();
        ASSERT_TRUE (dialog.answer ({ juce::File (dropped[0]) })) << way.what;
        ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isImporting(); }, 20000)) << way.what;
        test::pumpMessages (50);
        EXPECT_EQ (names(), shown) << way.what << ": a dialog of the old show answered late";
    }
}

TEST_F (PendingImport, ASaveWhileAnImportIsPendingSavesTheShowAsItIsThenAndTheCuesLandAfter)
{
    addCue (wav ("x.wav"));
    const auto saved = temp.file ("saved.tambrel");
    files->saveShowAsTo (saved);
    ASSERT_EQ (files->currentShowFile(), saved);

    gate->close();
    // The drop point lies 28 px above row 0's point, and the expected order puts n1 before x.
    controller->filesDropped ({ wav ("new/n1.wav").getFullPathName() }, inRow (0) - juce::Point<int> (0, 28));
    ASSERT_TRUE (waitForReaderHeld());
    // The save goes to the current file while n1 is still held in its reader.
    files->saveShow();

    gate->open();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isImporting(); }, 20000));
    test::pumpMessages (50);
    EXPECT_EQ (names(), (juce::StringArray { "n1", "x" })) << "the show was not replaced: the cues land";
    EXPECT_EQ (transport.getNextIndex(), 0);

    juce::var project;
    // Reading the package back into a fresh document shows what the save wrote.
    ASSERT_TRUE (openShowPackage (saved, temp.file ("check"), project).wasOk());
    ShowDocument read;
    read.fromVar (project);
    ASSERT_EQ (read.getNumCues(), 1) << "the package holds the show as it was at the save";
    EXPECT_EQ (read.cues[0].name, "x");
}
} // namespace cue
