#include "app/MainWindow.h"
#include "platform/Text.h"
#include "support/AudioEngineTestAccess.h"
#include "support/X11Windows.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace cue
{
namespace
{
    juce::File artifactFolder()
    {
        const char* dir = std::getenv ("FERROLIN_TEST_BINARY_DIR");
        const juce::File build = dir != nullptr ? juce::File (juce::String (juce::CharPointer_UTF8 (dir)))
                                                : juce::File::getCurrentWorkingDirectory();
        return build.getChildFile ("artifacts");
    }

    class MainComponentTest : public test::IsolatedTest
    {
    protected:
        // A bare X server may not know the window-manager atoms that the framework
        // looks up when it makes its first window.
        void SetUp() override { test::holdWindowManagerAtoms(); }

        juce::File settingsFile() const { return configHome().getChildFile ("Ferrolin/app.xml"); }
    };

    /** The first component of the type anywhere inside parent that matches. */
    template <typename Type>
    Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& match)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* c = dynamic_cast<Type*> (child); c != nullptr && match (*c))
                return c;
            if (auto* deeper = findChild (*child, match))
                return deeper;
        }
        return nullptr;
    }

    juce::Button* findButton (juce::Component& parent, const juce::String& text)
    {
        return findChild<juce::Button> (parent, [&] (juce::Button& b) { return b.getButtonText() == text; });
    }

    juce::Button* findByTooltipStart (juce::Component& parent, const juce::String& start)
    {
        return findChild<juce::Button> (parent, [&] (juce::Button& b) { return b.getTooltip().startsWith (start); });
    }
} // namespace

TEST_F (MainComponentTest, FirstStartRunsTheClockAndOpensCentredAtTheDefaultSize)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    ASSERT_NE (content, nullptr);

    EXPECT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 3; }, 10000))
        << "the clock runs without any sound card";

    EXPECT_EQ (window.getWidth(), 1160);
    EXPECT_EQ (window.getHeight(), 680);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 1160, 680)) << "the content fills the borderless window";
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (main, nullptr);
    EXPECT_LE (window.getBounds().getCentre().getDistanceFrom (main->userArea.getCentre()), 1);
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getTitleBarHeight(), 0);
    EXPECT_TRUE (window.isResizable());
    EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), 900);
    EXPECT_EQ (window.getConstrainer()->getMaximumHeight(), 3000);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &content->getLookAndFeel());
    EXPECT_FALSE (settingsFile().exists());

    // The picture of the window, kept in the build folder for a reviewer.
    test::pumpMessages (200);
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    artifactFolder().createDirectory();
    const auto png = artifactFolder().getChildFile ("main-window.png");
    png.deleteFile();
    juce::FileOutputStream out (png);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

TEST_F (MainComponentTest, PageSwitchHidesTheToolbarAndKeepsGoStop)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    const auto findNamed = [&] (const juce::String& text) -> juce::Component* { return findButton (*content, text); };
    auto* go = findNamed ("GO");
    ASSERT_NE (go, nullptr);
    auto* mode = findNamed ("CUE AUTO");
    ASSERT_NE (mode, nullptr);

    content->showJinglePage (true);
    EXPECT_TRUE (content->isJinglePageShown());
    EXPECT_FALSE (mode->isShowing());
    EXPECT_TRUE (go->isShowing());
    EXPECT_NE (findNamed ("JINGLY"), nullptr);

    content->showJinglePage (false);
    EXPECT_TRUE (mode->isShowing());
    EXPECT_NE (findNamed ("PLAYER"), nullptr);
}

TEST_F (MainComponentTest, SavedWindowAndTogglesComeBackAndMaximiseReturnsToThem)
{
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithText (
        "<FerrolinApp mode=\"manual\" repeatAll=\"1\" moveNextAuto=\"1\" duckEnabled=\"0\" lang=\"de\""
        " winX=\"30\" winY=\"40\" winW=\"1000\" winH=\"600\" winMax=\"1\"/>"));

    MainWindow window;
    auto* content = window.getMainComponent();
    const auto& global = content->getShow().global;
    EXPECT_EQ (global.mode, PlayMode::cueManual);
    EXPECT_TRUE (global.repeatAll);
    EXPECT_TRUE (global.moveNextAuto);
    EXPECT_FALSE (global.duckEnabled);

    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (main, nullptr);
    EXPECT_TRUE (content->isMaximised());
    EXPECT_EQ (window.getBounds(), main->userArea);

    content->toggleMaximised();
    EXPECT_FALSE (content->isMaximised());
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (30, 40, 1000, 600));

    ASSERT_TRUE (content->saveAppSettings().wasOk());
    const auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("mode"), "manual");
    EXPECT_EQ (xml->getStringAttribute ("lang"), "de");
    EXPECT_EQ (xml->getIntAttribute ("winW"), 1000);
    EXPECT_FALSE (xml->getBoolAttribute ("winMax"));
    EXPECT_FALSE (xml->getBoolAttribute ("duckEnabled"));
    EXPECT_EQ (xml->getStringAttribute ("outputDevice"), "Ferrolin Clock");
    EXPECT_EQ (xml->getStringAttribute ("outputType"), "Virtual");
}

TEST_F (MainComponentTest, FailedSaveIsShownInTheBannerNotHidden)
{
    MainWindow window;
    auto* content = window.getMainComponent();

    // A file where the settings folder should be: nothing can be written there.
    const auto folder = configHome().getChildFile ("Ferrolin");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    EXPECT_TRUE (content->saveAppSettings().failed());
    EXPECT_TRUE (content->getBannerLabel().getText().isNotEmpty());
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
}

TEST_F (MainComponentTest, GoAndStopDriveTheTransportAndAnEmptyShowPlaysNothing)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    auto& engine = content->getEngine();
    ASSERT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 1; }, 10000));

    auto* go = findButton (*content, "GO");
    auto* stop = findButton (*content, "STOP");
    ASSERT_NE (go, nullptr);
    ASSERT_NE (stop, nullptr);
    EXPECT_TRUE (go->isEnabled());
    EXPECT_TRUE (stop->isEnabled());

    // An empty show: GO and STOP in every mode start nothing and leave nothing current.
    for (auto mode : { PlayMode::cueManual, PlayMode::cueAuto, PlayMode::regularPlayer })
    {
        content->getShow().global.mode = mode;
        go->triggerClick();
        stop->triggerClick();
        go->triggerClick();
        test::pumpMessages (50);
        EXPECT_EQ (engine.getNumActiveVoices(), 0) << "mode " << (int) mode;
        EXPECT_EQ (content->getTransport().getCurrentIndex(), -1) << "mode " << (int) mode;
    }

    // One playable cue: GO starts it on the engine, STOP fades it out.
    const auto wav = temp.file ("tone.wav");
    test::WavSpec spec;
    spec.frames = 48000 * 5;
    ASSERT_TRUE (test::writeWav (wav, spec));
    CueItem cue;
    cue.name = "tone";
    cue.file = wav;
    cue.fadeOutMs = 10.0;
    content->getShow().global.mode = PlayMode::cueAuto;
    content->getShow().addCue (cue);

    go->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 1; }, 10000));
    EXPECT_EQ (content->getTransport().getCurrentIndex(), 0);
    EXPECT_TRUE (engine.getNowPlaying().active);

    stop->triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 0; }, 10000))
        << "the cue fades out and its voice is freed";
    EXPECT_EQ (content->getTransport().getCurrentIndex(), -1);

    // The jingle page's GO belongs to the jingles; the player's transport stays put.
    content->showJinglePage (true);
    EXPECT_FALSE (go->isEnabled());
    EXPECT_TRUE (stop->isEnabled());
    content->showJinglePage (false);
    EXPECT_TRUE (go->isEnabled());
}

TEST_F (MainComponentTest, GoAndStopAreCommandsAndTheStopButtonFollowsThePage)
{
    std::vector<float> jingleAudio (48000 * 10, 0.25f); // outlives the window, which stops the slots
    MainWindow window;
    auto* content = window.getMainComponent();
    auto& engine = content->getEngine();
    auto& commands = content->getCommands();
    ASSERT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 1; }, 10000));

    const auto wav = temp.file ("tone.wav");
    test::WavSpec spec;
    spec.frames = 48000 * 5;
    ASSERT_TRUE (test::writeWav (wav, spec));
    CueItem cue;
    cue.file = wav;
    cue.fadeOutMs = 10.0;
    content->getShow().addCue (cue);

    // The GO command starts the cue; STOP as a command stops the player on either page.
    ASSERT_TRUE (commands.invoke (CommandIds::go));
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 1; }, 10000));

    JingleSlot::Start jingle;
    jingle.left = jingleAudio.data();
    jingle.length = (int) jingleAudio.size();
    ASSERT_TRUE (engine.getJingleSlot (0).tryStart (jingle));

    content->showJinglePage (true);
    ASSERT_TRUE (commands.invoke (CommandIds::stop));
    EXPECT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 0; }, 10000));
    EXPECT_TRUE (engine.getJingleSlot (0).isBusy()) << "the command leaves the jingles alone";

    // The STOP button on the jingle page stops the jingles.
    auto* stop = findButton (*content, "STOP");
    ASSERT_NE (stop, nullptr);
    stop->triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! engine.getJingleSlot (0).isBusy(); }, 10000));

    // GO on the jingle page does not reach the player.
    ASSERT_TRUE (commands.invoke (CommandIds::go));
    test::pumpMessages (50);
    EXPECT_EQ (engine.getNumActiveVoices(), 0);
    EXPECT_EQ (content->getTransport().getCurrentIndex(), -1);

    // The buttons go through the command table.
    content->showJinglePage (false);
    int gos = 0, stops = 0;
    commands.setHandler (CommandIds::go, [&] { ++gos; });
    commands.setHandler (CommandIds::stop, [&] { ++stops; });
    findButton (*content, "GO")->triggerClick();
    stop->triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return gos == 1 && stops == 1; }));
    EXPECT_EQ (engine.getNumActiveVoices(), 0);
}

TEST_F (MainComponentTest, MasterToneAndShowSettingsReachTheEngine)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    auto& engine = content->getEngine();

    auto* slider = findChild<juce::Slider> (*content, [] (juce::Slider&) { return true; });
    ASSERT_NE (slider, nullptr);
    EXPECT_TRUE (slider->isEnabled());
    slider->setValue (-20.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (content->getShow().global.masterGainDb, -20.0);
    EXPECT_NEAR (engine.getMasterGain(), 0.1f, 1.0e-4f);

    auto* tone = findByTooltipStart (*content, CUE_TEXT ("Referenční tón"));
    ASSERT_NE (tone, nullptr);
    EXPECT_TRUE (tone->isEnabled());
    tone->triggerClick();
    test::pumpMessages (50);
    EXPECT_TRUE (engine.isTestToneOn());
    tone->triggerClick();
    test::pumpMessages (50);
    EXPECT_FALSE (engine.isTestToneOn());

    // A replaced show brings its own values to the engine and the window.
    auto& g = content->getShow().global;
    g.masterGainDb = -6.0;
    g.monoOutput = true;
    g.duckEnabled = true;
    g.duckThresholdDb = -42.0;
    g.duckAttackMs = 0.0;  // below the bound
    g.duckReleaseMs = 300.0;
    g.duckDelayMs = -5.0;  // below the bound
    g.duckDepthDb = std::numeric_limits<double>::quiet_NaN();
    g.duckKeyChannel = 3;
    content->applySettingsToEngine();

    EXPECT_DOUBLE_EQ (slider->getValue(), -6.0);
    EXPECT_NEAR (engine.getMasterGain(), std::pow (10.0f, -6.0f / 20.0f), 1.0e-4f);
    EXPECT_FALSE (engine.isMono()) << "the show's stored mono fold is not applied: the routing keeps it off";
    const auto d = engine.getDuckingParameters();
    EXPECT_TRUE (d.enabled);
    EXPECT_FLOAT_EQ ((float) d.thresholdDb, -42.0f);
    EXPECT_FLOAT_EQ ((float) d.attackMs, 1.0f);
    EXPECT_FLOAT_EQ ((float) d.releaseMs, 300.0f);
    EXPECT_FLOAT_EQ ((float) d.holdMs, 0.0f);
    EXPECT_TRUE (std::isfinite (d.depthDb)) << "a non-number never reaches the audio path";
    EXPECT_EQ (d.keyChannel, 3);
}

TEST_F (MainComponentTest, SavedDuckingReachesTheEngineAtStartUp)
{
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithText (
        "<FerrolinApp duckEnabled=\"1\" duckThresholdDb=\"-36\" duckAttackMs=\"15\" duckReleaseMs=\"500\""
        " duckDelayMs=\"250\" duckDepthDb=\"-20\" duckKeyChannel=\"1\"/>"));

    MainWindow window;
    const auto d = window.getMainComponent()->getEngine().getDuckingParameters();
    EXPECT_TRUE (d.enabled);
    EXPECT_FLOAT_EQ ((float) d.thresholdDb, -36.0f);
    EXPECT_FLOAT_EQ ((float) d.attackMs, 15.0f);
    EXPECT_FLOAT_EQ ((float) d.releaseMs, 500.0f);
    EXPECT_FLOAT_EQ ((float) d.holdMs, 250.0f);
    EXPECT_FLOAT_EQ ((float) d.depthDb, -20.0f);
    EXPECT_EQ (d.keyChannel, 1);
}

TEST_F (MainComponentTest, EngineStatusReachesTheBanner)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    auto& engine = content->getEngine();
    auto& banner = content->getBannerLabel();

    // On the clock device alone nothing is missing: the banner stays empty.
    test::pumpMessages (200);
    EXPECT_TRUE (banner.getText().isEmpty()) << banner.getText();

    AudioEngineTestAccess::setMissingSecondaryDevices (engine, { "USB Karta" });
    engine.publishStatus();
    EXPECT_TRUE (banner.getText().contains (CUE_TEXT ("„USB Karta“"))) << banner.getText();
    EXPECT_EQ (banner.findColour (juce::Label::textColourId), juce::Colour (palette::dangerRed));

    AudioEngineTestAccess::setMissingSecondaryDevices (engine, {});
    engine.publishStatus();
    EXPECT_TRUE (banner.getText().isEmpty()) << banner.getText();
}

TEST_F (MainComponentTest, KnownPluginsComeBackIntoTheHostAndAreSavedAgain)
{
    juce::PluginDescription plugin;
    plugin.name = "Limiter";
    plugin.pluginFormatName = "VST3";
    plugin.fileOrIdentifier = "/usr/lib/vst3/Limiter.vst3";
    plugin.uniqueId = 1234;
    plugin.deprecatedUid = 1234;
    juce::KnownPluginList list;
    list.addType (plugin);
    const auto xml = list.createXml();
    ASSERT_NE (xml, nullptr);

    AppSettings stored;
    stored.knownPluginsXml = xml->toString();
    ASSERT_TRUE (saveAppSettings (stored, settingsFile()).wasOk());

    {
        MainWindow window;
        auto* content = window.getMainComponent();
        const auto& known = content->getEngine().getPluginHost().getKnownPlugins();
        ASSERT_EQ (known.getNumTypes(), 1);
        EXPECT_EQ (known.getTypes()[0].name, "Limiter");
        ASSERT_TRUE (content->saveAppSettings().wasOk());
    }

    juce::KnownPluginList reread;
    const auto text = readKnownPluginsXml (settingsFile());
    const auto parsed = juce::XmlDocument::parse (text);
    ASSERT_NE (parsed, nullptr);
    reread.recreateFromXml (*parsed);
    ASSERT_EQ (reread.getNumTypes(), 1);
    EXPECT_EQ (reread.getTypes()[0].fileOrIdentifier, "/usr/lib/vst3/Limiter.vst3");
}
} // namespace cue
