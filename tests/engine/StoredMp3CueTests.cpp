// A show stored before MP3 was decoded without the encoder's delay keeps its numbers: a
// cue's IN and OUT are milliseconds of the file, and they now land on the samples that
// sit at those times in the audio that was encoded.

#include "audiofixtures/AudioFixtures.h"
#include "engine/AudioFileReader.h"
#include "engine/CueTransport.h"
#include "engine/PlaybackProcessor.h"
#include "model/ProjectFile.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
TEST (StoredMp3Cue, InAndOutOfAStoredShowLandOnTheSourcesSamples)
{
    namespace fixtures = test::audiofixtures;
    const auto mp3 = fixtures::fixture ("stereo48.mp3");

    // A show as the project file holds it: IN at 500 ms, OUT at 1000 ms, no fades.
    const auto text = juce::String (R"({ "cues": [ {
        "id": "0123456789abcdef0123456789abcdef", "name": "ambience", "file": )")
                      + juce::JSON::toString (mp3.getFullPathName())
                      + R"(, "playFromMs": 500.0, "playToMs": 1000.0, "fadeInMs": 0.0, "fadeOutMs": 0.0 } ] })";
    juce::var project;
    ASSERT_TRUE (parseProjectText (text, project).wasOk());
    ShowDocument show;
    show.fromVar (project);
    ASSERT_EQ (show.cues.size(), 1u);

    PlaybackProcessor player;
    player.prepareToPlay (48000.0, 1024);
    CueTransport transport { show, player };
    transport.go();
    ASSERT_EQ (player.getNumActiveVoices(), 1);
    ASSERT_TRUE (player.waitForReadAhead (10000));

    juce::AudioBuffer<float> out (2, 48000);
    juce::MidiBuffer midi;
    for (int done = 0; done < out.getNumSamples(); done += 1024)
    {
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, done, std::min (1024, out.getNumSamples() - done));
        block.clear();
        player.processBlock (block, midi);
    }

    // Half a second of the source from its 24000th frame, then nothing.
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    const auto reader = createAudioFileReader (formats, fixtures::fixture ("stereo48.wav"));
    ASSERT_NE (reader, nullptr);
    const auto source = fixtures::decodeAll (*reader);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; ++i)
        {
            const float expected = i < 24000 ? source.getSample (c, 24000 + i) : 0.0f;
            ASSERT_NEAR (out.getSample (c, i), expected, 0.05f) << "channel " << c << " frame " << i;
        }
}
} // namespace
} // namespace cue
