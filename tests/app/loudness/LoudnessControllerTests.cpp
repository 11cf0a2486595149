// Levelling real files: the scan in the background on the real analysis, the windows
// replaced by recorders, and a gated disk that holds the scan while the show changes.

#include "app/files/ShowFileController.h"
#include "app/loudness/LoudnessController.h"
#include "model/ShowPackage.h"
#include "platform/Text.h"

#include "support/AppServicesKit.h"
#include "support/GatedAudioReader.h"
#include "support/WindowInput.h"
#include "support/DialogTestKit.h"
#include "ui/dialogs/LoudnessResults.h"
#include "ui/dialogs/ScanProgressDialog.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace cue
{
namespace
{
    /** What the windows were asked to show. */
    struct WindowLog
    {
        // Texts passed to showMessage, in the order they were shown.
        std::vector<juce::String> messages;
        // Every run that opens a progress window must close it exactly once, and the tests compare
        // these two counts.
        int progressOpened = 0, progressClosed = 0;
        // The Cancel callback handed to openProgress, kept so that a test can press Cancel without
        // a real window.
        std::function<void()> progressCancel;
        std::vector<juce::String> statuses;
        // Stays −1 until showResults is called.
        int resultsLevelled = -1;
        std::vector<PeakWarningEntry> resultRows;
        // The row callback from showResults: row index, and true for the gain that ignores spikes
        // or false for the peak-limited one.
        std::function<void (int, bool)> toggle;
        int resultsClosed = 0;
    };

    // Each callback holds its own copy of the shared log, so the log outlives a destroyed
    // controller. The window titles are checked on every call.
    LevellingDialogs recordingDialogs (std::shared_ptr<WindowLog> log)
    {
        LevellingDialogs d;
        d.showMessage = [log] (const juce::String& title, const juce::String& text) {
            EXPECT_EQ (title, CUE_TR ("Srovnat hlasitosti"));
            log->messages.push_back (text);
        };
        d.openProgress = [log] (const juce::String& title, std::function<void()> onCancel) {
            EXPECT_EQ (title, CUE_TR ("Srovnávám hlasitosti…"));
            ++log->progressOpened;
            log->progressCancel = std::move (onCancel);
        };
        d.updateProgress = [log] (double, const juce::String& status) { log->statuses.push_back (status); };
        d.closeProgress = [log] { ++log->progressClosed; };
        d.showResults = [log] (int levelled, const std::vector<PeakWarningEntry>& rows, std::function<void (int, bool)> t) {
            log->resultsLevelled = levelled;
            log->resultRows = rows;
            log->toggle = std::move (t);
        };
        d.closeResults = [log] { ++log->resultsClosed; };
        return d;
    }

    // Amplitude to decibels: 0.1 gives −20 dB and 0.2 gives about −13.98 dB.
    double dbOf (double linear) { return 20.0 * std::log10 (linear); }

    // temp, services and show come from the two bases. The fixture adds a controller whose dialogs
    // write into log.
    class LevellingRun : public test::IsolatedTest, public test::AppServicesKit
    {
    protected:
        LevellingRun() : AppServicesKit (temp.file ("app.xml")) {}

        /** The controller, reading through the gate when one is given. */
        void makeController (std::shared_ptr<test::ReadGate> gate = {}, int workers = 2,
                             std::optional<LevellingDialogs> dialogs = {})
        {
            // With a gate, every read by a worker goes through the gated WAV formats and waits
            // while the gate is closed. Without one, the basic formats read straight from disk.
            auto formats = gate != nullptr ? LoudnessScan::FormatFactory ([gate] { return test::gatedWavFormats (gate); })
                                           : LoudnessScan::basicFormats();
            // recordingDialogs takes the log current at this point, so a test that swaps log must
            // create the controller afterwards.
            controller = std::make_unique<LoudnessController> (services, dialogs ? *dialogs : recordingDialogs (log),
                                                               formats, workers);
            controller->onGainsChanged = [this] { ++gainsChanged; };
        }

        /** A controller whose workers read through a gate that is closed. */
        std::shared_ptr<test::ReadGate> heldDisk (int workers, std::optional<LevellingDialogs> dialogs = {})
        {
            // The gate is closed before the controller exists, so no worker can get past its first
            // read.
            auto gate = std::make_shared<test::ReadGate>();
            gate->close();
            makeController (gate, workers, std::move (dialogs));
            return gate;
        }

        /** Starts levelling and waits until every worker is held in a read. */
        bool startHeld (const test::ReadGate& gate, int workers)
        {
            controller->normalizeLoudness();
            // Pumps messages for up to 20 s until each worker is blocked, which leaves the scan at
            // a known point.
            return test::pumpUntil ([&] { return gate.readsWaiting() == workers; }, 20000);
        }

        /** A 1 kHz sine in both channels (its loudness is level in dB − 0.25 LUFS). */
        juce::File sine (const juce::String& name, float level, double seconds = 2.0)
        {
            test::WavSpec spec;
            spec.signal = test::Signal::sine;
            spec.level = level;
            // Two seconds at the spec's sample rate, as a whole number of frames.
            spec.frames = (std::int64_t) (seconds * spec.sampleRate);
            const auto file = temp.file (name);
            EXPECT_TRUE (test::writeWav (file, spec));
            return file;
        }

        /** A steady sine with a click of 2 ms far above it at 5 s: one spike. */
        juce::File spiky (const juce::String& name, float level, float click)
        {
            const auto file = temp.file (name);
            // 48 kHz stereo float, 10 s long. The click lasts 96 frames, 2 ms, from frame 240,000,
            // which is 5 s, so its time reads 0:05.
            EXPECT_TRUE (test::writeWav (file, 48000.0, 2, test::SampleFormat::float32, 10 * 48000,
                                         [=] (int, std::int64_t f) {
                                             if (f >= 5 * 48000 && f < 5 * 48000 + 96)
                                                 return click;
                                             return level * (float) std::sin (2.0 * juce::MathConstants<double>::pi
                                                                              * 1000.0 * (double) f / 48000.0);
                                         }));
            return file;
        }

        /** A cue with a gain and a warning of its own, as levelling finds it. */
        static CueItem cueWith (const juce::String& name, const juce::File& file, double gainDb)
        {
            // The warning is preset so that the tests can tell whether levelling cleared it or
            // left it alone.
            CueItem c;
            c.name = name;
            c.file = file;
            c.gainDb = gainDb;
            c.peakWarning = "old warning";
            return c;
        }

        CueItem& add (const juce::String& name, const juce::File& file, double gainDb = 0.0)
        {
            show.cues.push_back (cueWith (name, file, gainDb));
            return show.cues.back();
        }

        // Cues are found by name because the tests move, remove and insert them during a run.
        const CueItem& cue (const juce::String& name) const
        {
            for (const auto& c : show.cues)
                if (c.name == name)
                    return c;
            ADD_FAILURE() << "no cue " << name;
            return show.cues.front();
        }

        // The result arrives on the message thread, so the loop is pumped for up to a minute until
        // the scan is over.
        bool finishes() { return test::pumpUntil ([this] { return ! controller->isScanning(); }, 60000); }

        // Counts workers across every controller, so this also waits for workers whose controller
        // is already gone.
        static bool workersEnd() { return test::pumpUntil ([] { return LoudnessScan::runningWorkers() == 0; }, 60000); }

        void TearDown() override
        {
            // Dialogs are closed first and the controller destroyed next, and then the test waits
            // until no worker is left for the next test.
            test::closeEveryDialog();
            controller.reset();
            EXPECT_TRUE (workersEnd());
        }

        // Held by shared pointer because every dialog callback copies it.
        std::shared_ptr<WindowLog> log = std::make_shared<WindowLog>();
        int gainsChanged = 0;
        std::unique_ptr<LoudnessController> controller;
    };
} // namespace

TEST_F (LevellingRun, RealFilesAreLevelledToTheUpperMedian)
{
    // One worker, held in its first read until the first status is read: on a quick
    // machine free workers were through every file before it, and the status named the last.
    const auto gate = heldDisk (1);
    add ("quiet", sine ("quiet.wav", 0.1f), 3.0);
    add ("loud", sine ("loud.wav", 0.2f), -2.0);
    add ("missing", temp.file ("gone.wav"), 1.5);

    // The call returns at once with the scan still running; the progress window and the first
    // status are already there.
    controller->normalizeLoudness();
    EXPECT_TRUE (controller->isScanning());
    EXPECT_EQ (log->progressOpened, 1);
    ASSERT_FALSE (log->statuses.empty());
    // The status gives position/count and the cue's name, here from the one worker held in its
    // first read.
    EXPECT_EQ (log->statuses.front(), CUE_TR ("Analyzuji ") + "1/3" + CUE_TR ("  —  ") + "quiet");
    gate->open();
    ASSERT_TRUE (finishes());

    EXPECT_EQ (log->progressClosed, 1);
    // Of the two measured cues the louder one, loud, sets the target, so quiet gains about 6.02 dB
    // and loud stays at 0.
    const double target = dbOf (0.2) - 0.25;
    EXPECT_NEAR (cue ("quiet").gainDb, dbOf (0.2) - dbOf (0.1), 0.02);
    EXPECT_NEAR (cue ("loud").gainDb, 0.0, 0.02);
    EXPECT_EQ (cue ("missing").gainDb, 1.5); // not measured: kept, with its warning
    EXPECT_EQ (cue ("missing").peakWarning, "old warning");
    EXPECT_EQ (cue ("quiet").peakWarning, "");
    // One notification covers every gain written by the run.
    EXPECT_EQ (gainsChanged, 1);

    ASSERT_EQ (log->messages.size(), 1u);
    EXPECT_EQ (log->messages[0], levellingDoneMessage (2, target));
    // With no spike rows, the plain done message is shown instead of a results window.
    EXPECT_TRUE (controller->getPeakWarnings().empty());
}

TEST_F (LevellingRun, AnEmptyShowOrOneWithoutReadableFilesChangesNothing)
{
    makeController();
    controller->normalizeLoudness();
    // An empty show gets its message straight away, without starting a scan or opening a progress
    // window.
    EXPECT_FALSE (controller->isScanning());
    EXPECT_EQ (log->progressOpened, 0);
    ASSERT_EQ (log->messages.size(), 1u);
    EXPECT_EQ (log->messages[0], CUE_TR ("Seznam skladeb je prázdný."));

    add ("a", temp.file ("gone.wav"), 2.0);
    const auto garbage = temp.file ("garbage.wav");
    // The text begins like a WAV header but holds nothing more, so the scan cannot read it.
    ASSERT_TRUE (garbage.replaceWithText ("RIFF and nothing else"));
    add ("b", garbage, -1.0);
    controller->normalizeLoudness();
    ASSERT_TRUE (finishes());
    ASSERT_EQ (log->messages.size(), 2u);
    EXPECT_EQ (log->messages[1], CUE_TR ("Nepodařilo se přečíst žádnou skladbu."));
    EXPECT_EQ (cue ("a").gainDb, 2.0);
    EXPECT_EQ (cue ("b").gainDb, -1.0);
    EXPECT_EQ (cue ("b").peakWarning, "old warning");
    EXPECT_EQ (gainsChanged, 0);
}

TEST_F (LevellingRun, CancelAnswersAtOnceChangesNothingAndTheWorkersReadNoFurtherChunk)
{
    const auto gate = heldDisk (2);
    add ("a", sine ("a.wav", 0.1f, 4.0), 1.0);
    add ("b", sine ("b.wav", 0.3f, 4.0), 2.0);
    add ("c", sine ("c.wav", 0.5f, 4.0), 3.0);
    ASSERT_TRUE (startHeld (*gate, 2));
    // The number of reads started while both workers are held, compared after the gate opens.
    const int readsAtCancel = gate->readsStarted();

    ASSERT_TRUE (log->progressCancel != nullptr);
    log->progressCancel(); // the progress window's Cancel
    // Cancel takes effect before it returns: the scan is off and the progress window is closed.
    EXPECT_FALSE (controller->isScanning());
    EXPECT_EQ (log->progressClosed, 1);

    gate->open();
    ASSERT_TRUE (workersEnd());
    // Any result the workers posted is delivered here, so the checks below cover a late result
    // too.
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_EQ (gate->readsStarted(), readsAtCancel);
    EXPECT_FALSE (gate->timedOut());
    EXPECT_EQ (cue ("a").gainDb, 1.0);
    EXPECT_EQ (cue ("b").gainDb, 2.0);
    EXPECT_EQ (cue ("c").gainDb, 3.0);
    EXPECT_EQ (cue ("c").peakWarning, "old warning");
    EXPECT_TRUE (log->messages.empty());
    EXPECT_EQ (gainsChanged, 0);

    // Another run after the cancel works as usual.
    controller->normalizeLoudness();
    // The gate is open by now, so this run reads every file.
    ASSERT_TRUE (finishes());
    EXPECT_EQ (log->messages.size(), 1u);
}

TEST_F (LevellingRun, CuesRemovedMovedRelinkedOrTrimmedDuringTheScanFollowTheirIds)
{
    const auto gate = heldDisk (2);
    add ("a", sine ("a.wav", 0.1f), 1.0);
    add ("b", sine ("b.wav", 0.9f), 1.0);
    add ("c", sine ("c.wav", 0.9f), 1.0);
    add ("d", sine ("d.wav", 0.9f), 1.0);
    add ("e", sine ("e.wav", 0.3f), 1.0);
    ASSERT_TRUE (startHeld (*gate, 2));

    // While the disk is held, the operator edits the show.
    show.removeCue (1);                             // b goes
    show.moveCue (3, 0);                            // e to the front: e a c d
    show.cues[2].file = sine ("other.wav", 0.05f); // c relinked
    show.cues[3].playToMs = 1000.0;                 // d trimmed
    show.insertCue (1, CueItem());                  // a new cue that was never measured
    show.cues[1].name = "new";
    show.cues[1].gainDb = 4.0;

    // Now e, new, a, c, d. Results follow cue ids. b is gone, new was never measured, and c and d
    // changed their file or trim after being read, so they keep their gain and warning.
    gate->open();
    ASSERT_TRUE (finishes());

    // Only a and e were measured as they stand: the target is the louder of the two, e.
    EXPECT_NEAR (cue ("a").gainDb, dbOf (0.3) - dbOf (0.1), 0.02);
    EXPECT_NEAR (cue ("e").gainDb, 0.0, 0.02);
    EXPECT_EQ (cue ("c").gainDb, 1.0);
    EXPECT_EQ (cue ("c").peakWarning, "old warning");
    EXPECT_EQ (cue ("d").gainDb, 1.0);
    EXPECT_EQ (cue ("new").gainDb, 4.0);
    EXPECT_EQ (show.getNumCues(), 5);
    ASSERT_EQ (log->messages.size(), 1u);
    EXPECT_EQ (log->messages[0], levellingDoneMessage (2, dbOf (0.3) - 0.25));
}

TEST_F (LevellingRun, AShowReplacedDuringTheScanIsLeftAlone)
{
    const auto gate = heldDisk (2);
    add ("a", sine ("a.wav", 0.1f), 1.0);
    add ("b", sine ("b.wav", 0.3f), 1.0);
    ASSERT_TRUE (startHeld (*gate, 2));
    const auto a = show.cues[0].file;
    // The new cue reuses a's file but not its id, so the old run's result has nothing to match it.
    show.clear(); // another show opened: new cues, even on the same files
    add ("a2", a, 5.0);

    gate->open();
    ASSERT_TRUE (finishes());
    EXPECT_EQ (cue ("a2").gainDb, 5.0);
    EXPECT_TRUE (log->messages.empty()) << "the old show's run was cancelled: no word of it";
    // Replacing the show cancels the run and closes its progress window once.
    EXPECT_EQ (log->progressClosed, 1);
}

TEST_F (LevellingRun, AControllerGoneBeforeTheResultDropsIt)
{
    const auto gate = heldDisk (1);
    add ("a", sine ("a.wav", 0.1f), 1.0);
    add ("b", sine ("b.wav", 0.3f), 1.0);
    ASSERT_TRUE (startHeld (*gate, 1));
    // The destructor closes the progress window without waiting for the worker, which stays
    // counted in runningWorkers.
    controller.reset(); // returns while the worker is still held
    EXPECT_EQ (log->progressClosed, 1);
    EXPECT_EQ (LoudnessScan::runningWorkers(), 1);

    gate->open();
    ASSERT_TRUE (workersEnd());
    // The worker's posted result arrives with no controller left, and it changes no cue.
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_EQ (cue ("a").gainDb, 1.0);
    EXPECT_TRUE (log->messages.empty());
}

TEST_F (LevellingRun, OneRunAtATime)
{
    const auto gate = heldDisk (1);
    add ("a", sine ("a.wav", 0.1f), 1.0);

    controller->normalizeLoudness();
    // The second call comes while the first scan runs and is ignored: one progress window and one
    // message.
    controller->normalizeLoudness();
    EXPECT_EQ (log->progressOpened, 1);
    gate->open();
    ASSERT_TRUE (finishes());
    EXPECT_EQ (log->messages.size(), 1u);
}

TEST_F (LevellingRun, SpikyCuesAreListedAndTheirRowsChooseTheGainOfTheirOwnCue)
{
    makeController();
    add ("steady", sine ("steady.wav", 0.5f, 10.0));
    // Its spike-free peak is 0.4, so the gain ignoring spikes is −1 − dbOf (0.4), about 6.96 dB.
    // The 0.9 click allows only −1 − dbOf (0.9), about −0.08 dB.
    add ("click", spiky ("click.wav", 0.4f, 0.9f)); // below the target, but its click allows no gain
    add ("", sine ("other.wav", 0.5f, 10.0));

    controller->normalizeLoudness();
    ASSERT_TRUE (finishes());

    ASSERT_EQ (log->resultRows.size(), 1u);
    EXPECT_TRUE (log->messages.empty());
    // steady and the unnamed cue reach the target; click is listed instead of counted.
    EXPECT_EQ (log->resultsLevelled, 2);
    const auto& entry = log->resultRows[0];
    EXPECT_EQ (entry.name, "click");
    EXPECT_EQ (entry.peakTimes, "0:05");
    EXPECT_NEAR (entry.peakLimitedGainDb, -1.0 - dbOf (0.9), 0.02);
    EXPECT_NEAR (entry.ignoringSpikesGainDb, -1.0 - dbOf (0.4), 0.05);
    EXPECT_EQ (controller->getPeakWarnings().size(), 1u);

    // The id is kept to show that the row finds its cue after the move.
    const auto clickId = show.cues[1].id;
    EXPECT_NEAR (show.cues[1].gainDb, entry.peakLimitedGainDb, 1e-9);
    EXPECT_EQ (show.cues[1].peakWarning, peakWarningText ("0:05"));

    // The row follows its cue when it moves, and the warning stays.
    show.moveCue (1, 2);
    // Row 0 is found by cue id, not by position, so it writes the moved cue at index 2.
    log->toggle (0, true);
    EXPECT_EQ (show.cues[2].id, clickId);
    EXPECT_NEAR (show.cues[2].gainDb, entry.ignoringSpikesGainDb, 1e-9);
    EXPECT_EQ (show.cues[2].peakWarning, peakWarningText ("0:05"));
    log->toggle (0, false);
    EXPECT_NEAR (show.cues[2].gainDb, entry.peakLimitedGainDb, 1e-9);

    // Once the cue is gone the row does nothing to the cue now at its place.
    const double before = show.cues[1].gainDb;
    // The clicked cue is removed, so row 0 no longer has a cue. Row 5 does not exist either.
    // Neither toggle below changes a gain or sends a notification.
    show.removeCue (2);
    const int changes = gainsChanged;
    log->toggle (0, true);
    log->toggle (5, true);
    EXPECT_EQ (show.cues[1].gainDb, before);
    EXPECT_EQ (gainsChanged, changes);

    // Clearing empties the stored warnings; the results window closes on it as well, as the later
    // test shows.
    controller->clearResults();
    EXPECT_TRUE (controller->getPeakWarnings().empty());
}

TEST_F (LevellingRun, TheProgressWindowsCancelEndsTheScanAndNothingElseAppears)
{
    // The real dialogs, so the Cancel button is clicked on screen.
    const auto gate = heldDisk (1, standardLevellingDialogs());
    add ("a", sine ("a.wav", 0.1f), 1.0);
    add ("b", sine ("b.wav", 0.3f), 2.0);
    ASSERT_TRUE (startHeld (*gate, 1));

    const juce::Component::SafePointer<juce::DialogWindow> window (test::waitForFrontDialog());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), CUE_TR ("Srovnávám hlasitosti…"));
    auto* progress = test::findFirst<ScanProgressComponent> (*window);
    ASSERT_NE (progress, nullptr);
    // Waits for the held first read to show up as the status for the first of two cues.
    ASSERT_TRUE (test::pumpUntil ([&] { return progress->getStatus().startsWith (CUE_TR ("Analyzuji ") + "1/2"); }));
    EXPECT_TRUE (progress->getStatus().endsWith ("a"));

    ASSERT_TRUE (test::clickThroughPeer (progress->getCancelButton()));
    EXPECT_FALSE (controller->isScanning());
    ASSERT_TRUE (test::pumpUntil ([&] { return window == nullptr; }));

    gate->open();
    ASSERT_TRUE (workersEnd());
    ASSERT_TRUE (test::pumpPosted());
    // After the posted messages run, more pumping shows that neither a results window nor a
    // message window turns up later.
    test::pumpMessages (200);
    EXPECT_TRUE (test::dialogWindowsOnDesktop().empty());
    EXPECT_EQ (cue ("a").gainDb, 1.0);
    EXPECT_EQ (cue ("b").gainDb, 2.0);
}

TEST_F (LevellingRun, TheResultsWindowsTogglesWriteTheirCuesGain)
{
    makeController ({}, 2, standardLevellingDialogs());
    add ("steady", sine ("steady.wav", 0.5f, 10.0));
    add ("click", spiky ("click.wav", 0.4f, 0.9f));

    controller->normalizeLoudness();
    ASSERT_TRUE (finishes());
    const juce::Component::SafePointer<juce::DialogWindow> window (test::waitForFrontDialog());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), CUE_TR ("Srovnat hlasitosti"));
    auto* results = test::findFirst<LoudnessResultsComponent> (*window);
    ASSERT_NE (results, nullptr);
    ASSERT_EQ (results->getNumRows(), 1);
    EXPECT_EQ (results->getRow (0).getNameLabel().getText(), "click");
    // The header counts steady, the only cue levelled automatically.
    EXPECT_TRUE (results->getHeader().getText().startsWith (CUE_TR ("Srovnáno automaticky: ") + "1"));

    const auto entry = controller->getPeakWarnings().at (0);
    // Each click flips the row: first to the gain ignoring spikes, then back to the peak-limited
    // gain.
    ASSERT_TRUE (test::clickThroughPeer (results->getRow (0).getToggle()));
    EXPECT_NEAR (cue ("click").gainDb, entry.ignoringSpikesGainDb, 1e-9);
    ASSERT_TRUE (test::clickThroughPeer (results->getRow (0).getToggle()));
    EXPECT_NEAR (cue ("click").gainDb, entry.peakLimitedGainDb, 1e-9);

    ASSERT_TRUE (test::clickThroughPeer (results->getDoneButton()));
    EXPECT_TRUE (test::pumpUntil ([&] { return window == nullptr; }));

    // Shown again, it closes when a new or opened show takes the old one's place.
    controller->normalizeLoudness();
    ASSERT_TRUE (finishes());
    const juce::Component::SafePointer<juce::DialogWindow> again (test::waitForFrontDialog());
    ASSERT_NE (again, nullptr);
    // A second results window must close on clearResults, just as the file controller calls it
    // when the show is replaced.
    controller->clearResults();
    EXPECT_TRUE (test::pumpUntil ([&] { return again == nullptr; })) << "the results window stays open";
}

TEST_F (LevellingRun, ANewOrOpenedShowCancelsTheLevelMatchOfTheOldOneAndGetsNothingOfIt)
{
    // Show A, opened from its package, and its Save-As copy: the copy opens with the same
    // cue ids and the same media under the same names in the work folder, so only the
    // show counter tells the two apart.
    CueListHooks listHooks;
    ShowFileHooks fileHooks;
    // The controller is created later and replaced on every pass, so the hook checks it first.
    fileHooks.clearLoudnessResults = [this] {
        if (controller != nullptr)
            controller->clearResults();
    }; // as the main window wires it
    // Each question is answered yes at once; the open chooser is stored so that the test can pick
    // the copy itself.
    fileHooks.confirm = [] (const ConfirmQuestion&, std::function<void (bool)> answer) { answer (true); };
    std::function<void (const juce::File&)> openChooser;
    fileHooks.chooseShowToOpen = [&] (std::function<void (const juce::File&)> chosen) { openChooser = std::move (chosen); };
    ShowFileController files (services, listHooks, fileHooks, temp.file ("root/work"));

    const auto showA = temp.file ("a.tambrel");
    {
        ShowDocument a;
        a.cues.push_back (cueWith ("steady", sine ("steady.wav", 0.5f, 10.0), 1.0));
        a.cues.push_back (cueWith ("click", spiky ("click.wav", 0.4f, 0.9f), 2.0));
        ASSERT_TRUE (writeShowPackage (a, juce::var (juce::Array<juce::var>()), showA).wasOk());
    }
    ASSERT_EQ (files.openShow (showA), ShowFileController::OpenOutcome::opened);
    const auto copy = temp.file ("copy.tambrel");
    // The copy keeps the same cue ids and the same media as show A.
    files.saveShowAsTo (copy);
    ASSERT_TRUE (copy.existsAsFile());

    struct Way
    {
        const char* what;
        std::function<void()> replace;
        bool opensTheCopy;
    };
    // Three ways to replace the show: New, Open through the chooser, and opening the file as a
    // second start.
    const Way ways[] = {
        { "New", [&] { files.newShow(); }, false },
        { "Open of the Save-As copy",
          [&] {
              files.chooseShowToOpen();
              ASSERT_NE (openChooser, nullptr);
              openChooser (copy);
          },
          true },
        { "a second start with the Save-As copy",
          [&] { ASSERT_EQ (files.openExternalFile (copy), ShowFileController::OpenOutcome::opened); }, true },
    };
    enum class Stage { heldInItsReader, resultWaitsInTheMessageQueue, resultsWindowOpen };
    // The three points in a run at which the show is replaced.
    const std::pair<Stage, const char*> stages[] = {
        { Stage::heldInItsReader, "held in its reader" },
        { Stage::resultWaitsInTheMessageQueue, "its result waiting in the message queue" },
        { Stage::resultsWindowOpen, "its results window open" },
    };

    for (const auto& way : ways)
        for (const auto& [stage, stageName] : stages)
        {
            const auto what = juce::String (way.what) + " during a level match " + stageName;
            SCOPED_TRACE (what);
            // Each of the nine passes reopens show A and starts from a fresh log, a zero gain
            // count and a new controller.
            ASSERT_EQ (files.openShow (showA), ShowFileController::OpenOutcome::opened);
            const auto opened = show.cues;
            log = std::make_shared<WindowLog>();
            gainsChanged = 0;
            const auto gate = heldDisk (2);
            // For the later stages the gate is opened at once, so that the reads go through.
            if (stage != Stage::heldInItsReader)
                gate->open();

            int readsAtTheReplacement = -1;
            switch (stage)
            {
                case Stage::heldInItsReader:
                    ASSERT_TRUE (startHeld (*gate, 2));
                    break;
                case Stage::resultWaitsInTheMessageQueue:
                    // Sleeping instead of pumping lets the workers finish while their result stays
                    // queued and undelivered.
                    controller->normalizeLoudness();
                    // The workers end without the message loop running: their result is posted.
                    for (int waited = 0; waited < 60000 && LoudnessScan::runningWorkers() > 0; waited += 5)
                        std::this_thread::sleep_for (std::chrono::milliseconds (5));
                    ASSERT_EQ (LoudnessScan::runningWorkers(), 0);
                    break;
                case Stage::resultsWindowOpen:
                    controller->normalizeLoudness();
                    ASSERT_TRUE (finishes());
                    ASSERT_EQ (log->resultRows.size(), 1u) << "the click is listed";
                    ASSERT_NE (log->toggle, nullptr);
                    break;
            }
            const int progressClosedBefore = log->progressClosed;
            readsAtTheReplacement = gate->readsStarted();

            // In the results stage, the clearLoudnessResults hook fires here and closes the
            // results window.
            way.replace();
            if (way.opensTheCopy)
            {
                ASSERT_EQ (show.getNumCues(), 2);
                for (size_t i = 0; i < 2; ++i)
                {
                    EXPECT_EQ (show.cues[i].id, opened[i].id) << "the copy has the same cue ids";
                    EXPECT_EQ (show.cues[i].file, opened[i].file) << "and the same media";
                }
            }
            const auto replaced = show.cues;

            if (stage == Stage::heldInItsReader)
            {
                EXPECT_FALSE (controller->isScanning()) << "the replaced show's level match is cancelled with it";
                EXPECT_TRUE (test::pumpUntil ([&] { return ! controller->isScanning(); }, 20000));
                EXPECT_EQ (log->progressClosed, 1) << "and its progress window closed";
                gate->open();
                ASSERT_TRUE (workersEnd());
                EXPECT_EQ (gate->readsStarted(), readsAtTheReplacement) << "its workers read no further chunk";
            }
            ASSERT_TRUE (finishes());
            ASSERT_TRUE (test::pumpPosted());
            // A short pump gives a stale progress update or result time to surface before the
            // checks.
            test::pumpMessages (150); // a few ticks of the progress timer

            if (stage == Stage::resultsWindowOpen)
            {
                EXPECT_EQ (log->resultsClosed, 1) << "the old show's results window is closed";
                EXPECT_EQ (log->progressClosed, progressClosedBefore);
                // The old rows must no longer touch the new show's cues.
                log->toggle (0, true);
                log->toggle (0, false);
                EXPECT_TRUE (controller->getPeakWarnings().empty()) << "the old show's results are gone";
            }
            else
            {
                EXPECT_TRUE (log->messages.empty()) << "nothing is told of the old show's level match";
                EXPECT_TRUE (log->resultRows.empty());
            }

            ASSERT_EQ (show.cues.size(), replaced.size());
            for (size_t i = 0; i < replaced.size(); ++i)
            {
                EXPECT_EQ (show.cues[i].gainDb, replaced[i].gainDb) << "the new show's gains are untouched";
                EXPECT_EQ (show.cues[i].peakWarning, replaced[i].peakWarning);
            }
            if (way.opensTheCopy)
            {
                EXPECT_EQ (show.cues[0].gainDb, 1.0);
                EXPECT_EQ (show.cues[1].gainDb, 2.0);
            }
            // Only the results stage let its run finish before the replacement, which accounts for
            // its one notification.
            EXPECT_EQ (gainsChanged, stage == Stage::resultsWindowOpen ? 1 : 0);
            EXPECT_FALSE (gate->timedOut());
        }
}
} // namespace cue
