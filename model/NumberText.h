#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace cue
{
/** Decimal numbers read from text that others wrote (project files, remote commands),
    with std::from_chars: exact rounding, no locale, and a value beyond the range of a
    double is infinite, never a wrapped or made-up number (the framework's own reader
    overflows a signed int on an exponent such as 1e4294967297 and reads that text as
    10). Callers send non-finite values down the path they already have for them. */

/** The value of a whole decimal number token: an optional "-", digits, an optional
    fraction, an optional exponent ("12", "-0.5", "1e-3", "2.5E+10"). An out-of-range
    value is +/-infinity when its magnitude is too large and +/-0 when it is too small.
    Nothing when the text is not such a token in full (hexadecimal, "inf", a "+",
    anything after the number). */
std::optional<double> parseDecimalNumber (std::string_view token) noexcept;

/** The number at the start of a text, read as far as it goes: leading white space, an
    optional sign, then a decimal number as parseDecimalNumber reads it ("12abc" gives 12,
    "0x10" gives 0). 0 when the text does not begin with a number. */
double readLeadingNumber (const juce::String& text) noexcept;
} // namespace cue
