#pragma once

#include <juce_core/juce_core.h>

namespace cue::platform
{
/** The two-letter code of the user's language from the environment (LANGUAGE,
    LC_ALL, LC_MESSAGES, LANG, the first that is set): "cs_CZ.UTF-8" gives "cs".
    The C and POSIX locales, and anything unreadable, give an empty string. */
juce::String getSystemLanguageCode();

/** The same rule applied to one locale text; exposed for tests. */
juce::String languageCodeFromLocale (const juce::String& locale);
} // namespace cue::platform
