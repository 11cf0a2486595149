/*
 * Tests how a ShowDocument, with its global settings and cue list, is written to project text and
 * read back. parseProjectText turns text into a juce::var and fromVar fills the document from it;
 * toVar with projectToText goes the other way. A hand-written golden project and a table of global
 * objects pin the reader's keys, defaults and type conversions. Other tests pin the writer's key
 * order and line endings, which fields stay out of the file, how bad or duplicate cue ids and
 * foreign file paths are handled, and the parser's nesting limit.
 */
#include "model/ProjectFile.h"
#include "model/ShowDocument.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
// Parses and records a test failure if the parser refuses. A failed parse leaves the output alone,
// so the returned var is then still void.
juce::var parse (const juce::String& text)
{
    juce::var v;
    const auto r = parseProjectText (text, v);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return v;
}

// Parses and then fills a new document, the same path a loaded project takes.
ShowDocument read (const juce::String& text)
{
    ShowDocument show;
    show.fromVar (parse (text));
    return show;
}

// Returns property names in the object's stored order, which for juce::DynamicObject is insertion
// order, so the writer's key order can be asserted. A non-object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

// Written by hand: a key misspelled the same way in writer and reader would survive a
// round trip, but not this file.
const char* const goldenProject = R"({
  "format": "Ferrolin",
  "version": 1,
  "global": {
    "mode": "manual",
    "globalFadeInMs": 250.5,
    "globalFadeOutMs": 3000,
    "masterGainDb": -6.5,
    "monoOutput": true,
    "fadeShape": "linear",
    "remoteEnabled": true,
    "remotePort": 9001,
    "duckEnabled": true,
    "duckThresholdDb": -40,
    "duckAttackMs": 5,
    "duckReleaseMs": 400,
    "duckDelayMs": 250,
    "duckDepthDb": -20,
    "duckKeyChannel": 3,
    "duckInputDevice": "USB Mic"
  },
  "cues": [
    {
      "id": "0123456789abcdef0123456789abcdef",
      "name": "Overture",
      "description": "Lights down first",
      "file": "/shows/overture.wav",
      "sourceLengthMs": 120000.25,
      "playFromMs": 1000,
      "playToMs": 90000,
      "gainDb": -3,
      "fadeInMs": 500,
      "fadeOutMs": 2500,
      "loop": true,
      "peakWarning": "Peak at 0:12"
    }
  ],
  "masterPlugins": []
})";

// The golden file also has a masterPlugins key that the writer never emits, so reading must pass
// over a key it does not use.
TEST (ProjectFile, ReadsGoldenFileFieldByField)
{
    const auto show = read (goldenProject);
    const auto& g = show.global;
    // The text "manual" maps to PlayMode::cueManual. Mode and fade-shape texts are matched
    // case-sensitively, as the table below shows.
    EXPECT_EQ (g.mode, PlayMode::cueManual);
    EXPECT_EQ (g.globalFadeInMs, 250.5);
    EXPECT_EQ (g.globalFadeOutMs, 3000.0);
    EXPECT_EQ (g.masterGainDb, -6.5);
    EXPECT_TRUE (g.monoOutput);
    EXPECT_EQ (g.fadeShape, FadeShape::linear);
    EXPECT_TRUE (g.remoteEnabled);
    EXPECT_EQ (g.remotePort, 9001);
    EXPECT_TRUE (g.duckEnabled);
    EXPECT_EQ (g.duckThresholdDb, -40.0);
    EXPECT_EQ (g.duckAttackMs, 5.0);
    EXPECT_EQ (g.duckReleaseMs, 400.0);
    EXPECT_EQ (g.duckDelayMs, 250.0);
    EXPECT_EQ (g.duckDepthDb, -20.0);
    EXPECT_EQ (g.duckKeyChannel, 3);
    EXPECT_EQ (g.duckInputDevice, "USB Mic");

    ASSERT_EQ (show.cues.size(), 1u);
    const auto& c = show.cues[0];
    EXPECT_EQ (c.id.toString(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (c.name, "Overture");
    EXPECT_EQ (c.description, "Lights down first");
    // An absolute path on this platform is read into a juce::File.
    EXPECT_EQ (c.file.getFullPathName(), "/shows/overture.wav");
    EXPECT_EQ (c.sourceLengthMs, 120000.25);
    EXPECT_EQ (c.playFromMs, 1000.0);
    EXPECT_EQ (c.playToMs, 90000.0);
    EXPECT_EQ (c.gainDb, -3.0);
    EXPECT_EQ (c.fadeInMs, 500.0);
    EXPECT_EQ (c.fadeOutMs, 2500.0);
    EXPECT_TRUE (c.loop);
    // The golden file has no key for missing, and reading leaves it false.
    EXPECT_FALSE (c.missing);
    EXPECT_EQ (c.peakWarning, "Peak at 0:12");
}

TEST (ProjectFile, WriterEmitsExactlyTheKeysInOrder)
{
    ShowDocument show;
    show.cues.push_back ({});
    const auto project = show.toVar();

    // A default cue is pushed so that the cue object's keys can be listed. App-only globals such
    // as the remote token do not appear among the global keys.
    EXPECT_EQ (keysOf (project).joinIntoString (","), "format,version,global,cues");
    EXPECT_EQ (keysOf (project["global"]).joinIntoString (","),
               "mode,globalFadeInMs,globalFadeOutMs,masterGainDb,monoOutput,fadeShape,remoteEnabled,remotePort,"
               "duckEnabled,duckThresholdDb,duckAttackMs,duckReleaseMs,duckDelayMs,duckDepthDb,duckKeyChannel,"
               "duckInputDevice");
    EXPECT_EQ (keysOf (project["cues"][0]).joinIntoString (","),
               "id,name,description,file,sourceLengthMs,playFromMs,playToMs,gainDb,fadeInMs,fadeOutMs,loop,"
               "peakWarning");
}

TEST (ProjectFile, DefaultShowWritesDefaults)
{
    // A default document writes mode auto, fade shape equalPower and each number at its field's
    // default.
    const auto project = ShowDocument().toVar();
    const auto g = project["global"];
    EXPECT_EQ (project["format"].toString(), "Ferrolin");
    // version and remotePort must be written as JSON integers, not doubles.
    EXPECT_TRUE (project["version"].isInt());
    EXPECT_EQ ((int) project["version"], 1);
    EXPECT_EQ (g["mode"].toString(), "auto");
    EXPECT_EQ ((double) g["globalFadeInMs"], 0.0);
    EXPECT_EQ ((double) g["globalFadeOutMs"], 1500.0);
    EXPECT_EQ (g["fadeShape"].toString(), "equalPower");
    EXPECT_TRUE (g["remotePort"].isInt());
    EXPECT_EQ ((int) g["remotePort"], 8770);
    EXPECT_EQ ((double) g["duckThresholdDb"], -30.0);
    EXPECT_EQ ((double) g["duckAttackMs"], 20.0);
    EXPECT_EQ ((double) g["duckReleaseMs"], 800.0);
    EXPECT_EQ ((double) g["duckDelayMs"], 1000.0);
    EXPECT_EQ ((double) g["duckDepthDb"], -15.0);
    EXPECT_EQ ((int) g["duckKeyChannel"], 0);
    EXPECT_EQ (g["duckInputDevice"].toString(), "");
    ASSERT_TRUE (project["cues"].isArray());
    EXPECT_EQ (project["cues"].size(), 0);
}

TEST (ProjectFile, ModeWritesAndFadeShape)
{
    // Each PlayMode value has its text. A value with no name, 7 or -1, is written as auto.
    for (auto [mode, text] : std::vector<std::pair<int, const char*>> { { 0, "manual" }, { 1, "auto" }, { 2, "regular" }, { 7, "auto" }, { -1, "auto" } })
    {
        ShowDocument show;
        show.global.mode = static_cast<PlayMode> (mode);
        EXPECT_EQ (show.toVar()["global"]["mode"].toString(), text) << mode;
    }

    ShowDocument show;
    show.global.fadeShape = FadeShape::linear;
    EXPECT_EQ (show.toVar()["global"]["fadeShape"].toString(), "linear");
    // An out-of-range fade shape is written as equalPower, not as its number.
    show.global.fadeShape = static_cast<FadeShape> (5);
    EXPECT_EQ (show.toVar()["global"]["fadeShape"].toString(), "equalPower");
}

TEST (ProjectFile, TextIsMultiLineCrLfWithoutBom)
{
    ShowDocument show;
    show.cues.push_back ({});
    const auto text = projectToText (show.toVar());
    // After every CRLF is removed no bare LF may remain, and the first character is the opening
    // brace, so no byte-order mark comes before it.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (text.startsWithChar ('{'));
}

TEST (ProjectFile, RoundTripKeepsEverySavedField)
{
    ShowDocument show;
    auto& g = show.global;
    // Every global field is set away from its default, the app-only ones included, so the round
    // trip shows which come back and which do not.
    g = { PlayMode::regularPlayer, 12.5, 800.0, FadeShape::linear, -9.25, true, true, 9100, "token", true, true, -33.0, 7.0, 900.0, 1200.0, -18.0, 2,
          CUE_TEXT ("Mikrofon č. 1"), true, true };

    CueItem a;
    // Quotes, newline, CRLF, tab and backslash in the names test the writer's escaping.
    a.name = CUE_TEXT ("Příliš žluťoučký kůň \"úpěl\"\nďábelské ódy");
    a.description = CUE_TEXT ("Řádek 1\r\nŘádek 2\t\\ konec");
    // An absolute path with quotes and non-ASCII letters, so it is read back as a juce::File.
    a.file = juce::File (CUE_TEXT ("/tmp/Hudba/ěščř \"x\"/záznam.wav"));
    a.sourceLengthMs = 1234.5678901;
    a.playFromMs = 1.5;
    a.playToMs = 1000.25;
    a.gainDb = -0.1;
    a.fadeInMs = 0.0;
    a.fadeOutMs = 3000.0;
    a.loop = true;
    // Set to show that the writer leaves it out.
    a.missing = true;
    a.peakWarning = CUE_TEXT ("Špička 0:01");
    CueItem b;
    b.name = "second";
    show.cues = { a, b };

    ShowDocument back;
    // Goes through the full text path: document to var to text to var to document.
    back.fromVar (parse (projectToText (show.toVar())));

    const auto& bg = back.global;
    EXPECT_EQ (bg.mode, PlayMode::regularPlayer);
    EXPECT_EQ (bg.globalFadeInMs, 12.5);
    EXPECT_EQ (bg.globalFadeOutMs, 800.0);
    EXPECT_EQ (bg.fadeShape, FadeShape::linear);
    EXPECT_EQ (bg.masterGainDb, -9.25);
    EXPECT_TRUE (bg.monoOutput);
    EXPECT_TRUE (bg.remoteEnabled);
    EXPECT_EQ (bg.remotePort, 9100);
    EXPECT_TRUE (bg.duckEnabled);
    EXPECT_EQ (bg.duckThresholdDb, -33.0);
    EXPECT_EQ (bg.duckAttackMs, 7.0);
    EXPECT_EQ (bg.duckReleaseMs, 900.0);
    EXPECT_EQ (bg.duckDelayMs, 1200.0);
    EXPECT_EQ (bg.duckDepthDb, -18.0);
    EXPECT_EQ (bg.duckKeyChannel, 2);
    EXPECT_EQ (bg.duckInputDevice, CUE_TEXT ("Mikrofon č. 1"));
    // Application settings never travel in the project.
    EXPECT_EQ (bg.remoteToken, "");
    EXPECT_FALSE (bg.remoteRequireToken || bg.repeatAll || bg.moveNextAuto);

    ASSERT_EQ (back.cues.size(), 2u);
    const auto& r = back.cues[0];
    EXPECT_EQ (r.id, a.id);
    EXPECT_EQ (r.name, a.name);
    EXPECT_EQ (r.description, a.description);
    EXPECT_EQ (r.file, a.file);
    EXPECT_EQ (r.sourceLengthMs, a.sourceLengthMs);
    EXPECT_EQ (r.playFromMs, a.playFromMs);
    EXPECT_EQ (r.playToMs, a.playToMs);
    EXPECT_EQ (r.gainDb, a.gainDb);
    EXPECT_EQ (r.fadeInMs, 0.0);
    EXPECT_EQ (r.fadeOutMs, 3000.0);
    EXPECT_TRUE (r.loop);
    EXPECT_FALSE (r.missing) << "the missing flag lives only at run time";
    EXPECT_EQ (r.peakWarning, a.peakWarning);
    EXPECT_EQ (back.cues[1].id, b.id);
    EXPECT_EQ (back.cues[1].name, "second");
}

TEST (ProjectFile, FromVarFiresOnceAndReplaces)
{
    ShowDocument show;
    show.cues.resize (3);
    show.global.repeatAll = true;
    int changes = 0;
    // onChange counts notifications; fromVar must fire it once for the whole replacement, not once
    // per cue.
    show.onChange = [&] { ++changes; };
    show.fromVar (parse (R"({"cues":[{},{}]})"));
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (show.cues.size(), 2u);
    // This text has no global object, so a setting set beforehand is reset to its default.
    EXPECT_FALSE (show.global.repeatAll);
}

// The reader's table: what each "global" text reads as.
struct GlobalCase
{
    // Holds the global text appended to the project, then the expected mode and fade shape as enum
    // integers, both global fades, master gain, remote switch and port, duck switch and threshold.
    const char* global;
    int mode, fadeShape;
    double fadeIn, fadeOut, master;
    bool remote;
    int port;
    bool duck;
    double threshold;
};

// Parameterised over the GlobalCase rows below.
class ProjectGlobalTest : public ::testing::TestWithParam<GlobalCase> {};

TEST_P (ProjectGlobalTest, ReadsWithDefaultsAndCoercions)
{
    const auto& p = GetParam();
    // The global text is spliced in after the version key, so it must start with a comma when it
    // is not empty.
    const auto show = read (juce::String (R"({"format":"Ferrolin","version":1)") + p.global + "}");
    const auto& g = show.global;
    EXPECT_EQ (static_cast<int> (g.mode), p.mode);
    EXPECT_EQ (static_cast<int> (g.fadeShape), p.fadeShape);
    EXPECT_EQ (g.globalFadeInMs, p.fadeIn);
    EXPECT_EQ (g.globalFadeOutMs, p.fadeOut);
    EXPECT_EQ (g.masterGainDb, p.master);
    EXPECT_EQ (g.remoteEnabled, p.remote);
    EXPECT_EQ (g.remotePort, p.port);
    EXPECT_EQ (g.duckEnabled, p.duck);
    EXPECT_EQ (g.duckThresholdDb, p.threshold);
    // No row sets attack or depth, so every row expects their defaults of 20 and -15.
    EXPECT_EQ (g.duckAttackMs, 20.0);
    EXPECT_EQ (g.duckDepthDb, -15.0);
}

// A missing or non-object global gives every default, with fades 0 and 1500; an object makes
// missing fades 0. MANUAL, Linear and numbers leave the defaults auto (1) and equalPower (1).
// remotePort 8080.9 truncates to 8080. Null, infinite and out-of-range values read as the field
// default, so a null globalFadeOutMs reads 1500 while a missing one reads 0. 1.2345678901234568e23
// is finite and is kept as a fade, while the same magnitude as a port reads as 8770.
INSTANTIATE_TEST_SUITE_P (
    Table, ProjectGlobalTest,
    ::testing::Values (
        // no "global": every default, the fades 0 and 1500 included
        GlobalCase { "", 1, 1, 0, 1500, 0, false, 8770, false, -30 },
        GlobalCase { R"(,"global":"text")", 1, 1, 0, 1500, 0, false, 8770, false, -30 },
        GlobalCase { R"(,"global":[1,2])", 1, 1, 0, 1500, 0, false, 8770, false, -30 },
        // "global" present: the three fades read 0 when their key is missing
        GlobalCase { R"(,"global":{"duckEnabled":true})", 1, 1, 0, 0, 0, false, 8770, true, -30 },
        GlobalCase { R"(,"global":{})", 1, 1, 0, 0, 0, false, 8770, false, -30 },
        GlobalCase { R"(,"global":{"mode":"manual"})", 0, 1, 0, 0, 0, false, 8770, false, -30 },
        GlobalCase { R"(,"global":{"mode":"regular"})", 2, 1, 0, 0, 0, false, 8770, false, -30 },
        GlobalCase { R"(,"global":{"mode":"MANUAL"})", 1, 1, 0, 0, 0, false, 8770, false, -30 },
        GlobalCase { R"(,"global":{"mode":0})", 1, 1, 0, 0, 0, false, 8770, false, -30 },
        GlobalCase { R"(,"global":{"fadeShape":"linear"})", 1, 0, 0, 0, 0, false, 8770, false, -30 },
        GlobalCase { R"(,"global":{"fadeShape":"Linear"})", 1, 1, 0, 0, 0, false, 8770, false, -30 },
        GlobalCase { R"(,"global":{"fadeShape":0})", 1, 1, 0, 0, 0, false, 8770, false, -30 },
        // coercions as the framework converts: text to number, non-zero number to true
        GlobalCase { R"(,"global":{"globalFadeInMs":"250","remoteEnabled":1,"remotePort":"9000"})", 1, 1, 250, 0, 0, true, 9000, false, -30 },
        GlobalCase { R"(,"global":{"remotePort":8080.9,"duckEnabled":0,"duckThresholdDb":"-12.5"})", 1, 1, 0, 0, 0, false, 8080, false, -12.5 },
        // null, non-finite and out-of-range values read as the field's default
        GlobalCase { R"(,"global":{"globalFadeOutMs":null,"masterGainDb":1e999,"remotePort":1e30,"duckThresholdDb":-1e999})", 1, 1, 0, 1500, 0, false, 8770, false, -30 },
        GlobalCase { R"(,"global":{"remotePort":99999999999999999999999,"globalFadeInMs":123456789012345678901234})", 1, 1, 1.2345678901234568e23, 0, 0, false, 8770, false, -30 }));

TEST (ProjectFile, CueReaderDefaultsAndNonObjects)
{
    // One object cue, four values that are not objects, and an object with values of the wrong
    // kind.
    const auto show = read (R"({"cues":[{"file":"/a/b.wav"}, 5, "text", null, [1], {"fadeInMs":"x","gainDb":1e999,"loop":"true"}]})");
    ASSERT_EQ (show.cues.size(), 6u);

    const auto& c = show.cues[0];
    EXPECT_EQ (c.file.getFullPathName(), "/a/b.wav");
    EXPECT_FALSE (c.id.isNull());
    // A missing fade key reads as -1, unlike the 0 that unparsable text gives.
    EXPECT_EQ (c.fadeInMs, -1.0);
    EXPECT_EQ (c.fadeOutMs, -1.0);
    EXPECT_EQ (c.gainDb, 0.0);
    EXPECT_FALSE (c.loop);

    // Non-object entries are kept as cues of defaults and not dropped.
    for (int i = 1; i < 5; ++i)
    {
        EXPECT_EQ (show.cues[(size_t) i].file, juce::File()) << i;
        EXPECT_EQ (show.cues[(size_t) i].fadeOutMs, -1.0) << i;
        EXPECT_EQ (show.cues[(size_t) i].name, "") << i;
    }

    EXPECT_EQ (show.cues[5].fadeInMs, 0.0) << "text that is no number parses as 0";
    EXPECT_EQ (show.cues[5].gainDb, 0.0);
    // The string "true" reads as true for loop.
    EXPECT_TRUE (show.cues[5].loop);
}

TEST (ProjectFile, BadAndDuplicateIdsBecomeFresh)
{
    // Only the first cue's id is valid and unused. The other entries include a repeat, null, a
    // too-short, a too-long and a non-hex id, a number, and the first id again in dashed form;
    // each of these must come out with a fresh id.
    const char* id = "0123456789abcdef0123456789abcdef";
    const auto show = read (juce::String (R"({"cues":[)")
                            + R"({"id":")" + id + R"("},)"
                            + R"({"id":")" + id + R"("},)"
                            + R"({"id":null},{"id":"00000000000000000000000000000000"},{"id":"12ab"},)"
                            + R"({"id":"0123456789abcdef0123456789abcdefff"},{"id":"zz23456789abcdef0123456789abcdef"},)"
                            + R"({"id":12345},{"id":"01234567-89ab-cdef-0123-456789abcdef"}]})");
    ASSERT_EQ (show.cues.size(), 9u);
    // The first occurrence of an id keeps it.
    EXPECT_EQ (show.cues[0].id.toString(), id);

    std::set<juce::String> ids;
    for (const auto& c : show.cues)
    {
        EXPECT_FALSE (c.id.isNull());
        // Fresh ids must differ from each other and from the kept id.
        EXPECT_TRUE (ids.insert (c.id.toString()).second) << "ids must be unique: " << c.id.toString();
    }

    // A repeated id is replaced, and its cue is kept.
    EXPECT_NE (show.cues[1].id.toString(), id);
}

TEST (ProjectFile, ForeignPathsAreKeptAsText)
{
    // The raw strings hold JSON escapes, so the parsed paths have single backslashes: a drive
    // path, two relative paths, a UNC share and a home-relative path, each read as foreign here.
    for (const auto* path : { R"(C:\\Shows\\intro.wav)", "relative/take.wav", "media/x.wav", R"(\\\\server\\share\\a.wav)", "~/music/a.wav" })
    {
        const auto text = juce::String (R"({"cues":[{"file":")") + path + R"("}]})";
        const auto show = read (text);
        ASSERT_EQ (show.cues.size(), 1u);
        const auto& c = show.cues[0];
        // No juce::File is made from such a path; the text goes to foreignFile instead.
        EXPECT_EQ (c.file, juce::File()) << path;
        // The expected text comes from the parser, so the JSON escapes are already undone.
        const auto original = parse (text)["cues"][0]["file"].toString();
        EXPECT_EQ (c.foreignFile, original);
        EXPECT_EQ (c.toVar()["file"].toString(), original) << "written back unchanged";
    }
}

TEST (ProjectFile, ParserRefusesDeepNestingAndSurvivesLongIntegers)
{
    juce::var v = 42;
    // 100000 nested arrays exceed the parser's depth limit; the test expects a refusal with a
    // message, not a stack overflow.
    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    const auto r = parseProjectText (deep, v);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().isNotEmpty());
    EXPECT_EQ ((int) v, 42) << "a failed parse leaves the result alone";

    // The unclosed brackets sit inside a string value, so they add no depth and must not trip the
    // limit.
    const auto nested = parse (R"({"a":[[[["x"]]]],"s":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})");
    EXPECT_EQ (nested["a"][0][0][0][0].toString(), "x") << "brackets in strings do not count";

    // Integers beyond 64 bits parse as the nearest double instead of failing, and EXPECT_NEAR
    // allows for that rounding.
    const auto longs = parse (R"({"n":-123456789012345678901234567890,"m":99999999999999999999.5,"s":"123456789012345678901234"})");
    EXPECT_NEAR ((double) longs["n"], -1.2345678901234568e29, 1e15);
    EXPECT_NEAR ((double) longs["m"], 1e20, 1e6);
    EXPECT_EQ (longs["s"].toString(), "123456789012345678901234") << "digits inside strings are left alone";

    // Text that ends in the middle of an object is refused.
    EXPECT_TRUE (parseProjectText ("{\"a\":", v).failed());
}
} // namespace
} // namespace cue
