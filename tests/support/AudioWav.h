#pragma once

#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

namespace cue::test
{
/** Writes audio/<name>.wav in the test's folder: `seconds` of 48 kHz stereo float at a
    steady `level`, as an operator's jingle or cue file. The test fails where it cannot
    be written. */
inline juce::File writeAudioWav (const TempFolder& temp, const juce::String& name, double seconds, float level = 0.5f)
{
    const auto file = temp.file ("audio/" + name + ".wav");
    WavSpec spec;
    spec.frames = (std::int64_t) (seconds * 48000.0);
    spec.level = level;
    EXPECT_TRUE (writeWav (file, spec));
    return file;
}
} // namespace cue::test
