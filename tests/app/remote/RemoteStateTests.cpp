/*
 * Checks the state document that buildRemoteState and buildRemoteStateJson make from a
 * RemoteStateSnapshot of a show, its playback and its jingles. Two helpers build cues and a bare
 * snapshot. Each test sets only the fields it needs, builds the document and compares keys, values
 * or the whole JSON text. One golden test fixes the exact text and key order. The others check
 * derived values: the playing row, remaining times, play lengths, mode names, names taken from
 * files, and the escaping of awkward text into JSON that strict readers accept.
 */
#include "app/remote/RemoteState.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // Builds a cue with a fixed id so expected documents can spell it out; an empty path leaves
    // the cue without a file, which the unnamed-cue test relies on.
    CueItem makeCue (const char* id, const juce::String& name, const juce::String& path, double sourceMs, double fromMs,
                     double toMs)
    {
        CueItem cue;
        cue.id = juce::Uuid (id);
        cue.name = name;
        // Only a non-empty path sets a file, so a cue can have neither name nor file.
        if (path.isNotEmpty())
            cue.file = juce::File (path);
        cue.sourceLengthMs = sourceMs;
        cue.playFromMs = fromMs;
        cue.playToMs = toMs;
        return cue;
    }

    // A snapshot of the show alone: default (not playing) playback, next row 0, no jingle library
    // and no jingles, for tests to adjust field by field.
    RemoteStateSnapshot snapshotOf (const ShowDocument& show)
    {
        return { show, {}, 0, false, {} };
    }

    /** The JSON layout with LF line ends, easier to write down. */
    juce::String json (const RemoteStateSnapshot& snapshot)
    {
        // The expected raw string is written with LF, so CRLF from the builder is folded to
        // compare byte for byte.
        return buildRemoteStateJson (snapshot).replace ("\r\n", "\n");
    }
} // namespace

TEST (RemoteState, GoldenDocumentKeyByKeyInOrder)
{
    ShowDocument show;
    auto intro = makeCue ("0123456789abcdef0123456789abcdef", CUE_TEXT ("Úvod – fanfára"), "/show/intro.wav", 61500, 1500, 0);
    intro.description = CUE_TEXT ("Vstup \"herců\"");
    // No name, and it starts at 5000 ms in a 4000 ms file: the document lists it as "outro.mp3"
    // with durMs 0.
    auto outro = makeCue ("fedcba98765432100123456789abcdef", {}, "/show/outro.mp3", 4000, 5000, 0);
    outro.loop = true;
    show.addCue (intro);
    show.addCue (outro);
    show.global.mode = PlayMode::regularPlayer;
    show.global.masterGainDb = -6.5;
    show.global.repeatAll = true;
    show.global.moveNextAuto = false;
    show.global.duckEnabled = true;

    RemoteStateSnapshot snapshot = snapshotOf (show);
    // Outro plays, so currentRow is 1, its row in the show, and remainingMs is 3000 - 1250.5 =
    // 1749.5.
    snapshot.nowPlaying = { true, outro.id, 1250.5, 3000.0 };
    snapshot.nextRow = 0;
    snapshot.hasJingleLibrary = true;
    // Unnamed jingles take the file name without its extension, so the gong is listed as "gong".
    const juce::Uuid applause ("11111111111111111111111111111111"), gong ("22222222222222222222222222222222");
    // The gong plays with 72,000 samples left; the applause does not play.
    snapshot.jingles = { { applause, "Potlesk", juce::File ("/j/applause.wav"), CUE_TEXT ("po 2. dějství"), false, false, 0 },
                         { gong, {}, juce::File ("/j/gong.wav"), {}, true, true, 72000 } };

    // Key order is part of the document: the top-level keys, then the cue array with its own
    // order, then the jingles, each object indented by two spaces.
    const juce::String expected = R"({
  "playing": true,
  "nextRow": 0,
  "elapsedMs": 1250.5,
  "totalMs": 3000.0,
  "masterDb": -6.5,
  "mode": "regular",
  "repeatAll": true,
  "moveNextAuto": false,
  "duckEnabled": true,
  "currentRow": 1,
  "currentName": "outro.mp3",
  "currentDesc": "",
  "currentId": "fedcba98765432100123456789abcdef",
  "remainingMs": 1749.5,
  "cues": [
    {
      "i": 0,
      "id": "0123456789abcdef0123456789abcdef",
      "name": "\u00davod \u2013 fanf\u00e1ra",
      "desc": "Vstup \"herc\u016f\"",
      "durMs": 60000.0,
      "loop": false
    },
    {
      "i": 1,
      "id": "fedcba98765432100123456789abcdef",
      "name": "outro.mp3",
      "desc": "",
      "durMs": 0.0,
      "loop": true
    }
  ],
  "jingles": [
    {
      "id": "11111111111111111111111111111111",
      "name": "Potlesk",
      "note": "po 2. d\u011bjstv\u00ed",
      "loop": false,
      "playing": false,
      "remainingMs": 0.0
    },
    {
      "id": "22222222222222222222222222222222",
      "name": "gong",
      "note": "",
      "loop": true,
      "playing": true,
      "remainingMs": 1500.0
    }
  ]
})";
    // Compares the whole text, so any change to order, spacing, number format (60000.0) or
    // escaping fails here.
    EXPECT_EQ (json (snapshot), expected);

    // The texts come back as they were when the document is read.
    const auto parsed = juce::JSON::parse (buildRemoteStateJson (snapshot));
    // Reading the document back must restore the original non-ASCII name and the escaped quotes of
    // the description.
    EXPECT_EQ (parsed["cues"][0]["name"].toString(), intro.name);
    EXPECT_EQ (parsed["cues"][0]["desc"].toString(), intro.description);
}

TEST (RemoteState, IdleDocumentWithoutALibrary)
{
    ShowDocument show;
    show.addCue (makeCue ("0123456789abcdef0123456789abcdef", "A", "/a.wav", 1000, 0, 0));
    show.global.mode = PlayMode::cueManual;

    auto snapshot = snapshotOf (show);
    // A next row past the last cue is passed through as it is, not clamped.
    snapshot.nextRow = 1; // past the end
    // Jingles are given but hasJingleLibrary stays false, so they must not appear.
    snapshot.jingles = { { juce::Uuid(), "ignored", {}, {}, false, false, 0 } };

    const auto state = buildRemoteState (snapshot);
    EXPECT_EQ (state["playing"], juce::var (false));
    EXPECT_EQ (state["nextRow"], juce::var (1));
    EXPECT_EQ (state["mode"], juce::var ("manual"));
    // Not playing leaves the current-cue fields empty, with -1 for the row and 0 for the remaining
    // time.
    EXPECT_EQ (state["currentRow"], juce::var (-1));
    EXPECT_EQ (state["currentName"], juce::var (juce::String()));
    EXPECT_EQ (state["currentDesc"], juce::var (juce::String()));
    EXPECT_EQ (state["currentId"], juce::var (juce::String()));
    EXPECT_EQ ((double) state["remainingMs"], 0.0);
    EXPECT_EQ (state["cues"].size(), 1);
    ASSERT_TRUE (state["jingles"].isArray());
    EXPECT_EQ (state["jingles"].size(), 0); // no library: the list is empty, not missing

    // The key order of the var is read from its DynamicObject, whose properties keep the order in
    // which they were set.
    auto* object = state.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray keys;
    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "playing,nextRow,elapsedMs,totalMs,masterDb,mode,repeatAll,moveNextAuto,duckEnabled,"
                                          "currentRow,currentName,currentDesc,currentId,remainingMs,cues,jingles");
}

// The cases expect: end = play-to when above 0, otherwise the source length; length = end -
// play-from, never below 0. For example 3000 - 1000 = 2000, and 0 - 5000 becomes 0 rather than
// -5000.
TEST (RemoteState, PlayLengthOfACue)
{
    struct Case
    {
        double sourceMs, fromMs, toMs, expected;
    };
    const Case cases[] = {
        { 4000, 0, 0, 4000 },
        { 4000, 5000, 0, 0 },        // starts past the end of its file
        { 10000, 1000, 3000, 2000 }, // a play-to point
        { 5000, 0, -1, 5000 },       // no play-to point: the end of the file
        { 9000, 2000, 1000, 0 },     // ends before it starts
        { 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        CueItem cue;
        cue.sourceLengthMs = c.sourceMs;
        cue.playFromMs = c.fromMs;
        cue.playToMs = c.toMs;
        // Streams the inputs so a failing case names itself.
        EXPECT_EQ (cuePlayLengthMs (cue), c.expected) << c.sourceMs << " " << c.fromMs << " " << c.toMs;
    }
}

TEST (RemoteState, UnnamedCuesAndJinglesAreListedByTheirFiles)
{
    ShowDocument show;
    show.addCue (makeCue ("0123456789abcdef0123456789abcdef", {}, "/show/intro.wav", 1000, 0, 0));
    auto foreign = makeCue ("0123456789abcdef0123456789abcdee", {}, {}, 1000, 0, 0);
    // A Windows-style path that is not opened as a file; its name is still taken after the last
    // backslash.
    foreign.foreignFile = "C:\\Show\\Hudba\\intro.wav";
    show.addCue (foreign);
    show.addCue (makeCue ("0123456789abcdef0123456789abcded", {}, {}, 1000, 0, 0));

    auto snapshot = snapshotOf (show);
    snapshot.hasJingleLibrary = true;
    snapshot.jingles = { { juce::Uuid(), {}, juce::File ("/jingles/intro.wav"), {}, false, false, 0 } };

    const auto state = buildRemoteState (snapshot);
    EXPECT_EQ (state["cues"][0]["name"], juce::var ("intro.wav"));  // a cue keeps the extension
    EXPECT_EQ (state["cues"][1]["name"], juce::var ("intro.wav"));  // also a path from another system
    // No name and no file leave an empty name for the client to fill in.
    EXPECT_EQ (state["cues"][2]["name"], juce::var (juce::String())); // no name, no file: the phone names it
    EXPECT_EQ (state["jingles"][0]["name"], juce::var ("intro"));   // a jingle does not
}

TEST (RemoteState, APlayingCueThatIsNoLongerInTheList)
{
    ShowDocument show;
    show.addCue (makeCue ("0123456789abcdef0123456789abcdef", "A", "/a.wav", 1000, 0, 0));
    const juce::Uuid removed ("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");

    auto snapshot = snapshotOf (show);
    // The playing id matches no cue, so no row is found, yet the id is still reported.
    snapshot.nowPlaying = { true, removed, 4000.0, 3000.0 };

    const auto state = buildRemoteState (snapshot);
    EXPECT_EQ (state["playing"], juce::var (true));
    EXPECT_EQ (state["currentRow"], juce::var (-1));
    EXPECT_EQ (state["currentName"], juce::var (juce::String()));
    EXPECT_EQ (state["currentId"], juce::var ("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
    // Elapsed 4000 against a total of 3000 would give -1000, which the builder must hold at 0.
    EXPECT_EQ ((double) state["remainingMs"], 0.0); // past its length: never negative
}

TEST (RemoteState, ModeNames)
{
    // Only 0 and 2 have names of their own; 1 and any cast value outside the enum, here 7 and -1,
    // come out as "auto".
    const std::pair<int, const char*> cases[] = { { 0, "manual" }, { 1, "auto" }, { 2, "regular" }, { 7, "auto" }, { -1, "auto" } };
    for (const auto& [mode, name] : cases)
    {
        ShowDocument show;
        show.global.mode = (PlayMode) mode;
        EXPECT_EQ (buildRemoteState (snapshotOf (show))["mode"], juce::var (name)) << mode;
    }
}

TEST (RemoteState, JingleRemainingTime)
{
    ShowDocument show;
    auto snapshot = snapshotOf (show);
    snapshot.hasJingleLibrary = true;
    // Remaining samples turn into ms at 48,000 per second: 96000 gives the expected 2000 ms.
    snapshot.jingles = { { juce::Uuid ("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), "a", {}, {}, false, true, 96000 },
                         { juce::Uuid ("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"), "b", {}, {}, false, true, 0 },       // at its end, still busy
                         { juce::Uuid ("cccccccccccccccccccccccccccccccc"), "c", {}, {}, false, false, 48000 } }; // not playing: 0
    const auto state = buildRemoteState (snapshot);
    EXPECT_EQ ((double) state["jingles"][0]["remainingMs"], 2000.0);
    EXPECT_EQ (state["jingles"][1]["playing"], juce::var (true));
    EXPECT_EQ ((double) state["jingles"][1]["remainingMs"], 0.0);
    EXPECT_EQ (state["jingles"][2]["playing"], juce::var (false));
    EXPECT_EQ ((double) state["jingles"][2]["remainingMs"], 0.0);
}

TEST (RemoteState, EveryTextMakesADocumentThatJsonReadersAccept)
{
    // A bell character from a show file would otherwise be written as "\a", which no
    // JSON reader (and so no phone) accepts.
    ShowDocument show;
    juce::String name ("Ring");
    // Joins a bell character, a literal backslash-a, a tab, a newline, a quote and an emoji beyond
    // the basic plane.
    name << juce::String::charToString ((juce::juce_wchar) 7) << CUE_TEXT (" \\a \t\n\"😀");
    show.addCue (makeCue ("0123456789abcdef0123456789abcdef", name, "/a.wav", 1000, 0, 0));

    const auto text = buildRemoteStateJson (snapshotOf (show));
    // The bell must not be written as a backslash-a escape, which JSON does not define.
    EXPECT_FALSE (text.contains ("\\a\"")) << text;
    EXPECT_TRUE (text.contains ("Ring\\ufffd \\\\a \\t\\n\\\"\\ud83d\\ude00")) << text;

    juce::var parsed;
    // Strict parse: the whole document must be valid JSON, not only the name.
    ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk());
    // (The framework's reader leaves the surrogate pair of the emoji apart; a browser joins it.)
    EXPECT_TRUE (parsed["cues"][0]["name"].toString().startsWith (CUE_TEXT ("Ring\xef\xbf\xbd \\a \t\n\"")));
}
} // namespace cue
