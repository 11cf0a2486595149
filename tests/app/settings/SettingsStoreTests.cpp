/*
 * These tests cover SettingsStore, which loads the settings file into the show, the engine and the
 * routing it is given, and writes them back. It can save at once, or later through saveSoon, which
 * coalesces a burst of requests by generation. SettingsStoreTest builds a store over its own
 * members. DelayedSaveTest replaces the store's scheduling hook with a queue the test runs by
 * hand, and counts writes through the window-state hook. A pending delayed save is flushed before
 * any load, and an immediate save clears it.
 */
#include "app/settings/SettingsStore.h"
#include "engine/AudioEngine.h"
#include "platform/Text.h"

#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

namespace cue
{
namespace
{
    struct SettingsStoreTest : test::IsolatedTest
    {
        ShowDocument show;
        AudioEngine engine; // never started: the store only reads its output and plug-ins
        MatrixConfig routing;
        // Only the file's path is set; its settings folder does not exist until a save creates it.
        juce::File file = temp.file ("settings/app.xml");
        // Members are constructed in declaration order, so everything passed to the store exists
        // before the store; moving this line above them would hand it unconstructed members.
        SettingsStore store { show, engine, routing, file };
    };

    /** The delayed save on a clock of the test's own: the callbacks wait here, with
        their delays, until the test runs them. Saves are counted. */
    struct DelayedSaveTest : SettingsStoreTest
    {
        // One queued request: the delay the store asked for and the callback it would run after
        // it.
        struct Waiting
        {
            int delayMs;
            std::function<void()> callback;
        };
        std::vector<Waiting> waiting;
        int saves = 0;

        // The window-state hook is called once for each file actually written, so counting its
        // calls counts saves.
        DelayedSaveTest()
        {
            store.scheduleDelayed = [this] (int delayMs, std::function<void()> callback) {
                waiting.push_back ({ delayMs, std::move (callback) });
            };
            store.collectWindowState = [this] (AppSettings&) { ++saves; };
        }

        void runWaiting()
        {
            // The queue is moved out and cleared first, so any request queued by a callback goes
            // to a fresh list and is not run in this pass.
            auto due = std::move (waiting);
            waiting.clear();
            for (auto& w : due)
                w.callback();
        }

        /** The level of the first zone's playlist send as the file holds it. */
        double storedGain()
        {
            // A missing or non-XML file gives NaN, which compares unequal to every expected level.
            const auto xml = juce::XmlDocument::parse (file);
            if (xml == nullptr)
                return std::numeric_limits<double>::quiet_NaN();
            MatrixConfig stored;
            stored.fromText (xml->getStringAttribute ("matrix"));
            return stored.playlistSource().sends.at (0).gainDb;
        }
    };

    // addZone also creates the playlist send at index 0 that the tests set and read.
    MatrixConfig oneZoneRouting (double gainDb)
    {
        MatrixConfig c;
        c.addZone();
        c.zones[0].name = CUE_TEXT ("Sál");
        c.playlistSource().sends[0].gainDb = gainDb;
        return c;
    }
} // namespace

TEST_F (SettingsStoreTest, LoadGivesTheShowTheSharedValuesAndSaveWritesThemBack)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("<FerrolinApp mode=\"regular\" repeatAll=\"1\" moveNextAuto=\"1\" remotePort=\"9100\""
                                       " duckEnabled=\"0\" duckThresholdDb=\"-44\" lang=\"de\"/>"));

    EXPECT_EQ (store.load(), SettingsLoad::loaded);
    EXPECT_EQ (show.global.mode, PlayMode::regularPlayer);
    EXPECT_TRUE (show.global.repeatAll);
    EXPECT_TRUE (show.global.moveNextAuto);
    EXPECT_EQ (show.global.remotePort, 9100);
    EXPECT_EQ (store.values().language, "de");

    // The saved ducking reaches the show only when asked for.
    EXPECT_TRUE (show.global.duckEnabled == ShowGlobals().duckEnabled);
    store.applySavedDucking();
    EXPECT_FALSE (show.global.duckEnabled);
    EXPECT_EQ (show.global.duckThresholdDb, -44.0);

    show.global.mode = PlayMode::cueManual;
    show.global.repeatAll = false;
    // The hook supplies the window bounds, so the saved winW is 900 and winMax is set.
    store.collectWindowState = [] (AppSettings& s) {
        s.savedBounds = { 10, 20, 900, 600 };
        s.savedBoundsValid = true;
        s.savedMaximised = true;
    };
    ASSERT_TRUE (store.save().wasOk());

    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("mode"), "manual");
    EXPECT_FALSE (xml->getBoolAttribute ("repeatAll"));
    EXPECT_EQ (xml->getIntAttribute ("winW"), 900);
    EXPECT_TRUE (xml->getBoolAttribute ("winMax"));
    // The language read by load() is kept in the store's values and written back unchanged.
    EXPECT_EQ (xml->getStringAttribute ("lang"), "de");
}

TEST_F (SettingsStoreTest, AFailedSaveIsHandedOnAndLeavesTheOldFile)
{
    // A file where the settings folder should be: nothing can be written there.
    const auto folder = file.getParentDirectory();
    // A plain file at the folder's path means the store cannot create the directory, so the write
    // must fail.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    juce::StringArray reported;
    store.onSaveFailed = [&] (const juce::String& error) { reported.add (error); };
    const auto result = store.save();
    EXPECT_TRUE (result.failed());
    ASSERT_EQ (reported.size(), 1);
    // The callback receives the same message as the returned result.
    EXPECT_EQ (reported[0], result.getErrorMessage());
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
}

TEST_F (SettingsStoreTest, TheShowsDuckingReachesTheEngineThroughItsBounds)
{
    auto& g = show.global;
    g.duckEnabled = true;
    g.duckThresholdDb = -50.0;
    g.duckAttackMs = -3.0;
    g.duckReleaseMs = 250.0;
    g.duckDelayMs = 400.0;
    g.duckDepthDb = 12.0;
    g.duckKeyChannel = 2;
    // Out-of-range values are bounded on the way in: an attack of -3 ms becomes 1 ms and a depth
    // of 12 dB becomes 0. The show's delay arrives as the engine's hold.
    applyShowDuckingToEngine (g, engine);

    const auto d = engine.getDuckingParameters();
    EXPECT_TRUE (d.enabled);
    EXPECT_EQ (d.thresholdDb, -50.0);
    EXPECT_EQ (d.attackMs, 1.0);
    EXPECT_EQ (d.releaseMs, 250.0);
    EXPECT_EQ (d.holdMs, 400.0);
    EXPECT_EQ (d.depthDb, 0.0);
    EXPECT_EQ (d.keyChannel, 2);
}

TEST_F (SettingsStoreTest, TheRoutingIsReadFromAReadFileOnlyAndWrittenWithEverySave)
{
    routing = oneZoneRouting (-6.5);
    ASSERT_TRUE (store.save().wasOk());
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("matrix"), routing.toText());

    const auto saved = routing;
    // Cleared so that the equality below can only hold if load() refilled it from the file.
    routing = {};
    EXPECT_EQ (store.load(), SettingsLoad::loaded);
    EXPECT_EQ (routing, saved);

    // A file that is gone or is not XML leaves the live routing as it is.
    routing.zones[0].name = "edited";
    const auto edited = routing;
    ASSERT_TRUE (file.replaceWithText ("not xml"));
    EXPECT_EQ (store.load(), SettingsLoad::unreadable);
    EXPECT_EQ (routing, edited);
    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (store.load(), SettingsLoad::missing);
    EXPECT_EQ (routing, edited);

    // A file without "matrix" reads as the empty routing.
    ASSERT_TRUE (file.replaceWithText ("<FerrolinApp mode=\"auto\"/>"));
    EXPECT_EQ (store.load(), SettingsLoad::loaded);
    EXPECT_EQ (routing, MatrixConfig());
}

TEST_F (DelayedSaveTest, ABurstOfChangesIsWrittenOnceByTheLastRequestAfterHalfASecond)
{
    routing = oneZoneRouting (0.0);
    // Ten requests for levels -1 to -10 dB; each queues its own callback and raises the save
    // generation by one.
    for (int i = 1; i <= 10; ++i)
    {
        routing.playlistSource().sends[0].gainDb = -(double) i;
        store.saveSoon();
    }
    EXPECT_EQ (saves, 0);
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (store.isSavePending());
    EXPECT_EQ (store.getSettingsSaveGeneration(), 10);
    ASSERT_EQ (waiting.size(), 10u);
    for (const auto& w : waiting)
        EXPECT_EQ (w.delayMs, 500);

    // All ten callbacks run, but only the one whose generation is still current writes, so the
    // file holds -10 dB.
    runWaiting();
    EXPECT_EQ (saves, 1) << "only the callback of the last request writes";
    EXPECT_EQ (storedGain(), -10.0);
    EXPECT_FALSE (store.isSavePending());
}

TEST_F (DelayedSaveTest, APendingSaveIsWrittenBeforeTheFileIsReadAgain)
{
    routing = oneZoneRouting (0.0);
    ASSERT_TRUE (store.save().wasOk());
    saves = 0;

    // A level set, then a show opened before the delay is over: the file is read again.
    routing.playlistSource().sends[0].gainDb = -12.0;
    store.saveSoon();
    // load() first writes the pending -12 dB, then reads it back, so the re-read does not undo the
    // change.
    EXPECT_EQ (store.load(), SettingsLoad::loaded);
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (routing.playlistSource().sends[0].gainDb, -12.0) << "the re-read keeps the level";
    EXPECT_EQ (storedGain(), -12.0);

    // The late callback finds its request written and does nothing.
    runWaiting();
    EXPECT_EQ (saves, 1);

    // Nothing pending: a read writes nothing.
    EXPECT_EQ (store.load(), SettingsLoad::loaded);
    EXPECT_EQ (saves, 1);

    // A save at once while one waits carries it: the waiting one writes nothing more.
    store.saveSoon();
    // The immediate save writes the waiting change and clears the pending flag, so the queued
    // callback finds nothing to do.
    ASSERT_TRUE (store.save().wasOk());
    EXPECT_FALSE (store.isSavePending());
    runWaiting();
    EXPECT_EQ (saves, 2);
}

TEST_F (SettingsStoreTest, ADelayedSaveOfAStoreThatIsGoneDoesNothing)
{
    std::vector<std::function<void()>> waiting;
    {
        // The store is destroyed at the end of this block while its queued callback outlives it.
        SettingsStore gone { show, engine, routing, file };
        gone.scheduleDelayed = [&] (int, std::function<void()> callback) { waiting.push_back (std::move (callback)); };
        gone.saveSoon();
    }
    ASSERT_EQ (waiting.size(), 1u);
    // Running the orphaned callback must neither write a file nor touch the destroyed store.
    waiting[0]();
    EXPECT_FALSE (file.exists());
}

TEST_F (SettingsStoreTest, TheDelayedSaveRunsOnTheMessageLoopAfterItsDelay)
{
    routing = oneZoneRouting (-3.0);
    const auto asked = juce::Time::getMillisecondCounterHiRes();
    // Two requests through the real scheduler; the pump waits until the file appears.
    store.saveSoon();
    store.saveSoon();
    EXPECT_FALSE (file.exists()) << "nothing is written before the message loop runs";
    ASSERT_TRUE (test::pumpUntil ([&] { return file.exists(); }, 10000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - asked, 499.0) << "a timer never fires early";
}
} // namespace cue
