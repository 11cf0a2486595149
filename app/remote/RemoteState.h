#pragma once

#include "engine/VoiceTypes.h"
#include "model/ShowDocument.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace cue
{
/** One jingle as the remote state lists it, with what its slots show (the jingle
    control's isJinglePlaying and jingleRemainingSamples). */
struct RemoteJingleView
{
    juce::Uuid id;
    juce::String name;   ///< may be empty: the file name without extension is listed then
    juce::File file;
    juce::String note;
    bool loop = false;
    bool playing = false;     ///< a slot it filled is busy (playing or stopping)
    int remainingSamples = 0; ///< of its first busy slot, at 48,000 per second

    /** What is left, in milliseconds. */
    double remainingMs() const noexcept { return remainingSamples / 48000.0 * 1000.0; }
};

/** The length a cue plays, as listed: from its play-from point to its play-to point (or
    the end of the file when that is not set), at least 0. */
double cuePlayLengthMs (const CueItem& cue);

/** Everything the state document is made of, taken on the message thread at one moment.
    The functions below only read it (and the show it refers to): message thread, or
    any thread that holds the show still. */
struct RemoteStateSnapshot
{
    const ShowDocument& show;   ///< cues, mode, switches and master gain
    NowPlayingInfo nowPlaying;  ///< the status timer's snapshot of this tick
    int nextRow = 0;            ///< the transport's next cue (the count: past the end)
    bool hasJingleLibrary = false;
    std::vector<RemoteJingleView> jingles;
};

/** The state document as an object, keys in their fixed order: "playing", "nextRow",
    "elapsedMs", "totalMs", "masterDb", "mode", "repeatAll", "moveNextAuto",
    "duckEnabled", "currentRow", "currentName", "currentDesc", "currentId",
    "remainingMs", "cues", "jingles". */
juce::var buildRemoteState (const RemoteStateSnapshot& snapshot);

/** The document as the server hands it out: JSON in the multi-line layout, numbers with
    at most 15 decimal places. A BEL character in a text (the framework's writer would
    make it an escape that no JSON reader accepts, and the phone would show nothing)
    is listed as U+FFFD. */
juce::String buildRemoteStateJson (const RemoteStateSnapshot& snapshot);
} // namespace cue
