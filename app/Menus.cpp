/*
 * Builds the header's three menus from fixed tables and runs the chosen item's hook. Each table
 * row pairs an id and untranslated text with a pointer to a MenuHooks member. menuEntries reads
 * the current hooks to set each line's enabled and ticked state, createPopupMenu turns the entries
 * into a pop-up menu, and performMenuItem looks the returned id up in the same table. Ids need
 * only be unique within one menu, since both lookups go through that menu's table.
 */
#include "app/Menus.h"

#include "platform/Text.h"

namespace cue
{
namespace
{
    using Hook = std::function<void()> MenuHooks::*;

    /** One item of a menu: its id, text and hook; a null hook is a separator. */
    struct ItemSpec
    {
        // Above 0 for an item; a separator row carries 0.
        int id;
        const char* text;
        // A pointer to a member, so one static table serves whatever hooks object is passed in.
        Hook hook;
    };

    const std::vector<ItemSpec>& specs (AppMenu menu)
    {
        // The row order is the order shown, and the id only links a chosen item back to its row,
        // so ids need not follow it: the last row here has id 5.
        static const std::vector<ItemSpec> file {
            { 1, CUE_TR_LATER ("Nová show"), &MenuHooks::newShow },
            { 2, CUE_TR_LATER ("Otevřít show…"), &MenuHooks::openShow },
            { 0, nullptr, nullptr },
            { 3, CUE_TR_LATER ("Uložit show"), &MenuHooks::saveShow },
            { 4, CUE_TR_LATER ("Uložit jako…"), &MenuHooks::saveShowAs },
            { 0, nullptr, nullptr },
            { 6, CUE_TR_LATER ("Export jinglů…"), &MenuHooks::exportJingles },
            { 7, CUE_TR_LATER ("Import jinglů…"), &MenuHooks::importJingles },
            { 0, nullptr, nullptr },
            { 5, CUE_TR_LATER ("Konec"), &MenuHooks::quit },
        };
        static const std::vector<ItemSpec> settings {
            { 2, CUE_TR_LATER ("Audio výstup…"), &MenuHooks::audioOutput },
            { 1, CUE_TR_LATER ("VST3 na masteru…"), &MenuHooks::masterEffects },
            { 3, CUE_TR_LATER ("Fade in/out…"), &MenuHooks::fades },
            { 7, CUE_TR_LATER ("Srovnat hlasitosti…"), &MenuHooks::normalizeLoudness },
            { 11, CUE_TR_LATER ("Ducking (voiceover)…"), &MenuHooks::ducking },
            { 12, CUE_TR_LATER ("Jingly…"), &MenuHooks::jinglePage },
            { 4, CUE_TR_LATER ("Klávesové zkratky…"), &MenuHooks::keyMappings },
            { 0, nullptr, nullptr },
            { 5, CUE_TR_LATER ("Vzdálené ovládání (telefon)…"), &MenuHooks::remoteControl },
            { 6, CUE_TR_LATER ("Přidružit soubory (.tambrel, .quivette)…"), &MenuHooks::fileAssociations },
        };
        static const std::vector<ItemSpec> about {
            { 9, CUE_TR_LATER ("Zkontrolovat aktualizace…"), &MenuHooks::checkForUpdates },
            { 10, CUE_TR_LATER ("O aplikaci…"), &MenuHooks::about },
        };
        switch (menu)
        {
            case AppMenu::file:     return file;
            case AppMenu::settings: return settings;
            case AppMenu::about:    return about;
        }
        // Reached only for a value outside the enum, which falls back to the about menu.
        return about;
    }
} // namespace

std::vector<MenuEntry> menuEntries (AppMenu menu, const MenuHooks& hooks)
{
    std::vector<MenuEntry> entries;
    for (const auto& spec : specs (menu))
    {
        if (spec.hook == nullptr)
        {
            entries.push_back ({});
            continue;
        }
        // The text is translated each time entries are built, and the item is enabled only when
        // its hook is set.
        MenuEntry e { spec.id, CUE_TR (spec.text), hooks.*spec.hook != nullptr, false };
        // Export also needs hasJingles to be set and to answer true; an unset hasJingles leaves it
        // disabled.
        if (spec.hook == &MenuHooks::exportJingles)
            e.enabled = e.enabled && hooks.hasJingles && hooks.hasJingles();
        // An unset remoteEnabled leaves the item unticked.
        if (spec.hook == &MenuHooks::remoteControl)
            e.ticked = hooks.remoteEnabled && hooks.remoteEnabled();
        entries.push_back (e);
    }
    return entries;
}

juce::PopupMenu createPopupMenu (const std::vector<MenuEntry>& entries)
{
    juce::PopupMenu menu;
    for (const auto& e : entries)
    {
        if (e.id == 0)
            menu.addSeparator();
        else
            menu.addItem (e.id, e.text, e.enabled, e.ticked);
    }
    return menu;
}

bool performMenuItem (AppMenu menu, int itemId, const MenuHooks& hooks)
{
    if (itemId == 0)
        return false;
    for (const auto& spec : specs (menu))
    {
        if (spec.id != itemId || spec.hook == nullptr)
            continue;
        // A copy: the hook may replace the hooks (a dialog it opens, a show it opens).
        const auto hook = hooks.*spec.hook;
        // A row whose hook is unset reports false, the same as an unknown id.
        if (! hook)
            return false;
        hook();
        return true;
    }
    return false;
}
} // namespace cue
