/*
 * Plays one range of a file as a preview through an engine voice under an id reserved for
 * previews. It hands the waveform editor callbacks that hold only a weak reference to the player.
 * The position it reports is the voice's own position shifted by where the range began.
 */
#include "app/inspector/PreviewPlayer.h"

#include "engine/AudioEngine.h"
#include "platform/RegularFile.h"

namespace cue
{
PreviewPlayer::PreviewPlayer (AudioEngine& e, const ShowDocument& s) : engine (e), show (s)
{
}

bool PreviewPlayer::start (const juce::File& file, double fromMs, double toMs, double gainDb)
{
    if (! platform::isRegularFile (file))
        return false;

    // Everything playing fades out first, including the show's cues, so the preview is heard alone
    // once the fade ends.
    engine.fadeOutAll (fadeMs);

    VoiceRequest request;
    request.cueId = previewCueId;
    request.file = file;
    // A negative start becomes 0, and that clamped start is kept for getPositionMs: a preview from
    // 2000 ms whose voice is 500 ms in reports 2500.
    request.playFromMs = std::max (0.0, fromMs);
    request.playToMs = toMs;
    request.gainDb = gainDb;
    request.fadeInMs = 0.0;
    request.fadeOutMs = 0.0;
    request.loop = false;
    request.fadeShape = show.global.fadeShape;
    previewStartMs = request.playFromMs;
    return engine.startVoice (request);
}

double PreviewPlayer::getPositionMs() const
{
    const auto now = engine.getNowPlaying();
    return now.active && now.cueId == previewCueId ? now.positionMs + previewStartMs : -1.0;
}

void PreviewPlayer::stop()
{
    engine.fadeOutCue (previewCueId, fadeMs);
}

PreviewPlay PreviewPlayer::playCallback()
{
    return [weak = juce::WeakReference<PreviewPlayer> (this)] (const juce::File& file, double fromMs, double toMs,
                                                               double gainDb) {
        if (weak != nullptr)
            weak->start (file, fromMs, toMs, gainDb);
    };
}

PreviewStop PreviewPlayer::stopCallback()
{
    return [weak = juce::WeakReference<PreviewPlayer> (this)] {
        if (weak != nullptr)
            weak->stop();
    };
}

PreviewPosition PreviewPlayer::positionCallback()
{
    return [weak = juce::WeakReference<PreviewPlayer> (this)] {
        return weak != nullptr ? weak->getPositionMs() : -1.0;
    };
}
} // namespace cue
