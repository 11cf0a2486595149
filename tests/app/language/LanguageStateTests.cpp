/*
 * Checks the process-wide language state on its own: which requested codes are kept and which fall
 * back to English, how the installed translation table maps keys, and how the language menu is
 * built. Each test sets and reads LanguageState::instance(), so the fixture clears its onChange
 * listener after every test. Expectations compare against what juce::translate and CUE_TR return,
 * so they depend on whichever table setLanguage installed last.
 */
#include "app/language/LanguageState.h"
#include "model/AppSettings.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    /** Leaves nobody listening, so that the next test starts in Czech (CzechBetweenTests). */
    class LanguageStateTest : public ::testing::Test
    {
    protected:
        // Clearing the listener also matters because the first test installs a lambda that
        // captures a local counter by reference; left in place, it would outlive that counter.
        void TearDown() override { LanguageState::instance().onChange = nullptr; }
    };
} // namespace

TEST_F (LanguageStateTest, OnlyTheSevenCodesAsWrittenAreKeptAnythingElseIsEnglish)
{
    struct Case
    {
        const char* requested;
        const char* code;
        const char* file;     // translate ("Soubor")
        const char* settings; // translate ("Settings")
    };
    // Only three languages carry expected words. For fr, es, it and pl the test checks only that
    // the Czech key no longer maps to itself. Codes that differ by case or by region suffix, the
    // empty string and unlisted languages all expect "en".
    const Case cases[] = {
        { "de", "de", "Datei", "Einstellungen" },
        { "cs", "cs", "Soubor", "Nastavení" },
        { "en", "en", "File", "Settings" },
        { "CS", "en", "File", "Settings" }, // the comparison is case-sensitive
        { "De", "en", "File", "Settings" },
        { "sk", "en", "File", "Settings" },
        { "de_AT", "en", "File", "Settings" },
        { "", "en", "File", "Settings" },
        { "fr", "fr", nullptr, nullptr },
        { "es", "es", nullptr, nullptr },
        { "it", "it", nullptr, nullptr },
        { "pl", "pl", nullptr, nullptr },
    };

    int changes = 0;
    LanguageState::instance().onChange = [&] { ++changes; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        const int before = changes;
        LanguageState::setLanguage (c.requested);
        // Every call must notify exactly once, even when nothing changes, as for "CS" right after
        // "en": both end in English, yet the counter still has to rise.
        EXPECT_EQ (changes, before + 1) << "one change, one call";
        EXPECT_EQ (LanguageState::instance().code, c.code);
        // The installed table is identified by its language name, compared with the name of a
        // table freshly parsed from the text for the expected code.
        EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings()->getLanguageName(),
                   juce::LocalisedStrings (translationTableText (c.code), false).getLanguageName());
        if (c.file != nullptr)
        {
            EXPECT_EQ (CUE_TR ("Soubor"), CUE_TEXT (c.file));
            EXPECT_EQ (juce::translate ("Settings"), CUE_TEXT (c.settings));
        }
        else
        {
            EXPECT_NE (CUE_TR ("Soubor"), CUE_TEXT ("Soubor")) << "a foreign table is in place";
        }
        // A key found in no table comes back unchanged from juce::translate, whatever language is
        // installed.
        EXPECT_EQ (juce::translate ("PLAYER"), "PLAYER") << "no table translates it";
    }
}

TEST_F (LanguageStateTest, TheKeysAreComparedAsWritten)
{
    LanguageState::setLanguage ("en");
    EXPECT_EQ (CUE_TR ("Soubor"), "File");
    EXPECT_EQ (CUE_TR ("SOUBOR"), "SOUBOR");
    EXPECT_EQ (CUE_TR (" skladeb"), " tracks");
    EXPECT_EQ (CUE_TR ("skladeb"), "skladeb") << "the leading space belongs to the key";
}

TEST_F (LanguageStateTest, TheMenuListsTheSevenLanguagesInTheirOwnNamesWithTheCurrentTicked)
{
    const juce::StringArray names { CUE_TEXT ("Čeština"), "English", "Deutsch", CUE_TEXT ("Français"),
                                    CUE_TEXT ("Español"), "Italiano", "Polski" };
    LanguageState::setLanguage ("de"); // the names are not translated
    // The menu is built for "fr" while German is installed. The tick therefore follows the
    // argument, not the current language, and the names stay in each language's own spelling.
    const auto menu = createLanguageMenu ("fr");

    int index = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++index)
    {
        const auto& item = it.getItem();
        ASSERT_LT (index, 7);
        // Item IDs are one-based: the fourth item, Français, has ID 4 and maps back to
        // supportedLanguageCodes()[3].
        EXPECT_EQ (item.itemID, index + 1);
        EXPECT_EQ (item.text, names[index]);
        EXPECT_EQ (item.isTicked, index == 3) << item.text;
        EXPECT_TRUE (item.isEnabled);
        EXPECT_EQ (languageCodeForMenuItem (item.itemID), supportedLanguageCodes()[index]);
        EXPECT_EQ (languageMenuName (supportedLanguageCodes()[index]), names[index]);
    }
    EXPECT_EQ (index, 7);

    // IDs 0, -1 and 8 lie outside 1 to 7, and each maps to an empty code.
    for (const int outside : { 0, -1, 8 })
        EXPECT_TRUE (languageCodeForMenuItem (outside).isEmpty()) << outside;
}
} // namespace cue
