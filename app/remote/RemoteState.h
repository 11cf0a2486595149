#pragma once

#include "engine/VoiceTypes.h"
#include "model/ShowDocument.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace cue
{
/** One jingle as the remote state lists it. */
struct RemoteJingleView
{
    juce::Uuid id;
    juce::String name;   ///< may be empty: the file name without extension is listed then
    juce::File file;
    juce::String note;
    bool loop = false;
};

/** One of the engine's four jingle slots, read without a lock on the message thread. */
struct RemoteJingleSlot
{
    juce::Uuid owner;              ///< the jingle that last filled the slot
    bool busy = false;             ///< the slot's state word is not free (playing or stopping)
    std::int64_t endSample = 0;    ///< at 48,000 per second
    std::int64_t positionSample = 0;
};
using RemoteJingleSlots = std::array<RemoteJingleSlot, 4>;

/** True when a busy slot is owned by the jingle. */
bool isJingleBusy (const RemoteJingleSlots& slots, const juce::Uuid& jingle);

/** What is left of the jingle in the first busy slot it owns, in milliseconds (at least
    0); 0 when it owns none. */
double jingleRemainingMs (const RemoteJingleSlots& slots, const juce::Uuid& jingle);

/** The length a cue plays, as listed: from its play-from point to its play-to point (or
    the end of the file when that is not set), at least 0. */
double cuePlayLengthMs (const CueItem& cue);

/** The name a cue is listed with: its name, or the file name with extension when the
    name is empty (also of a path from another system). */
juce::String cueDisplayName (const CueItem& cue);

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
    RemoteJingleSlots slots {};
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
