// An audio file rewritten in place under the same name, then added again: the new
// jingle plays what the file holds now, with the matrix rendered by hand.

#include "app/routing/RoutingPlan.h"
#include "jingles/JingleControl.h"

#include "support/MatrixJingleRig.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace cue
{
namespace
{
constexpr int block = test::MatrixJingleRig<>::block;

// Test rig with one zone bound on the matrix; `file` is one fixed path, so every write replaces
// what the earlier one left under the same name.
struct Rewritten : test::MatrixJingleRig<>
{
    const juce::Uuid zone;
    const juce::File file = temp.file ("audio/sting.wav");

    Rewritten()
    {
        control.setRouting ({}, std::map<juce::String, ZoneBinding> { { zone.toString(), { 1, 0, true } } });
    }

    // An ASSERT failing here returns only from this helper, so the test goes on and fails later.
    void write (int frames, float level)
    {
        test::WavSpec spec;
        spec.frames = frames;
        spec.level = level;
        ASSERT_TRUE (test::writeWav (file, spec));
    }

    juce::Uuid add()
    {
        // An empty string from addFile means success; the new item is then taken as the last in
        // the library's list.
        EXPECT_EQ (library.addFile (file, -1), "");
        auto& item = *library.find (library.getItems().back().id);
        item.sends = { { zone, true, 0.0 } };
        // No fades, so the first blocks carry the full written level and the measured peak equals
        // it.
        item.fadeInMs = 0.0;
        item.fadeOutMs = 0.0;
        return item.id;
    }

    /** Starts the jingle alone and returns the loudest sample of its first blocks. */
    float heardPlaying (const juce::Uuid& id)
    {
        // Stopping everything and running four blocks before discarding the tap keeps sound left
        // from an earlier playback out of the measurement.
        control.stopAllJingles();
        for (int i = 0; i < 4; ++i)
            render();
        tap.discardAll();
        control.playJingle (id);
        render();
        render();
        juce::AudioBuffer<float> all (8, tap.getNumReady());
        const int got = tap.read (all, all.getNumSamples());
        // Peak of channel 0 only over the two blocks; 0 if the tap delivered nothing.
        return got > 0 ? all.getMagnitude (0, 0, got) : 0.0f;
    }
};
} // namespace

TEST (JingleRewrittenFile, AddedAgainItIsHeardAsItIsNow)
{
    enum class Change { none, sameSizeLater, otherSizeSameTime };
    struct Case
    {
        const char* what;
        Change change;
        float heardAfter;
    };
    // Untouched, both jingles hear 0.25 and nothing is retired; rewritten either way, both hear
    // 0.75 and the old audio is retired.
    const Case cases[] {
        { "untouched: the decoded audio is shared", Change::none, 0.25f },
        { "the same size, written later", Change::sameSizeLater, 0.75f },
        { "another size, the same modification time", Change::otherSizeSameTime, 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rewritten rig;
        rig.write (48000, 0.25f);
        const auto first = rig.add();
        ASSERT_NEAR (rig.heardPlaying (first), 0.25f, 1e-5f);

        const auto written = rig.file.getLastModificationTime();
        if (c.change == Change::sameSizeLater)
        {
            rig.write (48000, 0.75f);
            // Same size, so only the modification time, two seconds later, shows the change.
            ASSERT_TRUE (rig.file.setLastModificationTime (written + juce::RelativeTime::seconds (2.0)));
        }
        else if (c.change == Change::otherSizeSameTime)
        {
            rig.write (24000, 0.75f);
            // The time is set back to the first write's, so only the length (24000 against 48000
            // frames) shows the change.
            ASSERT_TRUE (rig.file.setLastModificationTime (written));
        }

        // The first jingle still plays while the file comes in again.
        rig.control.playJingle (first);
        // One block with the first jingle playing, so a slot reads the old audio while the file is
        // added again.
        rig.render();
        const auto again = rig.add();
        EXPECT_NEAR (rig.heardPlaying (again), c.heardAfter, 1e-5f) << "the jingle added again";
        EXPECT_NEAR (rig.heardPlaying (first), c.heardAfter, 1e-5f) << "the first jingle of the same file";
        EXPECT_EQ (rig.library.getNumDecoded(), 1);
        EXPECT_EQ (rig.library.getNumRetired(), c.change == Change::none ? 0 : 1)
            << "the old audio is kept while a slot may still read it";
    }
}
} // namespace cue
