/*
 * Tests handleRemoteCommand, which takes a command parsed from a request, checks its arguments
 * against the show and calls the matching operation on a target. Here the target is a
 * FakeRemoteTarget that logs its calls as text and counts repaints. Each case builds its command
 * through remote::parseCommand, as the server would, and runs it against a fresh two-cue show. The
 * cases cover the route table, strict reading of decimals, rows and ids, the jingle toggle, and
 * switches flipped in the show itself.
 */
#include "FakeRemoteTarget.h"
#include "app/remote/RemoteCommands.h"
#include "remote/RemoteRequest.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // Two 32-digit hex ids for the show's cues, in order, and one for a jingle that matches no
    // cue; tests pass them as the id parameter.
    const char* const cueA = "0123456789abcdef0123456789abcdef";
    const char* const cueB = "fedcba98765432100123456789abcdef";
    const char* const jingle = "22222222222222222222222222222222";

    // Each case gets a fresh show: cueA at row 0, cueB at row 1, and a master of -10 dB, the value
    // the master test expects to be left alone.
    ShowDocument twoCueShow()
    {
        ShowDocument show;
        for (auto* id : { cueA, cueB })
        {
            CueItem cue;
            cue.id = juce::Uuid (id);
            show.addCue (cue);
        }
        show.global.masterGainDb = -10.0;
        return show;
    }

    /** The command as the server queues it from a query (through its own parser), the
        values given as they are meant (escaped here); an empty one is left out. */
    RemoteCommand command (const juce::String& path, const juce::String& row = {}, const juce::String& db = {},
                           const juce::String& id = {}, const juce::String& to = {})
    {
        // Keys go in a fixed order and only when non-empty, so command ("/select", "1") gives the
        // query "row=1". The value is escaped so that the parser's unescaping gives it back,
        // spaces included.
        juce::StringArray query;
        for (const auto& [key, value] : { std::pair { "row", row }, std::pair { "db", db }, std::pair { "id", id }, std::pair { "to", to } })
            if (value.isNotEmpty())
                query.add (juce::String (key) + "=" + juce::URL::addEscapeChars (value, true));
        return remote::parseCommand (path, query.joinIntoString ("&"));
    }
} // namespace

// Each route is checked against its expected call log. /cue/go finds the id in either case and
// selects that row before going, so cueB gives row 1. /page switches to jingles only for exactly
// "jingles", and to the player otherwise, a missing value included. /jingle/toggle plays here
// because the fake reports no jingle playing.
TEST (RemoteCommands, EveryRoute)
{
    struct Case
    {
        RemoteCommand command;
        juce::String calls;
    };
    const juce::String jingleId (jingle);
    const Case cases[] = {
        { command ("/go"), "go" },
        { command ("/stop"), "stop" },
        { command ("/panic"), "panic" },
        { command ("/mode"), "mode" },
        { command ("/select", "1"), "select 1" },
        { command ("/select", " 0 "), "select 0" },
        { command ("/cue/go", {}, {}, cueB), "select 1, go" },
        { command ("/cue/go", {}, {}, juce::String (cueB).toUpperCase()), "select 1, go" },
        { command ("/page", {}, {}, {}, "jingles"), "page jingles" },
        { command ("/page", {}, {}, {}, "Jingles"), "page player" },
        { command ("/page"), "page player" },
        { command ("/jingle/stopall"), "stop all jingles" },
        { command ("/jingle/play", {}, {}, jingleId), "play " + jingleId },
        { command ("/jingle/stop", {}, {}, jingleId), "stop jingle " + jingleId },
        { command ("/jingle/toggle", {}, {}, jingleId), "play " + jingleId },
        // Paths are compared exactly.
        { command ("/GO"), "" },
        { command ("/go/"), "" },
        { command ("/no/such/route"), "" },
        { command ({}), "" },
    };
    for (const auto& c : cases)
    {
        auto show = twoCueShow();
        test::FakeRemoteTarget target;
        handleRemoteCommand (c.command, show, target);
        EXPECT_EQ (target.callText(), c.calls) << c.command.path << " " << c.command.id;
        EXPECT_EQ (target.repaints, 1) << c.command.path; // after any path, matched or not
    }
}

TEST (RemoteCommands, MasterTakesOnlyAWellFormedNumber)
{
    constexpr double before = -10.0;
    struct Case
    {
        juce::String db;
        std::optional<double> expected; // nothing: the master stays as it was
    };
    // -1e1 reads as -10, the same as the starting master, so only the logged "master" call shows
    // it was applied. 6 is held to 0 and -80 to -60.
    const Case cases[] = {
        { "-12.5", -12.5 }, { "0", 0.0 },   { "-0.25", -0.25 }, { " -3 ", -3.0 },
        { "-1e1", -10.0 },  { "6", 0.0 },   { "-80", -60.0 },   // held to -60..0
        // Missing or malformed: nothing changes (read leniently, most of these were 0 dB, the loudest).
        { "nan", {} },      { "inf", {} },  { "-inf", {} },     { "1e999", {} }, { "-1e999", {} }, { "abc", {} },
        { "", {} },         { "12abc", {} }, { "0x10", {} },    { "--5", {} },   { "- 5", {} },    { "1,5", {} },
    };
    for (const auto& c : cases)
    {
        auto show = twoCueShow();
        test::FakeRemoteTarget target;
        handleRemoteCommand (command ("/master", {}, c.db), show, target);
        EXPECT_EQ (show.global.masterGainDb, c.expected.value_or (before)) << "db=" << c.db;
        EXPECT_EQ (target.callText(), c.expected.has_value() ? "master" : "") << "db=" << c.db;
    }
}

TEST (RemoteCommands, SelectTakesOnlyARowOfTheList)
{
    // With two cues the only rows are 0 and 1, so 2 and -1 are out of range and
    // 99999999999999999999 overflows. Signs, fractions, hex and trailing text are refused rather
    // than read as their leading digits.
    const char* const ignored[] = { "-1", "2", "abc", "1.5", "", "1abc", "99999999999999999999", "+1", "0x1", " 12abc", "-0x0" };
    for (auto* row : ignored)
    {
        auto show = twoCueShow();
        test::FakeRemoteTarget target;
        handleRemoteCommand (command ("/select", row), show, target);
        EXPECT_EQ (target.callText(), "") << "row=" << row;
        EXPECT_EQ (target.repaints, 1);
    }
}

TEST (RemoteCommands, CueGoNeedsTheIdOfACue)
{
    // Ids that are empty, the wrong length or not hex, and well-formed ids that match neither cue,
    // all lead to no call.
    const char* const ignored[] = { "", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "0123456789abcdef", "0123456789abcdef0123456789abcdefff",
                                    "0123456789abcdef0123456789abcdeg", "00000000000000000000000000000000" };
    for (auto* id : ignored)
    {
        auto show = twoCueShow();
        test::FakeRemoteTarget target;
        handleRemoteCommand (command ("/cue/go", {}, {}, id), show, target);
        EXPECT_EQ (target.callText(), "") << id;
    }

    // The dashed form of the same id.
    auto show = twoCueShow();
    test::FakeRemoteTarget target;
    // The dashed form is accepted too and finds cueA at row 0.
    handleRemoteCommand (command ("/cue/go", {}, {}, juce::Uuid (cueA).toDashedString()), show, target);
    EXPECT_EQ (target.callText(), "select 0, go");
}

TEST (RemoteCommands, JingleRoutesNeedAWellFormedId)
{
    // Each jingle route refuses an empty id, a short one, and one a digit short of 32.
    for (auto* path : { "/jingle/play", "/jingle/stop", "/jingle/toggle" })
        for (auto* id : { "", "abc", "2222222222222222222222222222222" })
        {
            auto show = twoCueShow();
            test::FakeRemoteTarget target;
            handleRemoteCommand (command (path, {}, {}, id), show, target);
            EXPECT_EQ (target.callText(), "") << path << " " << id;
        }
}

TEST (RemoteCommands, ToggleStopsAJingleThatIsPlayingOrStopping)
{
    // "Playing" is a busy slot of the jingle, also one asked to stop and fading: the stop
    // is asked for again rather than a second instance started over the fade.
    const juce::Uuid id (jingle), other ("33333333333333333333333333333333");
    // The fake's playingJingles stands for busy slots. Toggle stops the jingle when its id is in
    // that list, wherever it sits, and plays it otherwise, even while another jingle plays.
    struct Case
    {
        std::vector<juce::Uuid> playing;
        juce::String calls;
    };
    const Case cases[] = {
        { { id }, "stop jingle " + id.toString() },
        { { other, id }, "stop jingle " + id.toString() },
        { {}, "play " + id.toString() },
        { { other }, "play " + id.toString() },
    };
    for (const auto& c : cases)
    {
        auto show = twoCueShow();
        test::FakeRemoteTarget target;
        target.playingJingles = c.playing;
        handleRemoteCommand (command ("/jingle/toggle", {}, {}, id.toString()), show, target);
        EXPECT_EQ (target.callText(), c.calls);
    }
}

TEST (RemoteCommands, SwitchesFlipInTheShowAndTheWindowFollows)
{
    auto show = twoCueShow();
    test::FakeRemoteTarget target;

    // Each of /repeat, /movenext and /duck flips its flag in the show and reports one switch and
    // one repaint to the target.
    handleRemoteCommand (command ("/repeat"), show, target);
    EXPECT_TRUE (show.global.repeatAll);
    handleRemoteCommand (command ("/repeat"), show, target);
    EXPECT_FALSE (show.global.repeatAll); // twice: unchanged, and told (so saved) twice

    handleRemoteCommand (command ("/movenext"), show, target);
    EXPECT_TRUE (show.global.moveNextAuto);
    handleRemoteCommand (command ("/duck"), show, target);
    EXPECT_TRUE (show.global.duckEnabled);

    EXPECT_EQ (target.callText(), "switch repeatAll, switch repeatAll, switch moveNextAuto, switch ducking");
    EXPECT_EQ (target.repaints, 4);
}

TEST (RemoteCommands, ReadingNumbersAndIds)
{
    // readRemoteDecimal accepts surrounding whitespace, exponents and a trailing point. It refuses
    // a leading plus, a lone point, an inner space, a hex float and any non-finite result, while
    // an underflow reads as 0.
    EXPECT_EQ (readRemoteDecimal ("2.5E+1"), 25.0);
    EXPECT_EQ (readRemoteDecimal ("\t-0.5 "), -0.5);
    EXPECT_EQ (readRemoteDecimal ("1e-3"), 0.001);
    EXPECT_EQ (readRemoteDecimal ("1."), 1.0);
    EXPECT_EQ (readRemoteDecimal ("1e-400"), 0.0); // too small: 0, a number all the same
    for (auto* bad : { "", " ", "nan", "NaN", "inf", "infinity", "1e999", "-1e999", "+1", ".", "1 2", "0x1p3" })
        EXPECT_FALSE (readRemoteDecimal (bad).has_value()) << bad;

    // readRemoteId accepts exactly 32 hex digits in either case, with nothing around them.
    EXPECT_EQ (readRemoteId (cueA), juce::Uuid (cueA));
    EXPECT_EQ (readRemoteId ("0123456789ABCDEF0123456789ABCDEF"), juce::Uuid (cueA));
    EXPECT_FALSE (readRemoteId ("0123456789abcdef0123456789abcde").has_value());
    EXPECT_FALSE (readRemoteId (" 0123456789abcdef0123456789abcdef").has_value());
}
} // namespace cue
