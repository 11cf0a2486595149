/*
 * Tests the background check that flags cues whose files are gone. One test feeds
 * applyFileStatusResults by hand to show that answers are matched to cues by id and path. The rest
 * run the fixture's controller with a gated check, whose worker the test can stall, slow and
 * count, to cover a relink during a sweep, an empty show, a restart while one runs, the owner
 * destroyed mid-sweep or with an answer queued, and stopping with or without a hung check.
 */
#include "CueListFixture.h"

#include "platform/RegularFile.h"

#include <atomic>

namespace cue
{
namespace
{
    /** A file check that the test holds back: it counts its calls and, while the gate
        is shut, waits (polling) before answering as the real check does. */
    struct Gate
    {
        // While false, each call polls every millisecond before checking; calls counts entries,
        // answers counts finished checks, and pauseMs adds a delay per call.
        std::atomic<bool> open { true };
        std::atomic<int> calls { 0 };
        std::atomic<int> pauseMs { 0 };
        std::atomic<int> answers { 0 };

        static FileStatusSweep::Check checkThrough (std::shared_ptr<Gate> gate)
        {
            // The lambda holds its own shared_ptr, so the gate lives as long as any worker still
            // running the check, even after the fixture is gone.
            return [gate] (const juce::File& file) {
                ++gate->calls;
                while (! gate->open.load())
                    juce::Thread::sleep (1);
                if (const int pause = gate->pauseMs.load(); pause > 0)
                    juce::Thread::sleep (pause);
                const bool present = platform::isRegularFile (file);
                ++gate->answers;
                return present;
            };
        }
    };

    class FileStatusSweepTest : public test::CueListFixture
    {
    protected:
        // Every sweep in these tests goes through the test's gate.
        void SetUp() override { makeController (Gate::checkThrough (gate)); }

        /** Waits without running the message loop, so a posted result stays queued. */
        bool waitForSweepEnd()
        {
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            while (controller->isFileStatusSweepRunning())
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                    return false;
                juce::Thread::sleep (1);
            }
            return true;
        }

        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    };
} // namespace

TEST (FileStatusSweepApply, ResultsReachOnlyCuesThatStillHaveTheCheckedPath)
{
    ShowDocument show;
    for (auto* name : { "/a.wav", "/b.wav", "/c.wav", "/d.wav" })
    {
        CueItem cue;
        cue.file = juce::File (name);
        show.cues.push_back (cue);
    }
    auto results = std::vector<FileStatusSweep::Result>();
    // One result per cue, carrying the id and path it was taken for; true here ends as missing set
    // on the cue.
    for (const auto& item : fileStatusItems (show))
        results.push_back ({ item.id, item.path, true });
    ASSERT_EQ (results.size(), 4u);
    EXPECT_EQ (results[2].path, "/c.wav");

    // Since the sweep started: d moved to the front, b was removed, c relinked.
    const auto dId = show.cues[3].id;
    // The copy of d goes to the front and the old d is popped, giving d, a, b, c; erasing index 2
    // drops b, and the new path is given to c.
    show.cues.insert (show.cues.begin(), show.cues[3]);
    show.cues.pop_back();
    show.cues.erase (show.cues.begin() + 2);
    show.cues[2].file = juce::File ("/new/c.wav");

    // True because some flag changed: d and a match on id and path, c's path no longer matches its
    // answer, and b's answer has no cue.
    EXPECT_TRUE (applyFileStatusResults (show, results));
    EXPECT_EQ (show.cues[0].id, dId);
    EXPECT_TRUE (show.cues[0].missing) << "found by its id after moving";
    EXPECT_TRUE (show.cues[1].missing);
    EXPECT_FALSE (show.cues[2].missing) << "relinked meanwhile: the stale answer is not for it";

    EXPECT_FALSE (applyFileStatusResults (show, results)) << "nothing changes the second time";
    EXPECT_FALSE (applyFileStatusResults (show, {}));
}

TEST_F (FileStatusSweepTest, ADeletedFileIsFlaggedAndARestoredOneCleared)
{
    const auto file = wav ("show/a.wav");
    addCue (file);
    addCue (wav ("show/b.wav"));

    ASSERT_TRUE (file.deleteFile());
    controller->restartFileStatusSweep();
    ASSERT_TRUE (test::pumpUntil ([&] { return show.cues[0].missing; }, 20000));
    EXPECT_FALSE (show.cues[1].missing);

    wav ("show/a.wav");
    // A running sweep is not restarted, so the test waits for the first one to end before asking
    // about the restored file.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isFileStatusSweepRunning(); }, 20000));
    controller->restartFileStatusSweep();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! show.cues[0].missing; }, 20000));
}

TEST_F (FileStatusSweepTest, ARelinkWhileASlowSweepRunsIsNotUndoneByItsStaleAnswer)
{
    auto& relinked = addCue (temp.file ("old/a.wav"));
    relinked.missing = true;
    const auto id = relinked.id;
    addCue (temp.file ("old/b.wav")); // not there: the marker that the answer came

    // With the gate shut the first check blocks, keeping the sweep mid-run across the relink.
    gate->open = false;
    controller->restartFileStatusSweep();
    ASSERT_TRUE (test::pumpUntil ([&] { return gate->calls.load() >= 1; }, 20000)) << "the sweep is checking the old path";

    const auto fresh = wav ("new/a.wav");
    // The relink clears the flag at once, while the sweep still holds the old path's answer.
    controller->relinkCue (id, fresh);
    EXPECT_FALSE (show.cues[0].missing);
    EXPECT_TRUE (controller->isFileStatusSweepRunning()) << "the relink's own request was dropped";

    gate->open = true;
    ASSERT_TRUE (test::pumpUntil ([&] { return show.cues[1].missing; }, 20000));
    EXPECT_EQ (show.cues[0].file, fresh);
    EXPECT_FALSE (show.cues[0].missing) << "the old path's answer does not mark the relinked cue";
}

TEST_F (FileStatusSweepTest, AnEmptyShowStartsNoThreadAndARunningSweepIsNotRestarted)
{
    controller->restartFileStatusSweep();
    EXPECT_FALSE (controller->isFileStatusSweepRunning());
    test::pumpMessages (50);
    EXPECT_EQ (gate->calls.load(), 0);

    addCue (temp.file ("a.wav"));
    addCue (temp.file ("b.wav"));
    gate->open = false;
    controller->restartFileStatusSweep();
    // The first check is blocked, so the second restart comes while the sweep runs.
    ASSERT_TRUE (test::pumpUntil ([&] { return gate->calls.load() == 1; }, 20000));
    controller->restartFileStatusSweep();
    gate->open = true;
    ASSERT_TRUE (test::pumpUntil ([&] { return show.cues[1].missing; }, 20000));
    test::pumpMessages (100);
    EXPECT_EQ (gate->calls.load(), 2) << "one sweep over two cues";
}

TEST_F (FileStatusSweepTest, TheOwnerDestroyedMidSweepStopsItAndNothingArrivesLater)
{
    // 2000 checks of at least 2 ms each keep the sweep running for seconds, long enough to destroy
    // the owner in the middle.
    for (int i = 0; i < 2000; ++i)
        addCue (temp.file ("gone/" + juce::String (i) + ".wav"));
    gate->pauseMs = 2;
    controller->restartFileStatusSweep();
    ASSERT_TRUE (test::pumpUntil ([&] { return gate->calls.load() > 5; }, 20000));

    controller.reset(); // stops the sweep between two files
    const int callsAtEnd = gate->calls.load();
    test::pumpMessages (200);
    EXPECT_EQ (gate->calls.load(), callsAtEnd) << "the thread has ended";
    // Fewer than 2000 calls show the worker stopped early rather than finishing.
    EXPECT_LT (callsAtEnd, 2000);
    for (const auto& cue : show.cues)
        ASSERT_FALSE (cue.missing) << "an abandoned sweep posts nothing";
}

TEST_F (FileStatusSweepTest, AResultQueuedWhenTheOwnerGoesIsIgnored)
{
    addCue (temp.file ("gone/a.wav"));
    controller->restartFileStatusSweep();
    // The worker ends with its answer posted but, with no messages pumped, not yet delivered.
    ASSERT_TRUE (waitForSweepEnd());

    controller.reset(); // the answer is in the message queue now
    test::pumpMessages (200);
    EXPECT_FALSE (show.cues[0].missing);
}

TEST_F (FileStatusSweepTest, StoppingWaitsForTheThread)
{
    for (int i = 0; i < 50; ++i)
        addCue (temp.file ("gone/" + juce::String (i) + ".wav"));
    // 50 checks of 20 ms make about a second of work; stopping with a 3000 ms limit must wait for
    // the worker and return true.
    gate->pauseMs = 20;
    controller->restartFileStatusSweep();
    ASSERT_TRUE (controller->isFileStatusSweepRunning());
    EXPECT_TRUE (controller->stopFileStatusSweep (3000));
    EXPECT_FALSE (controller->isFileStatusSweepRunning());
}

TEST_F (FileStatusSweepTest, AWorkerStuckOnAHungDiskIsLeftToEndByItselfAndPostsNothing)
{
    addCue (temp.file ("share/a.wav"));
    addCue (temp.file ("share/b.wav"));
    gate->open = false; // the first check hangs, as stat() on a dead network share does
    controller->restartFileStatusSweep();
    ASSERT_TRUE (test::pumpUntil ([&] { return gate->calls.load() == 1; }, 20000));

    // Stopping gives up instead of killing the worker; the owner still goes away.
    EXPECT_FALSE (controller->stopFileStatusSweep (50));
    EXPECT_TRUE (controller->isFileStatusSweepRunning());
    controller.reset();

    // The share answers at last: the worker leaves before the second file, posts
    // nothing, and the show it was checking is untouched.
    gate->open = true;
    // The first check finishes; the test then waits for anything the worker might post.
    ASSERT_TRUE (test::pumpUntil ([&] { return gate->answers.load() == 1; }, 20000));
    test::pumpMessages (300);
    EXPECT_EQ (gate->calls.load(), 1);
    for (const auto& cue : show.cues)
        EXPECT_FALSE (cue.missing);
}
} // namespace cue
