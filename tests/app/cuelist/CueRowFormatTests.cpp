/*
 * Checks the pure helpers that turn a cue into a list row: time texts, the countdown's colour
 * levels, which zone a click falls in, the seek bar's place and the fraction under a pointer,
 * where a dragged row lands, and the view model built from a cue and its playback. Each case table
 * runs through one helper and streams the input into any failure, so a broken case names itself.
 * Geometry is checked for a row 800 wide and 62 high.
 */
#include "app/cuelist/CueRowFormat.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace cue
{
TEST (CueRowFormat, DurationsAreTruncatedMinutesAndSeconds)
{
    // Truncated, not rounded: 999.9 is still 0:00 and 59999 is 0:59; negatives show 0:00 and
    // minutes keep counting past an hour, 3700000 being 61:40.
    const std::pair<double, const char*> cases[] = {
        { -5.0, "0:00" }, { 0.0, "0:00" }, { 999.9, "0:00" }, { 59999.0, "0:59" },
        { 65000.0, "1:05" }, { 3700000.0, "61:40" },
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ (formatDurationMs (ms), text) << ms;
}

TEST (CueRowFormat, CuePointsInMillisecondsBelowASecondElseSeconds)
{
    // Below one second the whole milliseconds are kept, truncated (999.9 gives 999 ms); from 1000
    // on, seconds with two decimals; zero and below show a bare 0.
    const std::pair<double, const char*> cases[] = {
        { -1.0, "0" }, { 0.0, "0" }, { 999.9, "999 ms" }, { 1000.0, "1.00 s" }, { 1500.0, "1.50 s" },
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ (formatCuePointMs (ms), text) << ms;
}

TEST (CueRowFormat, CountdownTurnsAmberAtTwentySecondsAndRedAtTen)
{
    // Each bound belongs to the lower band: 10000 is still imminent and 20000 still soon.
    const std::pair<double, RemainingLevel> cases[] = {
        { 0.0, RemainingLevel::imminent },   { 10000.0, RemainingLevel::imminent }, { 10001.0, RemainingLevel::soon },
        { 20000.0, RemainingLevel::soon },   { 20001.0, RemainingLevel::plenty },
    };
    for (const auto& [ms, level] : cases)
        EXPECT_EQ (remainingTimeLevel (ms), level) << ms;
    EXPECT_EQ (remainingTimeColour (RemainingLevel::imminent), juce::Colour (0xffff6b6b));
    EXPECT_EQ (remainingTimeColour (RemainingLevel::soon), juce::Colour (0xffffc061));
    EXPECT_EQ (remainingTimeColour (RemainingLevel::plenty), juce::Colour (0xffedeef2));
}

TEST (CueRowFormat, ClickZonesOfARowOf800)
{
    struct Case
    {
        int x, y;
        bool missing, playing;
        RowZone zone;
    };
    // With W = 800: settings covers W − 46 to the edge, loop W − 80 to W − 47, relink W − 272 to W
    // − 165 only for a missing cue, and seek only for a playing cue, inside the bar from x 46 to
    // 517 and y 31 to 58.
    const Case cases[] = {
        { 799, 30, false, false, RowZone::settings }, // right margin
        { 754, 30, false, false, RowZone::settings }, // W - 46
        { 753, 30, false, false, RowZone::loop },
        { 720, 30, false, false, RowZone::loop },     // W - 80
        { 719, 30, true, false, RowZone::select },    // gain badge of a missing cue
        { 528, 30, true, false, RowZone::relink },    // W - 272: NAJÍT
        { 635, 30, true, false, RowZone::relink },    // W - 165
        { 636, 30, true, false, RowZone::select },    // W - 164
        { 527, 30, true, false, RowZone::select },
        { 600, 30, false, false, RowZone::select },   // NAJÍT column of a present cue
        { 100, 40, false, true, RowZone::seek },      // lower half of the text area, playing
        { 100, 40, false, false, RowZone::select },   // the same spot, not playing
        { 100, 20, false, true, RowZone::select },    // upper half
        { 46, 31, false, true, RowZone::seek },       // the seek area's corner
        { 517, 58, false, true, RowZone::seek },      // its last pixel: W - 283
        { 518, 40, false, true, RowZone::select },    // W - 282: the area ends
        { 45, 40, false, true, RowZone::select },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rowClickZone (800, 62, { c.x, c.y }, c.missing, c.playing), c.zone) << c.x << "," << c.y;

    EXPECT_EQ (cueRowSeekBar (800, 62), juce::Rectangle<int> (46, 31, 472, 28));
    EXPECT_DOUBLE_EQ (seekFractionAt (800, 62, 46), 0.0);
    // The bar starts at x 46 and is 472 wide, so its middle, 46 + 236 = 282, gives 0.5; points
    // left or right of it clamp to 0 and 1.
    EXPECT_DOUBLE_EQ (seekFractionAt (800, 62, 46 + 236), 0.5);
    EXPECT_DOUBLE_EQ (seekFractionAt (800, 62, 10), 0.0);
    EXPECT_DOUBLE_EQ (seekFractionAt (800, 62, 790), 1.0);
}

TEST (CueRowFormat, ReorderTargets)
{
    struct Case
    {
        int source, insert, count;
        std::optional<int> target;
    };
    // Inserting after the source lands one lower because the source's own slot closes (2 to gap 5
    // ends at 4, 0 to gap 10 at 9); the gaps just above or below the source are no move, and a gap
    // or source out of range gives none.
    const Case cases[] = {
        { 2, 5, 10, 4 },  { 2, 2, 10, std::nullopt }, { 2, 3, 10, std::nullopt }, { 5, 2, 10, 2 },
        { 0, 10, 10, 9 }, { 9, 10, 10, std::nullopt }, { 3, 0, 10, 0 },           { 2, -1, 10, std::nullopt },
        { 10, 3, 10, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (reorderTarget (c.source, c.insert, c.count), c.target) << c.source << " to " << c.insert;
}

TEST (CueRowFormat, RowViewOfACue)
{
    const auto texts = CueRowTexts::translated();
    CueItem cue;
    cue.file = juce::File ("/show/intro.wav");
    cue.sourceLengthMs = 125000.0;
    cue.gainDb = -3.0;

    // No name: the file name; the whole file: "od začátku · do konce" and the file's length.
    auto v = makeCueRowView (cue, 4, true, false, {}, texts);
    // Index 4 shows as number 5, and with no name the title is the file's name; 125000 ms formats
    // as 2:05.
    EXPECT_EQ (v.number, 5);
    EXPECT_EQ (v.title, "intro.wav");
    EXPECT_EQ (v.subtitle, CUE_TEXT ("  —  od začátku · do konce"));
    EXPECT_EQ (v.time, CueRowView::Time::duration);
    EXPECT_EQ (v.durationText, "2:05");
    EXPECT_TRUE (v.next);
    EXPECT_FALSE (v.showProgress);

    // A play range.
    cue.name = "Intro";
    cue.playFromMs = 500.0;
    cue.playToMs = 61500.0;
    v = makeCueRowView (cue, 0, false, false, {}, texts);
    EXPECT_EQ (v.title, "Intro");
    EXPECT_EQ (v.subtitle, CUE_TEXT ("  —  od 500 ms · do 61.50 s"));
    // The play range 500 to 61500 ms lasts 61000 ms, shown as 1:01.
    EXPECT_EQ (v.durationText, "1:01");

    // Playing: the countdown, the position and the progress, or the scrub position.
    CueRowPlayback playback;
    playback.playing = true;
    playback.nowPlaying = { true, cue.id, 15000.0, 61000.0 };
    v = makeCueRowView (cue, 0, false, false, playback, texts);
    EXPECT_EQ (v.time, CueRowView::Time::countdown);
    // 61000 − 15000 leaves 46000 ms, shown as −0:46 and above 20000, so plenty; progress is 15000
    // / 61000.
    EXPECT_EQ (v.remainingText, CUE_TEXT ("−0:46"));
    EXPECT_EQ (v.positionText, "0:15 / 1:01");
    EXPECT_EQ (v.remainingLevel, RemainingLevel::plenty);
    EXPECT_TRUE (v.showProgress);
    EXPECT_FLOAT_EQ (v.progress, (float) (15000.0 / 61000.0));
    playback.scrubbed = 0.75;
    // A scrub fraction wins over the playing position.
    EXPECT_FLOAT_EQ (makeCueRowView (cue, 0, false, false, playback, texts).progress, 0.75f);

    // Missing: the find button, whatever plays.
    cue.missing = true;
    v = makeCueRowView (cue, 0, false, false, playback, texts);
    EXPECT_EQ (v.time, CueRowView::Time::relink);
    EXPECT_EQ (v.relinkText, CUE_TEXT ("NAJÍT"));
    EXPECT_TRUE (v.missing);

    // A path from another system: its own name after the last separator.
    CueItem foreign;
    foreign.foreignFile = "C:\\Show\\sub/intro.wav";
    EXPECT_EQ (makeCueRowView (foreign, 0, false, false, {}, texts).title, "intro.wav");
}
} // namespace cue
