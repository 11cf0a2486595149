/*
 * Plays a file range as one engine voice under the preview's own cue id, so positionMs can tell it
 * apart from the show's voices; start fades every voice out first and keeps the start offset that
 * positionMs adds back.
 */
#include "app/player/CuePreview.h"

#include "engine/AudioEngine.h"
#include "model/ShowDocument.h"

namespace cue
{
void CuePreview::start (const juce::File& file, double fromMs, double toMs, double gainDb)
{
    if (! file.existsAsFile())
        return;

    engine.fadeOutAll (fadeMs);

    VoiceRequest request;
    request.cueId = previewCueId;
    request.file = file;
    // A negative start is clamped to 0, and previewStartMs keeps the clamped value so positions
    // line up with the file.
    request.playFromMs = std::max (0.0, fromMs);
    request.playToMs = toMs;
    request.gainDb = gainDb;
    request.fadeInMs = 0.0;
    request.fadeOutMs = 0.0;
    request.loop = false;
    request.fadeShape = show.global.fadeShape;
    previewStartMs = request.playFromMs;
    engine.startVoice (request);
}

void CuePreview::stop() { engine.fadeOutCue (previewCueId, fadeMs); }

double CuePreview::positionMs() const
{
    const auto now = engine.getNowPlaying();
    // The engine's position is treated as counted from playFromMs: started at 2000 ms and 500 ms
    // in, this returns 2500.
    return now.active && now.cueId == previewCueId ? now.positionMs + previewStartMs : -1.0;
}
} // namespace cue
