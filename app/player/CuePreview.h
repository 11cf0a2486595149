#pragma once

#include <juce_core/juce_core.h>

namespace cue
{
class AudioEngine;
class ShowDocument;

/** The preview of a range of an audio file that the waveform editor plays: one voice of
    the player under an id of its own, so it is found, followed and stopped apart from the
    show's cues. Starting it fades out every voice that plays (the show's too).

    Message thread only; the voice itself is the engine's. */
class CuePreview
{
public:
    /** The fade with which a preview starts over the show and stops. */
    static constexpr double fadeMs = 15.0;

    CuePreview (AudioEngine& e, const ShowDocument& s) : engine (e), show (s) {}

    /** Plays the file from fromMs to toMs (0: to the end) at the gain; nothing when the
        file does not exist. */
    void start (const juce::File& file, double fromMs, double toMs, double gainDb);
    void stop();
    /** Where the preview plays in the file (ms), -1 when it does not play. */
    double positionMs() const;

private:
    AudioEngine& engine;
    const ShowDocument& show;
    juce::Uuid previewCueId; // a fresh id: no cue has it
    double previewStartMs = 0.0;
};
} // namespace cue
