/*
 * Checks the source scanner from three sides. Small C++ snippets run through
 * extractTranslatedTexts must yield exactly the expected texts, in order. A snippet with leading
 * lines must report the file and line of its call. A scan of the real source tree must find known
 * texts while giving no place under tests/ or bench/. The snippet cases compare only the text of
 * each result, through textsOf.
 */
#include "SourceTexts.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

namespace cue::test
{
namespace
{
    // Runs the scanner with no file name and keeps only the texts, in the order found, so that one
    // StringArray holds a case's result; repeats stay, as in "several calls in one line".
    juce::StringArray textsOf (const char* source)
    {
        juce::StringArray texts;
        for (const auto& t : extractTranslatedTexts (juce::String::fromUTF8 (source)))
            texts.add (t.text);
        return texts;
    }
} // namespace

TEST (SourceTexts, FindsTheLiteralsOfTheTranslatingCallsOnly)
{
    struct Case
    {
        const char* what;
        const char* source;
        juce::StringArray expected;
    };
    // Each case pairs a snippet with every text it must give, and an empty list means nothing may
    // be found. The escape case uses both numeric forms: \x41 and \101 each become A, which gives
    // the trailing "AA".
    const Case cases[] = {
        { "a plain call", R"(b.setButtonText (CUE_TR ("Soubor"));)", { CUE_TEXT ("Soubor") } },
        { "adjacent literals joined across lines",
          "t (CUE_TR (\"Přidat \"\n        \"skladby\"));", { CUE_TEXT ("Přidat skladby") } },
        { "a comment between literals", R"(CUE_TR ("a" /* x */ "b" // y
                                              "c"))", { "abc" } },
        { "escapes resolved", R"(CUE_TR ("Řádek\nDruhý \"x\" \\ \t\x41\101"))",
          { CUE_TEXT ("Řádek\nDruhý \"x\" \\ \tAA") } },
        { "juce::translate with a literal", R"(juce::translate ("Settings") + juce :: translate ("About"))",
          { "Settings", "About" } },
        { "the table marker", R"({ 5, CUE_TR_LATER ("Konec"), &MenuHooks::quit })", { "Konec" } },
        { "spaces kept at both ends", R"(n + CUE_TR (" skladeb "))", { " skladeb " } },
        { "several calls in one line", R"(CUE_TR ("a") + x + CUE_TR ("b"))", { "a", "b" } },
        { "a call on a variable is no key", R"(CUE_TR (spec.text); juce::translate (name))", {} },
        { "an expression argument is no key", R"(CUE_TR ("a" + x); juce::translate (juce::String ("b")))", {} },
        { "another translate is not ours", R"(table.translate ("x"); translate ("y"))", {} },
        { "commented-out calls", "// CUE_TR (\"x\")\n/* CUE_TR (\"y\") */ z();", {} },
        { "a call written inside a literal", R"src(auto s = "CUE_TR (\"z\")"; auto r = R"d(CUE_TR ("q"))d";)src", {} },
        { "a quote in a character literal", R"(auto q = '"'; auto e = '\''; CUE_TR ("k");)", { "k" } },
        { "the macro's own definition", "#define CUE_TR(literal) juce::translate (juce::String (literal))", {} },
        { "a longer name is another macro", R"(CUE_TRACE ("x"); MY_CUE_TR ("y"))", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textsOf (c.source), c.expected) << c.what;
}

TEST (SourceTexts, SaysWhereEachTextWasFound)
{
    const auto found = extractTranslatedTexts ("x;\n\ny (CUE_TR (\"a\"\n \"b\"));", "ui/Some.cpp");
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].where, "ui/Some.cpp:3");
}

TEST (SourceTexts, ReadsTheWholeProgram)
{
    // Texts from several folders and of each kind: the extraction sees all the program.
    const auto texts = extractProgramTexts (programSourceRoot());
    // The map is keyed by text, so a count is 0 or 1: each of these texts must be found somewhere
    // in the program's folders.
    for (const auto& expected : { CUE_TEXT ("Soubor"), juce::String ("Settings"), juce::String ("About"),
                                  CUE_TEXT (" skladeb"), CUE_TEXT ("Konec"), CUE_TEXT ("Fade in"),
                                  CUE_TEXT ("CUE MANUAL: GO spustí / GO ukončí. CUE AUTO: GO = crossfade na další. "
                                            "REGULAR PLAYER: přehrává skladby po sobě automaticky (auto-GO na konci / "
                                            "T-fade out)."),
                                  CUE_TEXT ("●  OFFLINE") })
        EXPECT_EQ (texts.count (expected), 1u) << expected;

    // The tests' own literals are not the program's.
    for (const auto& [text, where] : texts)
        EXPECT_FALSE (where.startsWith ("tests/") || where.startsWith ("bench/")) << where;
}
} // namespace cue::test
