#include "TranslationTables.h"

namespace cue::test
{
namespace
{
    /** Reads one quoted text from position i (at its opening quote); false with a reason
        when it is not well formed. On success i is just past the closing quote. */
    bool readQuoted (const juce::String& line, int& i, juce::String& text, juce::String& problem)
    {
        if (line[i] != '"')
        {
            problem = "a quoted text was expected at column " + juce::String (i + 1);
            return false;
        }
        ++i;
        text.clear();
        while (i < line.length())
        {
            const auto c = line[i];
            if (c == '"')
            {
                ++i;
                return true;
            }
            if (c == '\\')
            {
                // An escape takes two characters. Any but the five listed ones, a doubled
                // backslash included, ends the read with a problem.
                const auto e = line[i + 1];
                switch (e)
                {
                    case '"':  text << '"'; break;
                    case '\'': text << '\''; break;
                    case 'n':  text << '\n'; break;
                    case 'r':  text << '\r'; break;
                    case 't':  text << '\t'; break;
                    default:
                        problem = "the escape \\" + juce::String::charToString (e) + " is not read by the program";
                        return false;
                }
                i += 2;
                continue;
            }
            text << juce::String::charToString (c);
            ++i;
        }
        problem = "the quoted text does not end";
        return false;
    }
} // namespace

ParsedTable parseTableStrictly (const juce::String& text)
{
    ParsedTable table;
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});

    for (int n = 0; n < lines.size(); ++n)
    {
        const auto& line = lines[n];
        const auto where = "line " + juce::String (n + 1) + ": ";
        if (line.endsWithChar ('\r'))
        {
            table.problems.add (where + "ends with a carriage return");
            continue;
        }
        if (n == 0)
        {
            // 10 is the length of "language: ", and a name made only of spaces is refused.
            if (! line.startsWith ("language: ") || line.substring (10).trim().isEmpty())
                table.problems.add (where + "the first line is not \"language: <name>\"");
            else
                table.languageName = line.substring (10).trim();
            continue;
        }
        if (line.trim().isEmpty())
            continue;

        TableEntry entry;
        entry.line = n + 1;
        int i = 0;
        juce::String problem;
        if (! readQuoted (line, i, entry.source, problem))
        {
            table.problems.add (where + problem);
            continue;
        }
        // Exactly one space is needed on each side of "=", so "\"a\"=\"b\"" is refused.
        if (line.substring (i, i + 3) != " = ")
        {
            table.problems.add (where + "the texts are not joined by \" = \"");
            continue;
        }
        i += 3;
        if (! readQuoted (line, i, entry.translation, problem))
        {
            table.problems.add (where + problem);
            continue;
        }
        // Trailing text is checked before empty texts, so each bad line gets only one problem.
        if (i != line.length())
            table.problems.add (where + "something follows the translation");
        else if (entry.source.isEmpty() || entry.translation.isEmpty())
            table.problems.add (where + "an empty text (the program would skip the line)");
        else
            table.entries.push_back (entry);
    }
    return table;
}

juce::StringArray placeholdersOf (const juce::String& text)
{
    juce::StringArray found;
    for (int i = 0; i < text.length(); ++i)
    {
        // Only a % directly followed by a digit starts a placeholder; in "50 %" the last % is
        // skipped.
        if (text[i] != '%' || ! juce::CharacterFunctions::isDigit (text[i + 1]))
            continue;
        int end = i + 1;
        while (juce::CharacterFunctions::isDigit (text[end]))
            ++end;
        found.add (text.substring (i, end));
        // Resumes after the digits just taken, because the loop's ++i moves on to end: "%12" gives
        // one "%12" and no "%2".
        i = end - 1;
    }
    // A plain string sort puts "%10" before "%2", but both sides of a comparison are sorted the
    // same way, and repeats are kept.
    found.sort (false);
    return found;
}
} // namespace cue::test
