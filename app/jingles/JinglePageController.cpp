/*
 * Connects the jingle page's panel to the jingle library, the slot control and the stop-and-wait
 * interface, and carries out the page's file work: adding chosen or dropped files, editing,
 * removing, and opening, saving, exporting and importing packages. New or changed audio is decoded
 * on the decoder's worker while the rows show the jingles waiting for it. The results are folded
 * into the library on the message thread in batches whose errors are reported together. Dialog
 * answers go through a weak reference, so an answer after the controller is gone does nothing. A
 * timer runs only while retired audio is still held.
 */
#include "app/jingles/JinglePageController.h"

#include "app/settings/SettingsStore.h"
#include "model/MatrixConfig.h"
#include "model/ShowDocument.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "ui/jingles/JinglePanel.h"

#include <algorithm>
#include <memory>

namespace cue
{
namespace
{
    constexpr const char* packageExtension = "quivette";
    constexpr const char* packagePatterns = "*.quivette";

    juce::File suggestedPackageFile() { return platform::getDocumentsFolder().getChildFile ("jingly.quivette"); }
} // namespace

// Adds the package extension unless the chosen file already has it, replacing any other extension,
// so a chosen "show.txt" becomes "show" with the package extension; an empty file comes back
// empty, which callers treat as a cancelled dialog.
juce::File jinglePackageTarget (const juce::File& chosen)
{
    if (chosen == juce::File() || chosen.hasFileExtension (packageExtension))
        return chosen;
    return chosen.withFileExtension (packageExtension);
}

//==============================================================================
JinglePageController::JinglePageController (AppServices& s, JingleLibrary& lib, JingleControl& c, JingleStopWait& a,
                                            JinglePanel& p, JinglePageHooks h)
    : services (s), library (lib), control (c), audio (a), page (p), hooks (std::move (h))
{
    wirePanel();
    // Asked again only while a slot still plays audio that went: an idle program's message
    // loop is not woken for it.
    library.onRetiredKept = [this] {
        if (! isTimerRunning())
            startTimer (retiredCheckMs);
    };
    // Retired audio left over from before this controller existed starts the checks at once,
    // because no onRetiredKept call would come for it.
    if (library.getNumRetired() > 0)
        startTimer (retiredCheckMs);
}

JinglePageController::~JinglePageController()
{
    // The library's callback and every panel hook capture this controller, so all of them are
    // cleared, and the timer stopped, before it goes.
    library.onRetiredKept = nullptr;
    stopTimer();
    page.onPlay = page.onToggle = page.onStop = page.onEdit = page.onRemove = nullptr;
    page.isPaused = nullptr;
    page.onStopAll = page.onAdd = page.onOpen = page.onSave = page.onSaveAs = nullptr;
    page.progress = page.level = nullptr;
    page.onSeek = nullptr;
    page.onFlagsChanged = page.onRoutingChanged = nullptr;
}

void JinglePageController::wirePanel()
{
    page.onPlay = [this] (const juce::Uuid& id) { control.playJingle (id); };
    page.onToggle = [this] (const juce::Uuid& id) { control.toggleJingle (id); };
    page.onStop = [this] (const juce::Uuid& id) { control.requestJingleStop (id); };
    page.isPaused = [this] (const juce::Uuid& id) { return control.isJinglePaused (id); };
    page.onStopAll = [this] { control.stopAllJingles(); };
    page.onEdit = [this] (const juce::Uuid& id) { editJingle (id); };
    page.onRemove = [this] (const juce::Uuid& id) { confirmRemoveJingle (id); };
    page.onAdd = [this] { chooseJingleFiles(); };
    page.onOpen = [this] { chooseJinglePackageToOpen(); };
    page.onSave = [this] { saveJinglePackage(); };
    page.onSaveAs = [this] { saveJinglePackageAs(); };
    page.progress = [this] (const juce::Uuid& id) { return control.jingleProgress (id); };
    page.level = [this] (const juce::Uuid& id) { return control.jingleLevel (id); };
    page.onSeek = [this] (const juce::Uuid& id, float fraction) { control.seekJingle (id, fraction); };
    page.onFlagsChanged = [this] { control.pushJingleFlagsToSlots(); };
    page.onRoutingChanged = [this] { updateJingleRoutes(); };
}

// Each tick asks the library to release retired audio; once none is left, the timer stops until
// onRetiredKept starts it again.
void JinglePageController::timerCallback()
{
    library.releaseRetired();
    if (library.getNumRetired() == 0)
        stopTimer();
}

void JinglePageController::go()
{
    // GO plays the selected row through the same hook a click uses, and only when the id is still
    // a jingle of the library.
    const auto id = page.getSelectedId();
    if (page.onPlay && library.find (id) != nullptr)
        page.onPlay (id);
}

//==============================================================================
void JinglePageController::showMessage (const juce::String& title, const juce::String& text)
{
    if (hooks.showMessage)
        hooks.showMessage (title, text);
}

void JinglePageController::saveSettings() { services.settings.save(); }

void JinglePageController::syncJingleSends() { control.syncJingleSends (services.routing); }

// A publishRoutes hook, when set, takes over publishing the routes; otherwise the slot control
// updates them itself.
void JinglePageController::updateJingleRoutes()
{
    if (hooks.publishRoutes)
        hooks.publishRoutes();
    else
        control.updateJingleRoutes();
}

void JinglePageController::refreshJinglePage()
{
    page.rebuildRows();
    if (hooks.layout)
        hooks.layout();
}

//==============================================================================
void JinglePageController::chooseJingleFiles()
{
    // The chosen files come back through a weak reference, so an answer after the controller is
    // gone adds nothing.
    if (hooks.chooseAudioFiles)
        hooks.chooseAudioFiles ([weak = juce::WeakReference<JinglePageController> (this)] (const juce::Array<juce::File>& files) {
            if (weak != nullptr)
                weak->addChosenJingleFiles (files);
        });
}

void JinglePageController::addChosenJingleFiles (const juce::Array<juce::File>& files)
{
    addInBackground (files, -1);
}

void JinglePageController::addInBackground (const juce::Array<juce::File>& files, int index)
{
    if (files.isEmpty())
        return;

    // The rows first, in the files' order from the insertion point; one request per
    // distinct file.
    int position = index < 0 ? -1 : std::min (index, library.getNumItems());
    std::vector<JingleDecoder::Request> requests;
    for (const auto& file : files)
    {
        const auto id = library.addAwaitingAudio (file, position);
        if (position >= 0)
            ++position;

        // A file given twice still gets a row for each, but only one decode, whose result fills
        // both: the second id joins the first request.
        const auto same = std::find_if (requests.begin(), requests.end(),
                                        [&file] (const JingleDecoder::Request& r) { return r.file == file; });
        if (same != requests.end())
            same->ids.push_back (id);
        else
            requests.push_back ({ file, { id } });
    }

    // Sends and rows are updated before any decode starts, so the waiting jingles appear at once.
    syncJingleSends();
    refreshJinglePage();
    decodeInBackground (std::move (requests));
}

void JinglePageController::decodeInBackground (std::vector<JingleDecoder::Request> requests)
{
    if (requests.empty())
        return;

    // The batch counts the requests still due and gathers their errors. The shared pointer keeps
    // it alive for the handler, which the decoder calls once per request; the whole batch counts
    // as one outstanding job.
    auto batch = std::make_shared<Batch>();
    batch->remaining = requests.size();
    ++outstandingJobs;
    decoder.decode (std::move (requests), library.decoderFormatsFactory(),
                    [this, batch] (JingleAudio&& audio) { audioArrived (std::move (audio), *batch); });
}

void JinglePageController::audioArrived (JingleAudio&& audio, Batch& batch)
{
    // takeDecoded puts the audio into the waiting jingles; the page is rebuilt only when it
    // reports that the list changed.
    const auto taken = library.takeDecoded (std::move (audio));
    if (taken.error.isNotEmpty())
        batch.errors << taken.error << "\n";
    if (taken.listChanged)
        refreshJinglePage();

    // Only the batch's last result ends its outstanding job and shows the gathered errors in one
    // message: with three requests, the third result brings the count from 3 to 0.
    if (--batch.remaining > 0)
        return;

    --outstandingJobs;
    if (const auto errors = batch.errors.trim(); errors.isNotEmpty())
        showMessage (CUE_TR ("Jingle"), errors);
}

//==============================================================================
void JinglePageController::editJingle (const juce::Uuid& id)
{
    const auto* item = library.find (id);
    if (item == nullptr || ! hooks.showEditor)
        return;

    // The editor gets the jingle as stored and its decoded length; an accepted edit comes back
    // through applyEditedJingle.
    hooks.showEditor (*item, library.decodedSeconds (id));
}

void JinglePageController::applyEditedJingle (const JingleItem& edited)
{
    auto* stored = library.find (edited.id);
    if (stored == nullptr)
        return; // removed while the editor was open

    const auto previous = stored->file;
    // The files are compared before the stored jingle is overwritten by the edit.
    const bool fileChanged = previous != edited.file;
    // The same file (chosen again, or not) written anew since it was read is read again,
    // unless a decoder is bringing its audio already.
    const bool fileRewritten = ! fileChanged && ! library.isAwaitingAudio (edited.id) && library.isStale (edited.file);
    *stored = edited;

    // The file is read on the worker, as an added one is: meanwhile the jingle waits for
    // it (its row says so), and it keeps its old file's audio to go back to.
    const bool decode = (fileChanged || fileRewritten) && library.awaitChangedFile (edited.id, previous);

    // Only a different file stops the jingles; the same file read again does not.
    if (fileChanged)
    {
        // Every jingle stops; audio that no jingle needs any more goes once the engine
        // confirmed.
        library.pruneCache (audio.stopJinglesAndWait());
    }

    // The decode starts only when awaitChangedFile returned true, with a single request for the
    // edited jingle.
    if (decode)
        decodeInBackground ({ { edited.file, { edited.id } } });

    // Routes, rows and settings are refreshed in every case, since the edit is already stored.
    updateJingleRoutes();
    refreshJinglePage();
    saveSettings();
}

void JinglePageController::showJingleWaveform (const juce::Uuid& id, double inMs, double outMs,
                                               std::function<void (double, double)> onRange)
{
    // No waveform is shown for a file not on disk. The length is the decoded seconds in ms: 12.5 s
    // gives 12500.
    const auto* item = library.find (id);
    if (item == nullptr || ! item->file.existsAsFile() || ! hooks.showWaveform)
        return;

    const double lengthMs = library.decodedSeconds (id) * 1000.0;
    const auto title = CUE_TR ("Waveform – ") + (item->name.isNotEmpty() ? item->name : item->file.getFileName());
    hooks.showWaveform (title, item->file, lengthMs, inMs, outMs, item->gainDb, std::move (onRange));
}

//==============================================================================
void JinglePageController::confirmRemoveJingle (const juce::Uuid& id)
{
    const auto* item = library.find (id);
    if (item == nullptr || ! hooks.choose)
        return;

    // The question differs for a jingle that is playing; only the answer 1, the remove button,
    // removes it.
    const auto label = item->title();
    const auto message = control.isJinglePlaying (id)
                             ? CUE_TR ("Jingle „") + label + CUE_TR ("“ právě HRAJE.\n\nOpravdu ho zastavit a odebrat ze seznamu?")
                             : CUE_TR ("Opravdu odebrat jingle „") + label + CUE_TR ("“ ze seznamu?");

    hooks.choose (CUE_TR ("Odebrat jingle"), message, CUE_TR ("Odebrat"), {},
                  [weak = juce::WeakReference<JinglePageController> (this), id] (int answer) {
                      if (weak != nullptr && answer == 1)
                          weak->removeJingle (id);
                  });
}

void JinglePageController::removeJingle (const juce::Uuid& id)
{
    // This jingle is asked to stop, then every jingle is stopped and waited for; the cache is
    // pruned according to whether that stop was confirmed.
    control.requestJingleStop (id);
    const bool stopped = audio.stopJinglesAndWait();
    library.removeItems (id);
    library.pruneCache (stopped);
    updateJingleRoutes();
    refreshJinglePage();
}

//==============================================================================
void JinglePageController::chooseJinglePackageToOpen()
{
    if (! hooks.choosePackageToOpen)
        return;

    hooks.choosePackageToOpen (CUE_TR ("Otevřít balíček jinglů"),
                               [weak = juce::WeakReference<JinglePageController> (this)] (const juce::File& file) {
                                   if (weak == nullptr || ! file.existsAsFile())
                                       return;
                                   const auto error = weak->openJinglePackage (file);
                                   weak->refreshJinglePage();
                                   if (error.isNotEmpty())
                                       weak->showMessage (CUE_TR ("Jingly"), error);
                               });
}

juce::String JinglePageController::openJinglePackage (const juce::File& file)
{
    bool replaced = false;
    // The library reports whether it replaced the list, separately from any error text.
    const auto error = library.openPackage (file, replaced);

    // Only a replaced list forgets the slots' owners and takes new routes: when the
    // package was refused, the jingles playing now keep their rows, routes and stops.
    if (replaced)
    {
        control.resetSlotOwners();
        syncJingleSends();
        updateJingleRoutes();
        page.rebuildRows();
    }

    saveSettings();
    return error;
}

void JinglePageController::saveJinglePackage()
{
    // With no package file yet, Save behaves as Save As through the panel's own hook.
    const auto& file = library.getPackageFile();
    if (file == juce::File())
    {
        if (page.onSaveAs)
            page.onSaveAs();
        return;
    }

    if (const auto error = library.writeJinglePackage (file); error.isNotEmpty())
        showMessage (CUE_TR ("Jingly"), error);
}

void JinglePageController::saveJinglePackageAs() { chooseTarget (SaveKind::saveAs); }

void JinglePageController::exportJinglePackage()
{
    // Export is offered only when the list holds at least one jingle.
    if (library.getNumItems() > 0)
        chooseTarget (SaveKind::exportList);
}

void JinglePageController::chooseTarget (SaveKind kind)
{
    if (! hooks.choosePackageTarget)
        return;

    const auto title = kind == SaveKind::saveAs ? CUE_TR ("Uložit balíček jinglů") : CUE_TR ("Export jinglů");
    // The chosen file comes back through a weak reference, together with the kind of save it was
    // chosen for.
    hooks.choosePackageTarget (title, suggestedPackageFile(),
                               [weak = juce::WeakReference<JinglePageController> (this), kind] (const juce::File& chosen) {
                                   if (weak != nullptr)
                                       weak->writeChosenPackage (chosen, kind);
                               });
}

void JinglePageController::writeChosenPackage (const juce::File& chosen, SaveKind kind)
{
    // An empty file is a cancelled dialog.
    if (chosen == juce::File())
        return;

    // The name as written, with the extension: another file there (also one the name
    // only hits once it has the extension) is not replaced without asking. The dialog
    // asks nothing itself.
    const auto target = jinglePackageTarget (chosen);
    // No question is asked when nothing is at the target or the target is the package already
    // open. Overwriting any other existing file needs the confirm hook; without one, nothing is
    // written.
    if (! target.existsAsFile() || target == library.getPackageFile())
    {
        writePackage (target, kind);
        return;
    }
    if (! hooks.confirm)
        return;

    hooks.confirm (kind == SaveKind::saveAs ? CUE_TR ("Jingly") : CUE_TR ("Export jinglů"),
                   CUE_TR ("Soubor už existuje:") + "\n" + target.getFullPathName() + "\n\n"
                       + CUE_TR ("Nahradit ho těmito jingly? Jeho obsah se ztratí."),
                   CUE_TR ("Nahradit"),
                   [weak = juce::WeakReference<JinglePageController> (this), target, kind] (bool replace) {
                       if (weak != nullptr && replace)
                           weak->writePackage (target, kind);
                   });
}

void JinglePageController::writePackage (const juce::File& target, SaveKind kind)
{
    // An error is shown, but rows and settings are updated either way; Save As also lays out the
    // page, while Export only rebuilds the rows.
    if (const auto error = library.writeJinglePackage (target); error.isNotEmpty())
        showMessage (kind == SaveKind::saveAs ? CUE_TR ("Jingly") : CUE_TR ("Export jinglů"), error);

    if (kind == SaveKind::saveAs)
        refreshJinglePage();
    else
        page.rebuildRows();
    saveSettings();
}

//==============================================================================
void JinglePageController::chooseJinglePackageToImport()
{
    if (! hooks.choosePackageToOpen)
        return;

    hooks.choosePackageToOpen (CUE_TR ("Import jinglů"),
                               [weak = juce::WeakReference<JinglePageController> (this)] (const juce::File& file) {
                                   if (weak != nullptr && file.existsAsFile())
                                       weak->importJinglePackage (file);
                               });
}

void JinglePageController::importJinglePackage (const juce::File& file)
{
    if (! file.existsAsFile())
        return;

    // An empty list is replaced without asking.
    if (library.getNumItems() == 0)
    {
        replaceWithJinglePackage (file);
        return;
    }

    if (! hooks.choose)
        return;

    hooks.choose (CUE_TR ("Import jinglů"),
                  CUE_TR ("Seznam jinglů už obsahuje ") + juce::String (library.getNumItems())
                      + CUE_TR (" položek.\nCo s aktuálními jingly?"),
                  CUE_TR ("Vymazat a nahradit"), CUE_TR ("Jen přidat na konec"),
                  [weak = juce::WeakReference<JinglePageController> (this), file] (int answer) {
                      if (weak == nullptr)
                          return;
                      // Answer 1 replaces the list and 2 appends to it; any other answer leaves
                      // the list as it is.
                      if (answer == 1)
                          weak->replaceWithJinglePackage (file);
                      else if (answer == 2)
                          weak->appendJinglePackage (file);
                  });
}

void JinglePageController::replaceWithJinglePackage (const juce::File& file)
{
    // Goes through openJinglePackage, like Open, and then shows the jingle page whether or not the
    // package was taken.
    if (const auto error = openJinglePackage (file); error.isNotEmpty())
        showMessage (CUE_TR ("Import jinglů"), error);
    if (hooks.showPage)
        hooks.showPage();
}

void JinglePageController::appendJinglePackage (const juce::File& file)
{
    // Appending neither resets the slot owners nor publishes routes, unlike a replace; only the
    // sends, the rows and the settings are updated.
    const auto errors = library.importPackage (file);
    syncJingleSends();
    page.rebuildRows();
    saveSettings();
    if (errors.isNotEmpty())
        showMessage (CUE_TR ("Import jinglů"), errors);
    if (hooks.showPage)
        hooks.showPage();
}

//==============================================================================
void JinglePageController::fileDragMove (int y) { page.showDropLine (y); }

void JinglePageController::fileDragExit() { page.hideDropLine(); }

void JinglePageController::filesDropped (const juce::StringArray& paths, int y)
{
    // The insertion index is taken from the drop's height before the drop line is hidden.
    const int index = jingleDropIndex (y, page.getNumRows());
    page.hideDropLine();

    // The folders are walked on the worker too; the rows come when the walk is done.
    ++outstandingJobs;
    decoder.expand (paths, [this, index] (juce::Array<juce::File>&& files) {
        --outstandingJobs;
        addInBackground (files, index);
    });
}
} // namespace cue
