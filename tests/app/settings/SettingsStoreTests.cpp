#include "app/settings/SettingsStore.h"
#include "engine/AudioEngine.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    struct SettingsStoreTest : test::IsolatedTest
    {
        ShowDocument show;
        AudioEngine engine; // never started: the store only reads its output and plug-ins
        MatrixConfig routing;
        juce::File file = temp.file ("settings/app.xml");
        SettingsStore store { show, engine, routing, file };
    };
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
    EXPECT_EQ (xml->getStringAttribute ("lang"), "de");
}

TEST_F (SettingsStoreTest, AFailedSaveIsHandedOnAndLeavesTheOldFile)
{
    // A file where the settings folder should be: nothing can be written there.
    const auto folder = file.getParentDirectory();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    juce::StringArray reported;
    store.onSaveFailed = [&] (const juce::String& error) { reported.add (error); };
    const auto result = store.save();
    EXPECT_TRUE (result.failed());
    ASSERT_EQ (reported.size(), 1);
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
} // namespace cue
