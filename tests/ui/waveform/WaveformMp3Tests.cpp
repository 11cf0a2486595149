#include "audiofixtures/AudioFixtures.h"
#include "support/MessagePump.h"
#include "ui/waveform/WaveformLoader.h"

#include <gtest/gtest.h>

namespace cue::waveform
{
TEST (WaveformMp3, AnMp3ShowsItsSourcesLengthInTheWaveform)
{
    // Read with the encoder's delay and padding, the two seconds would show 23 ms late
    // and 40 ms longer.
    {
        Loader loader (test::audiofixtures::fixture ("stereo48.mp3"), standardReaderOpener());
        ASSERT_TRUE (test::pumpUntil ([&] { return loader.getState() == LoadState::complete; }, 30000));
        ASSERT_NE (loader.getLevels(), nullptr);
        EXPECT_EQ (loader.getLevels()->getNumFrames(), 96000);
    }
    EXPECT_TRUE (test::pumpUntil ([] { return Loader::runningWorkers() == 0; }, 30000));
}
} // namespace cue::waveform
