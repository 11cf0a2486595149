// A jingle slot passed from one jingle to the next, with the clock stepped by hand: the
// new jingle is heard only in its own zones, never through the routes its slot's
// previous occupant left published, and the previous occupant's last frames go only to
// its own zones.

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

/** The matrix, with a message-side step run on the clock thread at the very moment a
    slot has freed itself (the earliest the message thread can see it free). */
class SteppedMatrix : public MatrixProcessor
{
public:
    std::function<void (int slot)> whenSlotFrees;

protected:
    void slotFreed (int index) noexcept override
    {
        if (whenSlotFrees)
            whenSlotFrees (index);
    }
};

/** Zone A on the tap's channels 0-1, zone B on 2-3; the previous occupant plays into A,
    the next jingle into B. */
struct HandOver : test::MatrixJingleRig<SteppedEngine, SteppedMatrix>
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
        int framesInA = 0; ///< frames with sound in zone A
    };

    /** The largest magnitude each zone's pair got since the last look, and how many
        frames of zone A carried sound. */
    Heard heard()
    {
        juce::AudioBuffer<float> all (8, tap.getNumReady());
        const int got = tap.read (all, all.getNumSamples());
        const auto pair = [&] (int first) {
            return got > 0 ? std::max (all.getMagnitude (first, 0, got), all.getMagnitude (first + 1, 0, got)) : 0.0f;
        };
        int framesInA = 0;
        for (int f = 0; f < got; ++f)
            framesInA += all.getSample (0, f) != 0.0f || all.getSample (1, f) != 0.0f ? 1 : 0;
        return { pair (0), pair (2), framesInA };
    }
};
} // namespace

TEST (JingleSlotHandOver, EveryBlockGoesOnlyToTheZonesOfTheJingleThatPlayedIt)
{
    enum class Left { byItself, byItselfWithinABlock, byAStop };
    // When the clock runs a block against the start: not at all, just before or just after
    // the start publishes its routes, or the start comes inside the block in which the
    // previous occupant ends, the moment its slot reads free. Or, inside that block at that
    // moment, the routes are published again for another reason (the start comes later).
    enum class Clock { notDuringTheStart, beforeThePublication, afterThePublication, asTheSlotFrees,
                       republishedAsTheSlotFrees };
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
        { "ended within a block, started the moment its slot reads free", Left::byItselfWithinABlock,
          Clock::asTheSlotFrees },
        { "ended within a block, the routes published again the moment its slot reads free",
          Left::byItselfWithinABlock, Clock::republishedAsTheSlotFrees },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandOver rig;
        const int previousFrames = c.left == Left::byItself               ? 2 * block
                                   : c.left == Left::byItselfWithinABlock ? 2 * block + block / 2
                                                                          : 100 * block;
        const auto previous = rig.add ("previous", previousFrames, 0.5f, rig.zoneA);
        const auto next = rig.add ("next", 100 * block, 0.25f, rig.zoneB);

        rig.control.playJingle (previous);
        rig.render();
        auto played = rig.heard();
        ASSERT_GT (played.zoneA, 0.4f) << "the previous occupant plays in zone A";
        int framesInA = played.framesInA;
        if (c.left == Left::byAStop)
            rig.control.requestJingleStop (previous);

        bool startedAsTheSlotFreed = false;
        rig.matrix.whenSlotFrees = [&] (int index) {
            if (index != 0 || startedAsTheSlotFreed)
                return;
            if (c.clock == Clock::asTheSlotFrees)
            {
                rig.control.playJingle (next);
                startedAsTheSlotFreed = true;
            }
            else if (c.clock == Clock::republishedAsTheSlotFrees)
            {
                rig.control.updateJingleRoutes();
            }
        };
        for (int i = 0; i < 20 && rig.matrix.getJingleSlot (0).isBusy() && ! startedAsTheSlotFreed; ++i)
        {
            rig.render();
            played = rig.heard();
            framesInA += played.framesInA;
        }
        rig.matrix.whenSlotFrees = nullptr;

        if (c.left != Left::byAStop)
        {
            EXPECT_EQ (framesInA, previousFrames) << "every frame of the previous occupant, its last block's too, in zone A";
        }

        if (c.clock == Clock::asTheSlotFrees)
        {
            ASSERT_TRUE (startedAsTheSlotFreed);
            EXPECT_NEAR (played.zoneA, 0.5f, 1e-4f) << "the block in which it ends goes to zone A";
            EXPECT_EQ (played.zoneB, 0.0f) << "nothing of the previous occupant reaches zone B";
        }
        else
        {
            ASSERT_FALSE (rig.matrix.getJingleSlot (0).isBusy()) << "the slot is free again, its routes still published";

            // The clock runs a block in the middle of the start, where the stepping puts it.
            int blocksDuringTheStart = 0;
            rig.engine.aroundPublication = [&] (bool published) {
                if ((c.clock == Clock::beforeThePublication && ! published)
                    || (c.clock == Clock::afterThePublication && published))
                {
                    rig.render();
                    ++blocksDuringTheStart;
                }
            };
            rig.control.playJingle (next);
            rig.engine.aroundPublication = nullptr;
            const bool blockDuringTheStart = c.clock == Clock::beforeThePublication || c.clock == Clock::afterThePublication;
            EXPECT_EQ (blocksDuringTheStart, blockDuringTheStart ? 1 : 0);
        }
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
