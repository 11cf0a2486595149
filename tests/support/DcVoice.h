#pragma once

#include "engine/VoiceTypes.h"
#include "support/WavFixture.h"

namespace cue::test
{
/** Writes half a second of DC at 0.5 on both channels and returns a looping request
    for it (held in memory): a voice whose output is a known constant. */
inline VoiceRequest makeDcLoopRequest (const juce::File& file)
{
    WavSpec spec;
    spec.frames = 24000;
    spec.level = 0.5f;
    VoiceRequest request;
    if (writeWav (file, spec))
        request.file = file;
    request.loop = true;
    return request;
}
} // namespace cue::test
