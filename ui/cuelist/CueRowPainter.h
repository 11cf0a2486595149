#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cue
{
/** The columns of one cue row, in row coordinates. The content box runs from x 16 to
    W - 16 at y 8 with height H - 16; the columns are cut from it in a fixed order, each
    taking what it needs or what is left: from the right the gear (30), a gap (4), the
    loop button (30), a gap (4), the gain badge (74), a gap (6), the time column (108), a
    gap (10); then from the left the number (22) and a gap (8). The text area is what
    remains. On a wide row: gear W-46..W-16, loop W-80..W-50, gain W-158..W-84, time
    W-272..W-164, number 16..38, text 46..W-282. */
struct CueRowColumns
{
    juce::Rectangle<int> content, gear, loop, gain, time, number, text;
};

CueRowColumns cueRowColumns (int width, int height);

/** Where a press scrubs the playing row: the lower half of the text area of a row of
    the given width and height (x 46 to W - 282, y 31 to 59 for a wide row of 62). */
juce::Rectangle<int> cueRowSeekBar (int width, int rowHeight);

/** How urgent the countdown of the playing row looks. */
enum class RemainingLevel
{
    plenty,  ///< white
    soon,    ///< amber: 20 s or less
    imminent ///< red: 10 s or less
};

/** Everything one row shows, already worked out: the painter decides only where and
    in which colour. */
struct CueRowView
{
    enum class Time
    {
        duration,  ///< the play range's length, muted
        countdown, ///< the playing cue: remaining time over position / length
        relink     ///< the file is missing: the find button
    };

    int number = 0;             ///< row index + 1
    juce::String title;
    juce::String subtitle;      ///< "  —  od … · do …"
    juce::String description;   ///< empty: one centred name line
    bool playing = false;
    bool next = false;
    bool selected = false;
    bool missing = false;
    bool loop = false;
    bool peakWarning = false;
    double gainDb = 0.0;

    Time time = Time::duration;
    juce::String durationText;  ///< Time::duration
    juce::String remainingText; ///< Time::countdown, with its leading minus sign
    juce::String positionText;  ///< Time::countdown: "position / length"
    RemainingLevel remainingLevel = RemainingLevel::plenty;
    juce::String relinkText;    ///< Time::relink: the button's (translated) caption

    bool showProgress = false;  ///< the playing row's progress bar
    float progress = 0.0f;      ///< 0..1
};

/** The countdown's colour for its level. */
juce::Colour remainingTimeColour (RemainingLevel level);

/** Paints one row of the cue list into a box of width x height at the origin. */
void paintCueRow (juce::Graphics& g, const CueRowView& row, int width, int height);
} // namespace cue
