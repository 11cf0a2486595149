// A jingle slot passed from one jingle to the next, with the clock stepped by hand: the
// new jingle is heard only in its own zones, never through the routes its slot's
// previous occupant left published.

#include "app/routing/RoutingPlan.h"
#include "jingles/JingleControl.h"

#include "support/MatrixJingleRig.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace cue
{
namespace
{
constexpr int block = test::MatrixJingleRig<>::block;

/** The matrix's engine with a clock that may run one block while the control publishes:
    `aroundPublication` is called with false just before the routes go out and with
    true just after. */
class SteppedEngine : public test::MatrixJingleEngine
{
public:
    using test::MatrixJingleEngine::MatrixJingleEngine;

    void setRoutes (const std::vector<MatrixRoute>& routes) override
    {
        if (aroundPublication)
            aroundPublication (false);
        test::MatrixJingleEngine::setRoutes (routes);
        if (aroundPublication)
            aroundPublication (true);
    }

    std::function<void (bool published)> aroundPublication;
};

/** Zone A on the tap's channels 0-1, zone B on 2-3; the previous occupant plays into A,
    the next jingle into B. */
struct HandOver : test::MatrixJingleRig<SteppedEngine>
{
    const juce::Uuid zoneA, zoneB;

    HandOver()
    {
        control.setRouting ({}, std::map<juce::String, ZoneBinding> { { zoneA.toString(), { 1, 0, true } },
                                                                       { zoneB.toString(), { 1, 2, true } } });
    }

    juce::Uuid add (const juce::String& name, int frames, float level, const juce::Uuid& zone)
    {
        test::WavSpec spec;
        spec.frames = frames;
        spec.level = level;
        const auto file = temp.file (name + ".wav");
        EXPECT_TRUE (test::writeWav (file, spec));
        EXPECT_EQ (library.addFile (file, -1), "");
        auto& item = *library.find (library.getItems().back().id);
        item.sends = { { zone, true, 0.0 } };
        item.fadeInMs = 0.0; // full level from the first sample
        item.fadeOutMs = 10.0;
        return item.id;
    }

    struct Heard
    {
        float zoneA = 0.0f, zoneB = 0.0f;
    };

    /** The largest magnitude each zone's pair got since the last look. */
    Heard heard()
    {
        juce::AudioBuffer<float> all (8, tap.getNumReady());
        const int got = tap.read (all, all.getNumSamples());
        const auto pair = [&] (int first) {
            return got > 0 ? std::max (all.getMagnitude (first, 0, got), all.getMagnitude (first + 1, 0, got)) : 0.0f;
        };
        return { pair (0), pair (2) };
    }
};
} // namespace

TEST (JingleSlotHandOver, TheNextJinglesFirstBlockGoesOnlyToItsOwnZones)
{
    enum class Left { byItself, byAStop };
    enum class Clock { notDuringTheStart, beforeThePublication, afterThePublication };
    struct Case
    {
        const char* what;
        Left left;
        Clock clock;
    };
    const Case cases[] {
        { "ended by itself, no block during the start", Left::byItself, Clock::notDuringTheStart },
        { "ended by itself, a block just before the routes go out", Left::byItself, Clock::beforeThePublication },
        { "ended by itself, a block just after the routes go out", Left::byItself, Clock::afterThePublication },
        { "stopped, a block just before the routes go out", Left::byAStop, Clock::beforeThePublication },
        { "stopped, a block just after the routes go out", Left::byAStop, Clock::afterThePublication },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandOver rig;
        const auto previous = rig.add ("previous", c.left == Left::byItself ? 2 * block : 100 * block, 0.5f, rig.zoneA);
        const auto next = rig.add ("next", 100 * block, 0.25f, rig.zoneB);

        rig.control.playJingle (previous);
        rig.render();
        ASSERT_GT (rig.heard().zoneA, 0.4f) << "the previous occupant plays in zone A";
        if (c.left == Left::byAStop)
            rig.control.requestJingleStop (previous);
        for (int i = 0; i < 20 && rig.matrix.getJingleSlot (0).isBusy(); ++i)
            rig.render();
        ASSERT_FALSE (rig.matrix.getJingleSlot (0).isBusy()) << "the slot is free again, its routes still published";
        rig.heard();

        // The clock runs a block in the middle of the start, where the stepping puts it.
        int blocksDuringTheStart = 0;
        rig.engine.aroundPublication = [&] (bool published) {
            if ((c.clock == Clock::beforeThePublication && ! published) || (c.clock == Clock::afterThePublication && published))
            {
                rig.render();
                ++blocksDuringTheStart;
            }
        };
        rig.control.playJingle (next);
        rig.engine.aroundPublication = nullptr;
        EXPECT_EQ (blocksDuringTheStart, c.clock == Clock::notDuringTheStart ? 0 : 1);
        ASSERT_TRUE (rig.matrix.getJingleSlot (0).isBusy()) << "the next jingle took the same slot";
        EXPECT_TRUE (rig.control.isJinglePlaying (next));

        rig.render();
        const auto first = rig.heard();
        EXPECT_EQ (first.zoneA, 0.0f) << "nothing of the next jingle reaches zone A";
        EXPECT_NEAR (first.zoneB, 0.25f, 1e-4f) << "it is heard in zone B from the block in which it starts";
        rig.render();
        const auto second = rig.heard();
        EXPECT_EQ (second.zoneA, 0.0f);
        EXPECT_NEAR (second.zoneB, 0.25f, 1e-4f);
    }
}
} // namespace cue
