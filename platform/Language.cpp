/*
 * Reduces a POSIX locale setting to a lowercase language code of two or three letters.
 * getSystemLanguageCode picks the first non-empty variable of four and passes it to
 * languageCodeFromLocale, which strips the territory, codeset, modifier and any hyphenated part.
 */
#include "platform/Language.h"

#include <cstdlib>

namespace cue::platform
{
juce::String languageCodeFromLocale (const juce::String& locale)
{
    // LANGUAGE may list several languages ("cs:en"); the first one counts.
    auto text = locale.upToFirstOccurrenceOf (":", false, false).trim();
    if (text.isEmpty() || text == "C" || text == "POSIX" || text.startsWith ("C."))
        return {};

    // "cs_CZ.UTF-8@euro" loses "_CZ.UTF-8@euro" at the first cut and gives "cs"; "pt-BR" gives
    // "pt".
    auto code = text.upToFirstOccurrenceOf ("_", false, false)
                    .upToFirstOccurrenceOf (".", false, false)
                    .upToFirstOccurrenceOf ("@", false, false)
                    .upToFirstOccurrenceOf ("-", false, false)
                    .toLowerCase();

    // A code such as "ast" passes, while "x", "en1" or "english" give the empty text.
    if (code.length() < 2 || code.length() > 3 || ! code.containsOnly ("abcdefghijklmnopqrstuvwxyz"))
        return {};
    return code;
}

juce::String getSystemLanguageCode()
{
    for (auto* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = std::getenv (name);
        // An empty variable is skipped like an unset one. A set one that yields no code (LC_ALL=C)
        // ends the search with the empty text rather than trying LANG.
        if (value == nullptr || *value == 0)
            continue;
        return languageCodeFromLocale (juce::String (juce::CharPointer_UTF8 (value)));
    }
    return {};
}
} // namespace cue::platform
