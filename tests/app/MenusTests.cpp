/*
 * Tests the menu model: menuEntries builds each of the three menus from a MenuHooks set,
 * performMenuItem sends a chosen id to its hook, and createPopupMenu turns entries into a
 * juce::PopupMenu. AllHooks fills every std::function hook with a lambda that appends the hook's
 * name to a shared list, so a test can see exactly which hooks ran. Its two flags answer the
 * hasJingles and remoteEnabled queries. describe flattens entries into "id text" lines, with id 0
 * meaning a separator, so whole menus compare in order as string arrays.
 */
#include "app/Menus.h"
#include "platform/Text.h"

#include "support/JucePrinters.h"

#include <gtest/gtest.h>

#include <map>

namespace cue
{
namespace
{
    /** Every hook set, each recording its name when it runs. */
    struct AllHooks
    {
        // Starts default-constructed with no hook set, so the constructor installs each one; tests
        // then clear single hooks to see their items turn disabled.
        MenuHooks hooks;
        // Names of the hooks in the order they ran; a dispatch test expects exactly one name here.
        juce::StringArray ran;
        // Read live by the two query lambdas, so a test may change them after construction and
        // before building a menu.
        bool jingles = true, remote = false;

        AllHooks()
        {
            // Member pointers paired with names, so one loop installs a recording lambda in each
            // hook; a member left out of this table would stay empty and its item disabled.
            const std::pair<std::function<void()> MenuHooks::*, const char*> all[] = {
                { &MenuHooks::newShow, "newShow" },           { &MenuHooks::openShow, "openShow" },
                { &MenuHooks::saveShow, "saveShow" },         { &MenuHooks::saveShowAs, "saveShowAs" },
                { &MenuHooks::exportJingles, "exportJingles" }, { &MenuHooks::importJingles, "importJingles" },
                { &MenuHooks::quit, "quit" },                 { &MenuHooks::audioOutput, "audioOutput" },
                { &MenuHooks::masterEffects, "masterEffects" }, { &MenuHooks::fades, "fades" },
                { &MenuHooks::normalizeLoudness, "normalizeLoudness" }, { &MenuHooks::ducking, "ducking" },
                { &MenuHooks::jinglePage, "jinglePage" },     { &MenuHooks::keyMappings, "keyMappings" },
                { &MenuHooks::remoteControl, "remoteControl" }, { &MenuHooks::fileAssociations, "fileAssociations" },
                { &MenuHooks::checkForUpdates, "checkForUpdates" }, { &MenuHooks::about, "about" },
            };
            // Each lambda captures this and its own copy of the name, so an AllHooks must outlive
            // any call that runs a hook, and a copy's hooks would still record into the original's
            // list.
            for (const auto& [member, name] : all)
                hooks.*member = [this, n = juce::String (name)] { ran.add (n); };
            // These are queries rather than actions: they return the current flag values and
            // record nothing into ran.
            hooks.hasJingles = [this] { return jingles; };
            hooks.remoteEnabled = [this] { return remote; };
        }
    };

    // Builds a StringArray from a braced list so an expected menu can be written inline in an
    // EXPECT_EQ.
    juce::StringArray strings (std::initializer_list<juce::String> items)
    {
        juce::StringArray a;
        for (const auto& i : items)
            a.add (i);
        return a;
    }

    /** A menu's lines as "id text" with "-" for a separator. */
    juce::StringArray describe (const std::vector<MenuEntry>& entries)
    {
        juce::StringArray lines;
        for (const auto& e : entries)
            lines.add (e.id == 0 ? juce::String ("-") : juce::String (e.id) + " " + e.text);
        return lines;
    }
} // namespace

// Ids do not follow display order: in the file menu quit is id 5 but comes last, after 6 and 7,
// and the settings ids jump from 7 to 11 and 12; performMenuItem matches on these ids, so the
// order on screen can change while they stay fixed.
TEST (Menus, TheThreeMenusListTheirItemsInOrder)
{
    AllHooks all;
    EXPECT_EQ (describe (menuEntries (AppMenu::file, all.hooks)),
               strings ({ CUE_TEXT ("1 Nová show"), CUE_TEXT ("2 Otevřít show…"), "-", CUE_TEXT ("3 Uložit show"),
                                    CUE_TEXT ("4 Uložit jako…"), "-", CUE_TEXT ("6 Export jinglů…"),
                                    CUE_TEXT ("7 Import jinglů…"), "-", CUE_TEXT ("5 Konec") }));
    EXPECT_EQ (describe (menuEntries (AppMenu::settings, all.hooks)),
               strings ({ CUE_TEXT ("2 Audio výstup…"), CUE_TEXT ("1 VST3 na masteru…"), CUE_TEXT ("3 Fade in/out…"),
                                    CUE_TEXT ("7 Srovnat hlasitosti…"), CUE_TEXT ("11 Ducking (voiceover)…"),
                                    CUE_TEXT ("12 Jingly…"), CUE_TEXT ("4 Klávesové zkratky…"), "-",
                                    CUE_TEXT ("5 Vzdálené ovládání (telefon)…"),
                                    CUE_TEXT ("6 Přidružit soubory (.tambrel, .quivette)…") }));
    EXPECT_EQ (describe (menuEntries (AppMenu::about, all.hooks)),
               strings ({ CUE_TEXT ("9 Zkontrolovat aktualizace…"), CUE_TEXT ("10 O aplikaci…") }));
}

// A default MenuHooks has no hook set, so every entry, separators included, must be neither
// enabled nor ticked.
TEST (Menus, AnItemIsEnabledExactlyWhenItsHookIsSet)
{
    const MenuHooks none;
    for (auto menu : { AppMenu::file, AppMenu::settings, AppMenu::about })
        for (const auto& e : menuEntries (menu, none))
        {
            EXPECT_FALSE (e.enabled) << e.id;
            EXPECT_FALSE (e.ticked) << e.id;
        }

    AllHooks all;
    // With every hook set, each real item is enabled and a separator (id 0) never is.
    for (auto menu : { AppMenu::file, AppMenu::settings, AppMenu::about })
        for (const auto& e : menuEntries (menu, all.hooks))
            EXPECT_EQ (e.enabled, e.id != 0) << e.id;

    // One hook alone enables its one item.
    MenuHooks one;
    // fades is the settings item with id 3, so only that entry may turn enabled.
    one.fades = [] {};
    for (const auto& e : menuEntries (AppMenu::settings, one))
        EXPECT_EQ (e.enabled, e.id == 3) << e.id;
}

TEST (Menus, ExportNeedsAJingleAndTheRemoteItemIsTickedByTheShow)
{
    // Four combinations of the two flags: export (file id 6) is enabled only when hasJingles
    // answers true, and only the remote-control item (settings id 5) is ticked, exactly when
    // remoteEnabled answers true.
    struct Case { bool hasJingles; bool remote; bool exportEnabled; bool ticked; };
    for (const auto c : { Case { false, false, false, false }, Case { true, false, true, false },
                          Case { false, true, false, true }, Case { true, true, true, true } })
    {
        // A fresh recorder per case, so flags set for one case cannot carry into the next.
        AllHooks all;
        all.jingles = c.hasJingles;
        all.remote = c.remote;
        for (const auto& e : menuEntries (AppMenu::file, all.hooks))
        {
            if (e.id == 6)
            {
                EXPECT_EQ (e.enabled, c.exportEnabled) << c.hasJingles;
            }
        }
        for (const auto& e : menuEntries (AppMenu::settings, all.hooks))
            EXPECT_EQ (e.ticked, e.id == 5 && c.ticked) << e.id << " " << c.remote;
    }

    // Without the jingle check the export stays disabled.
    AllHooks all;
    // An empty query counts as no jingles, even though the export hook itself is still set.
    all.hooks.hasJingles = nullptr;
    for (const auto& e : menuEntries (AppMenu::file, all.hooks))
    {
        if (e.id == 6)
        {
            EXPECT_FALSE (e.enabled);
        }
    }
}

TEST (Menus, TheChosenItemRunsItsOwnHookOnly)
{
    // Maps each (menu, id) pair to the one hook it must run; the same id means different items in
    // different menus, e.g. 1 is newShow in file but masterEffects in settings.
    const std::map<std::pair<AppMenu, int>, const char*> table {
        { { AppMenu::file, 1 }, "newShow" },         { { AppMenu::file, 2 }, "openShow" },
        { { AppMenu::file, 3 }, "saveShow" },        { { AppMenu::file, 4 }, "saveShowAs" },
        { { AppMenu::file, 5 }, "quit" },            { { AppMenu::file, 6 }, "exportJingles" },
        { { AppMenu::file, 7 }, "importJingles" },   { { AppMenu::settings, 1 }, "masterEffects" },
        { { AppMenu::settings, 2 }, "audioOutput" }, { { AppMenu::settings, 3 }, "fades" },
        { { AppMenu::settings, 4 }, "keyMappings" }, { { AppMenu::settings, 5 }, "remoteControl" },
        { { AppMenu::settings, 6 }, "fileAssociations" }, { { AppMenu::settings, 7 }, "normalizeLoudness" },
        { { AppMenu::settings, 11 }, "ducking" },    { { AppMenu::settings, 12 }, "jinglePage" },
        { { AppMenu::about, 9 }, "checkForUpdates" }, { { AppMenu::about, 10 }, "about" },
    };
    for (const auto& [key, name] : table)
    {
        // A new recorder per row, so ran holds only this dispatch.
        AllHooks all;
        EXPECT_TRUE (performMenuItem (key.first, key.second, all.hooks)) << name;
        EXPECT_EQ (all.ran, juce::StringArray (name));
    }

    // Dismissed, unknown, another menu's id, or an item without a hook: nothing runs.
    AllHooks all;
    // 0 is what a JUCE popup menu returns when it is dismissed without a choice.
    EXPECT_FALSE (performMenuItem (AppMenu::file, 0, all.hooks));
    EXPECT_FALSE (performMenuItem (AppMenu::file, 8, all.hooks));
    // Id 1 exists in file and settings but not in about, so the menu argument decides the lookup.
    EXPECT_FALSE (performMenuItem (AppMenu::about, 1, all.hooks));
    // A known id whose hook is empty reports false instead of calling it.
    all.hooks.about = nullptr;
    EXPECT_FALSE (performMenuItem (AppMenu::about, 10, all.hooks));
    EXPECT_TRUE (all.ran.isEmpty());
}

TEST (Menus, ThePopupMenuCarriesTheLines)
{
    // With remote on and fades cleared, the settings popup must show the fade item disabled and
    // the remote item ticked.
    AllHooks all;
    all.remote = true;
    all.hooks.fades = nullptr;
    const auto menu = createPopupMenu (menuEntries (AppMenu::settings, all.hooks));
    std::vector<std::tuple<int, bool, bool>> items;
    int separators = 0;
    // The iterator walks the top-level items in order, separators included, so the separator is
    // counted apart and the remaining indices follow the entry list without it.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            ++separators;
        else
            items.emplace_back (item.itemID, item.isEnabled, item.isTicked);
    }
    EXPECT_EQ (separators, 1);
    ASSERT_EQ (items.size(), 9u);
    // Index 2 is the fade entry (id 3): its hook was cleared, so it is disabled, and it is never
    // ticked.
    EXPECT_EQ (items[2], std::make_tuple (3, false, false));
    // Index 7 is the remote entry (id 5): it follows the one separator, which is left out of
    // items, so it sits eighth; it is enabled and ticked.
    EXPECT_EQ (items[7], std::make_tuple (5, true, true));
}
} // namespace cue
