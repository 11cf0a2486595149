/*
 * Builds the remote state document from a RemoteStateSnapshot. buildRemoteState makes one object
 * per cue and, when a library exists, one per jingle. It then builds the top-level object with the
 * transport's position, the show's global settings and the current cue; buildRemoteStateJson turns
 * that into text. Every user-written text passes through listedText and every id through idText,
 * so cues, jingles and the current cue share the same forms.
 */
#include "app/remote/RemoteState.h"

#include "app/cuelist/CueFiles.h"

#include <algorithm>

namespace cue
{
namespace
{
    /** Texts come from any show file. */
    juce::String listedText (const juce::String& text)
    {
        // Only BEL (7) is replaced, with U+FFFD; any other text is returned as it is.
        return text.containsChar ((juce::juce_wchar) 7) ? text.replaceCharacter ((juce::juce_wchar) 7, (juce::juce_wchar) 0xfffd)
                                                         : text;
    }

    juce::String idText (const juce::Uuid& id)
    {
        return id.toString(); // 32 lower-case hexadecimal digits
    }

    juce::var cueObject (int index, const CueItem& cue)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("i", index);
        o->setProperty ("id", idText (cue.id));
        o->setProperty ("name", listedText (cueDisplayName (cue)));
        o->setProperty ("desc", listedText (cue.description));
        // durMs is the trimmed play length, so a cue played from 1,000 ms to 4,000 ms lists 3000.
        o->setProperty ("durMs", cuePlayLengthMs (cue));
        o->setProperty ("loop", cue.loop);
        return juce::var (o);
    }

    juce::var jingleObject (const RemoteJingleView& jingle)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", idText (jingle.id));
        // An empty name falls back to the file name without its extension, so "intro.wav" lists as
        // "intro".
        o->setProperty ("name", listedText (jingle.name.isNotEmpty() ? jingle.name : jingle.file.getFileNameWithoutExtension()));
        o->setProperty ("note", listedText (jingle.note));
        o->setProperty ("loop", jingle.loop);
        o->setProperty ("playing", jingle.playing);
        // A jingle that is not playing lists 0 whatever remainingSamples holds, and a busy one
        // never lists less than 0.
        o->setProperty ("remainingMs", jingle.playing ? std::max (0.0, jingle.remainingMs()) : 0.0);
        return juce::var (o);
    }
} // namespace

double cuePlayLengthMs (const CueItem& cue)
{
    // A play-to point of 0 or less counts as unset, and the file's length is used instead.
    // Example: length 10,000, from 2,500, to 0 gives 7500; a from point of 12,000 gives -2,000,
    // which is clamped to 0.
    const double end = cue.playToMs > 0.0 ? cue.playToMs : cue.sourceLengthMs;
    return std::max (0.0, end - cue.playFromMs);
}

juce::var buildRemoteState (const RemoteStateSnapshot& snapshot)
{
    const auto& show = snapshot.show;
    const auto& now = snapshot.nowPlaying;

    // The row is looked up only while something plays; a negative row leaves current null, so the
    // current name and description list empty.
    const int currentRow = now.active ? show.indexOf (now.cueId) : -1;
    const CueItem* current = currentRow >= 0 ? &show.cues[(size_t) currentRow] : nullptr;

    juce::Array<juce::var> cues;
    cues.ensureStorageAllocated (show.getNumCues());
    for (int i = 0; i < show.getNumCues(); ++i)
        cues.add (cueObject (i, show.cues[(size_t) i]));

    juce::Array<juce::var> jingles;
    if (snapshot.hasJingleLibrary)
        for (const auto& jingle : snapshot.jingles)
            jingles.add (jingleObject (jingle));

    auto* o = new juce::DynamicObject();
    o->setProperty ("playing", now.active);
    o->setProperty ("nextRow", snapshot.nextRow);
    o->setProperty ("elapsedMs", now.positionMs);
    o->setProperty ("totalMs", now.lengthMs);
    o->setProperty ("masterDb", show.global.masterGainDb);
    o->setProperty ("mode", playModeText (show.global.mode));
    o->setProperty ("repeatAll", show.global.repeatAll);
    o->setProperty ("moveNextAuto", show.global.moveNextAuto);
    o->setProperty ("duckEnabled", show.global.duckEnabled);
    o->setProperty ("currentRow", currentRow);
    o->setProperty ("currentName", current != nullptr ? listedText (cueDisplayName (*current)) : juce::String());
    o->setProperty ("currentDesc", current != nullptr ? listedText (current->description) : juce::String());
    // currentId depends on now.active, not on the row, so a playing cue that is no longer in the
    // show still lists its id.
    o->setProperty ("currentId", now.active ? idText (now.cueId) : juce::String());
    // Clamped at 0, so a position past the length lists 0 remaining.
    o->setProperty ("remainingMs", std::max (0.0, now.lengthMs - now.positionMs));
    o->setProperty ("cues", cues);
    o->setProperty ("jingles", jingles);
    return juce::var (o);
}

juce::String buildRemoteStateJson (const RemoteStateSnapshot& snapshot)
{
    // false selects the multi-line layout, and 15 caps the decimal places written for numbers.
    return juce::JSON::toString (buildRemoteState (snapshot), false, 15);
}
} // namespace cue
