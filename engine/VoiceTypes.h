#pragma once

#include "model/ShowTypes.h"

#include <juce_core/juce_core.h>

namespace cue
{
/** What starts one cue voice. Fades are already resolved against the show's
    global fades when the transport builds it. */
struct VoiceRequest
{
    juce::Uuid cueId;
    juce::File file;
    double playFromMs = 0.0;
    double playToMs = 0.0;  // 0 or less: the end of the file
    double gainDb = 0.0;    // -100 or less: silence
    double fadeInMs = 0.0;
    double fadeOutMs = 0.0;
    bool loop = false;
    FadeShape fadeShape = FadeShape::equalPower;
};

/** Values pushed to the playing voices of one cue. */
struct VoiceUpdate
{
    double playToMs = 0.0;
    double gainDb = 0.0;
    double fadeOutMs = 0.0;
    bool loop = false;
};

/** What the status timer reads back of the most recent voice. */
struct NowPlayingInfo
{
    bool active = false;
    juce::Uuid cueId;        // a fresh random id when nothing is active
    double positionMs = 0.0; // since the play-from point
    double lengthMs = 0.0;   // of the play range
};

/** The voice operations that the transport and the user interface use. The audio
    engine implements it (passing each call to its playback processor); tests use a
    recording fake or the playback processor itself. Message thread only. */
class VoiceEngine
{
public:
    virtual ~VoiceEngine() = default;

    /** Voices that are playing or fading out (0..16). */
    virtual int getNumActiveVoices() const = 0;

    /** True when an idle voice took the request and plays it from now on; false when
        no voice was idle or the file does not open as audio. */
    virtual bool startVoice (const VoiceRequest& request) = 0;

    /** The most recently started voice that still plays begins to fade out. */
    virtual void fadeOutMostRecent (double fadeMs) = 0;

    /** Every playing voice begins to fade out (a voice already fading keeps its fade). */
    virtual void fadeOutAll (double fadeMs) = 0;

    /** Every playing voice of the cue takes the new values in its next audio block. */
    virtual void updateCueVoices (const juce::Uuid& cueId, const VoiceUpdate& update) = 0;
};
} // namespace cue
