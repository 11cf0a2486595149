/*
 * Checks CueTransport's GO, STOP, PANIC, select and request building against a RecordingEngine
 * that logs each engine call as text. The fixture builds a show from real temporary files.
 * arrange() then drives select and playNext to a given (current, next) state and wipes the engine
 * record and the change count, so each check sees only the call under test. The parameterised
 * table runs GO across play modes, repeat and auto-advance settings, deleted files and refused
 * starts. For each case it compares the joined log, the resulting indices and the number of change
 * notifications.
 */
#include "engine/CueTransport.h"
#include "support/RecordingVoiceEngine.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cue
{
namespace
{
using test::RecordingEngine;

/** A show of four cues with real files; cue k fades out over 100 * (k + 1) ms, except
    the last, which uses the global fade-out of 1500 ms. */
class TransportFixture
{
public:
    test::TempFolder temp;
    ShowDocument show;
    RecordingEngine engine;
    // Members initialise in declaration order, so show and engine already exist when the transport
    // binds to them.
    CueTransport transport { show, engine };
    // Counts onChange notifications; arrange() resets it to 0 so a test counts only its own calls.
    int changes = 0;

    explicit TransportFixture (int numCues = 4)
    {
        for (int k = 0; k < numCues; ++k)
        {
            CueItem c;
            c.name = juce::String (k);
            c.file = temp.file ("cue" + juce::String (k) + ".wav");
            c.file.replaceWithText ("audio");
            // With four cues, cues 0 to 2 fade over 100, 200 and 300 ms. Cue 3 gets -1, which the
            // logs show resolving to the global fade-out, e.g. "fade:1500".
            c.fadeOutMs = k == numCues - 1 ? -1.0 : 100.0 * (k + 1);
            show.cues.push_back (c);
        }

        engine.show = &show;
        transport.onChange = [this] { ++changes; };
    }

    void setMissing (int mask)
    {
        // Bit k deletes cue k's file, e.g. (1 << 2) | (1 << 3) = 12 removes cues 2 and 3; bits
        // past the cue count do nothing.
        for (int k = 0; k < show.getNumCues(); ++k)
            if ((mask & (1 << k)) != 0)
                show.cues[(size_t) k].file.deleteFile();
    }

    /** Puts the transport into (current, next) and clears the record. */
    void arrange (int current, int next, int activeVoices)
    {
        // A negative current leaves nothing playing; otherwise select plus playNext(false) makes
        // that cue current, checked before next is chosen.
        if (current >= 0)
        {
            transport.select (current);
            transport.playNext (false);
            EXPECT_EQ (transport.getCurrentIndex(), current);
        }

        transport.select (next);
        // Lets a case say how many voices sound at GO, e.g. 0 with a current cue models a cue that
        // ended by itself.
        engine.activeVoices = activeVoices;
        // Cleared after the setup calls so the expected log holds only what GO itself did.
        engine.calls.clear();
        engine.requests.clear();
        changes = 0;
    }
};

// One GO scenario: mode, voice count and indices before GO, bitmasks of missing files and refused
// starts, then the expected joined log and indices afterwards.
struct GoCase
{
    const char* what;
    PlayMode mode;
    int active, current, next;
    bool repeatAll, moveNextAuto;
    int missing, refuse;
    const char* calls;
    int newNext, newCurrent;
};

class CueTransportGoTest : public ::testing::TestWithParam<GoCase> {};

TEST_P (CueTransportGoTest, GoByMode)
{
    const auto& p = GetParam();
    TransportFixture f;
    f.show.global.mode = p.mode;
    f.show.global.repeatAll = p.repeatAll;
    f.show.global.moveNextAuto = p.moveNextAuto;
    f.arrange (p.current, p.next, p.active);
    f.setMissing (p.missing);
    f.engine.refuseMask = p.refuse;

    f.transport.go();

    EXPECT_EQ (f.engine.log(), p.calls);
    EXPECT_EQ (f.transport.getNextIndex(), p.newNext);
    EXPECT_EQ (f.transport.getCurrentIndex(), p.newCurrent);
    // Every row notifies exactly once, including "every file missing", which starts nothing.
    EXPECT_EQ (f.changes, 1);
}

constexpr auto manual = PlayMode::cueManual, autoMode = PlayMode::cueAuto, regular = PlayMode::regularPlayer;

// E.g. "auto crossfade": cue 1 is current, so GO fades it by its own 200 ms, starts cue 2 and
// moves next to 3. "every start refused" tries 1, 2, 3, then wraps to 0, each logged as start!,
// and leaves current at -1 with next unchanged.
INSTANTIATE_TEST_SUITE_P (
    Table, CueTransportGoTest, ::testing::Values (
        GoCase { "auto crossfade", autoMode, 1, 1, 2, false, false, 0, 0, "fade:200|start:2", 3, 2 },
        GoCase { "regular crossfade", regular, 1, 1, 2, false, false, 0, 0, "fade:200|start:2", 3, 2 },
        GoCase { "auto end without repeat", autoMode, 1, 3, 4, false, false, 0, 0, "fade:1500", 0, -1 },
        GoCase { "regular end without repeat", regular, 2, 3, 4, false, false, 0, 0, "fade:1500", 0, -1 },
        GoCase { "auto end with repeat", autoMode, 1, 3, 4, true, false, 0, 0, "fade:1500|start:0", 1, 0 },
        GoCase { "auto end with repeat, first missing", autoMode, 1, 3, 4, true, false, 1, 0, "fade:1500|start:1", 2, 1 },
        GoCase { "auto idle past the end wraps", autoMode, 0, -1, 4, false, false, 0, 0, "start:0", 1, 0 },
        GoCase { "auto only a preview sounds", autoMode, 1, -1, 2, false, false, 0, 0, "start:2", 3, 2 },
        GoCase { "auto current ended by itself", autoMode, 0, 1, 2, false, false, 0, 0, "start:2", 3, 2 },
        GoCase { "auto next missing", autoMode, 1, 1, 2, false, false, 1 << 2, 0, "fade:200|start:3", 4, 3 },
        GoCase { "auto missing at the end wraps", autoMode, 0, -1, 2, false, false, (1 << 2) | (1 << 3), 0, "start:0", 1, 0 },
        GoCase { "auto engine refuses", autoMode, 0, -1, 2, false, false, 0, 1 << 2, "start!:2|start:3", 4, 3 },
        GoCase { "every file missing", autoMode, 0, -1, 2, false, false, 0xf, 0, "", 2, -1 },
        GoCase { "every start refused", autoMode, 0, -1, 1, false, false, 0, 0xf, "start!:1|start!:2|start!:3|start!:0", 1, -1 },
        GoCase { "manual idle stays", manual, 0, -1, 2, false, false, 0, 0, "start:2", 2, 2 },
        GoCase { "manual idle advances", manual, 0, -1, 1, false, true, 0, 0, "start:1", 2, 1 },
        GoCase { "manual last advances past the end", manual, 0, -1, 3, false, true, 0, 0, "start:3", 4, 3 },
        GoCase { "manual playing fades only", manual, 1, 2, 2, false, false, 0, 0, "fade:300", 2, -1 },
        GoCase { "manual playing, global fade", manual, 1, 3, 0, true, true, 0, 0, "fade:1500", 0, -1 },
        GoCase { "manual idle next missing", manual, 0, -1, 1, false, false, 1 << 1, 0, "start:2", 2, 2 }),
    [] (const auto& info) {
        // Test names may hold only letters, digits and underscores, so spaces and commas become
        // underscores.
        return juce::String (info.param.what).replaceCharacters (" ,", "__").toStdString();
    });

TEST (CueTransport, ManualSequenceRestartsSameCue)
{
    TransportFixture f;
    f.show.global.mode = PlayMode::cueManual;
    f.transport.select (1);
    // Three GOs in manual mode start cue 1, fade it by its 200 ms, then start cue 1 again, because
    // next stays on 1.
    f.transport.go();
    f.transport.go();
    f.transport.go();
    EXPECT_EQ (f.engine.log(), "start:1|fade:200|start:1");
    EXPECT_EQ (f.transport.getNextIndex(), 1);
}

TEST (CueTransport, EmptyListGoDoesNothingStopStillFades)
{
    // A show with no cues at all.
    TransportFixture f (0);
    f.engine.activeVoices = 1;
    f.transport.go();
    EXPECT_EQ (f.engine.log(), "");
    EXPECT_EQ (f.changes, 0);

    // playNext(true) on an empty list also notifies nothing.
    f.transport.playNext (true);
    EXPECT_EQ (f.changes, 0);

    // stop does not depend on cues: a sounding voice still gets the global 1500 ms fade and one
    // notification.
    f.transport.stop();
    EXPECT_EQ (f.engine.log(), "fade:1500");
    EXPECT_EQ (f.changes, 1);
}

TEST (CueTransport, StopAndPanicClearCurrent)
{
    TransportFixture f;
    f.arrange (1, 2, 1);
    f.transport.stop();
    // The current cue's own 200 ms is used; stop clears current but leaves next alone.
    EXPECT_EQ (f.engine.log(), "fade:200");
    EXPECT_EQ (f.transport.getCurrentIndex(), -1);
    EXPECT_EQ (f.transport.getNextIndex(), 2);

    f.transport.stop();
    EXPECT_EQ (f.engine.log(), "fade:200|fade:1500") << "no current cue: the global fade-out";

    f.arrange (2, 3, 1);
    // panic fades every voice over 30 ms, whatever the cues say.
    f.transport.panic();
    EXPECT_EQ (f.engine.log(), "fadeAll:30");
    EXPECT_EQ (f.transport.getCurrentIndex(), -1);
    EXPECT_EQ (f.changes, 1);

    // After STOP the stopped cue still fades, yet the next GO starts at once.
    f.transport.go();
    EXPECT_EQ (f.engine.log(), "fadeAll:30|start:3");
}

TEST (CueTransport, StopAfterCurrentWasRemovedUsesGlobalFade)
{
    TransportFixture f;
    f.arrange (2, 3, 1);
    // After both removals the current index points past the two remaining cues, so stop has no cue
    // fade and falls back to the global one.
    f.show.removeCue (3);
    f.show.removeCue (2);
    f.transport.stop();
    EXPECT_EQ (f.engine.log(), "fade:1500");
}

TEST (CueTransport, NonNumericCueFadeUsesGlobal)
{
    TransportFixture f;
    f.arrange (0, 1, 1);
    // A NaN cue fade is treated like -1 and replaced by the global fade, here 700 ms.
    f.show.cues[0].fadeOutMs = std::numeric_limits<double>::quiet_NaN();
    f.show.global.globalFadeOutMs = 700.0;
    f.transport.stop();
    EXPECT_EQ (f.engine.log(), "fade:700");
}

TEST (CueTransport, StaleNextIndexAfterCuesWereRemoved)
{
    TransportFixture f;
    // Next 4 is one past the end. After two removals it is beyond a two-cue list, and GO starts
    // cue 0 and advances next to 1.
    f.arrange (-1, 4, 0);
    f.show.removeCue (3);
    f.show.removeCue (2);
    f.transport.go();
    EXPECT_EQ (f.engine.log(), "start:0");
    EXPECT_EQ (f.transport.getNextIndex(), 1);
}

TEST (CueTransport, SelectClampsAndKeepsCurrent)
{
    TransportFixture f;
    f.arrange (1, 1, 1);
    // select clamps into 0..cue count, so 4 is a legal next (past the last cue): -5 gives 0, 7
    // gives 4. current is never touched.
    for (auto [index, expected] : std::vector<std::pair<int, int>> { { -5, 0 }, { 7, 4 }, { 4, 4 }, { 2, 2 } })
    {
        f.transport.select (index);
        EXPECT_EQ (f.transport.getNextIndex(), expected) << index;
        EXPECT_EQ (f.transport.getCurrentIndex(), 1);
    }
    // Each select notifies, even the repeated selection of 4.
    EXPECT_EQ (f.changes, 4);
    EXPECT_EQ (f.engine.log(), "");
}

TEST (CueTransport, MakeRequestResolvesFades)
{
    TransportFixture f;
    f.show.global = {};
    f.show.global.globalFadeInMs = 40.0;
    f.show.global.globalFadeOutMs = 900.0;
    f.show.global.fadeShape = FadeShape::linear;
    auto& c = f.show.cues[1];
    c.playFromMs = 250.0;
    c.playToMs = 0.0;
    c.gainDb = -6.0;
    // -1 means "use the global value", so the request gets the global 40 ms fade-in.
    c.fadeInMs = -1.0;
    c.fadeOutMs = 0.0;
    c.loop = true;

    const auto r = f.transport.makeRequest (1);
    EXPECT_EQ (r.cueId, c.id);
    EXPECT_EQ (r.file, c.file);
    EXPECT_EQ (r.playFromMs, 250.0);
    EXPECT_EQ (r.playToMs, 0.0);
    EXPECT_EQ (r.gainDb, -6.0);
    EXPECT_EQ (r.fadeInMs, 40.0);
    EXPECT_EQ (r.fadeOutMs, 0.0) << "a fade of 0 is the cue's own";
    EXPECT_TRUE (r.loop);
    EXPECT_EQ (r.fadeShape, FadeShape::linear);

    c.fadeInMs = 12.0;
    c.fadeOutMs = -1.0;
    EXPECT_EQ (f.transport.makeRequest (1).fadeInMs, 12.0);
    EXPECT_EQ (f.transport.makeRequest (1).fadeOutMs, 900.0);
    // An out-of-range index still returns a request, but one whose id matches no cue.
    EXPECT_TRUE (f.transport.makeRequest (9).cueId.isNull() || f.show.indexOf (f.transport.makeRequest (9).cueId) < 0);
}

TEST (CueTransport, ApplyCueChangesPushesToPlayingVoices)
{
    TransportFixture f;
    f.show.global.globalFadeOutMs = 1200.0;
    auto& c = f.show.cues[2];
    c.playToMs = 5000.0;
    c.gainDb = -3.0;
    c.fadeOutMs = -1.0;
    c.loop = true;

    // The update carries the cue's playTo, gain and loop, and its fade-out resolved through the
    // global one (-1 gives 1200).
    f.transport.applyCueChanges (2);
    ASSERT_EQ (f.engine.updates.size(), 1u);
    EXPECT_EQ (f.engine.updates[0].first, c.id);
    EXPECT_EQ (f.engine.updates[0].second.playToMs, 5000.0);
    EXPECT_EQ (f.engine.updates[0].second.gainDb, -3.0);
    EXPECT_EQ (f.engine.updates[0].second.fadeOutMs, 1200.0);
    EXPECT_TRUE (f.engine.updates[0].second.loop);

    // Out-of-range indices push nothing, and applyCueChanges never fires onChange.
    f.transport.applyCueChanges (-1);
    f.transport.applyCueChanges (4);
    EXPECT_EQ (f.engine.updates.size(), 1u);
    EXPECT_EQ (f.changes, 0);
}
} // namespace
} // namespace cue
