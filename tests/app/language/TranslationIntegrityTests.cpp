/*
 * Holds every language table up against the texts the program passes to translation. The source
 * tree is scanned once into a map from each text to the first place it was found. Each table is
 * read by the strict parser into a map keyed by source text, and the two are compared both ways:
 * every foreign table must cover every program text, and no table may hold a text the program does
 * not use. Two fixed sets exempt texts. Further tests check that each table matches its file,
 * reads the same through juce::LocalisedStrings, and keeps whitespace, line breaks and
 * placeholders.
 */
#include "SourceTexts.h"
#include "TranslationTables.h"

#include "app/language/LanguageState.h"
#include "model/AppSettings.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

// The seven tables against the program's own texts. A new text in the code needs its
// translations here (or a place on one of the two lists below), or these tests fail.

namespace cue::test
{
namespace
{
    // Puts each literal through CUE_TEXT, as the other expected texts here are, before it goes
    // into the set that is compared with the scanned texts.
    std::set<juce::String> textSet (std::initializer_list<const char*> utf8)
    {
        std::set<juce::String> texts;
        for (const auto* t : utf8)
            texts.insert (CUE_TEXT (t));
        return texts;
    }

    /** Texts passed to the translation that stay as written in every language: no table
        holds them. */
    const std::set<juce::String>& untranslatedEverywhere()
    {
        static const auto texts = textSet ({ "PLAYER" });
        return texts;
    }

    /** Texts whose English form is the Czech source itself: the English table leaves them
        out. */
    const std::set<juce::String>& sameInEnglish()
    {
        static const auto texts = textSet ({
            "Settings", "About", "OK", "Stop", "Mono", "Stereo", "Jingle", "Playlist", "Firewall",
            "Fade in", "Fade out", "Fade in/out", "Fade in/out…", "Mark IN", "Mark OUT", "IN: ", "    OUT: ",
            "Ducking (voiceover)", "Ducking (voiceover)…", "Waveform…", "Waveform – ", "QR – ",
            "PLAY FROM  (h:mm:ss.ms)", "Port ", "Port:", "Token:", " LUFS.", "Ferrolin show",
            " · ", "  —  ", "●  OFFLINE", "Port %1/tcp: ",
        });
        return texts;
    }

    /** The languages whose tables hold every text ("en" leaves out its own). */
    const juce::StringArray allButCzech { "en", "de", "fr", "es", "it", "pl" };

    const std::map<juce::String, juce::String>& programTexts()
    {
        // The source tree is scanned once, on the first call, and every test shares the result:
        // each text with the first "file:line" where it was found.
        static const auto texts = extractProgramTexts (programSourceRoot());
        return texts;
    }

    std::map<juce::String, TableEntry> entriesOf (const juce::String& code)
    {
        std::map<juce::String, TableEntry> entries;
        // std::map::emplace keeps the first entry when a source text repeats, so a duplicate line
        // is hidden here; the header test catches duplicates on its own.
        for (const auto& e : parseTableStrictly (translationTableText (code)).entries)
            entries.emplace (e.source, e);
        return entries;
    }

    juce::String quoted (const juce::String& text)
    {
        // Shows line breaks as \n so that a multi-line text stays on one line of a failure
        // message.
        return "\"" + text.replace ("\n", "\\n") + "\"";
    }
} // namespace

TEST (TranslationTables, EveryTableIsReadWholeAndAsTheProgramReadsIt)
{
    const std::pair<const char*, const char*> headers[] = {
        { "cs", "Czech" },    { "en", "English" }, { "de", "Deutsch" }, { "fr", "Français" },
        { "es", "Español" }, { "it", "Italiano" }, { "pl", "Polski" },
    };
    // The header list must name exactly as many languages as the program supports, so a new
    // language cannot go unchecked.
    ASSERT_EQ ((int) std::size (headers), supportedLanguageCodes().size());

    for (const auto& [code, header] : headers)
    {
        SCOPED_TRACE (code);
        const auto text = translationTableText (code);
        const auto file = programSourceRoot().getChildFile ("resources/lang/" + juce::String (code) + ".txt");
        EXPECT_EQ (text, file.loadFileAsString()) << "the program holds the table of the source tree";

        const auto table = parseTableStrictly (text);
        EXPECT_EQ (table.languageName, CUE_TEXT (header));
        EXPECT_TRUE (table.problems.isEmpty()) << table.problems.joinIntoString ("\n");

        std::set<juce::String> seen;
        // insert gives false in .second for a source already seen, so each repeated line is
        // reported with its line number.
        for (const auto& e : table.entries)
            EXPECT_TRUE (seen.insert (e.source).second) << "line " << e.line << ": " << quoted (e.source) << " again";

        // The framework takes every entry, with the same translation.
        const juce::LocalisedStrings strings (text, false);
        // Equal counts mean the framework took every line the strict reader accepted, and no other
        // line.
        EXPECT_EQ (strings.getMappings().size(), (int) table.entries.size());
        // With an empty fallback, a key the framework lacks comes back empty rather than as
        // itself, so the comparison fails for it.
        for (const auto& e : table.entries)
            EXPECT_EQ (strings.translate (e.source, {}), e.translation) << "line " << e.line;
        EXPECT_EQ (strings.getLanguageName(), CUE_TEXT (header));
    }
}

TEST (TranslationTables, CzechHoldsOnlyTheHeadersEnglishLabels)
{
    const auto czech = entriesOf ("cs");
    ASSERT_EQ (czech.size(), 2u);
    EXPECT_EQ (czech.at ("Settings").translation, CUE_TEXT ("Nastavení"));
    EXPECT_EQ (czech.at ("About").translation, CUE_TEXT ("O aplikaci"));
}

TEST (TranslationTables, EveryTextOfTheProgramIsInEveryForeignTable)
{
    // Guards against an empty scan: with no program texts, the loop below would find nothing
    // missing and pass.
    ASSERT_GT (programTexts().size(), 100u) << "the program's sources were not found";
    for (const auto& code : allButCzech)
    {
        const auto entries = entriesOf (code);
        juce::StringArray missing;
        for (const auto& [text, where] : programTexts())
        {
            // A text counts as covered when the table holds it or when it is on the list of texts
            // no table holds.
            if (entries.count (text) != 0 || untranslatedEverywhere().count (text) != 0)
                continue;
            if (code == "en" && sameInEnglish().count (text) != 0)
                continue;
            // Each gap is listed with the first place its text was found, so the failure points at
            // the source line.
            missing.add (quoted (text) + "   (" + where + ")");
        }
        EXPECT_TRUE (missing.isEmpty()) << code << " lacks " << missing.size() << " texts:\n"
                                        << missing.joinIntoString ("\n");
    }
}

TEST (TranslationTables, NoTableHoldsATextTheProgramDoesNotUse)
{
    for (const auto& code : supportedLanguageCodes())
    {
        juce::StringArray unused;
        // An entry is unused when the scan never found its text, and also when the text is on the
        // untranslated list, since no table may hold those.
        for (const auto& [source, entry] : entriesOf (code))
            if (programTexts().count (source) == 0 || untranslatedEverywhere().count (source) != 0)
                unused.add ("line " + juce::String (entry.line) + ": " + quoted (source));
        EXPECT_TRUE (unused.isEmpty()) << code << " holds texts the program does not translate:\n"
                                       << unused.joinIntoString ("\n");
    }

    // The lists above name only texts of the program, and English does leave its own out.
    for (const auto* list : { &untranslatedEverywhere(), &sameInEnglish() })
        for (const auto& text : *list)
            EXPECT_EQ (programTexts().count (text), 1u) << quoted (text) << " is no longer in the program";
    const auto english = entriesOf ("en");
    for (const auto& text : sameInEnglish())
        EXPECT_EQ (english.count (text), 0u) << quoted (text) << " is both listed as English and translated";
}

TEST (TranslationTables, TranslationsKeepSpacesLineBreaksAndPlaceholders)
{
    // Returns the leading and trailing whitespace of a text as a pair. For " skladeb ", start is 1
    // and end is 1, giving (" ", " "), and the translation must give the very same pair.
    const auto edges = [] (const juce::String& s) {
        const auto start = s.length() - s.trimStart().length();
        const auto end = s.length() - s.trimEnd().length();
        return std::make_pair (s.substring (0, start), s.substring (s.length() - end));
    };

    for (const auto& code : supportedLanguageCodes())
    {
        for (const auto& [source, e] : entriesOf (code))
        {
            SCOPED_TRACE (code + " line " + juce::String (e.line) + ": " + quoted (source));
            EXPECT_EQ (edges (e.translation), edges (source)) << quoted (e.translation);
            // Only the number of line breaks must match; their places may differ.
            EXPECT_EQ (e.translation.retainCharacters ("\n").length(), source.retainCharacters ("\n").length());
            // placeholdersOf returns a sorted list, so "%2 … %1" in a translation matches "%1 …
            // %2" in the source. A lost placeholder, an extra one or a repeat makes the lists
            // differ.
            EXPECT_EQ (placeholdersOf (e.translation), placeholdersOf (source));
        }
    }
}

TEST (TranslationTables, StrictReadingReportsWhatTheProgramWouldSkip)
{
    struct Case
    {
        const char* what;
        const char* text;
        int entries;
        const char* problem; // the start of the one problem, or null
    };
    const Case cases[] = {
        { "a good table", "language: Deutsch\n\"Soubor\" = \"Datei\"\n\n\"a\\\"b\\n\" = \"c\\\"d\\n\"\n", 2, nullptr },
        { "no header", "\"Soubor\" = \"Datei\"\n", 0, "line 1: the first line" },
        { "no equals sign", "language: X\n\"Soubor\" \"Datei\"\n", 0, "line 2: the texts are not joined" },
        { "an open quote", "language: X\n\"Soubor\" = \"Datei\n", 0, "line 2: the quoted text does not end" },
        { "an empty translation", "language: X\n\"Soubor\" = \"\"\n", 0, "line 2: an empty text" },
        { "an unread escape", "language: X\n\"a\\\\b\" = \"c\"\n", 0, "line 2: the escape" },
        { "text after the entry", "language: X\n\"a\" = \"b\" x\n", 0, "line 2: something follows" },
        { "a line that is no entry", "language: X\n# comment\n", 0, "line 2: a quoted text was expected" },
        { "Windows line ends", "language: X\r\n\"a\" = \"b\"\r\n", 0, "line 1: ends with a carriage return" },
    };
    for (const auto& c : cases)
    {
        const auto table = parseTableStrictly (juce::String::fromUTF8 (c.text));
        EXPECT_EQ ((int) table.entries.size(), c.entries) << c.what;
        // Only the first problem is checked, and only by its prefix, so the rest of the message
        // may name a column or an escape freely.
        if (c.problem == nullptr)
            EXPECT_TRUE (table.problems.isEmpty()) << c.what << ": " << table.problems.joinIntoString ("; ");
        else
            EXPECT_TRUE (! table.problems.isEmpty() && table.problems[0].startsWith (c.problem))
                << c.what << ": " << table.problems.joinIntoString ("; ");
    }

    // There is no final newline here, yet the last line is still read as an entry, and its \" and
    // \n escapes come back as a quote and a line break.
    const auto good = parseTableStrictly ("language: X\n\"a\\\"b\\n\" = \"c\\\"d\\n\"");
    ASSERT_EQ (good.entries.size(), 1u);
    EXPECT_EQ (good.entries[0].source, "a\"b\n");
    EXPECT_EQ (good.entries[0].translation, "c\"d\n");
    // The last "%" in "50 %" has no digit after it and is no placeholder; the other two come back
    // sorted.
    EXPECT_EQ (placeholdersOf ("%2 z %1, 50 %"), juce::StringArray ({ "%1", "%2" }));
}
} // namespace cue::test
