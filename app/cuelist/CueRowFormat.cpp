/*
 * Turns a cue and the playback snapshot into the texts and flags of its row, and maps a press on a
 * row to a zone by fixed pixel offsets from its right edge. makeCueRowView chooses one of three
 * time displays: the relink button for a missing file, a countdown while the cue plays, and
 * otherwise the planned duration. rowClickZone and seekFractionAt both take the bar from
 * cueRowSeekBar, so a press and its seek fraction agree.
 */
#include "app/cuelist/CueRowFormat.h"

#include "app/cuelist/CueFiles.h"
#include "platform/Text.h"

#include <cmath>

namespace cue
{
juce::String formatDurationMs (double ms)
{
    // Truncated to whole seconds; for example, 65999 ms gives 65 s, shown as "1:05".
    const auto seconds = (juce::int64) (juce::jmax (0.0, ms) / 1000.0);
    return juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

juce::String formatCuePointMs (double ms)
{
    if (ms <= 0.0)
        return "0";
    if (ms < 1000.0)
        return juce::String ((juce::int64) ms) + " ms";
    // For example, 1500 ms gives "1.50 s".
    return juce::String (ms / 1000.0, 2) + " s";
}

RemainingLevel remainingTimeLevel (double remainingMs)
{
    if (remainingMs <= 10000.0)
        return RemainingLevel::imminent;
    if (remainingMs <= 20000.0)
        return RemainingLevel::soon;
    return RemainingLevel::plenty;
}

CueRowTexts CueRowTexts::translated()
{
    return { CUE_TR ("začátku"), CUE_TR ("konce"), CUE_TR (" · "), CUE_TR ("  —  od "), CUE_TR ("do "), CUE_TR ("NAJÍT") };
}

CueRowView makeCueRowView (const CueItem& cue, int index, bool next, bool selected, const CueRowPlayback& playback,
                           const CueRowTexts& texts)
{
    CueRowView v;
    v.number = index + 1;
    v.title = cueDisplayName (cue);
    // A zero cue point means no trim: with playFromMs 0 and playToMs 90000, the subtitle is
    // fromPrefix, fromStart, separator, toPrefix, then "90.00 s".
    v.subtitle = texts.fromPrefix + (cue.playFromMs > 0.0 ? formatCuePointMs (cue.playFromMs) : texts.fromStart)
                 + texts.separator + texts.toPrefix
                 + (cue.playToMs > 0.0 ? formatCuePointMs (cue.playToMs) : texts.toEnd);
    v.description = cue.description;
    v.playing = playback.playing;
    v.next = next;
    v.selected = selected;
    v.missing = cue.missing;
    v.loop = cue.loop;
    v.peakWarning = cue.peakWarning.isNotEmpty();
    v.gainDb = cue.gainDb;

    const auto& now = playback.nowPlaying;
    if (cue.missing)
    {
        v.time = CueRowView::Time::relink;
        v.relinkText = texts.relink;
    }
    else if (playback.playing)
    {
        // For example, a length of 95000 ms at position 80000 ms leaves 15000 ms: "−0:15", at the
        // soon level.
        const double remaining = juce::jmax (0.0, now.lengthMs - now.positionMs);
        v.time = CueRowView::Time::countdown;
        v.remainingText = CUE_TEXT ("−") + formatDurationMs (remaining);
        v.remainingLevel = remainingTimeLevel (remaining);
        v.positionText = formatDurationMs (now.positionMs) + " / " + formatDurationMs (now.lengthMs);
    }
    else
    {
        // Without an end point the source length is the end; for example, a source of 180000 ms
        // played from 30000 ms shows "2:30".
        const double end = cue.playToMs > 0.0 ? cue.playToMs : cue.sourceLengthMs;
        v.durationText = formatDurationMs (end - cue.playFromMs);
    }

    v.showProgress = playback.playing && now.lengthMs > 0.0;
    if (v.showProgress)
        v.progress = (float) juce::jlimit (0.0, 1.0, playback.scrubbed ? *playback.scrubbed : now.positionMs / now.lengthMs);
    return v;
}

RowZone rowClickZone (int w, int rowHeight, juce::Point<int> p, bool missing, bool playingWithLength)
{
    // The zones are tested from the right edge inward; for example, at width 600, x 554 and above
    // is settings, 520 to 553 is loop, and 328 to 435 is relink for a missing cue.
    if (p.x >= w - 46)
        return RowZone::settings;
    if (p.x >= w - 80)
        return RowZone::loop;
    if (missing && p.x >= w - 272 && p.x < w - 164)
        return RowZone::relink;
    if (playingWithLength && cueRowSeekBar (w, rowHeight).contains (p))
        return RowZone::seek;
    return RowZone::select;
}

double seekFractionAt (int rowWidth, int rowHeight, int x)
{
    const auto bar = cueRowSeekBar (rowWidth, rowHeight);
    // The width is held to at least 1 so an empty bar cannot divide by zero.
    return juce::jlimit (0.0, 1.0, (double) (x - bar.getX()) / (double) juce::jmax (1, bar.getWidth()));
}

std::optional<int> reorderTarget (int source, int insertIndex, int count)
{
    if (source < 0 || source >= count || insertIndex < 0)
        return std::nullopt;
    // For example, in 5 rows, dragging row 1 to insertion index 4 gives 3; index 2 gives 1, the
    // source itself, so nothing moves.
    const int target = juce::jmin (insertIndex - (source < insertIndex ? 1 : 0), count - 1);
    if (target == source)
        return std::nullopt;
    return target;
}
} // namespace cue
