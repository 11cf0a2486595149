/*
 * Runs a render thread against a publishing thread in two stress tests. The first test publishes
 * 1500 routing snapshots whose per-channel sums encode one of seven totals. It checks three
 * things: every rendered block is uniform, every block matches a known total, and two blocks after
 * each publication the render thread holds only the newest snapshot. The second test warms up a
 * matrix and a master stage with ducking, four taps and every jingle slot busy, then counts
 * allocations on the render thread for 200 blocks while routing keeps changing. The threads
 * coordinate through atomics, and the publisher waits on the block counter with a bounded spin.
 */
#include "engine/MasterGainProcessor.h"
#include "engine/MatrixProcessor.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace cue
{
namespace
{
    constexpr double rate = 48000.0;

    /** A jingle that plays 1.0 on both sides for ever (looping, no fade-in). */
    struct LoopingOnes
    {
        // 4800 samples of 1.0, 0.1 s at 48 kHz. Looping keeps the jingle at a constant 1.0, so a
        // block's level depends only on the route gains of the snapshot in use.
        std::vector<float> samples = std::vector<float> (4800, 1.0f);

        JingleSlot::Start start() const
        {
            JingleSlot::Start s;
            // Both sides read the same vector, so left and right are identical, and any difference
            // between channels comes from routing.
            s.left = samples.data();
            s.right = samples.data();
            s.length = (int) samples.size();
            s.fadeInSec = 0.0f;
            s.loop = true;
            return s;
        }
    };

    /** 256 mono routes of slot 0, alternating between channels 0 and 1, each with
        total / 128: every complete snapshot sums to total on both channels. */
    void fillSplitRoutes (std::vector<MatrixRoute>& routes, float total)
    {
        // Worked example for total 0.25: each route gets 0.25 / 128 = 0.001953125, and the 128
        // even routes on channel 0 add back to 0.25. A mixture of two snapshots would give a value
        // between totals or a left/right mismatch.
        routes.resize (RoutingSnapshot::maxRoutes);
        for (size_t r = 0; r < routes.size(); ++r)
        {
            // Even indices go to channel 0 and odd ones to channel 1, so each channel receives
            // exactly 128 routes.
            routes[r].channel = (int) (r % 2);
            routes[r].stereo = false;
            routes[r].enabled = true;
            routes[r].gain = total / 128.0f;
            routes[r].deviceIndex = 0;
            routes[r].source = 0;
        }
    }

    // Seven distinct totals from 0.25 to 1.0 in steps of 0.125: publication 0 gives 0.25, 6 gives
    // 1.0 and 7 wraps to 0.25. Consecutive publications never share a total, so a stale snapshot
    // is still a known total but a different one.
    float totalFor (int publication) { return 0.25f + 0.125f * (float) (publication % 7); }

    // Spins until the counter has advanced by blocks since from. It gives up with false after 20
    // s, so a stalled render thread fails the test instead of hanging it.
    bool waitForBlocks (const MatrixProcessor& m, int from, unsigned blocks)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        // The unsigned difference stays correct if the block counter wraps between the two reads.
        while ((unsigned) (m.getBlockCounter() - from) < blocks)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
} // namespace

TEST (MatrixSnapshotRace, ReaderNeverSeesATornSnapshotAndLetsGoOfTheOldOneWithinTwoBlocks)
{
    constexpr int block = 64;
    constexpr int publications = 1500;

    MatrixProcessor matrix;
    matrix.prepareToPlay (rate, block);
    LoopingOnes ones;
    // A looping jingle on slot 0 gives the routes something nonzero to carry; without it every
    // block would be silent and every total unknown.
    ASSERT_TRUE (matrix.getJingleSlot (0).tryStart (ones.start()));

    std::vector<MatrixRoute> routes;
    fillSplitRoutes (routes, totalFor (0));
    // The first snapshot uses total 0.25, so blocks rendered before the loop starts already match
    // a known total.
    matrix.publishRouting (routes, {});

    std::atomic<bool> running { true };
    std::atomic<int> tornBlocks { 0 }, unknownTotals { 0 }, blocksRendered { 0 };

    std::thread clock ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        while (running.load())
        {
            // The program is cleared, so the block holds only the jingle routed through the
            // current snapshot.
            buffer.clear();
            matrix.processBlock (buffer, midi);
            blocksRendered.fetch_add (1);

            // Every sample on both channels must equal the first left sample; any variation inside
            // a block counts as torn.
            const float left = buffer.getSample (0, 0);
            bool torn = false;
            for (int i = 0; i < block && ! torn; ++i)
                torn = buffer.getSample (0, i) != left || buffer.getSample (1, i) != left;
            if (torn)
                tornBlocks.fetch_add (1);

            bool known = false;
            // The tolerance absorbs the rounding of 128 float additions per channel.
            for (int k = 0; k < 7 && ! known; ++k)
                known = std::abs (left - totalFor (k)) < 1.0e-4f;
            if (! known)
                unknownTotals.fetch_add (1);
        }
    });

    int notReleased = 0, timeouts = 0;
    for (int p = 1; p <= publications; ++p)
    {
        // Each publication must move the latest index, so a publication that reused the slot being
        // read would show here.
        const int previous = matrix.getLatestIndex();
        fillSplitRoutes (routes, totalFor (p));
        matrix.publishRouting (routes, {});
        const int published = matrix.getLatestIndex();
        EXPECT_NE (published, previous);

        // Once two blocks have started after the publication, the clock thread holds
        // the new snapshot and nothing older.
        const int from = matrix.getBlockCounter();
        if (! waitForBlocks (matrix, from, 2))
        {
            ++timeouts;
            break;
        }
        if (matrix.getInUseIndex() != published)
            ++notReleased;
    }

    running.store (false);
    clock.join();

    EXPECT_EQ (timeouts, 0);
    EXPECT_EQ (notReleased, 0);
    EXPECT_EQ (tornBlocks.load(), 0);
    EXPECT_EQ (unknownTotals.load(), 0);
    // Each of the 1500 iterations waited for at least two blocks, so at least 3000 blocks were
    // rendered. A timeout break would also fail here.
    EXPECT_GE (blocksRendered.load(), 2 * publications); // every publication waited for two whole blocks
}

TEST (MatrixAllocation, RenderThreadAllocatesNothingAfterWarmUp)
{
    constexpr int block = 1024;
    MatrixProcessor matrix;
    MasterGainProcessor master;
    DuckingState ducking;
    matrix.prepareToPlay (rate, block);
    master.prepareToPlay (rate, block);
    matrix.setDucking (&ducking);
    master.setDucking (&ducking);
    // Ducking is enabled with input active, so the master stage's ducking path runs in every
    // measured block.
    ducking.setEnabled (true);
    ducking.setInputActive (true);

    OutputTap taps[4];
    std::vector<SecondaryTap> tapList;
    for (auto& t : taps)
    {
        // Eight channels and 8192 frames per tap. The 8 in the list entry below is the opened
        // channel count the matrix writes to.
        t.prepare (8, 8192);
        t.setAccepting (true);
        tapList.push_back ({ &t, 8 });
    }

    LoopingOnes ones;
    for (int s = 0; s < MatrixProcessor::numJingleSlots; ++s)
    {
        auto start = ones.start();
        // Only slot 0 ducks, so the jingle key path runs alongside non-ducking slots.
        start.duck = s == 0;
        ASSERT_TRUE (matrix.getJingleSlot (s).tryStart (start));
    }

    // Routes spread over channels 0 to 7, device indices 0 to 4, and every third route is stereo.
    // Routes 0, 4, 8 and 12 of each 16 take jingle slots 0 to 3 (r % 16 / 4); the rest carry the
    // program. Shifting the channel by variant makes each publication differ.
    const auto routingFor = [] (int variant) {
        std::vector<MatrixRoute> routes;
        for (int r = 0; r < RoutingSnapshot::maxRoutes; ++r)
        {
            MatrixRoute route;
            route.channel = (r + variant) % 8;
            route.stereo = r % 3 == 0;
            route.enabled = true;
            route.gain = 0.01f;
            route.deviceIndex = r % 5;
            route.source = r % 4 == 0 ? r % 16 / 4 : -1;
            routes.push_back (route);
        }
        return routes;
    };
    matrix.publishRouting (routingFor (0), tapList);

    // Phase 0 is warm-up, 1 is measuring, 2 is done. The main thread publishes only during phase
    // 1.
    std::atomic<int> phase { 0 };
    // Holds -1 until the clock thread writes it before storing phase 2; it is read only after
    // join.
    std::int64_t allocations = -1;
    std::thread clock ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto renderBlock = [&] {
            buffer.clear();
            // A key block is published every block, so the ducking follower works throughout.
            ducking.publishKeyBlock (0.3f);
            master.processBlock (buffer, midi);
            matrix.processBlock (buffer, midi);
            // Taps are emptied each block; 200 blocks of 1024 frames would otherwise fill 8192
            // frames and turn writes into overflows.
            for (auto& t : taps)
                t.discardAll();
        };

        // Four blocks run before the guard exists, so any first-use allocation in the render path
        // is not counted.
        for (int b = 0; b < 4; ++b)
            renderBlock();
        phase.store (1);

        test::AllocationGuard guard;
        for (int b = 0; b < 200; ++b)
        {
            // The test tone switches on halfway, so both master paths are measured under the
            // guard.
            if (b == 100)
                master.setTestTone (true);
            renderBlock();
        }
        allocations = guard.allocations();
        phase.store (2);
    });

    // Routing changes while the clock thread renders.
    for (int variant = 1; phase.load() < 2; ++variant)
    {
        if (phase.load() == 1)
            matrix.publishRouting (routingFor (variant), tapList);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    clock.join();

    EXPECT_EQ (allocations, 0);
}
} // namespace cue
