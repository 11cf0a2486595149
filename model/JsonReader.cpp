/*
 * Parses JSON text into a juce::var tree by running one recursive-descent walker twice. The
 * checking instantiation validates syntax, enforces depth, value and array-size limits, and sums
 * an estimate of the tree's memory. parseJson runs the building instantiation only when that pass
 * succeeds and the estimate fits the budget. Every error unwinds as a thrown Failure carrying its
 * kind, message and byte offset, which parseJson catches and turns into a "line:column" message.
 */
#include "model/JsonReader.h"

#include "model/NumberText.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace cue
{
namespace
{
// What a value costs in the built tree, roughly, on a 64-bit system (allocator
// overhead included): the slot in its parent (a var in an array, or a name and a var
// in an object, with the growth slack of both), an object or array's own body, and a
// string's heap text.
constexpr std::int64_t slotBytes = 32;
constexpr std::int64_t containerBytes = 64;
constexpr std::int64_t stringBytes = 48;

// Thrown from any depth of the recursion; `at` is the byte offset of the failure, which describe
// later turns into a line and column.
struct Failure
{
    JsonProblem problem;
    const char* message;
    size_t at;
};

/** One pass over the text. The first pass (Build false) only checks and counts; the
    second builds the tree of a text the first has accepted. */
template <bool Build>
class Pass
{
public:
    // The limits are held by reference, so they must outlive the pass.
    Pass (std::string_view textToRead, const JsonLimits& limitsToUse) : text (textToRead), limits (limitsToUse) {}

    // Empty or all-whitespace text returns a void var without failing, so parseJson reports
    // success with a void result. The checking pass always returns void.
    juce::var parseDocument()
    {
        skipWhitespace();

        if (pos >= text.size())
            return {};

        if (text[pos] != '{' && text[pos] != '[')
            fail (JsonProblem::syntax, "Expected '{' or '['");

        // What follows the top-level value is not examined.
        return parseValue (0);
    }

    // Both passes add to memory, but values only grows in the checking pass, where the limit is
    // enforced.
    std::int64_t values = 0;
    std::int64_t memory = 0;

private:
    // Reports the current position; callers that reset pos first make the message point at the
    // start of the offending token.
    [[noreturn]] void fail (JsonProblem problem, const char* message) const { throw Failure { problem, message, pos }; }

    void skipWhitespace() noexcept
    {
        // Whitespace is the space and the bytes tab through carriage return (0x09 to 0x0D).
        while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
            ++pos;
    }

    // Each value costs a parent slot plus its own bytes. With maxValues 1,000,000, the 1,000,001st
    // value fails.
    void countValue (std::int64_t bytes)
    {
        memory += slotBytes + bytes;

        if constexpr (! Build)
            if (++values > limits.maxValues)
                fail (JsonProblem::tooLarge, "Too many values");
    }

    // depth is the nesting of the enclosing container; each object or array adds one, so the
    // top-level container is depth 1.
    juce::var parseValue (int depth)
    {
        skipWhitespace();

        if (pos >= text.size())
            fail (JsonProblem::syntax, "Unexpected end of text");

        switch (text[pos])
        {
            case '{': return parseObject (depth + 1);
            case '[': return parseArray (depth + 1);
            case '"':
            case '\'':
            {
                const auto start = pos;
                auto s = parseString (text[pos]);
                // The estimate uses the quoted length, quotes included: "abc" costs 32 + 48 + 5 =
                // 85 bytes.
                countValue (stringBytes + (std::int64_t) (pos - start)); // escapes only shrink the text
                if constexpr (Build)
                    return juce::String::fromUTF8 (s.data(), (int) s.size());
                else
                    return {};
            }
            case 't': return parseWord ("true", true);
            case 'f': return parseWord ("false", false);
            case 'n': return parseWord ("null", {});
            default: break;
        }

        // Only '-' or a digit can start a number; a leading '+' or '.' is a syntax error.
        if (text[pos] == '-' || (text[pos] >= '0' && text[pos] <= '9'))
            return parseNumber();

        fail (JsonProblem::syntax, "Syntax error");
    }

    // compare also fails when the text ends early, so "tru" at the end of the text is rejected.
    juce::var parseWord (std::string_view word, const juce::var& value)
    {
        if (text.compare (pos, word.size(), word) != 0)
            fail (JsonProblem::syntax, "Syntax error");

        pos += word.size();
        countValue (0);
        return value;
    }

    juce::var parseNumber()
    {
        const auto start = pos;
        bool negative = false;

        if (text[pos] == '-')
        {
            negative = true;
            ++pos;
            skipWhitespace(); // the framework's reader allows "- 5"
        }

        const auto digitsStart = pos;
        bool integral = true;

        // Consumes digits, '.', 'e' or 'E', and a sign only directly after an exponent letter. The
        // number's overall shape is judged later by parseDecimalNumber.
        while (pos < text.size())
        {
            const char c = text[pos];
            if (c >= '0' && c <= '9')
                ++pos;
            else if (c == '.' || c == 'e' || c == 'E' || ((c == '+' || c == '-') && (text[pos - 1] == 'e' || text[pos - 1] == 'E')))
                integral = false, ++pos;
            else
                break;
        }

        // A number must end the text or be followed by ',', '}', ']' or whitespace; in "12x" the
        // error points at the x.
        if (pos < text.size())
        {
            const char c = text[pos];
            const bool delimiter = c == ',' || c == '}' || c == ']' || c == ' ' || (c >= '\t' && c <= '\r');
            if (! delimiter)
                fail (JsonProblem::syntax, "Syntax error in number");
        }

        // The sign and any whitespace after '-' are excluded from the digits; the sign is applied
        // afterwards.
        const auto digits = text.substr (digitsStart, pos - digitsStart);
        const auto value = parseDecimalNumber (digits);

        if (! value.has_value())
        {
            // Moves the reported position back to the start of the number, sign included.
            pos = start;
            fail (JsonProblem::syntax, "Syntax error in number");
        }

        countValue (0);

        // The checking pass needs only the count, not the converted value.
        if constexpr (! Build)
            return {};

        // integral means the digits contained no '.', exponent or sign.
        if (integral)
        {
            // Exactly as many digits as fit: the value is exact in 64 bits.
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (const char c : digits)
            {
                const auto d = (std::uint64_t) (c - '0');
                // Stops before magnitude * 10 + d would exceed INT64_MAX. 9223372036854775807
                // fits; 9223372036854775808 does not, so it becomes a double, and so does
                // -9223372036854775808.
                if (magnitude > ((std::uint64_t) std::numeric_limits<std::int64_t>::max() - d) / 10)
                {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + d;
            }

            if (fits)
            {
                const auto signedValue = negative ? -(std::int64_t) magnitude : (std::int64_t) magnitude;
                // The test is on the magnitude, not the signed value. 2147483647 becomes an int,
                // while 2147483648 and -2147483648 become int64.
                if ((magnitude >> 31) != 0)
                    return juce::var ((juce::int64) signedValue);
                return juce::var ((int) signedValue);
            }
        }

        // Reached for fractions, exponents and integers too wide for 64 bits.
        return juce::var (negative ? -*value : *value);
    }

    /** Appends code point c as UTF-8. */
    static void appendUtf8 (std::string& out, std::uint32_t c)
    {
        // Callers pass at most 0x10FFFF: a single escape gives at most 0xFFFF, and a combined
        // surrogate pair at most 0x10FFFF.
        if (c < 0x80)
            out += (char) c;
        else if (c < 0x800)
            out += (char) (0xc0 | (c >> 6)), out += (char) (0x80 | (c & 0x3f));
        else if (c < 0x10000)
            out += (char) (0xe0 | (c >> 12)), out += (char) (0x80 | ((c >> 6) & 0x3f)), out += (char) (0x80 | (c & 0x3f));
        else
            out += (char) (0xf0 | (c >> 18)), out += (char) (0x80 | ((c >> 12) & 0x3f)),
                out += (char) (0x80 | ((c >> 6) & 0x3f)), out += (char) (0x80 | (c & 0x3f));
    }

    int hexDigit (char c) const noexcept
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    /** The four hexadecimal digits after "\u" (pos is on the 'u'). */
    std::uint32_t readUnicodeEscape()
    {
        std::uint32_t c = 0;
        for (int i = 1; i <= 4; ++i)
        {
            // A digit missing at the end of the text counts as a bad digit. pos still rests on the
            // 'u', so the error points there.
            const int d = pos + (size_t) i < text.size() ? hexDigit (text[pos + (size_t) i]) : -1;
            if (d < 0)
                fail (JsonProblem::syntax, "Syntax error in unicode escape sequence");
            c = (c << 4) | (std::uint32_t) d;
        }
        // Steps past the 'u' and its four digits.
        pos += 5;
        return c;
    }

    /** A quoted string (pos on the opening quote); the text only in the building pass. */
    std::string parseString (char quote)
    {
        // Only the building pass appends to out; in the checking pass it stays empty.
        std::string out;
        ++pos;

        for (;;)
        {
            if (pos >= text.size())
                fail (JsonProblem::syntax, "Unexpected end of text in string constant");

            const char c = text[pos];

            if (c == quote)
            {
                ++pos;
                return out;
            }

            if (c != '\\')
            {
                // Copy the run of plain bytes at once.
                auto end = pos + 1;
                // Plain bytes are copied without checks, so raw control characters and any byte
                // values pass through.
                while (end < text.size() && text[end] != quote && text[end] != '\\')
                    ++end;
                if constexpr (Build)
                    out.append (text.data() + pos, end - pos);
                pos = end;
                continue;
            }

            if (++pos >= text.size())
                fail (JsonProblem::syntax, "Unexpected end of text in string constant");

            const char e = text[pos];
            std::uint32_t code = (unsigned char) e;

            switch (e)
            {
                case 'a': code = '\a'; break;
                case 'b': code = '\b'; break;
                case 'f': code = '\f'; break;
                case 'n': code = '\n'; break;
                case 'r': code = '\r'; break;
                case 't': code = '\t'; break;
                case 'u':
                {
                    code = readUnicodeEscape();

                    if (code >= 0xd800 && code < 0xdc00 && pos + 1 < text.size() && text[pos] == '\\' && text[pos + 1] == 'u')
                    {
                        const auto resume = pos;
                        ++pos;
                        const auto low = readUnicodeEscape();
                        if (low >= 0xdc00 && low < 0xe000)
                            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                        else
                            pos = resume; // the next escape stands on its own
                    }

                    // A lone surrogate half, or NUL, becomes U+FFFD.
                    if (code == 0 || (code >= 0xd800 && code < 0xe000))
                        code = 0xfffd;

                    if constexpr (Build)
                        appendUtf8 (out, code);
                    continue;
                }
                default: break; // any other escaped character stands for itself
            }

            ++pos;

            if constexpr (Build)
            {
                // A multi-byte character after a backslash is copied as it stands.
                if (code < 0x80)
                    out += (char) code;
                else
                    out += e;
            }
        }
    }

    juce::var parseObject (int depth)
    {
        // Depth is checked before the container is counted or built.
        if (depth > limits.maxDepth)
            fail (JsonProblem::tooDeep, "Nesting too deep");

        ++pos; // '{'
        countValue (containerBytes);

        juce::var result;
        juce::DynamicObject* object = nullptr;

        if constexpr (Build)
        {
            object = new juce::DynamicObject();
            result = juce::var (object);
        }

        for (;;)
        {
            skipWhitespace();

            if (pos >= text.size())
                fail (JsonProblem::syntax, "Unexpected end of text in object declaration");

            if (text[pos] == '}')
            {
                ++pos;
                return result;
            }

            if (text[pos] != '"')
                fail (JsonProblem::syntax, "Expected a property name in double-quotes");

            const auto nameAt = pos;
            const auto name = parseString ('"');

            // nameAt + 2 == pos means the name was exactly "" with nothing between the quotes.
            // Only the checking pass tests this, and the building pass only sees text it accepted.
            if constexpr (! Build)
                if (nameAt + 2 == pos)
                {
                    pos = nameAt;
                    fail (JsonProblem::syntax, "Invalid property name");
                }

            skipWhitespace();

            if (pos >= text.size() || text[pos] != ':')
                fail (JsonProblem::syntax, "Expected ':'");

            ++pos;
            // The value is parsed at the object's own depth; only a nested container adds a level.
            auto value = parseValue (depth);

            if constexpr (Build)
                object->setProperty (juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size())), std::move (value));

            skipWhitespace();

            // A comma followed directly by '}' is accepted, so {"a":1,} parses. Arrays behave the
            // same way.
            if (pos < text.size() && text[pos] == ',')
            {
                ++pos;
                continue;
            }

            if (pos < text.size() && text[pos] == '}')
            {
                ++pos;
                return result;
            }

            fail (JsonProblem::syntax, "Expected ',' or '}'");
        }
    }

    juce::var parseArray (int depth)
    {
        if (depth > limits.maxDepth)
            fail (JsonProblem::tooDeep, "Nesting too deep");

        ++pos; // '['
        countValue (containerBytes);

        juce::var result;
        juce::Array<juce::var>* elements = nullptr;

        if constexpr (Build)
        {
            // elements points into the array that result holds, so elements are added in place.
            result = juce::var (juce::Array<juce::var>());
            elements = result.getArray();
        }

        std::int64_t count = 0;

        for (;;)
        {
            skipWhitespace();

            if (pos >= text.size())
                fail (JsonProblem::syntax, "Unexpected end of text in array declaration");

            if (text[pos] == ']')
            {
                ++pos;
                return result;
            }

            // The limit applies to each array separately. With 100,000 allowed, the 100,001st
            // element fails.
            if constexpr (! Build)
                if (++count > limits.maxArrayElements)
                    fail (JsonProblem::tooLarge, "Too many array elements");

            auto value = parseValue (depth);

            if constexpr (Build)
                elements->add (std::move (value));

            skipWhitespace();

            if (pos < text.size() && text[pos] == ',')
            {
                ++pos;
                continue;
            }

            if (pos < text.size() && text[pos] == ']')
            {
                ++pos;
                return result;
            }

            fail (JsonProblem::syntax, "Expected ',' or ']'");
        }
    }

    std::string_view text;
    const JsonLimits& limits;
    // A byte offset into text, shared by every method of the pass.
    size_t pos = 0;
};

/** "line:column: error: message" as the framework's parser words its errors. */
juce::String describe (std::string_view text, const Failure& failure)
{
    // Columns start at 1 and advance once per character, skipping UTF-8 continuation bytes; a
    // newline resets the column. For example, offset 3 in "a\nbc" gives "2:2".
    int line = 1, column = 1;
    for (size_t i = 0; i < failure.at && i < text.size(); ++i)
    {
        // Columns count characters, not the continuation bytes of one.
        if (((unsigned char) text[i] & 0xc0) == 0x80)
            continue;
        ++column;
        if (text[i] == '\n')
        {
            column = 1;
            ++line;
        }
    }
    return juce::String (line) + ":" + juce::String (column) + ": error: " + failure.message;
}
} // namespace

juce::Result parseJson (const juce::String& text, const JsonLimits& limits, juce::var& result, JsonProblem* problem)
{
    // The view refers to the String's own UTF-8 bytes, so text must outlive both passes.
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (problem != nullptr)
        *problem = JsonProblem::none;

    try
    {
        Pass<false> check (bytes, limits);
        check.parseDocument();

        // With the defaults, a 1,000-byte text may take 8 × 1,000 + 1,048,576 = 1,056,576 bytes.
        // This failure carries offset 0, so its message reads "1:1".
        const auto budget = (std::int64_t) bytes.size() * limits.memoryPerTextByte + limits.memoryAllowance;
        if (check.memory > budget)
            throw Failure { JsonProblem::tooLarge, "Too much data for its size", 0 };

        // Both passes read the same bytes, so the second repeats the first's syntax checks. result
        // is assigned only after the whole tree is built, which leaves it untouched on any
        // Failure.
        Pass<true> build (bytes, limits);
        auto parsed = build.parseDocument();
        result = std::move (parsed);
        return juce::Result::ok();
    }
    catch (const Failure& failure)
    {
        if (problem != nullptr)
            *problem = failure.problem;
        return juce::Result::fail (describe (bytes, failure));
    }
}
} // namespace cue
