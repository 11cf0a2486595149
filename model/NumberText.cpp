#include "model/NumberText.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace cue
{
namespace
{
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** The length of the decimal number at the start of `text` (digits, an optional fraction,
    an optional exponent that has digits), 0 when it does not start with one. A fraction
    without integer digits is taken only when `bareFraction` is set. */
size_t numberLength (std::string_view text, bool bareFraction) noexcept
{
    size_t i = 0, digits = 0;

    while (i < text.size() && isDigit (text[i]))
        ++i, ++digits;

    if (digits == 0 && ! bareFraction)
        return 0;

    if (i < text.size() && text[i] == '.')
    {
        ++i;
        while (i < text.size() && isDigit (text[i]))
            ++i, ++digits;
    }

    if (digits == 0)
        return 0;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        auto j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit (text[j]))
        {
            while (j < text.size() && isDigit (text[j]))
                ++j;
            i = j;
        }
    }

    return i;
}

/** For a number too large or too small for a double: true when its magnitude is too
    large. The decimal exponent of its first significant digit decides (the exponent
    itself saturates, so no text can overflow the count). */
bool overflows (std::string_view number) noexcept
{
    std::int64_t digitsBeforePoint = 0, leadingZerosAfterPoint = 0;
    bool afterPoint = false, seenSignificant = false;
    size_t i = 0;

    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i)
    {
        const char c = number[i];
        if (c == '.')
        {
            afterPoint = true;
            continue;
        }
        if (c != '0')
            seenSignificant = true;
        if (! afterPoint && seenSignificant)
            ++digitsBeforePoint;
        else if (afterPoint && ! seenSignificant)
            ++leadingZerosAfterPoint;
    }

    std::int64_t exponent = 0;
    bool negativeExponent = false;
    if (i < number.size())
    {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            negativeExponent = number[i++] == '-';
        for (; i < number.size(); ++i)
            exponent = std::min<std::int64_t> (exponent * 10 + (number[i] - '0'), std::int64_t (1) << 40);
    }

    const auto magnitude = (digitsBeforePoint > 0 ? digitsBeforePoint : -leadingZerosAfterPoint)
                           + (negativeExponent ? -exponent : exponent);
    return magnitude > 0;
}

/** from_chars on an unsigned number whose syntax has been checked. */
double convert (std::string_view number) noexcept
{
    double value = 0.0;
    const auto [end, error] = std::from_chars (number.data(), number.data() + number.size(), value,
                                               std::chars_format::general);

    if (error == std::errc::result_out_of_range)
        return overflows (number) ? std::numeric_limits<double>::infinity() : 0.0;

    if (error != std::errc() || end != number.data() + number.size())
        return std::numeric_limits<double>::quiet_NaN(); // cannot happen after the syntax check

    return value;
}
} // namespace

std::optional<double> parseDecimalNumber (std::string_view token) noexcept
{
    const bool negative = ! token.empty() && token.front() == '-';
    const auto number = negative ? token.substr (1) : token;

    if (number.empty() || numberLength (number, false) != number.size())
        return std::nullopt;

    const auto value = convert (number);
    return negative ? -value : value;
}

double readLeadingNumber (const juce::String& text) noexcept
{
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    size_t i = 0;

    while (i < bytes.size() && (bytes[i] == ' ' || (bytes[i] >= '\t' && bytes[i] <= '\r')))
        ++i;

    bool negative = false;
    if (i < bytes.size() && (bytes[i] == '-' || bytes[i] == '+'))
        negative = bytes[i++] == '-';

    const auto rest = bytes.substr (i);
    const auto length = numberLength (rest, true);
    if (length == 0)
        return 0.0;

    const auto value = convert (rest.substr (0, length));
    return negative ? -value : value;
}
} // namespace cue
