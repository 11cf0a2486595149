/*
 * Connects the master-effects list to the engine's master chain and plug-in host. The constructor
 * points the list's and the engine's callbacks at this controller and the destructor clears them,
 * so neither side calls it once it is gone. Asynchronous work (the add menu, the scan, the file
 * chooser) goes through weak references instead. Each change to the chain is made in the engine
 * and followed by rebuildRows, which reads the names and bypass states back from the engine
 * instead of editing rows in place.
 */
#include "app/effects/MasterEffectsController.h"

#include "engine/AudioEngine.h"
#include "platform/Text.h"

namespace cue
{
juce::PopupMenu buildAddMenu (bool scanning, const juce::Array<juce::PluginDescription>& known,
                              const juce::StringArray& skippedFiles)
{
    juce::PopupMenu menu;

    // The scanning line is a disabled item and only serves as a notice.
    if (scanning)
        menu.addItem (addMenuIds::scanning, CUE_TR ("Skenuji…"), false);

    juce::PopupMenu found;
    for (int i = 0; i < known.size(); ++i)
        found.addItem (addMenuIds::knownBase + i, known.getReference (i).name);
    // The submenu is greyed out when no plug-in is known.
    menu.addSubMenu (CUE_TR ("Nalezené pluginy"), found, ! known.isEmpty());

    if (! skippedFiles.isEmpty())
    {
        juce::PopupMenu skipped;
        for (int i = 0; i < skippedFiles.size(); ++i)
            skipped.addItem (addMenuIds::skippedBase + i, juce::File (skippedFiles[i]).getFileName(), false);
        skipped.addSeparator();
        skipped.addItem (addMenuIds::retrySkipped, CUE_TR ("Zkusit je znovu při dalším skenování"));
        menu.addSubMenu (CUE_TR ("Přeskočené (") + juce::String (skippedFiles.size()) + ")", skipped);
    }

    menu.addSeparator();
    menu.addItem (addMenuIds::scan, CUE_TR ("Skenovat nainstalované VST3…"));
    menu.addItem (addMenuIds::addFromFile, CUE_TR ("Přidat ze souboru (.vst3)…"));
    return menu;
}

juce::String scanResultText (int knownCount, int skippedCount)
{
    auto text = CUE_TR ("Nalezeno pluginů: ") + juce::String (knownCount);
    if (skippedCount > 0)
        text << CUE_TR (" · přeskočeno ") << skippedCount;
    return text;
}

//==============================================================================
MasterEffectsController::MasterEffectsController (AudioEngine& e, MasterEffectsComponent& l) : engine (e), list (l)
{
    list.onAddClicked = [this] { showAddMenu(); };
    list.onBypassClicked = [this] (int index, bool bypassed) { setBypassed (index, bypassed); };
    list.onEditorClicked = [this] (int index) { openPluginEditor (index); };
    list.onMoveUp = [this] (int index) { moveUp (index); };
    list.onMoveDown = [this] (int index) { moveDown (index); };
    list.onRemove = [this] (int index) { remove (index); };

    // Plug-in windows close before the chain is swapped and the rows rebuild after it, so no
    // editor stays open on a replaced processor.
    engine.onMasterChainReplacing = [this] { list.closeAllPluginWindows(); };
    engine.onMasterChainReplaced = [this] { rebuildRows(); };

    rebuildRows();
}

MasterEffectsController::~MasterEffectsController()
{
    engine.onMasterChainReplacing = nullptr;
    engine.onMasterChainReplaced = nullptr;
    list.onAddClicked = nullptr;
    list.onBypassClicked = nullptr;
    list.onEditorClicked = nullptr;
    list.onMoveUp = list.onMoveDown = list.onRemove = nullptr;
}

void MasterEffectsController::rebuildRows()
{
    std::vector<MasterEffectsComponent::RowState> rows;
    for (int i = 0; i < engine.getNumMasterPlugins(); ++i)
        rows.push_back ({ engine.getMasterPluginName (i), engine.isMasterPluginBypassed (i) });
    list.showRows (rows);
}

//==============================================================================
void MasterEffectsController::showAddMenu()
{
    auto& host = engine.getPluginHost();
    auto known = host.getKnownPlugins().getTypes();
    const auto menu = buildAddMenu (host.isScanning(), known, host.getKnownPlugins().getBlacklistedFiles());

    // The menu is asynchronous. The weak reference drops the choice if the controller is gone, and
    // the copy of known keeps the ids pointing at the list the menu was built from, even if the
    // host's list changes meanwhile.
    list.showAddMenu (menu, [weak = juce::WeakReference<MasterEffectsController> (this), known] (int id) {
        if (weak != nullptr)
            weak->handleAddMenuResult (id, known);
    });
}

void MasterEffectsController::handleAddMenuResult (int id, const juce::Array<juce::PluginDescription>& knownCopy)
{
    // 0 is what a dismissed popup menu returns, so nothing was chosen.
    if (id <= 0)
        return;

    if (id == addMenuIds::scan)
        startScan();
    else if (id == addMenuIds::addFromFile)
        addFromFile();
    else if (id == addMenuIds::retrySkipped)
        retrySkipped();
    else if (juce::isPositiveAndBelow (id - addMenuIds::knownBase, knownCopy.size()))
        addKnownPlugin (knownCopy.getReference (id - addMenuIds::knownBase));
}

void MasterEffectsController::startScan()
{
    list.setScanStatus (CUE_TR ("Skenuji VST3…"));

    // While a scan runs the host drops this callback: the running scan's own callback
    // reports when it ends.
    engine.getPluginHost().startScan ([weak = juce::WeakReference<MasterEffectsController> (this)] {
        if (weak == nullptr)
            return;
        auto& host = weak->engine.getPluginHost();
        weak->list.setScanStatus (scanResultText (host.getKnownPlugins().getNumTypes(), host.getSkippedCount()));
        // The menu reopens with the fresh list after the scan.
        weak->showAddMenu();
    });
}

void MasterEffectsController::retrySkipped()
{
    engine.getPluginHost().getKnownPlugins().clearBlacklistedFiles();
    // The skipped list is only cleared; nothing is scanned until the next scan.
    list.setScanStatus (CUE_TR ("Přeskočené vymazány — zkusí se při dalším skenování."));
}

void MasterEffectsController::addKnownPlugin (const juce::PluginDescription& description)
{
    juce::String error;
    // A failed load shows the engine's error text, and the rows rebuild in both cases.
    if (! engine.addMasterPlugin (description, error))
    {
        juce::NativeMessageBox::showAsync (juce::MessageBoxOptions()
                                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                                               .withTitle (CUE_TR ("Plugin se nenačetl"))
                                               .withMessage (error)
                                               .withButton (juce::translate ("OK")),
                                           nullptr);
    }
    rebuildRows();
}

void MasterEffectsController::addFromFile()
{
    list.chooseFile ([weak = juce::WeakReference<MasterEffectsController> (this)] (const juce::File& chosen) {
        if (weak != nullptr)
            weak->addFromPath (chosen.getFullPathName());
    });
}

void MasterEffectsController::addFromPath (const juce::String& path)
{
    const auto found = engine.getPluginHost().addPluginsFromFile (path);
    // A file with no plug-ins does nothing. Otherwise each description is added and any load
    // errors are ignored.
    if (found.isEmpty())
        return;

    for (const auto& description : found)
    {
        juce::String ignored;
        engine.addMasterPlugin (description, ignored);
    }
    rebuildRows();
}

//==============================================================================
void MasterEffectsController::setBypassed (int index, bool bypassed) { engine.setMasterPluginBypassed (index, bypassed); }

void MasterEffectsController::openPluginEditor (int index)
{
    if (auto* processor = engine.getMasterPluginInstance (index))
        list.openPluginEditor (*processor);
}

void MasterEffectsController::moveUp (int index)
{
    engine.moveMasterPlugin (index, index - 1);
    rebuildRows();
}

void MasterEffectsController::moveDown (int index)
{
    engine.moveMasterPlugin (index, index + 1);
    rebuildRows();
}

void MasterEffectsController::remove (int index)
{
    // The plug-in's editor windows close before the engine removes it, while its processor still
    // exists.
    list.closePluginWindows (engine.getMasterPluginInstance (index));
    engine.removeMasterPlugin (index);
    rebuildRows();
}
} // namespace cue
