/*
 * Imports an MP3 fixture through CueImport, pumping messages until the completion callback hands
 * back its cues, and checks that the recorded source length is 2000 ms; then a reader opened with
 * the loudness scan's basic formats must report 96000 samples, the same two seconds at 48 samples
 * per millisecond.
 */
#include "app/cuelist/CueImport.h"
#include "app/loudness/LoudnessScan.h"
#include "audiofixtures/AudioFixtures.h"
#include "engine/AudioFileReader.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace cue
{
TEST (CueMp3, AnImportedMp3AndItsLevellingReadTheSourcesLength)
{
    // Two seconds of source: read with the encoder's delay and padding, 2040 ms.
    const auto mp3 = test::audiofixtures::fixture ("stereo48.mp3");

    CueImport import;
    std::vector<CueItem> imported;
    bool done = false;
    import.start ({ mp3.getFullPathName() }, CueImport::Source::chooser, [&] (std::vector<CueItem>&& cues) {
        imported = std::move (cues);
        done = true;
    });
    ASSERT_TRUE (test::pumpUntil ([&] { return done; }, 30000));
    ASSERT_EQ (imported.size(), 1u);
    EXPECT_DOUBLE_EQ (imported[0].sourceLengthMs, 2000.0);

    const auto formats = LoudnessScan::basicFormats()();
    const auto reader = createAudioFileReader (*formats, mp3);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 96000);
}
} // namespace cue
