/*
 * Tests the free functions behind the cue inspector. parseTimecode reads typed times.
 * commitInspectorFields writes the fields into a cue, holding the play range to the file's length
 * and storing a fade equal to the show's as inherited (-1). inspectorFieldsOf and fadeCaptionsFor
 * go the other way, from cue to controls, and a shown-then-committed cue keeps its values.
 */
#include "app/inspector/CueEdits.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cue
{
TEST (CueEdits, TimeTextsReadAsHoursMinutesAndSeconds)
{
    // Colon parts are read from the right as seconds, minutes and hours, and parts beyond hours
    // are dropped: "1:2:3:4" gives 2*3600 + 3*60 + 4 = 7384. A part that is no number counts 0
    // ("a:30" gives 30, "1:xx" gives 60), as do a minutes part with a fraction ("1.5:30" gives
    // 30), seconds with two dots ("1:2.5.1" gives 60) and negatives.
    const std::pair<const char*, double> cases[] = {
        { "", 0.0 },           { "   ", 0.0 },        { "90", 90.0 },          { "1:30", 90.0 },
        { " 1:30.000 ", 90.0 }, { "1:02:05.5", 3725.5 }, { "0.250", 0.25 },     { "a:30", 30.0 },
        { "1:2:3:4", 7384.0 },  // parts in front of the hours are ignored
        { "1:xx", 60.0 },       { ":30", 30.0 },         { "1:", 60.0 },         { "1.5:30", 30.0 },
        { "1:2.5.1", 60.0 },    { ".", 0.0 },            { "-5", 0.0 },
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_DOUBLE_EQ (parseTimecode (CUE_TEXT (text)), seconds) << text;

    // A wall of digits is no time rather than an infinite one.
    EXPECT_EQ (parseTimecode (juce::String::repeatedString ("9", 400)), 0.0);
}

TEST (CueEdits, ACommitWritesEveryFieldWithTheRangeHeldToTheFile)
{
    ShowGlobals globals;
    globals.globalFadeInMs = 0.0;
    globals.globalFadeOutMs = 1500.0;

    struct Case
    {
        const char* from;
        const char* to;
        double lengthMs;
        double playFromMs, playToMs;
    };
    const Case cases[] = {
        { "1:30", "", 0.0, 90000.0, 0.0 },           // empty PLAY TO: to the end
        { "90", "  ", 0.0, 90000.0, 0.0 },
        { "0:20", "0:10", 60000.0, 20000.0, 20000.0 }, // PLAY TO before PLAY FROM is raised to it
        { "0:20", "0:45", 60000.0, 20000.0, 45000.0 },
        { "2:00", "3:00", 60000.0, 60000.0, 60000.0 }, // both held to the file's length
        { "2:00", "3:00", 0.0, 120000.0, 180000.0 },   // unknown length: not held
        { "xyz", "0:05", 60000.0, 0.0, 5000.0 },
    };
    for (const auto& c : cases)
    {
        CueItem cue;
        cue.sourceLengthMs = c.lengthMs;
        InspectorFields f;
        f.name = "n";
        f.description = "d";
        f.playFromText = c.from;
        f.playToText = c.to;
        f.gainDb = -3.5;
        f.fadeInMs = 0.0;
        f.fadeOutMs = 1500.0;
        // Name, description and gain are written on every commit, whatever the range does.
        commitInspectorFields (cue, f, globals);
        EXPECT_EQ (cue.playFromMs, c.playFromMs) << c.from << " / " << c.to;
        EXPECT_EQ (cue.playToMs, c.playToMs) << c.from << " / " << c.to;
        EXPECT_EQ (cue.name, "n");
        EXPECT_EQ (cue.description, "d");
        EXPECT_EQ (cue.gainDb, -3.5);
    }
}

TEST (CueEdits, AFadeEqualToTheShowsWithinHalfAMillisecondIsInherited)
{
    ShowGlobals globals;
    globals.globalFadeInMs = 200.0;
    globals.globalFadeOutMs = 1500.0;

    const std::pair<double, double> cases[] = {
        { 1500.0, -1.0 }, { 1500.4, -1.0 }, { 1499.6, -1.0 }, { 1500.5, 1500.5 }, { 1510.0, 1510.0 }, { 0.0, 0.0 },
    };
    for (const auto& [slider, stored] : cases)
    {
        CueItem cue;
        // The earlier 777 is overwritten in every case, by -1 or by the slider's value.
        cue.fadeOutMs = 777.0;
        InspectorFields f;
        f.fadeInMs = 200.0;
        f.fadeOutMs = slider;
        commitInspectorFields (cue, f, globals);
        EXPECT_EQ (cue.fadeOutMs, stored) << slider;
        EXPECT_EQ (cue.fadeInMs, -1.0);

        const auto captions = fadeCaptionsFor (200.0, slider, globals);
        EXPECT_EQ (captions.fadeIn, CUE_TR ("FADE IN  (dědí globální)"));
        EXPECT_EQ (captions.fadeOut, stored < 0.0 ? CUE_TR ("FADE OUT  (dědí globální)") : CUE_TR ("FADE OUT  (vlastní)"))
            << slider;
    }
    // 10 ms off the show's 200 makes the fade in the cue's own.
    EXPECT_EQ (fadeCaptionsFor (210.0, 1500.0, globals).fadeIn, CUE_TR ("FADE IN  (vlastní)"));
}

TEST (CueEdits, TheControlsShowTheCueWithInheritedFadesAsTheShows)
{
    ShowGlobals globals;
    globals.globalFadeInMs = 250.0;
    globals.globalFadeOutMs = 1500.0;

    CueItem cue;
    cue.name = "Intro";
    cue.description = "Vstup";
    cue.playFromMs = 65250.0;
    cue.playToMs = 0.0;
    cue.gainDb = 2.5;
    cue.fadeInMs = -1.0;
    cue.fadeOutMs = 800.0;

    // An inherited fade in (-1) is shown as the show's 250. 65250 ms is written as minutes,
    // seconds and milliseconds: "1:05.250". A PLAY TO of 0 shows as empty.
    const auto f = inspectorFieldsOf (cue, globals);
    EXPECT_EQ (f.name, "Intro");
    EXPECT_EQ (f.description, "Vstup");
    EXPECT_EQ (f.playFromText, "1:05.250");
    EXPECT_EQ (f.playToText, "");
    EXPECT_EQ (f.gainDb, 2.5);
    EXPECT_EQ (f.fadeInMs, 250.0);
    EXPECT_EQ (f.fadeOutMs, 800.0);

    cue.playToMs = 3725000.0;
    // From one hour up the hours are written too: 3725000 ms is "1:02:05.000".
    EXPECT_EQ (inspectorFieldsOf (cue, globals).playToText, "1:02:05.000");

    // Shown and committed again unchanged, the cue keeps its values.
    auto again = cue;
    // The inherited fade in is shown as 250, equal to the show's, so it commits back as -1.
    commitInspectorFields (again, inspectorFieldsOf (cue, globals), globals);
    EXPECT_EQ (again.playFromMs, cue.playFromMs);
    EXPECT_EQ (again.playToMs, cue.playToMs);
    EXPECT_EQ (again.fadeInMs, -1.0);
    EXPECT_EQ (again.fadeOutMs, 800.0);

    // Titles count from 1: index 0 shows as #1.
    EXPECT_EQ (inspectorTitleFor (0), CUE_TR ("Skladba #") + "1");
}
} // namespace cue
