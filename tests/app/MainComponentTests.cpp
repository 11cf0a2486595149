/*
 * Tests of the main window and its content component, each building a real MainWindow inside the
 * isolated fixture and pumping the message loop until timers, the clock device or dialogs have
 * acted. Settings are seeded by writing the app settings file under the fixture's config home
 * before the window is made, and are checked by parsing that file after a save. Controls are found
 * in the component tree by button text, tooltip prefix or label text, then driven by triggerClick,
 * by the command table or by menu hooks. Engine state such as active voices, ducking parameters
 * and jingle slots is read back to show that the window's actions reached the audio side.
 */
#include "app/MainWindow.h"
#include "ShowFixture.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "support/Artifacts.h"
#include "support/AudioEngineTestAccess.h"
#include "support/X11Windows.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/DialogTestKit.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace cue
{
namespace
{
    // Fixture for every test here; configHome() and temp come from the base class and give each
    // test its own settings folder and scratch files.
    class MainComponentTest : public test::IsolatedTest
    {
    protected:
        // A bare X server may not know the window-manager atoms that the framework
        // looks up when it makes its first window.
        void SetUp() override { test::holdWindowManagerAtoms(); }

        // The app settings file the window reads at start-up and writes on save; tests write it
        // first to seed a start state, or parse it afterwards to see what was stored.
        juce::File settingsFile() const { return configHome().getChildFile ("Ferrolin/app.xml"); }
    };

    // First button whose text equals the given string exactly, or nullptr; callers pass the
    // visible labels, such as "GO" or "STOP", or translated menu captions.
    juce::Button* findButton (juce::Component& parent, const juce::String& text)
    {
        return test::findFirst<juce::Button> (parent, [&] (juce::Button& b) { return b.getButtonText() == text; });
    }

    // Matches on the start of the tooltip only, so a button can be found by a fixed phrase even
    // when its tooltip goes on with more text.
    juce::Button* findByTooltipStart (juce::Component& parent, const juce::String& start)
    {
        return test::findFirst<juce::Button> (parent, [&] (juce::Button& b) { return b.getTooltip().startsWith (start); });
    }
} // namespace

// No settings file exists here, so every value checked below is a start-up default.
TEST_F (MainComponentTest, FirstStartRunsTheClockAndOpensCentredAtTheDefaultSize)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    ASSERT_NE (content, nullptr);

    // More than three blocks means the virtual clock device has been running for a while, not that
    // it produced just one callback.
    EXPECT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 3; }, 10000))
        << "the clock runs without any sound card";

    EXPECT_EQ (window.getWidth(), 1160);
    EXPECT_EQ (window.getHeight(), 680);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 1160, 680)) << "the content fills the borderless window";
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (main, nullptr);
    // A tolerance of one pixel lets the centring round: if the window's width and the user area's
    // width differ by an odd number, the two centres cannot match exactly.
    EXPECT_LE (window.getBounds().getCentre().getDistanceFrom (main->userArea.getCentre()), 1);
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getTitleBarHeight(), 0);
    EXPECT_TRUE (window.isResizable());
    EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), 900);
    EXPECT_EQ (window.getConstrainer()->getMaximumHeight(), 3000);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &content->getLookAndFeel());
    // Only opening the window must not write settings; a save happens only on an explicit call or
    // a change such as a mode cycle.
    EXPECT_FALSE (settingsFile().exists());

    // The picture of the window, kept in the build folder for a reviewer.
    test::pumpMessages (200);
    EXPECT_TRUE (test::saveArtifactPicture (window, "main-window.png"));
}

TEST_F (MainComponentTest, SystemMonitorLineAppearsAfterASecondAndKeepsItsShape)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    ASSERT_NE (content, nullptr);
    // Returns an empty string both when no "CPU " label exists and when it is hidden, so the wait
    // below counts only a line the operator could see.
    const auto monitorLine = [&]() -> juce::String {
        auto* label = test::findFirst<juce::Label> (*content, [] (juce::Label& l) { return l.getText().startsWith ("CPU "); });
        return label != nullptr && label->isShowing() ? label->getText() : juce::String();
    };

    // Empty until the status timer's first second has passed, then filled from /proc.
    ASSERT_TRUE (test::pumpUntil ([&] { return monitorLine().isNotEmpty(); }, 15000)) << "no monitor line in the window";
    const auto line = monitorLine();
    // The line is split on the middle dot, so "CPU x · RAM y · DISK z" gives three parts, each
    // trimmed before its prefix is checked.
    const auto parts = juce::StringArray::fromTokens (line, CUE_TEXT ("·"), {});
    ASSERT_EQ (parts.size(), 3) << line;
    EXPECT_TRUE (parts[0].trim().startsWith ("CPU ")) << line;
    EXPECT_TRUE (parts[1].trim().startsWith ("RAM ")) << line;
    EXPECT_TRUE (parts[2].trim().startsWith ("DISK ")) << line;
    // This process holds memory, so its working set is never shown as nothing.
    EXPECT_FALSE (parts[1].contains ("RAM 0 MB")) << line;

    // The line keeps being refreshed: a later one replaces it (the program's own share
    // or the machine's load changes from second to second, the disk rates too).
    EXPECT_TRUE (test::pumpUntil ([&] { return monitorLine() != line; }, 20000)) << "the line stays " << line;
}

// Switching pages hides the player's toolbar, here its mode button, but GO stays on screen for
// both pages.
TEST_F (MainComponentTest, PageSwitchHidesTheToolbarAndKeepsGoStop)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    const auto findNamed = [&] (const juce::String& text) -> juce::Component* { return findButton (*content, text); };
    auto* go = findNamed ("GO");
    ASSERT_NE (go, nullptr);
    auto* mode = findNamed ("CUE AUTO");
    ASSERT_NE (mode, nullptr);

    // The switch takes effect at once; nothing is pumped before the visibility checks.
    content->showJinglePage (true);
    EXPECT_TRUE (content->isJinglePageShown());
    EXPECT_FALSE (mode->isShowing());
    EXPECT_TRUE (go->isShowing());
    EXPECT_NE (findNamed ("JINGLY"), nullptr);

    content->showJinglePage (false);
    EXPECT_TRUE (mode->isShowing());
    EXPECT_NE (findNamed ("PLAYER"), nullptr);
}

// Seeds manual mode, both toggles on, ducking off, German, and a saved normal size with the
// maximised flag set; the window must open maximised and restore the saved bounds on
// un-maximising.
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
    // Maximised means the window covers the primary display's user area, not the whole screen.
    EXPECT_TRUE (content->isMaximised());
    EXPECT_EQ (window.getBounds(), main->userArea);

    content->toggleMaximised();
    EXPECT_FALSE (content->isMaximised());
    // The saved 30,40 1000x600 rectangle comes back unchanged after leaving the maximised state.
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (30, 40, 1000, 600));

    ASSERT_TRUE (content->saveAppSettings().wasOk());
    const auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("mode"), "manual");
    EXPECT_EQ (xml->getStringAttribute ("lang"), "de");
    EXPECT_EQ (xml->getIntAttribute ("winW"), 1000);
    // The flag follows the current state, now normal, not the value read at start-up.
    EXPECT_FALSE (xml->getBoolAttribute ("winMax"));
    EXPECT_FALSE (xml->getBoolAttribute ("duckEnabled"));
    // The seed file named no output device, yet the save records the device actually in use, here
    // the virtual clock.
    EXPECT_EQ (xml->getStringAttribute ("outputDevice"), "Ferrolin Clock");
    EXPECT_EQ (xml->getStringAttribute ("outputType"), "Virtual");
}

// A save that cannot write must report failure both in its result and in the banner.
TEST_F (MainComponentTest, FailedSaveIsShownInTheBannerNotHidden)
{
    MainWindow window;
    auto* content = window.getMainComponent();

    // A file where the settings folder should be: nothing can be written there.
    const auto folder = configHome().getChildFile ("Ferrolin");
    // Clearing whatever the folder held first, then a plain file at the folder's path, so the
    // settings directory cannot be created there.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    EXPECT_TRUE (content->saveAppSettings().failed());
    EXPECT_TRUE (content->getBannerLabel().getText().isNotEmpty());
    // The failing save leaves the blocking file's contents as they were.
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
}

// GO and STOP must enable only when they can act, and clicking them must start and fade a real cue
// on the engine.
TEST_F (MainComponentTest, GoAndStopDriveTheTransportAndFollowWhatTheyCanDo)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    auto& engine = content->getEngine();
    auto& commands = content->getCommands();
    ASSERT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 1; }, 10000));

    auto* go = findButton (*content, "GO");
    auto* stop = findButton (*content, "STOP");
    ASSERT_NE (go, nullptr);
    ASSERT_NE (stop, nullptr);
    // The button states are read before any cue exists, so both start disabled.
    EXPECT_FALSE (go->isEnabled()) << "nothing to start on an empty show";
    EXPECT_FALSE (stop->isEnabled()) << "nothing plays";

    // An empty show: the GO and STOP commands in every mode start nothing and leave
    // nothing current.
    for (auto mode : { PlayMode::cueManual, PlayMode::cueAuto, PlayMode::regularPlayer })
    {
        content->getShow().global.mode = mode;
        commands.invoke (CommandIds::go);
        commands.invoke (CommandIds::stop);
        // GO after STOP as well as before it, so neither order starts anything on an empty list.
        commands.invoke (CommandIds::go);
        test::pumpMessages (50);
        EXPECT_EQ (engine.getNumActiveVoices(), 0) << "mode " << (int) mode;
        // An index of -1 means no cue is current.
        EXPECT_EQ (content->getTransport().getCurrentIndex(), -1) << "mode " << (int) mode;
    }

    // One playable cue: GO is enabled within a tick, starts it on the engine; STOP is
    // enabled while it plays and fades it out.
    const auto wav = temp.file ("tone.wav");
    test::WavSpec spec;
    // Five seconds of audio at 48000 frames a second, far longer than the test needs, so the cue
    // is still playing when STOP is pressed.
    spec.frames = 48000 * 5;
    ASSERT_TRUE (test::writeWav (wav, spec));
    CueItem cue;
    cue.name = "tone";
    cue.file = wav;
    // A 10 ms fade lets STOP free the voice almost at once.
    cue.fadeOutMs = 10.0;
    content->getShow().global.mode = PlayMode::cueAuto;
    content->getShow().addCue (cue);
    ASSERT_TRUE (test::pumpUntil ([&] { return go->isEnabled(); }, 10000));
    EXPECT_FALSE (stop->isEnabled());

    go->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 1; }, 10000));
    EXPECT_EQ (content->getTransport().getCurrentIndex(), 0);
    EXPECT_TRUE (engine.getNowPlaying().active);
    ASSERT_TRUE (test::pumpUntil ([&] { return stop->isEnabled(); }, 10000));
    EXPECT_TRUE (content->nowPlaying().active) << "the timer's snapshot";

    stop->triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 0; }, 10000))
        << "the cue fades out and its voice is freed";
    // After STOP the transport again has no current cue.
    EXPECT_EQ (content->getTransport().getCurrentIndex(), -1);
    EXPECT_TRUE (test::pumpUntil ([&] { return ! stop->isEnabled(); }, 10000));

    // The jingle page's GO belongs to the jingles (none here); the player's stays put.
    content->showJinglePage (true);
    // Both buttons go disabled the moment the page changes, since no jingle is loaded.
    EXPECT_FALSE (go->isEnabled());
    EXPECT_FALSE (stop->isEnabled());
    // Pumping for a while shows the button timer does not enable GO again from the player's state
    // while the jingle page is up.
    test::pumpMessages (120);
    EXPECT_FALSE (go->isEnabled());
    content->showJinglePage (false);
    // Back on the player page GO is enabled at once, because the cue is still in the show.
    EXPECT_TRUE (go->isEnabled());
}

TEST_F (MainComponentTest, GoAndStopAreCommandsAndTheStopButtonFollowsThePage)
{
    // Ten seconds at 48000 samples a second at a constant 0.25 level, so the slot is still busy
    // when checked.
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
    // No mode is set here, so the show's default mode decides how GO starts this cue.
    content->getShow().addCue (cue);

    // The GO command starts the cue; STOP as a command stops the player on either page.
    ASSERT_TRUE (commands.invoke (CommandIds::go));
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 1; }, 10000));

    JingleSlot::Start jingle;
    jingle.left = jingleAudio.data();
    jingle.length = (int) jingleAudio.size();
    // The slot reports whether it accepted the start; the test stops if it did not.
    ASSERT_TRUE (engine.getJingleSlot (0).tryStart (jingle));

    content->showJinglePage (true);
    // Invoked on the jingle page, the STOP command still stops the player.
    ASSERT_TRUE (commands.invoke (CommandIds::stop));
    EXPECT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 0; }, 10000));
    EXPECT_TRUE (engine.getJingleSlot (0).isBusy()) << "the command leaves the jingles alone";

    // The STOP button on the jingle page stops the jingles.
    auto* stop = findButton (*content, "STOP");
    ASSERT_NE (stop, nullptr);
    // The button, unlike the command, acts on the page shown and stops the jingle slots.
    stop->triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! engine.getJingleSlot (0).isBusy(); }, 10000));

    // GO on the jingle page does not reach the player.
    ASSERT_TRUE (commands.invoke (CommandIds::go));
    test::pumpMessages (50);
    EXPECT_EQ (engine.getNumActiveVoices(), 0);
    // The GO command on the jingle page leaves the player untouched: no voice and no current cue.
    EXPECT_EQ (content->getTransport().getCurrentIndex(), -1);

    // The buttons go through the command table.
    content->showJinglePage (false);
    ASSERT_TRUE (commands.invoke (CommandIds::go));
    ASSERT_TRUE (test::pumpUntil ([&] { return stop->isEnabled(); }, 10000));
    int gos = 0, stops = 0;
    // Counting handlers replace the transport's, so a click that reaches them proves the buttons
    // route through the command table.
    commands.setHandler (CommandIds::go, [&] { ++gos; });
    commands.setHandler (CommandIds::stop, [&] { ++stops; });
    findButton (*content, "GO")->triggerClick();
    stop->triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return gos == 1 && stops == 1; }));
    // One voice still plays because the replaced handlers do not stop anything.
    EXPECT_EQ (engine.getNumActiveVoices(), 1) << "the handlers replaced the transport";
}

TEST_F (MainComponentTest, MasterToneAndShowSettingsReachTheEngine)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    auto& engine = content->getEngine();

    auto* slider = test::findFirst<juce::Slider> (*content, [] (juce::Slider&) { return true; });
    ASSERT_NE (slider, nullptr);
    EXPECT_TRUE (slider->isEnabled());
    // A synchronous notification makes the slider's listener run before the next line; -20 dB
    // gives a linear gain of 10^(-20/20) = 0.1.
    slider->setValue (-20.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (content->getShow().global.masterGainDb, -20.0);
    EXPECT_NEAR (engine.getMasterGain(), 0.1f, 1.0e-4f);

    auto* tone = findByTooltipStart (*content, CUE_TEXT ("Referenční tón"));
    ASSERT_NE (tone, nullptr);
    EXPECT_TRUE (tone->isEnabled());
    // The reference tone button toggles: first click on, second off, each checked after pumping.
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
    // Pushes the whole global block to the engine and the window; out-of-range values are bounded
    // on the way, so an attack of 0 ms arrives as 1 ms and a delay of -5 ms as a hold of 0 ms.
    content->applySettingsToEngine();

    EXPECT_DOUBLE_EQ (slider->getValue(), -6.0);
    // -6 dB becomes 10^(-6/20), about 0.501.
    EXPECT_NEAR (engine.getMasterGain(), std::pow (10.0f, -6.0f / 20.0f), 1.0e-4f);
    EXPECT_FALSE (engine.isMono()) << "the show's stored mono fold is not applied: the routing keeps it off";
    const auto d = engine.getDuckingParameters();
    EXPECT_TRUE (d.enabled);
    EXPECT_FLOAT_EQ ((float) d.thresholdDb, -42.0f);
    EXPECT_FLOAT_EQ ((float) d.attackMs, 1.0f);
    EXPECT_FLOAT_EQ ((float) d.releaseMs, 300.0f);
    // The show's delay setting arrives in the engine's hold field.
    EXPECT_FLOAT_EQ ((float) d.holdMs, 0.0f);
    EXPECT_TRUE (std::isfinite (d.depthDb)) << "a non-number never reaches the audio path";
    EXPECT_EQ (d.keyChannel, 3);
}

// Ducking values stored in the settings file must be in the engine as soon as the window exists,
// without any pumping or apply call.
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
    // A saved duckDelayMs of 250 shows up as the engine's hold time of 250 ms.
    EXPECT_FLOAT_EQ ((float) d.holdMs, 250.0f);
    EXPECT_FLOAT_EQ ((float) d.depthDb, -20.0f);
    EXPECT_EQ (d.keyChannel, 1);
}

// Missing output devices reported by the engine must show in the banner in red and clear again
// when none are missing.
TEST_F (MainComponentTest, EngineStatusReachesTheBanner)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    auto& engine = content->getEngine();
    auto& banner = content->getBannerLabel();

    // On the clock device alone nothing is missing: the banner stays empty.
    test::pumpMessages (200);
    EXPECT_TRUE (banner.getText().isEmpty()) << banner.getText();

    // The test access sets the list of missing secondary devices directly, without any real device
    // going away.
    AudioEngineTestAccess::setMissingSecondaryDevices (engine, { "USB Karta" });
    engine.publishStatus();
    // No pumping comes before this check, so publishing the status updates the banner within the
    // call.
    EXPECT_TRUE (banner.getText().contains (CUE_TEXT ("„USB Karta“"))) << banner.getText();
    EXPECT_EQ (banner.findColour (juce::Label::textColourId), juce::Colour (palette::dangerRed));

    AudioEngineTestAccess::setMissingSecondaryDevices (engine, {});
    engine.publishStatus();
    EXPECT_TRUE (banner.getText().isEmpty()) << banner.getText();
}

// A plugin list stored in the settings file must be loaded into the host at start-up and written
// back by a later save.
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
    // The free save function writes the settings file before any window exists, as an earlier run
    // of the program would have left it.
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
    // Only the known-plugins text is pulled from the settings file and parsed as its own XML
    // document.
    const auto text = readKnownPluginsXml (settingsFile());
    const auto parsed = juce::XmlDocument::parse (text);
    ASSERT_NE (parsed, nullptr);
    reread.recreateFromXml (*parsed);
    ASSERT_EQ (reread.getNumTypes(), 1);
    EXPECT_EQ (reread.getTypes()[0].fileOrIdentifier, "/usr/lib/vst3/Limiter.vst3");
}

TEST_F (MainComponentTest, EveryCommandIsWiredAndTheModeButtonCycles)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    auto& commands = content->getCommands();

    for (const auto& c : commandTable())
    {
        juce::ApplicationCommandInfo info (c.id);
        commands.getCommandInfo (c.id, info);
        // Every entry of the command table must report itself enabled on a fresh window.
        EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0) << c.id;
    }

    // The mode button invokes the mode command: all three modes, saved at once.
    content->getShow().global.mode = PlayMode::cueManual;
    // Setting the mode field alone does not change the button's text, so the button is refreshed
    // by hand before it is looked up.
    content->updateModeButton();
    auto* mode = findButton (*content, "CUE MANUAL");
    ASSERT_NE (mode, nullptr);
    ASSERT_TRUE (mode->isEnabled());
    // Three clicks walk manual, auto, regular player and back to manual; each label is awaited
    // because the change arrives through the command.
    for (const auto* next : { "CUE AUTO", "REGULAR PLAYER", "CUE MANUAL" })
    {
        mode->triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return mode->getButtonText() == next; })) << next;
    }
    // Invoking the command directly moves manual on to auto, the same step a click makes.
    commands.invoke (CommandIds::cyclePlayMode);
    EXPECT_EQ (content->getShow().global.mode, PlayMode::cueAuto);
    // The file is read with no save call, so a mode change is saved at once; cueAuto is stored as
    // "auto".
    const auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("mode"), "auto");

    // The header's menu buttons are live.
    for (const auto* text : { "Soubor", "Settings", "About" })
    {
        // Captions are translated at run time, so the source string is decoded as UTF-8 and
        // translated before matching.
        auto* b = findButton (*content, juce::translate (juce::String (juce::CharPointer_UTF8 (text))));
        ASSERT_NE (b, nullptr) << text;
        EXPECT_TRUE (b->isEnabled()) << text;
    }
}

TEST_F (MainComponentTest, MenuItemsAreEnabledWhereTheirFeatureCanAct)
{
    MainWindow window;
    auto& hooks = window.getMainComponent()->getMenuHooks();
    // The menu ids expected to be enabled for each menu; any other non-zero id must be disabled.
    const std::pair<AppMenu, std::vector<int>> enabled[] = {
        { AppMenu::file, { 1, 2, 3, 4, 5, 7 } }, // export (6) waits for a jingle
        { AppMenu::settings, { 2, 1, 3, 11, 12, 4, 5, 6, 7 } },
        { AppMenu::about, { 9, 10 } },
    };
    for (const auto& [menu, ids] : enabled)
        for (const auto& e : menuEntries (menu, hooks))
        {
            // Id 0 is skipped, so entries without a command id are not checked.
            if (e.id != 0)
            {
                EXPECT_EQ (e.enabled, std::find (ids.begin(), ids.end(), e.id) != ids.end()) << (int) menu << " " << e.id;
            }
        }

    // The remote item's tick follows the show's switch.
    auto ticked = [&] {
        for (const auto& e : menuEntries (AppMenu::settings, hooks))
            if (e.id == 5)
                return e.ticked;
        return false;
    };
    // The tick is read from the show's flag each time the entries are built; no refresh call is
    // needed between the two checks.
    window.getMainComponent()->getShow().global.remoteEnabled = false;
    EXPECT_FALSE (ticked());
    window.getMainComponent()->getShow().global.remoteEnabled = true;
    EXPECT_TRUE (ticked());

    // "Jingly…" shows the jingle page with the switch on.
    ASSERT_TRUE (performMenuItem (AppMenu::settings, 12, hooks));
    EXPECT_TRUE (window.getMainComponent()->isJinglePageShown());
    EXPECT_NE (findButton (*window.getMainComponent(), "JINGLY"), nullptr);
}

// Key mappings are read from their own file at start-up, and a change made while the editor is
// open is written back to it.
TEST_F (MainComponentTest, TheKeyMappingsComeFromTheFileAndTheEditorWritesIt)
{
    const auto file = configHome().getChildFile ("Ferrolin/keymappings.xml");
    file.getParentDirectory().createDirectory();
    const juce::KeyPress stopKey ('x', juce::ModifierKeys::ctrlModifier, 0);
    // basedOnDefaults keeps the default keys, such as space for GO, and this one entry with id
    // 3002 is expected below to land on the stop command.
    ASSERT_TRUE (file.replaceWithText ("<KEYMAPPINGS basedOnDefaults=\"1\"><MAPPING commandId=\"3002\" key=\""
                                       + stopKey.getTextDescription() + "\"/></KEYMAPPINGS>"));

    auto window = std::make_unique<MainWindow>();
    auto* content = window->getMainComponent();
    auto& mappings = *content->getCommands().getManager().getKeyMappings();
    EXPECT_EQ (mappings.getKeyPressesAssignedToCommand (CommandIds::stop), juce::Array<juce::KeyPress> { stopKey });
    EXPECT_EQ (mappings.getKeyPressesAssignedToCommand (CommandIds::go),
               juce::Array<juce::KeyPress> { juce::KeyPress (juce::KeyPress::spaceKey) });

    // The editor in its own resizable dialog; a change made there reaches the file.
    ASSERT_TRUE (performMenuItem (AppMenu::settings, 4, content->getMenuHooks()));
    auto* dialog = test::waitForFrontDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), CUE_TEXT ("Klávesové zkratky"));
    EXPECT_TRUE (dialog->isResizable());
    EXPECT_NE (test::findFirst<juce::KeyMappingEditorComponent> (*dialog), nullptr);
    EXPECT_EQ (dialog->getContentComponent()->getWidth(), 480);

    mappings.addKeyPress (CommandIds::toggleFullScreen, juce::KeyPress (juce::KeyPress::F11Key));
    // The change is made on the mappings object while the dialog is open and the file is polled
    // until it holds the text the test looks for, with no save call.
    ASSERT_TRUE (test::pumpUntil ([&] { return file.loadFileAsString().contains ("300a"); })) << file.loadFileAsString();
    EXPECT_TRUE (file.loadFileAsString().contains ("3002")) << "the earlier difference stays";

    // The window goes while the editor is still open: the editor goes first.
    const juce::Component::SafePointer<juce::DialogWindow> safeDialog (dialog);
    // Destroying the window must also take the open editor dialog with it, which the safe pointer
    // shows by becoming null.
    window.reset();
    EXPECT_EQ (safeDialog, nullptr);
}

TEST_F (MainComponentTest, AShowOpenedInTheWindowFillsItAndAFailedOneSaysSo)
{
    // A package made by the program itself.
    const auto package = temp.file ("večer.tambrel");
    // A show package of four cues, written the same way the program writes one, with its audio in
    // a media folder.
    ASSERT_TRUE (test::writeOneFileShow (package, temp.file ("media/a.wav"), 4, 48000));

    MainWindow window;
    auto* content = window.getMainComponent();
    EXPECT_EQ (content->openExternalFile (package), ShowFileController::OpenOutcome::opened);
    EXPECT_EQ (content->getShow().getNumCues(), 4);
    EXPECT_EQ (content->currentShowFile(), package);
    auto* count = test::findFirst<juce::Label> (*content, [] (juce::Label& l) { return l.getText().endsWith ("skladeb"); });
    ASSERT_NE (count, nullptr);
    // The count label shows the number of cues in the opened show.
    EXPECT_EQ (count->getText(), CUE_TEXT ("4 skladeb"));
    EXPECT_TRUE (content->getShow().cues[0].file.isAChildOf (platform::getWorkFolder())) << "unpacked into the work folder";

    // A broken package: the message says so, and the show stays. (The package's ducking
    // differs from the operator's: that question goes first.)
    const auto broken = temp.file ("broken.tambrel");
    ASSERT_TRUE (broken.replaceWithText ("no archive"));
    // Closes any dialog the good package left open and waits for the desktop to be clear, so the
    // next dialog found is the failure message.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    test::pumpUntil ([] { return test::dialogWindowsOnDesktop().empty(); }, 10000);
    // A file that is not an archive fails to open, and the show and its file path stay as they
    // were.
    EXPECT_EQ (content->openExternalFile (broken), ShowFileController::OpenOutcome::failed);
    auto* message = test::waitForFrontDialog();
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getName(), CUE_TEXT ("Otevření selhalo"));
    EXPECT_EQ (content->getShow().getNumCues(), 4);
    EXPECT_EQ (content->currentShowFile(), package);
    // Closes the failure message so no modal dialog outlives the test's window.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    test::pumpUntil ([] { return test::dialogWindowsOnDesktop().empty(); }, 10000);
}

// The Delete key removes the selected cue only while the player page is shown; any other key is
// left for the key mappings.
TEST_F (MainComponentTest, DeleteRemovesTheSelectedCueOnlyOnThePlayerPage)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    auto& list = content->getCueListHooks();
    int selected = -1;
    std::vector<int> deleted;
    // The list hooks are replaced by lambdas, so the test chooses the selection and records each
    // delete request.
    list.selectedRow = [&] { return selected; };
    list.deleteKeyPressed = [&] (int row) { deleted.push_back (row); };
    const juce::KeyPress del (juce::KeyPress::deleteKey);

    // With the selection at -1 nothing is deleted and the key is reported as not handled.
    EXPECT_FALSE (content->keyPressed (del)) << "nothing selected";
    selected = 2;
    EXPECT_FALSE (content->keyPressed (juce::KeyPress ('x'))) << "other keys go on to the key mappings";
    EXPECT_TRUE (content->keyPressed (del));
    EXPECT_EQ (deleted, std::vector<int> { 2 });

    content->showJinglePage (true);
    // On the jingle page Delete is not handled and the cue list's hook is not called.
    EXPECT_FALSE (content->keyPressed (del));
    EXPECT_EQ (deleted, std::vector<int> { 2 }) << "the jingle page leaves the cue list alone";
}
} // namespace cue
