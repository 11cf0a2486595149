/*
 * Finds every text passed as literals to the program's translating calls (CUE_TR, CUE_TR_LATER and
 * juce::translate) in its source, with the file and line of each. SourceReader walks the text
 * once, stepping over whitespace, comments, string literals and character literals so that nothing
 * inside them is taken for a call. extractTranslatedTexts drives it token by token, and after a
 * translating name readLiteralArgument joins adjacent literals into one text. extractProgramTexts
 * runs this over a fixed list of folders under the root from programSourceRoot and keeps the first
 * place found for each text.
 */
#include "SourceTexts.h"

#include <cstdlib>
#include <string>

namespace cue::test
{
namespace
{
    /** A forward-only reader of C++ source that knows comments and literals. */
    class SourceReader
    {
    public:
        explicit SourceReader (std::string text) : s (std::move (text)) {}

        bool atEnd() const { return pos >= s.size(); }
        // Returns '\0' past the end, so loops that test peek() stop there without their own bounds
        // check.
        char peek (size_t ahead = 0) const { return pos + ahead < s.size() ? s[pos + ahead] : '\0'; }
        int lineNumber() const { return line; }

        // The only way forward in the text. Newlines are counted here, so line stays in step with
        // pos, and a step past the end is cut short.
        void advance (size_t n = 1)
        {
            for (size_t i = 0; i < n && pos < s.size(); ++i)
                if (s[pos++] == '\n')
                    ++line;
        }

        /** Skips spaces, line breaks and comments. */
        void skipSpace()
        {
            for (;;)
            {
                // Loops over any mix of whitespace and both comment kinds until something else is
                // at the cursor. A line comment stops before its '\n', which the next round
                // consumes as space.
                if (std::isspace ((unsigned char) peek()))
                    advance();
                else if (peek() == '/' && peek (1) == '/')
                    while (! atEnd() && peek() != '\n')
                        advance();
                else if (peek() == '/' && peek (1) == '*')
                {
                    advance (2);
                    while (! atEnd() && ! (peek() == '*' && peek (1) == '/'))
                        advance();
                    // For an unterminated block comment the scan reaches the end, and this step is
                    // then cut short by advance's bound.
                    advance (2);
                }
                else
                    return;
            }
        }

        // Digits count as identifier characters; callers exclude a leading digit themselves.
        bool isIdentifierChar (char c) const { return std::isalnum ((unsigned char) c) || c == '_'; }

        /** The identifier starting here (empty when none). */
        std::string readIdentifier()
        {
            std::string id;
            while (isIdentifierChar (peek()))
            {
                id += peek();
                advance();
            }
            return id;
        }

        /** The length of a string-literal prefix here ("", "u8", "L", "R", "u8R", ...), or
            -1 when no string literal starts here. */
        int stringPrefixLength() const
        {
            // Longer prefixes are tried first, so "u8R" is not taken as "u". The empty prefix
            // comes last, so a bare quote gives 0. A prefix must be followed directly by a quote;
            // otherwise the result is -1.
            for (const char* prefix : { "u8R", "uR", "UR", "LR", "R", "u8", "u", "U", "L", "" })
            {
                const auto n = std::char_traits<char>::length (prefix);
                if (s.compare (pos, n, prefix) == 0 && peek (n) == '"')
                    return (int) n;
            }
            return -1;
        }

        /** Reads one string literal (prefix included) and returns its bytes, escapes resolved. */
        std::string readStringLiteral()
        {
            const auto prefixLength = (size_t) stringPrefixLength();
            // The literal is raw when its prefix ends in R, as with "R" or "u8R".
            const bool raw = prefixLength > 0 && s[pos + prefixLength - 1] == 'R';
            // Steps past the prefix and the opening quote.
            advance (prefixLength + 1);

            std::string bytes;
            if (raw)
            {
                // The delimiter is everything up to '(' and the body ends only at ')', then the
                // delimiter, then a quote. For R"ab(text)ab" the delimiter is ab and the bytes are
                // text, with no escapes resolved.
                std::string delimiter;
                while (! atEnd() && peek() != '(')
                {
                    delimiter += peek();
                    advance();
                }
                advance();
                const auto end = ")" + delimiter + "\"";
                while (! atEnd() && s.compare (pos, end.size(), end) != 0)
                {
                    bytes += peek();
                    advance();
                }
                advance (end.size());
                return bytes;
            }

            // An ordinary literal ends at the first quote that is not escaped.
            while (! atEnd() && peek() != '"')
            {
                if (peek() != '\\')
                {
                    bytes += peek();
                    advance();
                    continue;
                }
                advance();
                const char c = peek();
                advance();
                switch (c)
                {
                    case 'n':  bytes += '\n'; break;
                    case 't':  bytes += '\t'; break;
                    case 'r':  bytes += '\r'; break;
                    case 'a':  bytes += '\a'; break;
                    case 'b':  bytes += '\b'; break;
                    case 'f':  bytes += '\f'; break;
                    case 'v':  bytes += '\v'; break;
                    // A hex escape takes every following hex digit: \x41 gives 4 * 16 + 1 = 65.
                    case 'x':
                    {
                        int value = 0;
                        while (std::isxdigit ((unsigned char) peek()))
                        {
                            // Parsing a single digit in base 16 gives that digit's value, from 0
                            // to 15.
                            value = value * 16 + std::stoi (std::string (1, peek()), nullptr, 16);
                            advance();
                        }
                        bytes += (char) value;
                        break;
                    }
                    default:
                        // An octal escape takes at most three digits: \101 is 1 * 64 + 0 * 8 + 1 =
                        // 65.
                        if (c >= '0' && c <= '7')
                        {
                            int value = c - '0';
                            for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i)
                            {
                                value = value * 8 + (peek() - '0');
                                advance();
                            }
                            bytes += (char) value;
                        }
                        else
                        {
                            bytes += c; // \" \' \\ \?
                        }
                }
            }
            // Steps past the closing quote.
            advance();
            return bytes;
        }

        /** Skips a character literal. */
        void skipCharLiteral()
        {
            advance();
            while (! atEnd() && peek() != '\'')
                advance (peek() == '\\' ? 2 : 1);
            advance();
        }

    private:
        std::string s;
        // pos and line move together only through advance. line starts at 1 and rises once for
        // each newline passed.
        size_t pos = 0;
        int line = 1;
    };

    /** After the name of a translating call: the joined literal of its argument, when the
        argument is nothing but literals. */
    bool readLiteralArgument (SourceReader& r, std::string& joined)
    {
        // Only an argument made of literals alone counts. CUE_TR ("a" "b") yields "ab", while
        // CUE_TR (x) or CUE_TR ("a" + x) returns false because no ')' follows the literals.
        // Whatever was appended to joined before a failure is discarded by the caller, which
        // starts each call with a fresh string.
        r.skipSpace();
        if (r.peek() != '(')
            return false;
        r.advance();
        r.skipSpace();
        bool any = false;
        while (r.stringPrefixLength() >= 0)
        {
            joined += r.readStringLiteral();
            any = true;
            r.skipSpace();
        }
        return any && r.peek() == ')';
    }
} // namespace

std::vector<SourceText> extractTranslatedTexts (const juce::String& source, const juce::String& fileName)
{
    std::vector<SourceText> found;
    SourceReader r (source.toStdString());
    std::string previous; // the identifier before "::", to recognise juce::translate

    while (! r.atEnd())
    {
        r.skipSpace();
        if (r.atEnd())
            break;

        // String literals, prefixed or not, are consumed whole, so text inside them such as
        // "CUE_TR" is never taken for a call.
        if (r.stringPrefixLength() >= 0 && (r.stringPrefixLength() > 0 || r.peek() == '"'))
        {
            r.readStringLiteral();
            previous.clear();
            continue;
        }
        if (r.peek() == '\'')
        {
            r.skipCharLiteral();
            previous.clear();
            continue;
        }
        // An identifier cannot begin with a digit. A digit falls through to the single-character
        // step below.
        if (r.isIdentifierChar (r.peek()) && ! std::isdigit ((unsigned char) r.peek()))
        {
            // The line is taken before the name is read, so each text is reported at the line
            // where its call's name starts.
            const auto line = r.lineNumber();
            const auto id = r.readIdentifier();
            // translate counts only when the qualifier read just before it is juce. A bare
            // translate or another namespace's translate is ignored. Spaces around "::" still
            // match, because skipSpace runs before the "::" check.
            const bool translating = id == "CUE_TR" || id == "CUE_TR_LATER" || (id == "translate" && previous == "juce");
            if (translating)
            {
                std::string joined;
                if (readLiteralArgument (r, joined))
                    found.push_back ({ juce::String::fromUTF8 (joined.data(), (int) joined.size()),
                                       fileName + ":" + juce::String (line) });
                previous.clear();
                continue;
            }
            r.skipSpace();
            if (r.peek() == ':' && r.peek (1) == ':')
            {
                r.advance (2);
                // Only an identifier directly followed by "::" is remembered. In a::b::translate
                // the remembered qualifier is b, the last one.
                previous = id;
            }
            else
            {
                previous.clear();
            }
            continue;
        }
        // Numbers run on with their digits and letters (1.0f, 0x1a) without mattering.
        r.advance();
        previous.clear();
    }
    return found;
}

std::map<juce::String, juce::String> extractProgramTexts (const juce::File& sourceRoot)
{
    std::map<juce::String, juce::String> texts;
    // Only these folders are searched, recursively, for .cpp and .h files.
    for (const auto* folder : { "app", "ui", "model", "engine", "jingles", "remote", "update", "platform" })
    {
        auto files = sourceRoot.getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.cpp;*.h");
        // Sorting makes the scan order the same on every run, and with it the location a repeated
        // text keeps.
        files.sort();
        for (const auto& file : files)
        {
            const auto name = file.getRelativePathFrom (sourceRoot);
            for (const auto& t : extractTranslatedTexts (file.loadFileAsString(), name))
                texts.emplace (t.text, t.where);
        }
    }
    return texts;
}

juce::File programSourceRoot()
{
    // A set, non-empty environment variable overrides the directory compiled into the tests; an
    // empty value counts as unset.
    if (const char* dir = std::getenv ("FERROLIN_SOURCE_DIR"); dir != nullptr && *dir != 0)
        return juce::File (juce::CharPointer_UTF8 (dir));
    return juce::File (FERROLIN_TEST_SOURCE_DIR);
}
} // namespace cue::test
