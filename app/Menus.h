#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace cue
{
/** What the items of the header's three menus do. An item is enabled when its hook is
    set: a feature that is not built yet leaves its hook empty and its item shows
    disabled. Each feature sets its own hook when the main component wires it.

    Message thread only. */
struct MenuHooks
{
    // File menu
    std::function<void()> newShow, openShow, saveShow, saveShowAs, exportJingles, importJingles, quit;
    /** Export needs at least one jingle in the library. */
    std::function<bool()> hasJingles;

    // Settings menu
    std::function<void()> audioOutput, masterEffects, fades, normalizeLoudness, ducking, jinglePage, keyMappings,
        remoteControl, fileAssociations;
    /** The remote-control item's tick: the show's remote switch. */
    std::function<bool()> remoteEnabled;

    // About menu
    std::function<void()> checkForUpdates, about;
};

enum class AppMenu
{
    file,
    settings,
    about
};

/** One line of a menu: an item (id above 0) or a separator (id 0). */
struct MenuEntry
{
    int id = 0;
    juce::String text; ///< translated
    bool enabled = false;
    bool ticked = false;
};

/** The lines of a menu in order, as the hooks make them now. */
std::vector<MenuEntry> menuEntries (AppMenu menu, const MenuHooks& hooks);

/** The pop-up menu of the lines. */
juce::PopupMenu createPopupMenu (const std::vector<MenuEntry>& entries);

/** Runs the item's hook; 0 (dismissed), an unknown id or an item without a hook does
    nothing. False when nothing ran. */
bool performMenuItem (AppMenu menu, int itemId, const MenuHooks& hooks);
} // namespace cue
