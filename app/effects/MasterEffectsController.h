#pragma once

#include "ui/dialogs/MasterEffectsComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cue
{
class AudioEngine;

/** The add menu's item ids. Known plug-ins are knownBase + their position in the copy
    the menu took, skipped files skippedBase + theirs (shown only, never chosen). */
namespace addMenuIds
{
    constexpr int scanning = -1;
    constexpr int scan = 1;
    constexpr int addFromFile = 2;
    constexpr int retrySkipped = 3;
    constexpr int knownBase = 100;
    constexpr int skippedBase = 10000;
} // namespace addMenuIds

/** The add menu for the host's state: while a scan runs the disabled "Skenuji…", the
    known plug-ins (a disabled submenu when there are none), the skipped files with
    their retry item when there are any, then scan and add from file. */
juce::PopupMenu buildAddMenu (bool scanning, const juce::Array<juce::PluginDescription>& known,
                              const juce::StringArray& skippedFiles);

/** "Nalezeno pluginů: n", followed by " · přeskočeno k" when the last scan skipped files. */
juce::String scanResultText (int knownCount, int skippedCount);

/** The master-effects editor's logic: shows the engine's master chain in the list and
    carries the list's gestures to the chain and the plug-in host.

    The engine tells it when the chain is replaced as a whole (a show opened): every
    plug-in editor closes before the old plug-ins go, and the rows are rebuilt on the new
    chain. Scans, menus and file choosers answer later; their answers hold a weak
    reference and are dropped when the editor is gone.

    Message thread only. The engine and the list outlive it. */
class MasterEffectsController
{
public:
    MasterEffectsController (AudioEngine& engine, MasterEffectsComponent& list);
    ~MasterEffectsController();

    /** One row per plug-in of the chain, in chain order. */
    void rebuildRows();

    /** Opens the add menu on a copy of the known plug-ins. */
    void showAddMenu();
    /** What the add menu's answer does: ids above 0 only (see addMenuIds); a known
        plug-in by its position in the copy the menu was built on. */
    void handleAddMenuResult (int id, const juce::Array<juce::PluginDescription>& knownCopy);

    /** Starts the host's scan (the status shows it); when it ends, the status shows what
        was found and the add menu opens again. */
    void startScan();
    /** The skipped files are tried again at the next scan. */
    void retrySkipped();

    /** Adds a plug-in to the chain; a failure shows the warning box with the reason.
        The rows are rebuilt either way. */
    void addKnownPlugin (const juce::PluginDescription& description);

    /** Opens the chooser; the choice goes to addFromPath. */
    void addFromFile();
    /** Adds every plug-in the file or bundle folder holds (failures are not shown); a
        path without plug-ins changes nothing. */
    void addFromPath (const juce::String& path);

    // The rows' gestures, by chain index.
    void setBypassed (int index, bool bypassed);
    void openPluginEditor (int index);
    void moveUp (int index);
    void moveDown (int index);
    void remove (int index);

private:
    AudioEngine& engine;
    MasterEffectsComponent& list;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MasterEffectsController)
    JUCE_DECLARE_NON_COPYABLE (MasterEffectsController)
};
} // namespace cue
