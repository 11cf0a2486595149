#pragma once

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** The interface language of the running program. Every text the operator sees is a
    Czech literal that goes through juce::translate where it is shown; the other six
    languages are translation tables embedded in the program, keyed by those literals.

    One record for the whole process, made on first use. `code` is "cs" until the
    settings have been read (nothing is installed until then, so texts translated that
    early stay Czech); from then on it changes only through setLanguage.

    Threads: the record and setLanguage belong to the message thread. juce::translate
    reads the installed table under the framework's own lock and may be called from any
    thread that formats a text. */
struct LanguageState
{
    /** Called after every change of language; the main window re-applies its texts
        there. Set by the main component after its first setLanguage, cleared by its
        destructor; nothing else sets it. */
    std::function<void()> onChange;
    /** The current code, one of supportedLanguageCodes(). */
    juce::String code { "cs" };

    static LanguageState& instance();

    /** One of the seven codes (exact and case-sensitive: "CS" is not Czech), anything
        else is English. Installs that language's table (Czech has a two-entry table of
        its own for the header's English button labels), then calls onChange. */
    static void setLanguage (const juce::String& code);
};

/** The table of a language, as embedded: the text juce::LocalisedStrings reads (a
    "language:" line, then one "source" = "translation" line per entry). Empty for a
    code that is not one of the seven. */
juce::String translationTableText (const juce::String& code);

/** The language's own name as the language menu shows it ("Čeština", "English", ...);
    never translated. Empty for an unknown code. */
juce::String languageMenuName (const juce::String& code);
} // namespace cue

namespace cue
{
/** The language menu: the seven languages in menu order with their own names, item ids
    1 to 7, the current one ticked. */
juce::PopupMenu createLanguageMenu (const juce::String& currentCode);

/** The code of a language menu item; empty for anything outside 1..7 (0: dismissed). */
juce::String languageCodeForMenuItem (int itemId);
} // namespace cue
