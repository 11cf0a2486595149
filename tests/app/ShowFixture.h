#pragma once

// Show packages for the tests that open shows in the window or the real program.

#include "model/ShowPackage.h"
#include "support/WavFixture.h"

namespace cue::test
{
/** Writes a show package of `count` cues named "cue 0", "cue 1"... that all play one WAV
    file (written first, `frames` frames of the default signal). False on failure. */
inline bool writeOneFileShow (const juce::File& package, const juce::File& wav, int count, std::int64_t frames)
{
    WavSpec spec;
    spec.frames = frames;
    if (! writeWav (wav, spec))
        return false;
    ShowDocument show;
    for (int i = 0; i < count; ++i)
    {
        CueItem cue;
        cue.name = "cue " + juce::String (i);
        cue.file = wav;
        show.addCue (cue);
    }
    package.getParentDirectory().createDirectory();
    return writeShowPackage (show, juce::var (juce::Array<juce::var>()), package).wasOk();
}
} // namespace cue::test
