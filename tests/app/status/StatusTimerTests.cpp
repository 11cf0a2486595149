#include "app/Commands.h"
#include "app/player/PlayerPageController.h"
#include "app/settings/SettingsStore.h"
#include "app/status/StatusTimer.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "ui/player/PlayerToolbar.h"
#include "ui/player/TransportButtons.h"

#include "support/AppServicesKit.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace cue
{
namespace
{
    constexpr double tickMs = 50.0;

    /** A REGULAR PLAYER show of n cues of one file, each with the given fade-out. */
    ShowDocument regularShow (int n, double fadeOutMs, double globalFadeOutMs = 1500.0)
    {
        ShowDocument show;
        show.global.mode = PlayMode::regularPlayer;
        show.global.globalFadeOutMs = globalFadeOutMs;
        for (int i = 0; i < n; ++i)
        {
            CueItem cue;
            cue.fadeOutMs = fadeOutMs;
            show.addCue (cue);
        }
        return show;
    }

    NowPlayingInfo snapshotOf (const ShowDocument& show, int row, double positionMs, double lengthMs)
    {
        return { true, show.cues[(size_t) row].id, positionMs, lengthMs };
    }

    /** Ticks through a playing of the cue every 50 ms from `fromMs` to its end, as the
        timer would; the positions at which the automatic GO fired. */
    std::vector<double> firings (const ShowDocument& show, int row, juce::Uuid& marker, double lengthMs, double fromMs = 0.0)
    {
        std::vector<double> fired;
        for (double position = fromMs; position <= lengthMs; position += tickMs)
        {
            const auto snapshot = snapshotOf (show, row, position, lengthMs);
            const auto decision = decideAutoAdvance (snapshot, show, playingRowOf (snapshot, show), marker);
            marker = decision.marker;
            if (decision.fire)
                fired.push_back (position);
        }
        return fired;
    }
} // namespace

TEST (StatusDecisions, RegularPlayerMovesOnAtTheLargerOfTheFadeOutAnd100ms)
{
    struct Case
    {
        const char* what;
        int cues, row;
        double fadeOutMs, globalFadeOutMs;
        bool repeatAll, loop;
        PlayMode mode;
        std::vector<double> fired;
    };
    const auto regular = PlayMode::regularPlayer;
    const Case cases[] = {
        { "fade-out 3 s", 2, 0, 3000.0, 1500.0, false, false, regular, { 7000.0 } },
        { "fade-out 0", 2, 0, 0.0, 1500.0, false, false, regular, { 9900.0 } },
        { "fade-out below 100 ms", 2, 0, 60.0, 1500.0, false, false, regular, { 9900.0 } },
        { "negative: the show's fade-out", 2, 0, -1.0, 2500.0, false, false, regular, { 7500.0 } },
        { "negative with a show fade-out of 0", 2, 0, -1.0, 0.0, false, false, regular, { 9900.0 } },
        { "last cue", 2, 1, 3000.0, 1500.0, false, false, regular, {} },
        { "last cue with repeat-all", 2, 1, 3000.0, 1500.0, true, false, regular, { 7000.0 } },
        { "one cue with repeat-all", 1, 0, 0.0, 1500.0, true, false, regular, { 9900.0 } },
        { "looping cue", 2, 0, 3000.0, 1500.0, true, true, regular, {} },
        { "CUE AUTO", 2, 0, 3000.0, 1500.0, true, false, PlayMode::cueAuto, {} },
        { "CUE MANUAL", 2, 0, 3000.0, 1500.0, true, false, PlayMode::cueManual, {} },
    };
    for (const auto& c : cases)
    {
        auto show = regularShow (c.cues, c.fadeOutMs, c.globalFadeOutMs);
        show.global.repeatAll = c.repeatAll;
        show.global.mode = c.mode;
        show.cues[(size_t) c.row].loop = c.loop;
        juce::Uuid marker; // fresh: matches no cue
        EXPECT_EQ (firings (show, c.row, marker, 10000.0), c.fired) << c.what;
    }
}

TEST (StatusDecisions, TheMarkerFiresOncePerPlayingAndASeekBackArmsItAgain)
{
    auto show = regularShow (3, 3000.0);
    juce::Uuid marker;
    ASSERT_EQ (firings (show, 0, marker, 10000.0), std::vector<double> { 7000.0 });
    EXPECT_EQ (marker, show.cues[0].id) << "the tail plays on without a second GO";

    // A seek back to just under the re-arm line (threshold - 50 ms) keeps the marker...
    EXPECT_TRUE (firings (show, 0, marker, 10000.0, 6950.0).empty());
    EXPECT_EQ (marker, show.cues[0].id);

    // ...one to well before the threshold arms it again, and it fires at the threshold.
    EXPECT_EQ (firings (show, 0, marker, 10000.0, 5000.0), std::vector<double> { 7000.0 });

    // The next cue (a new id) fires on its own threshold while the marker holds the first.
    EXPECT_EQ (firings (show, 1, marker, 10000.0), std::vector<double> { 7000.0 });
}

TEST (StatusDecisions, NothingFiresWithoutAPlayingCueOfTheShow)
{
    auto show = regularShow (2, 0.0);
    const juce::Uuid marker;
    auto snapshot = snapshotOf (show, 0, 9990.0, 10000.0);

    NowPlayingInfo preview = snapshot;
    preview.cueId = juce::Uuid(); // a preview voice or a removed cue
    NowPlayingInfo inactive = snapshot;
    inactive.active = false;
    NowPlayingInfo noLength = snapshot;
    noLength.lengthMs = 0.0;
    for (const auto& s : { preview, inactive, noLength })
    {
        const auto d = decideAutoAdvance (s, show, playingRowOf (s, show), marker);
        EXPECT_FALSE (d.fire);
        EXPECT_EQ (d.marker, marker);
    }
    EXPECT_EQ (playingRowOf (preview, show), -1);
    EXPECT_EQ (playingRowOf (inactive, show), -1);
    EXPECT_EQ (playingRowOf (snapshotOf (show, 1, 0.0, 1.0), show), 1);

    ShowDocument empty;
    empty.global.mode = PlayMode::regularPlayer;
    EXPECT_FALSE (decideAutoAdvance (snapshot, empty, 0, marker).fire) << "a stale row of an emptied show";
}

TEST (StatusDecisions, EnablementFollowsThePageShown)
{
    struct Case { bool jinglePage, active; int cues; bool busy; int jingles; bool go, stop; };
    const Case cases[] = {
        { false, false, 0, true, 3, false, false }, // empty show; jingles do not count here
        { false, false, 1, false, 0, true, false },
        { false, true, 1, false, 0, true, true },
        { true, true, 5, false, 0, false, false },  // the jingle page: its own list and slots
        { true, false, 0, true, 0, false, true },
        { true, false, 0, false, 2, true, false },
    };
    for (const auto& c : cases)
    {
        const auto e = transportEnablement (c.jinglePage, c.active, c.cues, c.busy, c.jingles);
        EXPECT_EQ (e.go, c.go) << c.jinglePage << c.active << c.cues << c.busy << c.jingles;
        EXPECT_EQ (e.stop, c.stop) << c.jinglePage << c.active << c.cues << c.busy << c.jingles;
    }
}

TEST (StatusDecisions, ATickCounterComesRoundOnItsPeriod)
{
    int counter = 0, wraps = 0;
    for (int i = 1; i <= 60; ++i)
        if (countTick (counter, 20))
        {
            ++wraps;
            EXPECT_EQ (i % 20, 0) << i;
        }
    EXPECT_EQ (wraps, 3);
}

//==============================================================================
namespace
{
    /** The timer on a real engine and transport with the player's panels, no window. */
    struct StatusTimerTest : test::IsolatedTest, test::AppServicesKit
    {
        StatusTimerTest() : AppServicesKit (temp.file ("app.xml")) {}

        PlayerToolbar toolbar;
        TransportButtons buttons;
        CueListHooks list = recordingList();
        PlayerPageController playerPage { services, toolbar, list };

        bool jinglePage = false;
        int jingles = 0, seconds = 0, focusRequests = 0, sweeps = 0;
        std::vector<NowPlayingInfo> shown; // what the list was given, tick by tick
        StatusTimer timer { services, playerPage, toolbar, buttons, list, hooks() };

        CueListHooks recordingList()
        {
            CueListHooks h;
            h.showPlayback = [this] (const NowPlayingInfo& snapshot) { shown.push_back (snapshot); };
            h.restartSweep = [this] { ++sweeps; };
            return h;
        }

        StatusTimerHooks hooks()
        {
            StatusTimerHooks h;
            h.jinglePageShown = [this] { return jinglePage; };
            h.jingleCount = [this] { return jingles; };
            h.everySecond = [this] { ++seconds; };
            h.takeKeyboardFocus = [this] { return ++focusRequests >= 3; }; // on screen at the third tick
            return h;
        }

        juce::Button* button (const juce::String& text)
        {
            for (auto* c : buttons.getChildren())
                if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == text)
                    return b;
            return nullptr;
        }

        CueItem cueOf (const juce::File& wav, double fadeOutMs)
        {
            CueItem cue;
            cue.name = wav.getFileNameWithoutExtension();
            cue.file = wav;
            cue.fadeOutMs = fadeOutMs;
            return cue;
        }
    };
} // namespace

TEST_F (StatusTimerTest, TicksEnableGoAndStopAndKeepTheirCounts)
{
    timer.tick();
    EXPECT_FALSE (button ("GO")->isEnabled());
    EXPECT_FALSE (button ("STOP")->isEnabled());

    show.addCue ({});
    timer.tick();
    EXPECT_TRUE (button ("GO")->isEnabled()) << "within one tick of the cue";

    // The jingle page: GO follows the jingle list, STOP the slots.
    jinglePage = true;
    timer.updateTransportEnablement();
    EXPECT_FALSE (button ("GO")->isEnabled());
    jingles = 1;
    std::vector<float> audio (48000, 0.1f);
    JingleSlot::Start start;
    start.left = audio.data();
    start.length = (int) audio.size();
    ASSERT_TRUE (engine.getJingleSlot (2).tryStart (start));
    timer.tick();
    EXPECT_TRUE (button ("GO")->isEnabled());
    EXPECT_TRUE (button ("STOP")->isEnabled());
    ASSERT_TRUE (engine.stopJinglesAndWait());
    timer.tick();
    EXPECT_FALSE (button ("STOP")->isEnabled());

    // Counters: once a second from the 20th tick, the sweep every 200th; the focus is
    // asked for until it is taken, then never again.
    EXPECT_EQ (focusRequests, 3);
    EXPECT_TRUE (timer.hasTakenKeyboardFocus());
    for (int i = 4; i <= 400; ++i)
        timer.tick();
    EXPECT_EQ (seconds, 20);
    EXPECT_EQ (sweeps, 2);
    EXPECT_EQ (focusRequests, 3);

    // The toggles follow the show whoever changed it.
    show.global.repeatAll = true;
    timer.tick();
    for (auto* c : toolbar.getChildren())
    {
        if (auto* t = dynamic_cast<juce::Button*> (c); t != nullptr && t->getTooltip().startsWith (juce::CharPointer_UTF8 ("Opakovat")))
        {
            EXPECT_TRUE (t->getToggleState());
        }
    }
}

TEST_F (StatusTimerTest, TwoRealCuesFollowEachOtherInRegularPlayer)
{
    ASSERT_TRUE (engine.initialise().wasOk());
    test::WavSpec spec;
    spec.frames = 2 * 48000; // 2 s
    spec.level = 0.25f;
    const auto first = temp.file ("first.wav"), second = temp.file ("second.wav");
    ASSERT_TRUE (test::writeWav (first, spec));
    ASSERT_TRUE (test::writeWav (second, spec));
    show.global.mode = PlayMode::regularPlayer;
    show.addCue (cueOf (first, 300.0));
    show.addCue (cueOf (second, 300.0));

    transport.go();
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.getNowPlaying().active; }, 10000));
    timer.start();

    // The first cue hands over to the second 300 ms before its end, by itself.
    ASSERT_TRUE (test::pumpUntil ([&] { return timer.getNowPlaying().cueId == show.cues[1].id; }, 20000))
        << "REGULAR PLAYER moved on";
    EXPECT_EQ (transport.getCurrentIndex(), 1);
    EXPECT_EQ (timer.getAutoAdvanceMarker(), show.cues[0].id);

    // The last cue plays out without repeat-all: nothing more starts.
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 0; }, 20000));
    test::pumpMessages (200);
    EXPECT_EQ (engine.getNumActiveVoices(), 0);
    EXPECT_EQ (transport.getCurrentIndex(), 1);
    timer.stop();

    // The list was given every tick's snapshot: the first cue, then the second.
    ASSERT_FALSE (shown.empty());
    const auto firstShown = std::find_if (shown.begin(), shown.end(), [&] (auto& s) { return s.cueId == show.cues[0].id; });
    const auto secondShown = std::find_if (shown.begin(), shown.end(), [&] (auto& s) { return s.cueId == show.cues[1].id; });
    EXPECT_TRUE (firstShown != shown.end() && secondShown != shown.end() && firstShown < secondShown);
    EXPECT_FALSE (shown.back().active);
}
} // namespace cue
