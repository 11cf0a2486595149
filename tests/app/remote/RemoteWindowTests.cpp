// The remote control in the real main window: requests through the real server on
// 127.0.0.1 reach the window by the status timer, and what they change shows in the
// window, the engine, the state document and "app.xml".

#include "RemoteWindowFixture.h"
#include "engine/AudioEngine.h"

namespace cue
{
namespace test
{
    // Artifacts go under the test build folder named by FERROLIN_TEST_BINARY_DIR, or under the
    // working directory when that variable is not set.
    juce::File buildArtifactFolder()
    {
        const char* dir = std::getenv ("FERROLIN_TEST_BINARY_DIR");
        const juce::File build = dir != nullptr ? juce::File (juce::String (juce::CharPointer_UTF8 (dir)))
                                                : juce::File::getCurrentWorkingDirectory();
        return build.getChildFile ("artifacts");
    }
} // namespace test

using test::RemoteWindowTest;

namespace
{
    /** The state document as the server hands it out, parsed strictly. */
    juce::var parseState (const test::HttpReply& reply)
    {
        // A failed parse is recorded but does not stop the test; the var then stays empty and
        // later checks fail on their own.
        juce::var state;
        EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (reply.body.data(), (int) reply.body.size()), state).wasOk());
        return state;
    }
} // namespace

// Tests that drive the window through the server's routes and check the window, the engine, the
// state document and the saved settings.
class RemoteRoutes : public RemoteWindowTest
{
protected:
    /** Each request is queued (its reply means so) before the next; then one tick of the
        status timer runs them all in order. The timer runs only here (stopped at open),
        so the requests of one call are one queue. */
    void run (const std::vector<juce::String>& targets)
    {
        // Each target must be answered with 200 and {"ok":true} before the next is sent, so all of
        // them are queued in order.
        for (const auto& target : targets)
        {
            const auto reply = get (target);
            ASSERT_EQ (reply.statusLine, "HTTP/1.1 200 OK") << target;
            ASSERT_EQ (reply.body, "{\"ok\":true}") << target;
        }
        // The tests that call run stop the timer after opening the window, so this tick takes the
        // whole queue at once.
        content->getStatusTimer().tick();
    }

    int selectedRow() { return content->getCueList().selectedIndex(); }
    // A missing control fails the check and then reads as off.
    bool toggle (const juce::String& tooltipStart)
    {
        auto* t = toolbarControl (tooltipStart);
        EXPECT_NE (t, nullptr) << tooltipStart;
        return t != nullptr && t->getToggleState();
    }
    // A missing fader fails the check and returns 1.0e9, a value no expected dB equals.
    double fader()
    {
        auto* s = toolbarControl<juce::Slider> (CUE_TEXT ("Master hlasitost"));
        EXPECT_NE (s, nullptr);
        return s != nullptr ? s->getValue() : 1.0e9;
    }
    // Stops all playback, waits until the engine has no voices and makes row 0 next, so the
    // following GO starts the first cue.
    void silence()
    {
        content->getTransport().panic();
        ASSERT_TRUE (test::pumpUntil ([&] { return content->getEngine().getNumActiveVoices() == 0; }, 10000));
        content->getTransport().select (0);
    }
    // Reads app.xml from disk, so checks see what was written rather than what is held in memory.
    std::unique_ptr<juce::XmlElement> savedSettings() { return juce::XmlDocument::parse (settingsFile()); }
};

TEST_F (RemoteRoutes, EveryRouteReachesTheWindowAndOnlyTheSwitchesAndTheModeWriteTheSettings)
{
    openWindow (3);
    // Stops the status timer so requests wait in the queue until run ticks it; otherwise a running
    // tick could split one case's requests.
    content->getStatusTimer().stop();
    auto& engine = content->getEngine();
    auto& transport = content->getTransport();
    auto& show = content->getShow();
    const auto idOf = [&] (int row) { return show.cues[(size_t) row].id.toString(); };
    // Counts writes of app.xml so each case can state how many saves its routes caused.
    test::FileWrites writes (settingsFile());
    ASSERT_TRUE (writes.isWatching());

    // One row of the table: its requests, the settings writes they may cause, and optional setup
    // and checks around run.
    struct Case
    {
        const char* what;
        std::vector<juce::String> targets;
        int settingsWrites;
        std::function<void()> before, check;
    };
    // Cases run in order and share state: each expects the window as the one before left it, for
    // example "STOP" follows a running GO and the master cases start from -60 dB.
    const Case cases[] = {
        { "GO starts the player's next cue and leaves the list's selection alone (CUE MANUAL)",
          { "/go" }, 0,
          [&] {
              show.global.mode = PlayMode::cueManual;
              // No selection, so the check can show that GO does not move the selection.
              content->getCueList().setSelected (-1);
          },
          [&] {
              EXPECT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 1; }, 10000));
              EXPECT_EQ (transport.getCurrentIndex(), 0);
              EXPECT_EQ (selectedRow(), -1);
          } },
        { "STOP fades the player out", { "/stop" }, 0, nullptr,
          [&] {
              EXPECT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 0; }, 10000));
              EXPECT_EQ (transport.getCurrentIndex(), -1);
          } },
        { "GO on the jingle page is still the player's", { "/go" }, 0,
          [&] {
              // Silences first, because the previous case left cue 0 playing.
              silence();
              content->showJinglePage (true);
          },
          [&] {
              EXPECT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 1; }, 10000));
              EXPECT_EQ (transport.getCurrentIndex(), 0);
              EXPECT_TRUE (content->isJinglePageShown());
          } },
        { "PANIC silences the player", { "/panic" }, 0, nullptr,
          [&] {
              EXPECT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 0; }, 10000));
              content->showJinglePage (false);
          } },
        { "the mode cycles, shows and is saved", { "/mode" }, 1, [&] { show.global.mode = PlayMode::cueManual; },
          [&] {
              EXPECT_EQ (show.global.mode, PlayMode::cueAuto);
              EXPECT_NE (test::findByText<juce::Button> (*content, "CUE AUTO"), nullptr);
              // Manual cycles to auto; the mode is saved at once, hence one write.
              EXPECT_EQ (savedSettings()->getStringAttribute ("mode"), "auto");
          } },
        { "master 6 dB is held to 0, not saved", { "/master?db=6" }, 0, [&] { show.global.masterGainDb = -12.0; },
          [&] {
              // 6 dB is clamped to 0 dB, unity gain, which the engine shows as 1.0.
              EXPECT_EQ (show.global.masterGainDb, 0.0);
              EXPECT_EQ (fader(), 0.0);
              EXPECT_FLOAT_EQ (engine.getMasterGain(), 1.0f);
          } },
        { "master -80 dB is held to -60", { "/master?db=-80" }, 0, nullptr,
          [&] {
              EXPECT_EQ (show.global.masterGainDb, -60.0);
              EXPECT_EQ (fader(), -60.0);
              EXPECT_FLOAT_EQ (engine.getMasterGain(), juce::Decibels::decibelsToGain (-60.0f));
          } },
        { "master without a number changes nothing", { "/master?db=nan", "/master?db=inf", "/master?db=abc", "/master" }, 0,
          nullptr,
          [&] {
              // Values left by the -80 dB case: NaN, infinity, text and a missing parameter all
              // leave -60.
              EXPECT_EQ (show.global.masterGainDb, -60.0);
              EXPECT_EQ (fader(), -60.0);
          } },
        { "select outside the list or not a number does nothing",
          { "/select?row=-1", "/select?row=3", "/select?row=abc", "/select" }, 0,
          [&] {
              transport.select (0);
              content->getCueList().setSelected (-1);
          },
          [&] {
              EXPECT_EQ (transport.getNextIndex(), 0);
              EXPECT_EQ (selectedRow(), -1);
          } },
        { "select makes the row next and selects it", { "/select?row=2" }, 0, nullptr,
          [&] {
              EXPECT_EQ (transport.getNextIndex(), 2);
              EXPECT_EQ (selectedRow(), 2);
          } },
        { "GO of a cue by its id selects and starts it", { "/cue/go?id=" + idOf (1) }, 0, nullptr,
          [&] {
              EXPECT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 1; }, 10000));
              EXPECT_EQ (transport.getCurrentIndex(), 1);
              EXPECT_EQ (selectedRow(), 1);
          } },
        { "GO of an unknown or empty id does nothing",
          { "/cue/go?id=" + juce::Uuid().toString(), "/cue/go?id=", "/cue/go?id=" + idOf (2).substring (1) }, 0,
          [&] { silence(); },
          [&] {
              // Pumps for a while so a wrongly started voice would have time to show.
              test::pumpMessages (100);
              EXPECT_EQ (engine.getNumActiveVoices(), 0);
              EXPECT_EQ (transport.getCurrentIndex(), -1);
          } },
        { "the jingle page", { "/page?to=jingles" }, 0, nullptr,
          [&] {
              EXPECT_TRUE (content->isJinglePageShown());
              EXPECT_NE (test::findByText<juce::Button> (*content, juce::translate ("JINGLY")), nullptr);
          } },
        { "a page without \"to\" is the player's", { "/page" }, 0, nullptr,
          [&] {
              EXPECT_FALSE (content->isJinglePageShown());
              EXPECT_NE (test::findByText<juce::Button> (*content, juce::translate ("PLAYER")), nullptr);
          } },
        { "repeat twice in one queue: unchanged, saved twice", { "/repeat", "/repeat" }, 2,
          [&] { show.global.repeatAll = false; },
          [&] {
              EXPECT_FALSE (show.global.repeatAll);
              EXPECT_FALSE (toggle (CUE_TEXT ("Opakovat vše")));
          } },
        { "repeat", { "/repeat" }, 1, nullptr,
          [&] {
              EXPECT_TRUE (show.global.repeatAll);
              EXPECT_TRUE (toggle (CUE_TEXT ("Opakovat vše")));
              EXPECT_TRUE (savedSettings()->getBoolAttribute ("repeatAll"));
          } },
        { "move next", { "/movenext" }, 1, [&] { show.global.moveNextAuto = false; },
          [&] {
              EXPECT_TRUE (show.global.moveNextAuto);
              EXPECT_TRUE (toggle (CUE_TEXT ("Move next auto")));
              EXPECT_TRUE (savedSettings()->getBoolAttribute ("moveNextAuto"));
          } },
        { "ducking: show, engine, the operator's saved ducking and the toggle", { "/duck" }, 1, nullptr,
          [&] {
              const bool on = show.global.duckEnabled;
              EXPECT_EQ (engine.getDuckingParameters().enabled, on);
              EXPECT_EQ (content->getAppSettings().ducking.duckEnabled, on);
              // The default is the opposite of the expected value, so a missing attribute fails.
              EXPECT_EQ (savedSettings()->getBoolAttribute ("duckEnabled", ! on), on);
              EXPECT_EQ (toggle (CUE_TEXT ("Ducking (voiceover)")), on);
          } },
        { "nothing else is a route", { "/go/", "/GO", "/state/x", "/favicon.ico" }, 0, [&] { silence(); },
          [&] {
              test::pumpMessages (100);
              EXPECT_EQ (engine.getNumActiveVoices(), 0);
          } },
    };

    // Only the "/duck" case toggles ducking, so after the table it must differ from its start.
    const bool duckingBefore = show.global.duckEnabled;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.before)
            c.before();
        // Throws away writes that happened before this case's requests.
        writes.take();
        run (c.targets);
        c.check();
        EXPECT_EQ (writes.take(), c.settingsWrites);
    }
    EXPECT_NE (show.global.duckEnabled, duckingBefore);
}

TEST_F (RemoteRoutes, ThePhoneListsPlaysAndStopsTheJinglesOfThePage)
{
    openWindow (1);
    content->getStatusTimer().stop();
    test::WavSpec spec;
    // 480000 frames, 10 seconds at 48 kHz, so the jingle is still playing when the test checks it.
    spec.frames = 48000 * 10;
    spec.signal = test::Signal::sine;
    spec.level = 0.1f;
    const auto wav = temp.file ("jingles/fanfare.wav");
    ASSERT_TRUE (test::writeWav (wav, spec));
    // Adding the file must give no error text.
    ASSERT_EQ (content->getJingleLibrary().addFile (wav, 0), juce::String());
    // Rebuilds the jingle page so it and the state include the new jingle.
    content->refreshJinglePage();
    const auto id = content->getJingleLibrary().getItems().front().id;
    const auto& jingles = content->getJingleControl();

    // The page's jingle is in the state the phones read.
    content->getStatusTimer().tick(); // the state is republished on the timer
    // Fetches and parses the published state each time it is called.
    auto listed = [&] { return parseState (get ("/state"))["jingles"]; };
    // The timer is stopped, so each poll ticks it to republish the state before reading.
    ASSERT_TRUE (test::pumpUntil ([&] {
        content->getStatusTimer().tick();
        return listed().size() == 1;
    }, 10000));
    EXPECT_EQ (listed()[0]["id"].toString(), id.toString());
    // A jingle is listed by its file name without the extension.
    EXPECT_EQ (listed()[0]["name"].toString(), "fanfare");
    EXPECT_EQ (listed()[0]["playing"], juce::var (false));

    // An unknown id plays nothing; the jingle's own id plays it, and the state says so.
    run ({ "/jingle/play?id=" + juce::Uuid().toString() });
    EXPECT_FALSE (jingles.isJinglePlaying (id));
    run ({ "/jingle/play?id=" + id.toString() });
    ASSERT_TRUE (test::pumpUntil ([&] { return jingles.isJinglePlaying (id); }, 10000));
    // The state lags behind the engine until a tick republishes it, so the test polls again.
    ASSERT_TRUE (test::pumpUntil ([&] {
        content->getStatusTimer().tick();
        return listed()[0]["playing"] == juce::var (true);
    }, 10000));

    // STOP ALL from the phone ends it.
    run ({ "/jingle/stopall" });
    // The stop is asynchronous, so the test waits for it.
    EXPECT_TRUE (test::pumpUntil ([&] { return ! jingles.isJinglePlaying (id); }, 10000));
}

TEST_F (RemoteRoutes, TheStateDocumentShowsTheWindowsShowAndPlayback)
{
    // 20-second cues keep cue 1 playing through every check below.
    openWindow (3, 20.0);
    auto& show = content->getShow();
    show.cues[1].description = CUE_TEXT ("druhá");
    show.global.mode = PlayMode::regularPlayer;
    show.global.masterGainDb = -6.5;

    // Idle: nothing plays.
    ASSERT_TRUE (test::pumpUntil ([&] { return parseState (get ("/state"))["mode"] == juce::var ("regular"); }, 10000));
    auto state = parseState (get ("/state"));
    EXPECT_EQ (state["playing"], juce::var (false));
    EXPECT_EQ ((int) state["currentRow"], -1);
    EXPECT_EQ (state["currentId"].toString(), "");
    EXPECT_EQ ((double) state["remainingMs"], 0.0);
    EXPECT_EQ ((double) state["masterDb"], -6.5);
    ASSERT_EQ (state["cues"].size(), 3);
    EXPECT_EQ (state["cues"][1]["name"].toString(), "cue 1");
    EXPECT_EQ (state["cues"][1]["desc"].toString(), CUE_TEXT ("druhá"));
    EXPECT_EQ (state["cues"][2]["id"].toString(), show.cues[2].id.toString());
    // Play length of an untrimmed cue: 20 s x 1000 = 20000 ms.
    EXPECT_EQ ((double) state["cues"][0]["durMs"], 20000.0);
    EXPECT_TRUE (state["jingles"].isArray());

    // The second cue by its id: it plays, the next cue is the third, the time runs.
    EXPECT_EQ (get ("/cue/go?id=" + show.cues[1].id.toString()).body, "{\"ok\":true}");
    ASSERT_TRUE (test::pumpUntil ([&] { return (bool) parseState (get ("/state"))["playing"]; }, 10000));
    // Waits until time has clearly passed, so remainingMs is checked below the total.
    ASSERT_TRUE (test::pumpUntil ([&] { return (double) parseState (get ("/state"))["elapsedMs"] > 300.0; }, 10000));
    state = parseState (get ("/state"));
    EXPECT_EQ ((int) state["currentRow"], 1);
    EXPECT_EQ (state["currentName"].toString(), "cue 1");
    EXPECT_EQ (state["currentDesc"].toString(), CUE_TEXT ("druhá"));
    EXPECT_EQ (state["currentId"].toString(), show.cues[1].id.toString());
    // With cue 1 playing, the next row is 2.
    EXPECT_EQ ((int) state["nextRow"], 2);
    EXPECT_EQ ((double) state["totalMs"], 20000.0);
    // Both values come from one document, so remaining must equal 20000 - elapsed exactly, within
    // rounding.
    EXPECT_NEAR ((double) state["remainingMs"], 20000.0 - (double) state["elapsedMs"], 1e-6);

    // With the token required, only a client that shows it reads the state.
    show.global.remoteRequireToken = true;
    // Applying the settings must give the token 32 characters, which the next line checks.
    content->applyRemoteSettings();
    const auto token = show.global.remoteToken;
    ASSERT_EQ (token.length(), 32);
    // Without the token both reading and commands are refused with 401.
    EXPECT_EQ (get ("/state").statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ (get ("/go").statusLine, "HTTP/1.1 401 Unauthorized");
    // The token is sent in the X-Auth-Token header.
    EXPECT_EQ (get ("/state", { "X-Auth-Token: " + token.toStdString() }).statusLine, "HTTP/1.1 200 OK");
    // Stops the sound at once so it does not play on after the test.
    content->getEngine().fadeOutAll (0.0);
}

TEST_F (RemoteRoutes, NothingIsTakenOrPublishedWhileTheRemoteIsOffAndANewShowRestartsIt)
{
    openWindow (2);
    auto& show = content->getShow();

    // Switched off: the server stops with the settings (as after an opened show).
    show.global.remoteEnabled = false;
    // Applying the settings with the remote off stops the server, and the header button shows it
    // offline.
    content->applySettingsToEngine();
    EXPECT_FALSE (content->getRemoteServer().isRunning());
    EXPECT_EQ (remoteButton().getButtonText(), CUE_TEXT ("●  OFFLINE"));
    // Pumps so a command taken by mistake would have time to start a voice.
    test::pumpMessages (300);
    EXPECT_EQ (content->getEngine().getNumActiveVoices(), 0);

    // On again: a fresh server with the current show.
    show.global.remoteEnabled = true;
    // Switched on again, the server starts anew and serves the current show's two cues.
    content->applySettingsToEngine();
    ASSERT_TRUE (content->getRemoteServer().isRunning());
    EXPECT_EQ (parseState (get ("/state"))["cues"].size(), 2);
    EXPECT_EQ (get ("/go").body, "{\"ok\":true}");
    // The status timer was not stopped in this test, so it picks up the GO without a manual tick.
    EXPECT_TRUE (test::pumpUntil ([&] { return content->getEngine().getNumActiveVoices() == 1; }, 10000))
        << "the running status timer takes the command";
    content->getEngine().fadeOutAll (0.0);
}
} // namespace cue
