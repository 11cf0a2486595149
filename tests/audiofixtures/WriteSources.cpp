// Writes the source WAV files of the MP3 fixtures into the folder named on the command
// line; the build encodes them with lame (see CMakeLists.txt here).

#include "audiofixtures/AudioFixtures.h"
#include "support/WavFixture.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    for (const auto& source : cue::test::audiofixtures::sources())
    {
        const auto file = folder.getChildFile (juce::String (source.name) + ".wav");
        if (! cue::test::writeWav (file, source.sampleRate, source.channels, cue::test::SampleFormat::int16, source.frames,
                                   [&source] (int channel, std::int64_t frame)
                                   { return cue::test::audiofixtures::sourceSample (source, channel, frame); }))
        {
            std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
