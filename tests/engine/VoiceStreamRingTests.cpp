/*
 * Checks StreamRing, a multi-channel frame ring. Writes stay within the free space, and reads copy
 * at most the stored frames into caller buffers at an offset. skipTo only moves the read position
 * forward, and one producer thread with one consumer thread passes every frame in order. Each
 * sample holds valueOf of its frame and channel, so a lost, repeated or reordered frame shows up
 * as a wrong value.
 */
#include "engine/StreamRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace cue
{
namespace
{
/** Frame f of channel c carries f * 2 + c, exact in float for the counts used here. */
float valueOf (std::int64_t frame, int channel) { return (float) (frame * 2 + channel); }

TEST (VoiceStreamRing, WrapsAroundAndKeepsTheOrderOfFrames)
{
    StreamRing ring;
    // A capacity of 7 frames, with write sizes cycling 1..5 and read sizes cycling 1..4, makes the
    // read and write positions cross the end of storage at shifting points over the 20 rounds.
    ring.allocate (2, 7);
    std::int64_t written = 0, readBack = 0;

    for (int round = 0; round < 20; ++round)
    {
        // Clamping to the free frames keeps each write within capacity. Rounds 0 to 3 write and
        // read 1, 2, 3 and 4 frames. Round 4 finds the ring empty, writes 5 frames and reads back
        // only 1.
        const int n = std::min (1 + round % 5, ring.getFreeFrames());
        std::vector<float> l ((size_t) n), r ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = valueOf (written + i, 0);
            r[(size_t) i] = valueOf (written + i, 1);
        }
        const float* src[] = { l.data(), r.data() };
        ring.write (src, n);
        written += n;
        EXPECT_EQ (ring.getAvailableFrames(), written - readBack);

        std::vector<float> outL (8, -1.0f), outR (8, -1.0f);
        float* dst[] = { outL.data(), outR.data() };
        // Copies into both channels starting at index 1 of each destination and asks for 1 to 4
        // frames. got is smaller when fewer frames are stored.
        const int got = ring.read (dst, 2, 1, 1 + round % 4);
        for (int i = 0; i < got; ++i)
        {
            ASSERT_EQ (outL[(size_t) i + 1], valueOf (readBack + i, 0));
            ASSERT_EQ (outR[(size_t) i + 1], valueOf (readBack + i, 1));
        }
        EXPECT_EQ (outL[0], -1.0f); // nothing before the offset
        readBack += got;
    }
}

TEST (VoiceStreamRing, ReadingIntoFewerChannelsAndSkipping)
{
    StreamRing ring;
    ring.allocate (2, 16);
    std::vector<float> l (10), r (10);
    for (int i = 0; i < 10; ++i)
    {
        l[(size_t) i] = valueOf (i, 0);
        r[(size_t) i] = valueOf (i, 1);
    }
    const float* src[] = { l.data(), r.data() };
    ring.write (src, 10);

    ring.skipTo (4);
    ring.skipTo (2); // never backwards
    EXPECT_EQ (ring.getReadPosition(), 4);

    std::vector<float> out (10, 0.0f);
    float* dst[] = { out.data() };
    // Passing one destination copies only channel 0. Skipping to frame 4 leaves 6 of the 10 frames
    // to read.
    EXPECT_EQ (ring.read (dst, 1, 0, 10), 6);
    EXPECT_EQ (out[0], valueOf (4, 0));
    EXPECT_EQ (out[5], valueOf (9, 0));
    EXPECT_EQ (ring.read (dst, 1, 0, 10), 0); // empty: nothing, no waiting
    // All 16 frames are free again, the 4 skipped ones included.
    EXPECT_EQ (ring.getFreeFrames(), 16);
}

TEST (VoiceStreamRing, OneProducerAndOneConsumerPassEveryFrameInOrder)
{
    StreamRing ring;
    // A 61-frame capacity, random writes of up to 40 frames and random reads of up to 50 make the
    // wrap points irregular. The largest value, 2 × 199999 + 1, stays below 2^24, so every value
    // is exact in float.
    ring.allocate (2, 61);
    constexpr std::int64_t total = 200000;

    std::thread producer ([&]
    {
        std::mt19937 random (1);
        std::vector<float> l (64), r (64);
        for (std::int64_t next = 0; next < total;)
        {
            const int n = (int) std::min<std::int64_t> ({ (std::int64_t) (1 + random() % 40), (std::int64_t) ring.getFreeFrames(), total - next });
            // When the ring is full, the producer yields and tries again rather than writing
            // nothing.
            if (n <= 0)
            {
                std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < n; ++i)
            {
                l[(size_t) i] = valueOf (next + i, 0);
                r[(size_t) i] = valueOf (next + i, 1);
            }
            const float* src[] = { l.data(), r.data() };
            ring.write (src, n);
            next += n;
        }
    });

    std::mt19937 random (2);
    std::vector<float> l (64), r (64);
    float* dst[] = { l.data(), r.data() };
    std::int64_t expected = 0;
    // A mismatch is folded into this flag rather than asserted in the loop, because an ASSERT
    // returning early would leave the producer thread joinable and unjoined.
    bool inOrder = true;
    while (expected < total) // drain everything even after a fault, so the producer ends
    {
        const int got = ring.read (dst, 2, 0, 1 + (int) (random() % 50));
        for (int i = 0; i < got; ++i)
            inOrder = inOrder && l[(size_t) i] == valueOf (expected + i, 0) && r[(size_t) i] == valueOf (expected + i, 1);
        expected += got;
        if (got == 0)
            std::this_thread::yield();
    }

    producer.join();
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (expected, total);
}
} // namespace
} // namespace cue
