/*
 * Tests that an MP3 jingle decodes to the same length as its WAV source and stays close to it
 * sample for sample. It also checks that packing and reopening the MP3 gives identical samples.
 * Files that are not MP3 must be refused with the unsupported-file message and add no item.
 */
#include "audiofixtures/AudioFixtures.h"
#include "jingles/JingleLibrary.h"
#include "platform/Text.h"
#include "support/JingleEngines.h"
#include "support/NotMp3Files.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
// Returns the largest absolute difference over channels 0 and 1, up to the shorter buffer's
// length, so both buffers must have two channels.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

struct JingleMp3 : test::IsolatedTest
{
    test::FakeStopWait engine;
};

TEST_F (JingleMp3, AnMp3JingleDecodesSampleAlignedWithItsSourceAddedOrFromAPackage)
{
    JingleLibrary library { engine };
    ASSERT_EQ (library.addFile (test::audiofixtures::fixture ("stereo48.wav"), -1), "");
    ASSERT_EQ (library.addFile (test::audiofixtures::fixture ("stereo48.mp3"), -1), "");
    const auto* wav = library.bufferFor (library.getItems()[0].id);
    const auto* mp3 = library.bufferFor (library.getItems()[1].id);
    ASSERT_NE (wav, nullptr);
    ASSERT_NE (mp3, nullptr);

    // Two seconds at 48 kHz, from the source's first sample to its last.
    EXPECT_EQ (mp3->getNumSamples(), 96000);
    // The bound leaves room for the codec's loss of detail against the WAV.
    EXPECT_LT (largestDifference (*wav, *mp3), 0.05f);

    // A package's media are decoded on workers of their own: the same samples.
    const auto package = temp.file ("mp3.quivette");
    ASSERT_EQ (library.writeJinglePackage (package), "");
    JingleLibrary opened { engine };
    ASSERT_EQ (opened.openPackage (package), "");
    ASSERT_EQ (opened.getItems().size(), 2u);
    const auto* reopened = opened.bufferFor (opened.getItems()[1].id);
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->getNumSamples(), 96000);
    // A difference of exactly zero means decoding the packed copy gives bit-identical samples.
    EXPECT_EQ (largestDifference (*mp3, *reopened), 0.0f);
}
TEST_F (JingleMp3, SoundThatIsNotMp3IsRefusedAsAnUnreadableFile)
{
    JingleLibrary library { engine };
    for (const auto& odd : test::filesThatAreNotMp3())
    {
        const auto file = temp.file (odd.name);
        ASSERT_TRUE (file.replaceWithData (odd.bytes.getData(), odd.bytes.getSize()));
        // Each file must be refused with the unsupported message and its own name, and `what`
        // labels the failing case.
        EXPECT_EQ (library.addFile (file, -1), CUE_TR ("Nepodporovaný nebo nečitelný soubor: ") + odd.name) << odd.what;
    }
    EXPECT_EQ (library.getNumItems(), 0);
}
} // namespace
} // namespace cue
