/*
 * Writes a benchmark show: it writes a set of sine WAV files, then cues that cycle through them,
 * and saves everything as a package. Fixture files come first, so a write failure stops before any
 * show exists.
 */
#include "bench/BenchShows.h"

#include "model/AppSettings.h"
#include "model/ShowPackage.h"
#include "support/WavFixture.h"

#include <vector>

namespace cue::bench
{
bool writeShow (const juce::File& package, const juce::File& mediaFolder, int count, int distinct, double seconds,
                double cueFadeOutMs)
{
    std::vector<juce::File> files;
    for (int i = 0; i < distinct; ++i)
    {
        cue::test::WavSpec spec;
        spec.channels = 1;
        spec.format = cue::test::SampleFormat::int16;
        // The length is in 48 kHz frames, so 2.5 seconds gives 120,000.
        spec.frames = (std::int64_t) (seconds * 48000.0);
        spec.signal = cue::test::Signal::sine;
        // Each file gets its own pitch: file 0 at 200 Hz, file 1 at 201 Hz, and so on.
        spec.frequency = 200.0 + i;
        spec.level = 0.1f;
        files.push_back (mediaFolder.getChildFile ("cue" + juce::String (i) + ".wav"));
        if (! cue::test::writeWav (files.back(), spec))
            return false;
    }
    cue::ShowDocument show;
    show.global.duckEnabled = cue::SavedDucking().duckEnabled; // the operator's own: no ducking question
    for (int i = 0; i < count; ++i)
    {
        cue::CueItem c;
        c.name = "cue " + juce::String (i);
        // Cues reuse the files in turn: with 10 cues and 3 files, the cues take files 0, 1, 2, 0,
        // 1, and so on.
        c.file = files[(size_t) (i % distinct)];
        c.fadeOutMs = cueFadeOutMs;
        show.cues.push_back (c);
    }
    package.getParentDirectory().createDirectory();
    return cue::writeShowPackage (show, juce::var (juce::Array<juce::var>()), package).wasOk();
}
} // namespace cue::bench
