#pragma once

#include "engine/VoiceTypes.h"
#include "model/ShowDocument.h"

#include <functional>

namespace cue
{
/** Turns GO, STOP, PANIC and SELECT into voice operations by the show's mode.
    Holds no audio; reads the show and calls the voice engine. Message thread only.

    CUE MANUAL: GO with nothing playing starts the next cue; with a cue playing it
    fades that cue out and starts nothing. CUE AUTO and REGULAR PLAYER: GO fades out
    the most recent voice and starts the next cue (a crossfade); past the last cue it
    wraps only with repeat-all. Cues whose file is missing are skipped. */
class CueTransport
{
public:
    CueTransport (ShowDocument& show, VoiceEngine& engine);

    /** Fired after go (unless the list is empty), stop, panic, select and playNext. */
    std::function<void()> onChange;

    void go();

    /** Fades out the most recently started voice with the current cue's fade-out. */
    void stop();

    /** Fades out every voice over 30 ms. */
    void panic();

    /** Makes a cue the next one: 0 for a negative index, else at most the count. */
    void select (int index);

    /** Pushes one cue's play-to, gain, fade-out and loop to its playing voices. */
    void applyCueChanges (int index);

    /** The voice request of one cue, fades resolved against the show's global fades. */
    VoiceRequest makeRequest (int index) const;

    /** Starts the next playable cue, trying each cue at most once. */
    void playNext (bool advance);

    /** The cue that the next start tries first: 0..count (count = past the end). */
    int getNextIndex() const noexcept { return nextIndex; }

    /** The cue started last and not stopped since, or -1. */
    int getCurrentIndex() const noexcept { return currentIndex; }

    static constexpr double panicFadeMs = 30.0;

private:
    int count() const noexcept { return show->getNumCues(); }
    double currentFadeOutMs() const;
    void changed();

    ShowDocument* show;
    VoiceEngine* engine;
    int nextIndex = 0;
    int currentIndex = -1;
};
} // namespace cue
