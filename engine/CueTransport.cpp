/*
 * Maps transport commands onto the voice engine through two cursors. nextIndex is the cue a start
 * tries first, with count meaning past the end. currentIndex is the cue last started, or -1. go
 * branches on play mode and on whether something is playing, and most branches end in playNext.
 * playNext searches forward for a cue whose file exists and whose voice starts.
 */
#include "engine/CueTransport.h"

#include <algorithm>
#include <cmath>

namespace cue
{
namespace
{
/** A cue's own fade when it is a usable length, else the show's. */
double resolveFade (double cueMs, double globalMs)
{
    // NaN, infinity and negatives fall back to the global value: -1 with a global of 500 gives
    // 500, while 0 stays 0.
    return std::isfinite (cueMs) && cueMs >= 0.0 ? cueMs : globalMs;
}
} // namespace

CueTransport::CueTransport (ShowDocument& s, VoiceEngine& e) : show (&s), engine (&e) {}

void CueTransport::changed()
{
    if (onChange)
        onChange();
}

double CueTransport::currentFadeOutMs() const
{
    const auto globalMs = show->global.globalFadeOutMs;

    if (currentIndex >= 0 && currentIndex < count())
        return resolveFade (show->cues[(size_t) currentIndex].fadeOutMs, globalMs);

    return globalMs;
}

void CueTransport::go()
{
    if (count() == 0)
        return;

    // Playing needs both an active voice and a current cue; after stop or panic currentIndex is
    // -1, so the next GO starts a cue instead of fading one.
    const bool playing = engine->getNumActiveVoices() >= 1 && currentIndex >= 0;

    if (show->global.mode == PlayMode::cueManual)
    {
        if (! playing)
        {
            // With moveNextAuto off, nextIndex stays on the started cue, so a later GO from
            // silence plays the same cue again.
            playNext (show->global.moveNextAuto);
            return;
        }

        engine->fadeOutMostRecent (currentFadeOutMs());
        currentIndex = -1;
        changed();
        return;
    }

    if (! playing)
    {
        playNext (true);
        return;
    }

    engine->fadeOutMostRecent (currentFadeOutMs());

    if (nextIndex < count())
    {
        playNext (true);
        return;
    }

    // Past the last cue the cursor returns to the start whether or not repeat-all then plays it.
    nextIndex = 0;

    if (show->global.repeatAll)
    {
        playNext (true);
        return;
    }

    currentIndex = -1;
    changed();
}

void CueTransport::playNext (bool advance)
{
    const auto n = count();

    if (n == 0)
        return;

    if (nextIndex >= n || nextIndex < 0)
        nextIndex = 0;

    auto i = nextIndex;

    // At most n tries, and each failure moves the cursor on, wrapping at the end. With three cues,
    // nextIndex 2 and cue 2 missing, the next try is cue 0. If every cue fails, nextIndex ends
    // where it began and currentIndex keeps its old value.
    for (int attempt = 0; attempt < n; ++attempt)
    {
        const auto d = std::clamp (i, 0, n - 1);
        const auto& cue = show->cues[(size_t) d];

        if (cue.file.existsAsFile() && engine->startVoice (makeRequest (d)))
        {
            currentIndex = d;
            // Advancing from the last cue leaves nextIndex at n, which go reads as past the end.
            nextIndex = advance ? std::min (d + 1, n) : d;
            break;
        }

        i = d + 1;
        nextIndex = i;

        if (i >= n)
        {
            // The search for a playable cue always wraps, whatever repeat-all says.
            nextIndex = 0;
            i = 0;
        }
    }

    changed();
}

VoiceRequest CueTransport::makeRequest (int index) const
{
    const auto& g = show->global;
    VoiceRequest r;
    r.fadeInMs = g.globalFadeInMs;
    r.fadeOutMs = g.globalFadeOutMs;
    r.fadeShape = g.fadeShape;

    if (index < 0 || index >= count())
        return r;

    const auto& cue = show->cues[(size_t) index];
    r.cueId = cue.id;
    r.file = cue.file;
    r.playFromMs = cue.playFromMs;
    r.playToMs = cue.playToMs;
    r.gainDb = cue.gainDb;
    r.fadeInMs = resolveFade (cue.fadeInMs, g.globalFadeInMs);
    r.fadeOutMs = resolveFade (cue.fadeOutMs, g.globalFadeOutMs);
    r.loop = cue.loop;
    return r;
}

void CueTransport::stop()
{
    engine->fadeOutMostRecent (currentFadeOutMs());
    currentIndex = -1;
    changed();
}

void CueTransport::panic()
{
    engine->fadeOutAll (panicFadeMs);
    currentIndex = -1;
    changed();
}

void CueTransport::select (int index)
{
    nextIndex = index < 0 ? 0 : std::min (index, count());
    changed();
}

void CueTransport::applyCueChanges (int index)
{
    if (index < 0 || index >= count())
        return;

    const auto& cue = show->cues[(size_t) index];
    VoiceUpdate update;
    update.playToMs = cue.playToMs;
    update.gainDb = cue.gainDb;
    update.fadeOutMs = resolveFade (cue.fadeOutMs, show->global.globalFadeOutMs);
    update.loop = cue.loop;
    engine->updateCueVoices (cue.id, update);
}
} // namespace cue
