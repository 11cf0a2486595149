#pragma once

#include "engine/VoiceTypes.h"
#include "model/ShowDocument.h"
#include "ui/cuelist/CueRowPainter.h"

#include <optional>

namespace cue
{
/** What a cue row shows and where a press on it lands, as pure functions of the cue
    and the row's size, so they are checked without a window. */

/** Minutes and seconds of a duration, truncated: 65,000 ms gives "1:05", 3,700,000
    ms "61:40"; negative values "0:00". */
juce::String formatDurationMs (double ms);

/** A cue point: "0" at or below zero, "999 ms" below a second, else seconds with two
    decimals ("1.50 s"). */
juce::String formatCuePointMs (double ms);

/** The countdown's urgency: red at 10 s or less, amber at 20 s or less. */
RemainingLevel remainingTimeLevel (double remainingMs);

/** The translated fragments of a row's subtitle, renewed when the language changes. */
struct CueRowTexts
{
    juce::String fromStart, toEnd, separator, fromPrefix, toPrefix, relink;

    /** The fragments in the current language. */
    static CueRowTexts translated();
};

/** The playing state a row is painted with. */
struct CueRowPlayback
{
    bool playing = false;           ///< the most recent voice plays this cue
    NowPlayingInfo nowPlaying;      ///< its position and length when playing
    std::optional<double> scrubbed; ///< the fraction shown while this row is scrubbed
};

/** Everything a row shows for one cue. */
CueRowView makeCueRowView (const CueItem& cue, int index, bool next, bool selected, const CueRowPlayback& playback,
                           const CueRowTexts& texts);

/** The zones of a row that a press can hit. */
enum class RowZone
{
    settings, ///< the gear and the right margin: x >= W - 46
    loop,     ///< the loop button: W - 80 <= x < W - 46
    relink,   ///< the find button of a missing cue: W - 272 <= x < W - 164
    seek,     ///< the progress bar of the playing row (with a known length)
    select    ///< anywhere else: select, make next, arm a reorder drag
};

/** Which zone a press at a point of a row of the given size hits. */
RowZone rowClickZone (int rowWidth, int rowHeight, juce::Point<int> position, bool missing, bool playingWithLength);

/** The fraction of the seek bar at x, 0..1. */
double seekFractionAt (int rowWidth, int rowHeight, int x);

/** Where a row dragged from source and released at an insertion index goes in a list
    of count rows: the index less one when the source lies above it, at most count - 1.
    None when that is the source itself (nothing moves). */
std::optional<int> reorderTarget (int source, int insertIndex, int count);
} // namespace cue
