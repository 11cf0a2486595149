#pragma once

#include "model/ShowDocument.h"
#include "ui/waveform/WaveformEditor.h"

#include <juce_core/juce_core.h>

namespace cue
{
class AudioEngine;

/** The preview of the waveform editors: one range of a file played through a voice of
    the engine under an id of its own, which no cue has. Starting a preview fades out
    everything that plays, the show's cues too, over 15 ms.

    Message thread only (the engine's voice operations are). */
class PreviewPlayer
{
public:
    static constexpr double fadeMs = 15.0;

    PreviewPlayer (AudioEngine& engine, const ShowDocument& show);

    /** Nothing when the file is not there. Otherwise every playing voice fades out and
        a voice plays the range (toMs 0: to the end) at the gain, without fades or loop,
        in the show's fade shape. False when no voice took it. */
    bool start (const juce::File& file, double fromMs, double toMs, double gainDb);

    /** The preview's position in the file in ms while its voice is the engine's most
        recent active one; -1 otherwise. */
    double getPositionMs() const;

    /** The preview's voice fades out over 15 ms. */
    void stop();

    /** The id every preview voice plays under. */
    const juce::Uuid& getCueId() const noexcept { return previewCueId; }

    /** The three callbacks of a waveform editor, each doing nothing (the position -1)
        once this player is gone. */
    PreviewPlay playCallback();
    PreviewStop stopCallback();
    PreviewPosition positionCallback();

private:
    AudioEngine& engine;
    const ShowDocument& show;
    const juce::Uuid previewCueId;
    double previewStartMs = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PreviewPlayer)
    JUCE_DECLARE_NON_COPYABLE (PreviewPlayer)
};
} // namespace cue
