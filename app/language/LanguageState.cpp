/*
 * Maps language codes to the translation tables embedded in the program, and installs the chosen
 * table as the process's juce::LocalisedStrings mappings. One fixed array of seven entries, in
 * menu order, pairs each code with its menu name and its embedded bytes. Every lookup goes through
 * findTable, which compares codes exactly. setLanguage resolves the request, installs its table
 * and then calls onChange. The menu numbers its items from 1 in the array's order, so an item id
 * maps back to its code by index.
 */
#include "app/language/LanguageState.h"

#include "model/AppSettings.h"
#include "platform/Text.h"

#include <cstddef>
#include <iterator>

namespace cue
{
namespace embedded
{
    // The seven tables, embedded at build time from resources/lang (see app/CMakeLists.txt).
    extern const unsigned char languageTable_cs[], languageTable_en[], languageTable_de[], languageTable_fr[],
        languageTable_es[], languageTable_it[], languageTable_pl[];
    extern const std::size_t languageTable_csSize, languageTable_enSize, languageTable_deSize, languageTable_frSize,
        languageTable_esSize, languageTable_itSize, languageTable_plSize;
} // namespace embedded

namespace
{
    struct EmbeddedTable
    {
        const char* code;
        const char* menuName;
        const unsigned char* bytes;
        // Held by reference, so the array records where each size lives and reads it only when a
        // table is decoded.
        const std::size_t& size;
    };

    // In the order of the language menu, as supportedLanguageCodes() lists the codes.
    const EmbeddedTable tables[] = {
        { "cs", "Čeština", embedded::languageTable_cs, embedded::languageTable_csSize },
        { "en", "English", embedded::languageTable_en, embedded::languageTable_enSize },
        { "de", "Deutsch", embedded::languageTable_de, embedded::languageTable_deSize },
        { "fr", "Français", embedded::languageTable_fr, embedded::languageTable_frSize },
        { "es", "Español", embedded::languageTable_es, embedded::languageTable_esSize },
        { "it", "Italiano", embedded::languageTable_it, embedded::languageTable_itSize },
        { "pl", "Polski", embedded::languageTable_pl, embedded::languageTable_plSize },
    };

    // A linear search with an exact, case-sensitive match; an unknown code gives nullptr, which
    // the callers below turn into an empty string.
    const EmbeddedTable* findTable (const juce::String& code)
    {
        for (const auto& t : tables)
            if (code == t.code)
                return &t;
        return nullptr;
    }
} // namespace

// A function-local static: it is built on the first call, and C++ makes that construction
// thread-safe.
LanguageState& LanguageState::instance()
{
    static LanguageState state;
    return state;
}

void LanguageState::setLanguage (const juce::String& requested)
{
    auto& state = instance();
    // Stored before the table is installed, so onChange already sees the new code.
    state.code = resolveLanguageCode (requested);

    // Keys are compared as written: the tables are keyed by the program's exact literals.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (translationTableText (state.code), false));

    // This runs after the install, so texts that the callback translates come from the new table.
    if (state.onChange)
        state.onChange();
}

juce::String translationTableText (const juce::String& code)
{
    if (const auto* t = findTable (code))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (t->bytes), (int) t->size);
    return {};
}

juce::String languageMenuName (const juce::String& code)
{
    if (const auto* t = findTable (code))
        return CUE_TEXT (t->menuName);
    return {};
}

juce::PopupMenu createLanguageMenu (const juce::String& currentCode)
{
    juce::PopupMenu menu;
    // Ids start at 1 because 0 is what a dismissed menu returns. For example, "Deutsch" is the
    // third entry, gets id 3, and languageCodeForMenuItem (3) reads tables[2], which is "de".
    int itemId = 0;
    for (const auto& t : tables)
        menu.addItem (++itemId, CUE_TEXT (t.menuName), true, currentCode == t.code);
    return menu;
}

juce::String languageCodeForMenuItem (int itemId)
{
    // The ids createLanguageMenu gave, from the same list.
    return itemId >= 1 && itemId <= (int) std::size (tables) ? juce::String (tables[itemId - 1].code) : juce::String();
}
} // namespace cue
