/*
 * Tests the number and JSON readers behind project loading: parseDecimalNumber and
 * readLeadingNumber for number text, parseJson for whole documents under JsonLimits, and
 * parseProjectText with ShowDocument::fromVar for the cue list. parseJson must accept what
 * juce::JSON writes and the looser forms that parser takes. It must refuse other text with a
 * syntax problem and a located message, and leave the output var untouched whenever it fails. The
 * project tests check that the cue limit and the memory bound refuse large inputs before a tree is
 * built, which PeakResidentSize measures where the platform offers it.
 */
#include "model/JsonReader.h"
#include "model/NumberText.h"
#include "model/ProjectFile.h"
#include "model/ShowDocument.h"
#include "platform/Text.h"
#include "support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace cue
{
namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

TEST (NumberText, WholeTokensAndLeadingNumbers)
{
    struct Case
    {
        const char* text;
        std::optional<double> token;   // parseDecimalNumber
        double leading;                // readLeadingNumber
    };
    // parseDecimalNumber takes only a whole JSON-style token and gives nullopt otherwise.
    // readLeadingNumber reads a number at the start, skipping a space, and gives 0 when there is
    // none. Out-of-range exponents go to infinity or zero instead of wrapping. For example,
    // 0.0000000001e318 is 1e-10 times 1e318, which is 1e308.
    const Case cases[] = {
        { "1e4294967297", inf, inf },   // the framework's reader made 10 of this
        { "-1e999", -inf, -inf },
        { "1e-400", 0.0, 0.0 },
        { "0x10", std::nullopt, 0.0 },
        { "1e308", 1e308, 1e308 },
        { "-0.5", -0.5, -0.5 },
        { "12", 12.0, 12.0 },
        { "5.", 5.0, 5.0 },
        { "2.5E+3", 2500.0, 2500.0 },
        { "0.000001e-320", 0.0, 0.0 },
        { "123456789012345678901234567890e290", inf, inf },
        { "0.0000000001e318", 1e308, 1e308 },
        { "1e", std::nullopt, 1.0 },
        { ".5", std::nullopt, 0.5 },
        { "+1", std::nullopt, 1.0 },
        { "inf", std::nullopt, 0.0 },
        { "nan", std::nullopt, 0.0 },
        { "", std::nullopt, 0.0 },
        { "-", std::nullopt, 0.0 },
        { " 7", std::nullopt, 7.0 },
        { "12abc", std::nullopt, 12.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto token = parseDecimalNumber (c.text);
        ASSERT_EQ (token.has_value(), c.token.has_value());
        if (token.has_value())
        {
            EXPECT_EQ (*token, *c.token);
        }
        EXPECT_EQ (readLeadingNumber (c.text), c.leading);
    }
}

// Parses with default limits and records a test failure for any error, so callers can index
// straight into the result.
juce::var parsed (const juce::String& text)
{
    juce::var v;
    const auto r = parseJson (text, {}, v);
    EXPECT_TRUE (r.wasOk()) << text << ": " << r.getErrorMessage();
    return v;
}

TEST (JsonReader, ReadsWhatTheFrameworkWritesAndAccepts)
{
    // The text holds control characters, quotes, a backslash and a character outside the basic
    // plane. The numbers cover int, 64-bit, fractions and large and small exponents, so the round
    // trip runs through the writer's escape and number forms.
    juce::DynamicObject::Ptr inner = new juce::DynamicObject();
    inner->setProperty ("text", CUE_TEXT ("Žluťoučký \"kůň\" \\ \t\r\n\a\b\f\x01 😀"));
    inner->setProperty ("int", 42);
    inner->setProperty ("big", (juce::int64) 1 << 40);
    inner->setProperty ("negative", -7);
    inner->setProperty ("double", 0.1);
    inner->setProperty ("tiny", 1.5e-7);
    inner->setProperty ("huge", 2.5e200);
    inner->setProperty ("flag", true);
    inner->setProperty ("nothing", juce::var());
    juce::Array<juce::var> list { 1, "two", juce::var (inner.get()), juce::Array<juce::var>() };
    juce::DynamicObject::Ptr top = new juce::DynamicObject();
    top->setProperty ("list", list);
    const juce::var document (top.get());

    for (const bool oneLine : { false, true })
    {
        // The 15 is the decimal places for JSON::toString. Both the pretty and the one-line output
        // are read back.
        const auto text = juce::JSON::toString (document, oneLine, 15);
        const auto back = parsed (text);
        EXPECT_EQ (juce::JSON::toString (back, oneLine, 15), text) << "the same tree, character for character";

        const auto& object = back["list"][2];
        // Types must survive as well: 42 as int, 2^40 as int64, 0.1 as double.
        EXPECT_TRUE (object["int"].isInt());
        EXPECT_TRUE (object["big"].isInt64());
        EXPECT_TRUE (object["double"].isDouble());
        EXPECT_EQ (object["text"].toString(), inner->getProperty ("text").toString()) << "a character outside the basic plane survives";
    }

    // Forms the framework's own parser accepts, which stored files may hold.
    EXPECT_EQ (parsed (R"({"a":'single'})")["a"].toString(), "single");
    // A space after the minus sign, leading zeros, unknown escapes, a repeated key (the last one
    // wins), trailing text, trailing commas and blank text are all accepted.
    EXPECT_EQ ((int) parsed (R"({"a":- 5})")["a"], -5);
    EXPECT_EQ ((int) parsed (R"({"a":007})")["a"], 7);
    EXPECT_EQ (parsed (R"({"a":"\q\/"})")["a"].toString(), "q/");
    EXPECT_EQ ((int) parsed (R"({"a":1,"a":2})")["a"], 2);
    EXPECT_EQ ((int) parsed (R"({"a":1} trailing text)")["a"], 1);
    EXPECT_EQ ((int) parsed (R"({"a":1,})")["a"], 1);
    EXPECT_EQ (parsed (R"([1,2,])").size(), 2);
    EXPECT_TRUE (parsed ("   ").isVoid());
    EXPECT_EQ (parsed (R"({"a":"\ud800x\u0000"})")["a"].toString(), CUE_TEXT ("\xef\xbf\xbdx\xef\xbf\xbd"));
    // A whole number beyond int64 is read as the double 1e20, while 9223372036854775807, the int64
    // maximum, stays int64.
    EXPECT_EQ ((double) parsed (R"([99999999999999999999])")[0], 1e20);
    EXPECT_TRUE (parsed (R"([9223372036854775807])")[0].isInt64());
}

TEST (JsonReader, RefusesWhatIsNotJsonWithAPlace)
{
    const char* const cases[] = {
        "{'a':1}", "5", "\"text\"", "{\"a\":}", "{\"a\" 1}", "[1 2]", "{\"\":1}", "{\"a\":0x10}",
        "{\"a\":1.5.3}", "{\"a\":tru}", "{\"a\":\"open", "[", "{\"a\":\"\\u12\"}", "{\"a\":+1}", "{\"a\":.5}",
    };
    for (const auto* text : cases)
    {
        // The var starts as untouched, so the check shows that a failed parse writes nothing to
        // it.
        juce::var v ("untouched");
        JsonProblem problem = JsonProblem::none;
        const auto r = parseJson (text, {}, v, &problem);
        EXPECT_TRUE (r.failed()) << text;
        EXPECT_EQ (problem, JsonProblem::syntax) << text;
        EXPECT_TRUE (r.getErrorMessage().contains (": error: ")) << text << ": " << r.getErrorMessage();
        EXPECT_EQ (v.toString(), "untouched") << text;
    }
}

TEST (JsonReader, LimitsRefuseBeforeAnythingIsBuilt)
{
    JsonLimits counts;
    counts.maxDepth = 3;
    counts.maxValues = 10;
    counts.maxArrayElements = 4;

    // No allowance: the tree may take at most eight times its text.
    JsonLimits memory;
    memory.memoryPerTextByte = 8;
    memory.memoryAllowance = 0;

    struct Case
    {
        const JsonLimits& limits;
        const char* text;
        JsonProblem problem;
    };
    // [[[1]]] is three levels deep and passes, while four levels fail. Five elements exceed
    // maxArrayElements 4. The last counts case has 1 outer array, 4 inner arrays and 8 numbers: 13
    // values, over the limit of 10.
    const Case cases[] = {
        { counts, "[[[1]]]", JsonProblem::none },
        { counts, "[[[[1]]]]", JsonProblem::tooDeep },
        { counts, "[1,2,3,4]", JsonProblem::none },
        { counts, "[1,2,3,4,5]", JsonProblem::tooLarge },
        { counts, "[[1,2],[3,4],[5,6],[7,8]]", JsonProblem::tooLarge }, // 13 values
        { memory, "[{},{},{}]", JsonProblem::tooLarge },                // many times its text in memory
        { memory, R"(["a string long enough to carry the weight of its own slot in the tree"])", JsonProblem::none },
    };
    for (const auto& c : cases)
    {
        juce::var v ("untouched");
        JsonProblem problem = JsonProblem::none;
        parseJson (c.text, c.limits, v, &problem);
        EXPECT_EQ (problem, c.problem) << c.text;
        // The output is set only when no problem was found.
        EXPECT_EQ (v.toString() == "untouched", problem != JsonProblem::none) << c.text;
    }
}

//==============================================================================
// The project reader

TEST (ProjectFile, NumbersBeyondTheRangeTakeTheNonFinitePath)
{
    struct Case
    {
        const char* value;
        bool parses;
        double fadeInMs;   // the cue's field; -1 is its default for a value that is no finite number
    };
    // Values parseJson reads as infinite reach the cue as not finite, so fadeInMs keeps -1. 1e-400
    // underflows to 0, which is finite and kept. Hex is a syntax error and stops before fromVar.
    const Case cases[] = {
        { "1e4294967297", true, -1.0 },   // the framework's reader made 10 of this
        { "-1e999", true, -1.0 },
        { "1e-400", true, 0.0 },
        { "0x10", false, 0.0 },
        { "1e308", true, 1e308 },
        { "250.5", true, 250.5 },
    };
    for (const auto& c : cases)
    {
        const auto text = juce::String (R"({"cues":[{"fadeInMs":)") + c.value + "}]}";
        juce::var project;
        const auto r = parseProjectText (text, project);
        ASSERT_EQ (r.wasOk(), c.parses) << c.value << ": " << r.getErrorMessage();
        if (! c.parses)
            continue;
        ShowDocument show;
        show.fromVar (project);
        ASSERT_EQ (show.cues.size(), 1u);
        EXPECT_EQ (show.cues[0].fadeInMs, c.fadeInMs) << c.value;
    }
}

/** A project of `count` small cues as another program might write it, on one line. */
juce::String compactProject (int count)
{
    // Ids are the index in hex, padded to 32 characters, so each cue is the same size and the text
    // grows linearly with count.
    juce::MemoryOutputStream out;
    out << "{\"format\":\"Ferrolin\",\"cues\":[";
    for (int i = 0; i < count; ++i)
        out << (i > 0 ? "," : "") << "{\"id\":\"" << juce::String::toHexString (i).paddedLeft ('0', 32)
            << "\",\"name\":\"\",\"gainDb\":0}";
    out << "]}";
    return out.toString();
}

TEST (ProjectFile, AHundredThousandCuesAreReadAndOneMoreIsRefused)
{
    juce::var project;
    // maxProjectCues is the boundary: exactly that many parse, while one more is refused with the
    // cue-limit message and the output left untouched.
    ASSERT_TRUE (parseProjectText (compactProject ((int) maxProjectCues), project).wasOk());
    EXPECT_EQ (project["cues"].size(), (int) maxProjectCues);

    juce::var untouched ("untouched");
    const auto r = parseProjectText (compactProject ((int) maxProjectCues + 1), untouched);
    ASSERT_TRUE (r.failed());
    EXPECT_EQ (r.getErrorMessage(), CUE_TEXT ("Projekt je příliš rozsáhlý: show může mít nejvýše 100 000 cue."));
    EXPECT_EQ (untouched.toString(), "untouched");
}

TEST (ProjectFile, MillionsOfEmptyObjectsAreRefusedWithLittleMemory)
{
    // 30 MB of "{}" would be ten million cues: gigabytes once built.
    juce::MemoryOutputStream out;
    out << "{\"cues\":[";
    // Chunks of 100,000 empty objects are appended until the text passes 30 MB. Each {}, is 3
    // bytes, so this makes about ten million cues.
    const juce::String chunk = juce::String::repeatedString ("{},", 100000);
    while (out.getDataSize() < 30 * 1024 * 1024)
        out << chunk;
    out << "{}]}";
    const auto text = out.toString();
    out.reset();

    // The bound is 16 MB against a 30 MB text, so the refusal must come from counting cues during
    // parsing, not from a built tree.
    test::PeakResidentSize peak;
    juce::var project;
    const auto r = parseProjectText (text, project);
    ASSERT_TRUE (r.failed());
    EXPECT_EQ (r.getErrorMessage(), CUE_TEXT ("Projekt je příliš rozsáhlý: show může mít nejvýše 100 000 cue."));
    if (peak.isAvailable())
    {
        EXPECT_LT (peak.growth(), 16 * 1024 * 1024) << "nothing of the refused tree is built";
    }
}
} // namespace
} // namespace cue
