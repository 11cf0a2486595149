/*
 * Tests JingleControl on a matrix rig. playJingle turns an item's in and out points, gain and
 * fades, together with the show's global fades, into the atomics of a jingle slot. Repeated
 * starts, toggles, exclusive items and stops act on those slots. Seeks, progress, level and
 * remaining samples follow the slot, and each route publication lists the base routes, then one
 * route per switched-on, bound send of each busy slot. rig.render drives the rendering, and a
 * final stress test runs control calls while another thread renders.
 */
#include "app/routing/RoutingPlan.h"
#include "jingles/JingleControl.h"

#include "support/MatrixJingleRig.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace cue
{
namespace
{
using Binding = ZoneBinding; // the routing plan's, as the application hands it over
// The rig's render block size in frames. Position and progress expectations are multiples of it.
constexpr int block = test::MatrixJingleRig<>::block;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Reads the slot's state as a raw int. Every stop check in these tests goes through this
// comparison with 2.
bool isStopRequested (const JingleSlot& slot)
{
    return static_cast<int> (slot.state.load()) == 2;
}

/** The matrix rig with the engine's ducking record and a library of DC jingles. */
struct Rig : test::MatrixJingleRig<>
{
    // Owned by the rig and handed to the matrix by pointer in the constructor.
    DuckingState ducking;

    Rig() { matrix.setDucking (&ducking); }

    /** A jingle of `frames` at `level` on both channels, decoded. */
    juce::Uuid add (const juce::String& name, int frames = 48000, float level = 0.5f)
    {
        test::WavSpec spec;
        spec.frames = frames;
        spec.level = level;
        // Written as 32-bit float, so a level such as 0.5 is stored exactly.
        spec.format = test::SampleFormat::float32;
        const auto file = temp.file (name + ".wav");
        EXPECT_TRUE (test::writeWav (file, spec));
        // An empty string back means the file was accepted. The new item is then the last in the
        // library, and its id is returned.
        EXPECT_EQ (library.addFile (file, -1), "");
        return library.getItems().back().id;
    }

    // Dereferences find's result without a check, so pass only ids added to this rig.
    JingleItem& item (const juce::Uuid& id) { return *library.find (id); }
    JingleSlot& slot (int i) { return matrix.getJingleSlot (i); }

    /** Everything the tap holds, channel `c`. */
    std::vector<float> drainTap (int channel)
    {
        // Reads every ready frame of all 8 channels at once. A second drain straight after
        // therefore returns nothing on any channel.
        juce::AudioBuffer<float> all (8, tap.getNumReady());
        const int got = tap.read (all, all.getNumSamples());
        return std::vector<float> (all.getReadPointer (channel), all.getReadPointer (channel) + got);
    }

    int busySlots()
    {
        int n = 0;
        // Counts the busy slots across all of the matrix's jingle slots.
        for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
            n += slot (i).isBusy() ? 1 : 0;
        return n;
    }
};

//==============================================================================
TEST (JingleControl, FillsASlotFromTheItemTheShowAndTheBuffer)
{
    // One second of frames: the cases imply 48000 frames per second, for example inSec 0.25 giving
    // start 12000.
    constexpr int L = 48000;
    const float maxGain = MatrixProcessor::maxRouteGain;

    struct Case
    {
        const char* what;
        // gain is the expected linear slot gain, and fadeIn and fadeOut are in seconds. 6 dB gives
        // 10^(6/20) ≈ 1.9952623. -100 dB, minus infinity and NaN give 0, while 1e12 dB and
        // infinity are capped at maxRouteGain. A negative or NaN own fade takes the show's, an
        // infinite own fade means none, and 1e12 ms is held at 10 s. Negative or infinite show
        // fades give 0.
        double inSec, outSec, gainDb, fadeInMs, fadeOutMs, globalIn, globalOut;
        int start, end;
        float gain, fadeIn, fadeOut;
    };

    // Points are floored to frames, so 0.00002 s is 0.96 frames and gives 0, and 0.5000201 s is
    // 24000.96 frames and gives 24000. Non-finite points count as 0, and 0 for out means the end.
    // A start at or past the end, or an end at or before the start, falls back to the whole file.
    const Case cases[] {
        { "defaults", 0, 0, 0, -1, -1, 0, 1500, 0, L, 1.0f, 0.0f, 1.5f },
        { "a range", 0.25, 0.5, 0, -1, -1, 0, 1500, 12000, 24000, 1.0f, 0.0f, 1.5f },
        { "a point truncates", 0.00002, 0.5000201, 0, -1, -1, 0, 1500, 0, 24000, 1.0f, 0.0f, 1.5f },
        { "in beyond the end: all", 2.0, 0, 0, -1, -1, 0, 1500, 0, L, 1.0f, 0.0f, 1.5f },
        { "out before in: all", 0.5, 0.25, 0, -1, -1, 0, 1500, 0, L, 1.0f, 0.0f, 1.5f },
        { "out at in: all", 0.5, 0.5, 0, -1, -1, 0, 1500, 0, L, 1.0f, 0.0f, 1.5f },
        { "out beyond the end: to it", 0.25, 5.0, 0, -1, -1, 0, 1500, 12000, L, 1.0f, 0.0f, 1.5f },
        { "negative in", -3.0, 0, 0, -1, -1, 0, 1500, 0, L, 1.0f, 0.0f, 1.5f },
        { "in 1e12", 1e12, 0, 0, -1, -1, 0, 1500, 0, L, 1.0f, 0.0f, 1.5f },
        { "out 1e12", 0.25, 1e12, 0, -1, -1, 0, 1500, 12000, L, 1.0f, 0.0f, 1.5f },
        { "in infinite", inf, 0, 0, -1, -1, 0, 1500, 0, L, 1.0f, 0.0f, 1.5f },
        { "in not a number", nan, 0.5, 0, -1, -1, 0, 1500, 0, 24000, 1.0f, 0.0f, 1.5f },
        { "out infinite", 0.25, inf, 0, -1, -1, 0, 1500, 12000, L, 1.0f, 0.0f, 1.5f },
        { "out minus infinite", 0.25, -inf, 0, -1, -1, 0, 1500, 12000, L, 1.0f, 0.0f, 1.5f },
        { "+6 dB", 0, 0, 6, -1, -1, 0, 1500, 0, L, 1.9952623f, 0.0f, 1.5f },
        { "-100 dB is silence", 0, 0, -100, -1, -1, 0, 1500, 0, L, 0.0f, 0.0f, 1.5f },
        { "-99.9 dB is not", 0, 0, -99.9, -1, -1, 0, 1500, 0, L, (float) std::pow (10.0, -4.995), 0.0f, 1.5f },
        { "1e12 dB is the bound", 0, 0, 1e12, -1, -1, 0, 1500, 0, L, maxGain, 0.0f, 1.5f },
        { "infinite dB is the bound", 0, 0, inf, -1, -1, 0, 1500, 0, L, maxGain, 0.0f, 1.5f },
        { "minus infinite dB", 0, 0, -inf, -1, -1, 0, 1500, 0, L, 0.0f, 0.0f, 1.5f },
        { "dB not a number", 0, 0, nan, -1, -1, 0, 1500, 0, L, 0.0f, 0.0f, 1.5f },
        { "own fades", 0, 0, 0, 200, 0, 300, 1500, 0, L, 1.0f, 0.2f, 0.0f },
        { "the show's fades", 0, 0, 0, -1, -0.5, 300, 2500, 0, L, 1.0f, 0.3f, 2.5f },
        { "negative show fades", 0, 0, 0, -1, -1, -20, -1, 0, L, 1.0f, 0.0f, 0.0f },
        { "fades of 1e12 ms are held", 0, 0, 0, 1e12, 1e12, 0, 1500, 0, L, 1.0f, 10.0f, 10.0f },
        { "infinite fades are none", 0, 0, 0, inf, inf, 0, 1500, 0, L, 1.0f, 0.0f, 0.0f },
        { "a fade not a number is the show's", 0, 0, 0, nan, nan, 40, 60, 0, L, 1.0f, 0.04f, 0.06f },
        { "infinite show fades are none", 0, 0, 0, -1, -1, inf, inf, 0, L, 1.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // A fresh rig for each case, so the jingle always lands in slot 0.
        Rig rig;
        const auto id = rig.add ("j", L);
        auto& item = rig.item (id);
        item.inSec = c.inSec;
        item.outSec = c.outSec;
        item.gainDb = c.gainDb;
        item.fadeInMs = c.fadeInMs;
        item.fadeOutMs = c.fadeOutMs;
        item.duck = false;
        // Set so the slot's flags can be checked against the item's.
        item.loop = true;
        rig.show.global.globalFadeInMs = c.globalIn;
        rig.show.global.globalFadeOutMs = c.globalOut;

        rig.control.playJingle (id);

        auto& s = rig.slot (0);
        ASSERT_TRUE (s.isBusy()) << c.what;
        EXPECT_EQ (s.start.load(), c.start) << c.what;
        EXPECT_EQ (s.end.load(), c.end) << c.what;
        EXPECT_EQ (s.position.load(), c.start) << c.what;
        // The length is the whole decoded buffer, whatever the range.
        EXPECT_EQ (s.length.load(), L) << c.what;
        EXPECT_FLOAT_EQ (s.gain.load(), c.gain) << c.what;
        EXPECT_FLOAT_EQ (s.fadeInSec.load(), c.fadeIn) << c.what;
        EXPECT_FLOAT_EQ (s.fadeOutSec.load(), c.fadeOut) << c.what;
        EXPECT_FALSE (s.duck.load()) << c.what;
        EXPECT_TRUE (s.loop.load()) << c.what;
        // The slot points straight at the library's decoded channel data.
        EXPECT_EQ (s.left.load(), rig.library.bufferFor (id)->getReadPointer (0)) << c.what;
        EXPECT_EQ (s.right.load(), rig.library.bufferFor (id)->getReadPointer (1)) << c.what;
        EXPECT_TRUE (rig.control.isJinglePlaying (id)) << c.what;

        // The stored values stay as they were read.
        EXPECT_TRUE (item.inSec == c.inSec || (std::isnan (item.inSec) && std::isnan (c.inSec))) << c.what;
    }
}

TEST (JingleControl, TheShowsFadeCountsAtTheMomentOfTheStart)
{
    Rig rig;
    const auto id = rig.add ("j");
    rig.show.global.globalFadeOutMs = 300.0;
    rig.control.playJingle (id);
    // Changing the show after the start and pushing flags leaves the slot at the 0.3 s read at the
    // start.
    rig.show.global.globalFadeOutMs = 800.0;
    rig.control.pushJingleFlagsToSlots();
    EXPECT_FLOAT_EQ (rig.slot (0).fadeOutSec.load(), 0.3f);
}

TEST (JingleControl, StartingAgainAddsAnInstanceAndAHeldJingleResumesInstead)
{
    Rig rig;
    const auto a = rig.add ("a"), b = rig.add ("b");
    // With stopPlayer set, each start that fills a slot counts one player stop in the engine, so
    // two starts give 2.
    rig.item (a).stopPlayer = true;

    rig.control.playJingle (a);
    rig.control.playJingle (a);
    EXPECT_EQ (rig.busySlots(), 2) << "a second instance in another slot";
    EXPECT_EQ (rig.engine.playerStops, 2);

    // With only playing instances, the toggle holds all of them.
    rig.control.toggleJingle (a); // both held
    EXPECT_TRUE (rig.slot (0).hold.load() && rig.slot (1).hold.load());
    EXPECT_TRUE (rig.control.isJinglePaused (a));
    rig.render (4);
    const int held = rig.slot (0).position.load();
    rig.render (2);
    EXPECT_EQ (rig.slot (0).position.load(), held) << "a held slot keeps its place";
    EXPECT_EQ (rig.slot (0).peak.load(), 0.0f) << "and is silent";

    // Started again: every held instance resumes, nothing else happens.
    rig.control.playJingle (b);
    // Counted after b starts, so this checks that resuming a publishes nothing. Making a exclusive
    // shows that a resume also skips the exclusive stop of b's slot 2.
    const int publications = rig.engine.publications;
    rig.item (a).exclusive = true;
    rig.control.playJingle (a);
    EXPECT_FALSE (rig.control.isJinglePaused (a));
    EXPECT_EQ (rig.busySlots(), 3);
    EXPECT_FALSE (isStopRequested (rig.slot (2))) << "a resume does not stop the others";
    EXPECT_EQ (rig.engine.publications, publications);
    EXPECT_EQ (rig.engine.playerStops, 2);

    // One held, one playing: the toggle holds both; the next resumes both.
    rig.slot (1).setHold (true);
    // With one instance held and one playing, the toggle holds both. Only when all are held does a
    // toggle resume them.
    rig.control.toggleJingle (a);
    EXPECT_TRUE (rig.slot (0).hold.load() && rig.slot (1).hold.load());
    rig.control.toggleJingle (a);
    EXPECT_FALSE (rig.slot (0).hold.load() || rig.slot (1).hold.load());
}

TEST (JingleControl, ExclusiveAsksEverySlotToStopItsOwnIncluded)
{
    Rig rig;
    const auto a = rig.add ("a"), b = rig.add ("b");
    rig.item (a).exclusive = true;

    rig.control.playJingle (b);
    // b is in slot 0. Starting exclusive a in slot 1 asks slot 0 to stop.
    rig.control.playJingle (a);
    EXPECT_TRUE (isStopRequested (rig.slot (0)));
    rig.control.playJingle (a);
    EXPECT_TRUE (isStopRequested (rig.slot (1))) << "its own earlier instance too";
    EXPECT_TRUE (rig.slot (2).isBusy());
    EXPECT_FALSE (isStopRequested (rig.slot (2)));
    EXPECT_TRUE (rig.control.isJinglePlaying (a));
}

TEST (JingleControl, ExclusiveWithEverySlotBusyStopsAllAndStartsNothing)
{
    Rig rig;
    const auto a = rig.add ("a"), b = rig.add ("b");
    // Four instances of b, which this test treats as every slot busy.
    for (int i = 0; i < 4; ++i)
        rig.control.playJingle (b);
    rig.item (a).exclusive = true;
    rig.item (a).stopPlayer = true;
    const int publications = rig.engine.publications;

    // a asks all four slots to stop but finds no free slot at that moment. It starts nothing,
    // stops no player and publishes nothing.
    rig.control.playJingle (a);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (isStopRequested (rig.slot (i))) << i;
    EXPECT_FALSE (rig.control.isJinglePlaying (a));
    EXPECT_EQ (rig.engine.playerStops, 0) << "the player stops only when a slot was filled";
    EXPECT_EQ (rig.engine.publications, publications);
}

TEST (JingleControl, NothingHappensForAnUnknownOrUndecodedJingle)
{
    Rig rig;
    const auto a = rig.add ("a");
    // a now points at a file that was never written. unknown is a fresh random juce::Uuid that no
    // item has, and the null id is the third case.
    rig.item (a).file = rig.temp.file ("gone.wav");
    const juce::Uuid unknown;

    for (const auto& id : { a, unknown, juce::Uuid::null() })
    {
        rig.control.playJingle (id);
        rig.control.toggleJingle (id);
        rig.control.seekJingle (id, 0.5f);
        EXPECT_EQ (rig.busySlots(), 0);
        EXPECT_EQ (rig.control.jingleProgress (id), 0.0f);
        EXPECT_EQ (rig.control.jingleLevel (id), 0.0f);
        EXPECT_FALSE (rig.control.isJinglePaused (id));
        EXPECT_EQ (rig.control.jingleRemainingSamples (id), 0);
    }
    EXPECT_EQ (rig.engine.publications, 0);
}

TEST (JingleControl, ProgressLevelAndRemainingFollowTheSlot)
{
    Rig rig;
    const auto a = rig.add ("a", 48000, 0.5f);
    rig.item (a).inSec = 0.5;  // range 24000..48000
    rig.item (a).fadeInMs = 0;

    rig.control.playJingle (a);
    // Right after the start, progress is reported as 0.001 rather than 0. The remaining count
    // covers the 24000 frames of the range.
    EXPECT_FLOAT_EQ (rig.control.jingleProgress (a), 0.001f) << "just started: never 0";
    EXPECT_EQ (rig.control.jingleRemainingSamples (a), 24000);

    rig.render (12);
    // Progress is the frames played over the range length, here 12 × block / 24000.
    EXPECT_NEAR (rig.control.jingleProgress (a), 12.0 * block / 24000.0, 1e-6);
    EXPECT_EQ (rig.control.jingleRemainingSamples (a), 24000 - 12 * block);
    EXPECT_FLOAT_EQ (rig.control.jingleLevel (a), 0.5f);

    rig.render (12); // past the end: the slot frees itself
    EXPECT_FALSE (rig.slot (0).isBusy());
    EXPECT_EQ (rig.control.jingleProgress (a), 0.0f);
    EXPECT_EQ (rig.control.jingleLevel (a), 0.0f);
    EXPECT_FALSE (rig.control.isJinglePlaying (a));
}

TEST (JingleControl, SeekTargetsTheItemsCurrentRange)
{
    Rig rig;
    const auto a = rig.add ("a", 48000);
    auto& item = rig.item (a);
    item.inSec = 0.25;
    item.outSec = 0.75;
    item.fadeInMs = 0;
    rig.control.playJingle (a);

    struct Case { double inSec, outSec; float fraction; int target; };
    // Targets come from the item's current points, not the 12000..36000 the slot started with. Out
    // 0 makes the range 12000..48000, so 0.5 gives 30000. In 1e12 clamps to 48000, and a NaN
    // fraction counts as 0 of the whole file.
    const Case cases[] {
        { 0.25, 0.75, 0.5f, 24000 },
        { 0.25, 0.75, 0.0f, 12000 },
        { 0.25, 0.75, 1.0f, 36000 },
        { 0.25, 0.0, 0.5f, 30000 },    // to the end
        { 0.5, 0.25, 0.7f, 24000 },    // out before in: an empty range at the in point
        { 1e12, 0.0, 0.5f, 48000 },
        { nan, inf, 0.5f, 0 },         // non-finite points count as 0: an empty range at 0
        { 0.0, 0.0, nanf (""), 0 },
    };

    for (const auto& c : cases)
    {
        item.inSec = c.inSec;
        item.outSec = c.outSec;
        rig.control.seekJingle (a, c.fraction);
        EXPECT_EQ (rig.slot (0).seekRequest.load(), c.target) << c.inSec << " " << c.outSec << " " << c.fraction;
    }

    // Fraction 1 of the slot's own range: the clock thread ends it there.
    item.inSec = 0.25;
    item.outSec = 0.75;
    // Fraction 1 of 12000..36000 is 36000, the slot's own end, so one render ends the slot.
    rig.control.seekJingle (a, 1.0f);
    rig.render();
    EXPECT_FALSE (rig.slot (0).isBusy());

    // ... or loops back to the start.
    item.loop = true;
    rig.control.playJingle (a);
    rig.control.seekJingle (a, 1.0f);
    rig.render();
    EXPECT_TRUE (rig.slot (0).isBusy());
    // With loop on, the slot wraps from its end back to 12000 and renders one block.
    EXPECT_EQ (rig.slot (0).position.load(), 12000 + block);
}

TEST (JingleControl, FlagsReachBusySlotsOnlyWhenPushed)
{
    Rig rig;
    const auto a = rig.add ("a");
    rig.control.playJingle (a);
    rig.item (a).loop = true;
    rig.item (a).duck = false;
    // A busy slot keeps the flags it was filled with until pushJingleFlagsToSlots copies the
    // item's current ones.
    EXPECT_FALSE (rig.slot (0).loop.load());

    rig.control.pushJingleFlagsToSlots();
    EXPECT_TRUE (rig.slot (0).loop.load());
    EXPECT_FALSE (rig.slot (0).duck.load());
}

TEST (JingleControl, StopsFadeTheirOwnSlotsOrAllOfThem)
{
    Rig rig;
    const auto a = rig.add ("a", 96000), b = rig.add ("b", 96000);
    // a has no fade in and fades out over 100 ms, so its peak starts at 0.5 and falls once a stop
    // is requested.
    rig.item (a).fadeOutMs = 100.0;
    rig.item (a).fadeInMs = 0.0;
    rig.control.playJingle (a);
    rig.control.playJingle (b);
    rig.render();

    rig.control.requestJingleStop (a);
    EXPECT_TRUE (isStopRequested (rig.slot (0)));
    EXPECT_FALSE (isStopRequested (rig.slot (1)));
    EXPECT_TRUE (rig.control.isJinglePlaying (a)) << "stopping is still busy";

    rig.render (2); // 100 ms fade: under way
    EXPECT_TRUE (rig.slot (0).isBusy());
    // A peak between 0 and the full 0.5 shows the fade is part way through.
    EXPECT_GT (rig.slot (0).peak.load(), 0.0f);
    EXPECT_LT (rig.slot (0).peak.load(), 0.5f);
    rig.render (4);
    EXPECT_FALSE (rig.slot (0).isBusy());

    // A stop never revives a free slot; stop all reaches the rest.
    rig.control.requestJingleStop (a);
    EXPECT_FALSE (rig.slot (0).isBusy());
    rig.control.stopAllJingles();
    EXPECT_TRUE (isStopRequested (rig.slot (1)));

    // A held slot already silent ends at once when stopped.
    Rig held;
    // A separate rig: c is held and rendered until silent, and a stop then frees its slot within
    // one render.
    const auto c = held.add ("c");
    held.control.playJingle (c);
    held.control.toggleJingle (c);
    held.render (2);
    held.control.requestJingleStop (c);
    held.render();
    EXPECT_FALSE (held.slot (0).isBusy());
}

TEST (JingleControl, RoutesAreTheBaseRoutesThenOnePerSendOfEachBusySlot)
{
    Rig rig;
    const auto a = rig.add ("a"), b = rig.add ("b"), idle = rig.add ("idle");
    const juce::Uuid z1, z2, unbound;
    // Sends are zone, switched on and dB. unbound has no binding, and idle never plays, so neither
    // yields a route.
    rig.item (a).sends = { { z2, true, -6.0 }, { z1, true, 0.0 }, { unbound, true, 0.0 } };
    rig.item (b).sends = { { z1, false, 0.0 }, { z2, true, -100.0 } };
    rig.item (idle).sends = { { z1, true, 0.0 } };

    MatrixRoute player;
    player.zone = z1;
    player.enabled = true;
    player.deviceIndex = 1;
    const std::vector<MatrixRoute> base { player };
    // Each binding maps a zone's id string to device index, channel and stereo, as the checks on
    // r[1] and r[3] show.
    std::map<juce::String, Binding> bindings { { z1.toString(), { 1, 0, true } }, { z2.toString(), { 2, 5, false } } };
    rig.control.setRouting (base, bindings);

    rig.control.updateJingleRoutes();
    ASSERT_EQ (rig.engine.published.size(), 1u) << "no busy slot: the base routes alone";

    rig.control.playJingle (b);  // slot 0
    rig.control.playJingle (a);  // slot 1: playJingle publishes
    // published is the latest list: first the base route (source -1), then, slot by slot, one
    // route for each switched-on, bound send in send order, with source set to the slot index.
    const auto& r = rig.engine.published;
    ASSERT_EQ (r.size(), 4u);
    EXPECT_EQ (r[0].zone, z1);
    EXPECT_EQ (r[0].source, -1);

    // slot 0 (b): only its switched-on send to z2, silent at -100 dB.
    EXPECT_EQ (r[1].source, 0);
    EXPECT_EQ (r[1].deviceIndex, 2);
    EXPECT_EQ (r[1].channel, 5);
    EXPECT_FALSE (r[1].stereo);
    // At -100 dB the gain is 0, yet the route is still listed.
    EXPECT_EQ (r[1].gain, 0.0f);
    // slot 1 (a): z2 then z1 in send order; the unbound zone gives nothing.
    EXPECT_EQ (r[2].source, 1);
    EXPECT_EQ (r[2].deviceIndex, 2);
    // A -6 dB send gives 10^(-6/20), about 0.501.
    EXPECT_FLOAT_EQ (r[2].gain, (float) std::pow (10.0, -6.0 / 20.0));
    EXPECT_EQ (r[3].source, 1);
    EXPECT_EQ (r[3].deviceIndex, 1);
    EXPECT_EQ (r[3].channel, 0);
    EXPECT_TRUE (r[3].stereo);
    EXPECT_EQ (r[3].gain, 1.0f);
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_TRUE (r[(size_t) i].enabled);
        EXPECT_NE (r[(size_t) i].zone, z1) << "jingle routes get fresh zone ids";
        EXPECT_NE (r[(size_t) i].zone, z2);
    }

    // A finished slot keeps its routes until the next publication.
    rig.control.stopAllJingles();
    // The stops have finished by now, but the list only changes when updateJingleRoutes publishes
    // again.
    rig.render (80);
    EXPECT_EQ (rig.engine.published.size(), 4u);
    rig.control.updateJingleRoutes();
    EXPECT_EQ (rig.engine.published.size(), 1u);
}

TEST (JingleControl, AJingleIsHeardInItsZoneAtItsGainAndStopFadesIt)
{
    Rig rig;
    const auto a = rig.add ("a", 10 * 48000, 0.5f);
    const juce::Uuid zone;
    rig.item (a).sends = { { zone, true, -6.0 } };
    rig.item (a).gainDb = -6.0;
    rig.item (a).fadeInMs = 0.0;
    rig.item (a).fadeOutMs = 200.0;
    // The zone is bound to device 1, channel 2, stereo, and the test listens on tap channel 2.
    rig.control.setRouting ({}, std::map<juce::String, Binding> { { zone.toString(), { 1, 2, true } } });

    rig.control.playJingle (a);
    rig.render (8);
    const auto heard = rig.drainTap (2);
    const auto right = rig.drainTap (3); // drained already: nothing left
    ASSERT_EQ ((int) heard.size(), 8 * block);
    EXPECT_TRUE (right.empty());
    // The file's 0.5 times the item's -6 dB and the send's -6 dB: 0.5 × 0.501 × 0.501 ≈ 0.1256.
    const float expected = 0.5f * std::pow (10.0f, -6.0f / 20.0f) * std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (heard.back(), expected, 1e-5f);
    EXPECT_NEAR (heard[(size_t) block], expected, 1e-5f);

    rig.control.stopAllJingles();
    rig.render (6); // 200 ms = 9.4 blocks: half way down
    // Throws away what the first 6 blocks of the fade produced, so the next drain holds only the
    // seventh block.
    rig.drainTap (0);
    rig.render (1);
    const auto fading = rig.drainTap (2);
    ASSERT_FALSE (fading.empty());
    EXPECT_GT (fading.front(), 0.0f);
    EXPECT_LT (fading.back(), fading.front()) << "falling";
    // After 6 blocks of fading, this block must already be below 60 % of the steady level.
    EXPECT_LT (fading.front(), expected * 0.6f);

    rig.render (4);
    EXPECT_FALSE (rig.slot (0).isBusy());
    rig.drainTap (0);
    rig.render (1);
    // Once the slot is free, a further block on the zone's channel is all zeros.
    for (float v : rig.drainTap (2))
        ASSERT_EQ (v, 0.0f);
}

TEST (JingleControl, ResetSlotOwnersForgetsEveryInstance)
{
    Rig rig;
    const auto a = rig.add ("a");
    rig.control.playJingle (a);
    // After the reset, queries for a report nothing and a stop for a no longer reaches slot 0.
    rig.control.resetSlotOwners();
    EXPECT_FALSE (rig.control.isJinglePlaying (a));
    EXPECT_EQ (rig.control.jingleProgress (a), 0.0f);
    rig.control.requestJingleStop (a);
    EXPECT_FALSE (isStopRequested (rig.slot (0)));
}

//==============================================================================
/** Play, toggle, seek, stop, flag pushes and route publications on this thread while
    another renders the matrix without pause: run under ThreadSanitizer in `make test-tsan`. */
TEST (JingleControl, StressWhileTheClockRenders)
{
    Rig rig;
    std::vector<juce::Uuid> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back (rig.add ("j" + juce::String (i), 4800 + i * 3000));
    const juce::Uuid zone;
    for (auto& id : ids)
        rig.item (id).sends = { { zone, true, -3.0 } };
    rig.item (ids[1]).exclusive = true;
    rig.item (ids[2]).loop = true;
    rig.control.setRouting ({}, std::map<juce::String, Binding> { { zone.toString(), { 1, 0, true } } });

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    // Renders 256-frame blocks back to back and reads the tap after each one. blocks counts how
    // many were rendered.
    std::thread clock ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> sink (8, 256);
        while (running.load())
        {
            buffer.clear();
            rig.matrix.processBlock (buffer, midi);
            rig.tap.read (sink, 256);
            blocks.fetch_add (1);
        }
    });

    std::mt19937 random (7);
    for (int n = 0; n < 20000; ++n)
    {
        const auto& id = ids[random() % ids.size()];
        // Nine buckets: plays take two, stop-all fires in only one of eight draws of its bucket,
        // and the default bucket checks the ranges of the queries.
        switch (random() % 9)
        {
            case 0: case 1: rig.control.playJingle (id); break;
            case 2: rig.control.toggleJingle (id); break;
            case 3: rig.control.seekJingle (id, (float) (random() % 1001) / 1000.0f); break;
            case 4: rig.control.requestJingleStop (id); break;
            case 5: if (random() % 8 == 0) rig.control.stopAllJingles(); break;
            case 6: rig.control.updateJingleRoutes(); break;
            case 7: rig.item (id).loop = ! rig.item (id).loop; rig.control.pushJingleFlagsToSlots(); break;
            default:
                EXPECT_LE (rig.control.jingleProgress (id), 1.0f);
                EXPECT_GE (rig.control.jingleLevel (id), 0.0f);
                rig.control.isJinglePaused (id);
                EXPECT_GE (rig.control.jingleRemainingSamples (id), 0);
                break;
        }
    }

    // Before waiting, loops are turned off and pushed, stops are requested and every hold is
    // released.
    for (auto& id : ids)
        rig.item (id).loop = false;
    rig.control.pushJingleFlagsToSlots();
    rig.control.stopAllJingles();
    for (int i = 0; i < 4; ++i)
        rig.slot (i).setHold (false);

    // Stops are requested again every millisecond until all slots are free or 20 s pass. A slot
    // still busy at the deadline fails the check below.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (rig.busySlots() > 0 && juce::Time::getMillisecondCounter() < deadline)
    {
        rig.control.stopAllJingles();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    running = false;
    clock.join();

    EXPECT_EQ (rig.busySlots(), 0);
    // Shows that the clock thread rendered at least one block during the run.
    EXPECT_GT (blocks.load(), 0);
}
} // namespace
} // namespace cue
