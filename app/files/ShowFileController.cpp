/*
 * Carries out new, open, save and save as for the one show, and the free decision helpers the
 * header declares. An open passes from chooseShowToOpen or openExternalFile to openShow, which has
 * unpackIntoWorkFolder read the package into a fresh folder beside the work folder, swap it into
 * the work folder's place and repoint the cue paths; only then is the show rebuilt, the settings
 * read again and the ducking settled. A save passes through saveShow or saveShowAs to saveShowAsTo
 * and writeTo, which sets currentFile only after a successful write. Dialog answers return through
 * callbacks that hold a weak reference, and showGeneration, raised by resetShow and openShow,
 * tells the ducking answer whether its show is still the current one.
 */
#include "app/files/ShowFileController.h"

#include "app/settings/SettingsStore.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "model/ProjectFile.h"
#include "model/ShowPackage.h"
#include "platform/FolderSwap.h"
#include "platform/Text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cue
{
namespace
{
    // Keys of the project var: "global" holds the show-wide values, "cues" the array of cues whose
    // elements carry "file", and "masterPlugins" the master chain's state.
    const juce::Identifier kGlobal ("global"), kCues ("cues"), kFile ("file"), kMasterPlugins ("masterPlugins");
} // namespace

//==============================================================================
juce::File showFileForSaveAs (const juce::File& chosen)
{
    return chosen.withFileExtension ("tambrel");
}

bool isExternalShowFile (const juce::File& file)
{
    // existsAsFile is false for a folder, so a folder named "x.tambrel" is ignored.
    return file.existsAsFile() && (file.hasFileExtension ("tambrel") || file.hasFileExtension ("zip"));
}

bool duckingDiffers (const SavedDucking& a, const SavedDucking& b)
{
    // For example -20.0 and -20.0000005 count as equal, while -20.0 and -20.00001 differ.
    constexpr double tolerance = 0.000001;
    const auto apart = [] (double x, double y) { return std::abs (x - y) > tolerance; };
    // The key channel and the input device are compared exactly; juce::String's != compares the
    // letter case too.
    return a.duckEnabled != b.duckEnabled || apart (a.duckThresholdDb, b.duckThresholdDb)
           || apart (a.duckAttackMs, b.duckAttackMs) || apart (a.duckReleaseMs, b.duckReleaseMs)
           || apart (a.duckDelayMs, b.duckDelayMs) || apart (a.duckDepthDb, b.duckDepthDb)
           || a.duckKeyChannel != b.duckKeyChannel || a.duckInputDevice != b.duckInputDevice;
}

DuckingOnOpen duckingOnOpen (const juce::var& project, const ShowGlobals& read, const SavedDucking& saved)
{
    const auto global = project.getProperty (kGlobal, {});
    auto* object = global.getDynamicObject();
    // A project without a "global" object brings no ducking of its own: there is no question, and
    // the operator's values stand.
    if (object == nullptr)
        return { false, saved };

    // Only the keys the project's "global" really holds take the value from `read`; for any key it
    // lacks, the operator's value is kept, whatever `read` holds for it.
    const auto has = [object] (const char* key) { return object->hasProperty (juce::Identifier (key)); };
    SavedDucking show = saved;
    const auto fromShow = duckingOf (read);
    if (has ("duckEnabled"))     show.duckEnabled = fromShow.duckEnabled;
    if (has ("duckThresholdDb")) show.duckThresholdDb = fromShow.duckThresholdDb;
    if (has ("duckAttackMs"))    show.duckAttackMs = fromShow.duckAttackMs;
    if (has ("duckReleaseMs"))   show.duckReleaseMs = fromShow.duckReleaseMs;
    if (has ("duckDelayMs"))     show.duckDelayMs = fromShow.duckDelayMs;
    if (has ("duckDepthDb"))     show.duckDepthDb = fromShow.duckDepthDb;
    if (has ("duckKeyChannel"))  show.duckKeyChannel = fromShow.duckKeyChannel;
    if (has ("duckInputDevice")) show.duckInputDevice = fromShow.duckInputDevice;

    // Only a project that holds "duckEnabled" can lead to a question: one that holds only, say,
    // "duckThresholdDb" still gets the merged values but no question.
    return { has ("duckEnabled") && duckingDiffers (show, saved), show };
}

void repointCueFiles (juce::var& project, const juce::File& from, const juce::File& to)
{
    // A project without a "cues" array has nothing to repoint.
    auto* cues = project.getProperty (kCues, {}).getArray();
    if (cues == nullptr)
        return;
    for (auto& element : *cues)
    {
        auto* cue = element.getDynamicObject();
        if (cue == nullptr)
            continue;
        const auto file = fileFromPathText (cue->getProperty (kFile).toString());
        // An empty path gives an empty File and is skipped. isAChildOf matches at any depth: with
        // `from` "/w-new" and `to` "/w", "/w-new/media/a.wav" becomes "/w/media/a.wav". Paths
        // outside `from` stay as written.
        if (file != juce::File() && file.isAChildOf (from))
            cue->setProperty (kFile, to.getChildFile (file.getRelativePathFrom (from)).getFullPathName());
    }
}

//==============================================================================
ShowFileController::ShowFileController (AppServices& s, const CueListHooks& list, ShowFileHooks h, juce::File work)
    : services (s), cueList (list), hooks (std::move (h)), workFolder (std::move (work))
{
}

ShowFileController::~ShowFileController()
{
    // An empty workFolder means no work folder was given, so nothing is deleted.
    if (workFolder != juce::File())
        workFolder.deleteRecursively();
}

void ShowFileController::message (const juce::String& title, const juce::String& text) const
{
    if (hooks.showMessage)
        hooks.showMessage (title, text);
}

//==============================================================================
void ShowFileController::newShow()
{
    // An untitled show without cues is reset at once; a show with a file asks, even when it has no
    // cues.
    if (services.show.getNumCues() == 0 && currentFile == juce::File())
    {
        resetShow();
        return;
    }
    // Without a confirm hook, newShow never replaces a show that has cues or a file.
    if (! hooks.confirm)
        return;

    hooks.confirm ({ CUE_TR ("Nová show"),
                     CUE_TR ("Založit novou prázdnou show? Aktuální seznam skladeb a nastavení se zahodí — neuložené "
                             "změny budou ztraceny."),
                     CUE_TR ("Nová show"), {}, true },
                   [weak = juce::WeakReference<ShowFileController> (this)] (bool confirmed) {
                       // The answer can come after the controller is gone; the weak reference then
                       // reads null and the answer is dropped.
                       if (confirmed && weak != nullptr)
                           weak->resetShow();
                   });
}

void ShowFileController::resetShow()
{
    // Raised first, so a ducking question still open from an earlier show drops its answer.
    ++showGeneration;
    auto& show = services.show;

    // The transport stops before the cues are cleared and before the work folder's media are
    // deleted below.
    services.transport.panic();
    show.clear();
    // The values a new show starts with: master at 0 dB, no fade in, a 1.5 s fade out and the
    // equal-power shape.
    show.global.masterGainDb = 0.0;
    show.global.globalFadeInMs = 0.0;
    show.global.globalFadeOutMs = 1500.0;
    show.global.fadeShape = FadeShape::equalPower;

    // The operator's saved ducking comes back first; the engine then takes the ducking from the
    // show's globals.
    services.settings.applySavedDucking();
    applyShowDuckingToEngine (show.global, services.engine);

    if (hooks.clearLoudnessResults)
        hooks.clearLoudnessResults();
    currentFile = juce::File();

    if (workFolder != juce::File())
    {
        // Deleting the folder and creating it again leaves the work folder empty, so no media of
        // the old show stay.
        workFolder.deleteRecursively();
        workFolder.createDirectory();
    }

    services.transport.select (0);
    if (hooks.closeCueSettings)
        hooks.closeCueSettings();
    cueList.refreshRows();
    if (hooks.applySettingsToEngine)
        hooks.applySettingsToEngine();
    cueList.repaintRows();
}

//==============================================================================
void ShowFileController::chooseShowToOpen()
{
    if (! hooks.chooseShowToOpen)
        return;
    hooks.chooseShowToOpen ([weak = juce::WeakReference<ShowFileController> (this)] (const juce::File& file) {
        // A cancelled dialog's empty File, or a file removed in the meantime, fails existsAsFile
        // and is dropped.
        if (weak != nullptr && file.existsAsFile())
            weak->openShow (file);
    });
}

ShowFileController::OpenOutcome ShowFileController::openExternalFile (const juce::File& file)
{
    // Anything else is ignored without a message, unlike an open that fails.
    return isExternalShowFile (file) ? openShow (file) : OpenOutcome::ignored;
}

juce::Result ShowFileController::unpackIntoWorkFolder (const juce::File& package, juce::var& project)
{
    // Without a work folder there is nowhere to unpack.
    if (workFolder == juce::File())
        return juce::Result::fail (CUE_TR ("Nelze vytvořit dočasnou složku."));

    // The open show keeps its media until the new package has been read whole.
    const auto fresh = platform::makeSiblingFolder (workFolder);
    if (fresh == juce::File())
        return juce::Result::fail (CUE_TR ("Nelze vytvořit složku: ") + workFolder.getParentDirectory().getFullPathName());

    juce::var read;
    if (const auto unpacked = openShowPackage (package, fresh, read); unpacked.failed())
    {
        // The partly written fresh folder goes; the work folder, the show and currentFile are
        // untouched.
        fresh.deleteRecursively();
        return unpacked;
    }

    // The swap: the old work folder steps aside, the fresh one takes its name, and only
    // then is the old one deleted. A swap that fails puts the old folder back.
    const auto aside = workFolder.exists() ? platform::makeSiblingFolder (workFolder) : juce::File();
    // If the work folder exists but no aside folder could be made, errno from that attempt gives
    // the error text and no swap is tried. Otherwise swapFolderInto runs, and its empty result
    // means success; with no work folder yet, `aside` stays empty.
    const auto error = workFolder.exists() && aside == juce::File()
                           ? juce::String (juce::CharPointer_UTF8 (std::strerror (errno)))
                           : platform::swapFolderInto (fresh, workFolder, aside);
    if (error.isNotEmpty())
    {
        if (aside != juce::File())
            aside.deleteFile(); // only while empty: after a failed return it holds the old media
        fresh.deleteRecursively();
        return juce::Result::fail (CUE_TR ("Nelze nahradit složku: ") + workFolder.getFullPathName() + " (" + error + ")");
    }

    // The package was read in `fresh`, which now carries the work folder's name, so cue paths are
    // moved from the one to the other.
    repointCueFiles (read, fresh, workFolder);
    // The caller's var is written only on success; every failure above leaves it as it was.
    project = read;
    return juce::Result::ok();
}

ShowFileController::OpenOutcome ShowFileController::openShow (const juce::File& file)
{
    if (! file.existsAsFile())
        return OpenOutcome::ignored;

    juce::var project;
    if (const auto unpacked = unpackIntoWorkFolder (file, project); unpacked.failed())
    {
        // The failure is shown; the show, its media and currentFile stay as they were.
        message (CUE_TR ("Otevření selhalo"), unpacked.getErrorMessage());
        return OpenOutcome::failed;
    }

    // The opened show starts as a new one does: what played stops, nothing of the old
    // show stays armed, and its first cue is next with no row selected.
    ++showGeneration;
    auto& show = services.show;
    services.transport.panic();
    show.fromVar (project);
    services.transport.select (0);
    cueList.refreshRows();
    cueList.startSweep();
    // A project without "masterPlugins" passes a void var.
    services.engine.restoreMasterPlugins (project.getProperty (kMasterPlugins, {}));

    // The settings file decides the mode, the remote settings, the two flags and the
    // operator's saved ducking, whatever the project says.
    if (hooks.reloadSettings)
        hooks.reloadSettings();

    // Until the operator chooses the show's ducking, the engine keeps the operator's.
    const auto& saved = services.settings.values().ducking;
    // duckingOnOpen must read show.global before putDucking overwrites it with the operator's
    // values; `ducking` keeps a copy of the show's values for the question.
    const auto ducking = duckingOnOpen (project, show.global, saved);
    putDucking (show.global, saved);
    // The engine takes the settings while show.global holds the operator's ducking.
    if (hooks.applySettingsToEngine)
        hooks.applySettingsToEngine();

    if (hooks.closeCueSettings)
        hooks.closeCueSettings();
    if (hooks.clearLoudnessResults)
        hooks.clearLoudnessResults();
    currentFile = file;

    // Last, so any question comes up with the show already loaded and current.
    settleDucking (ducking);
    return OpenOutcome::opened;
}

void ShowFileController::settleDucking (const DuckingOnOpen& ducking)
{
    const auto apply = [this] {
        // Pushes whatever show.global now holds into the engine and brings the toggle into line.
        applyShowDuckingToEngine (services.show.global, services.engine);
        if (hooks.syncDuckToggle)
            hooks.syncDuckToggle();
    };

    // No difference, or no way to ask: the operator's values, already in show.global, go to the
    // engine at once.
    if (! ducking.ask || ! hooks.confirm)
    {
        apply();
        return;
    }

    hooks.confirm ({ CUE_TR ("Ducking ze show"),
                     CUE_TR ("Tato show obsahuje vlastní nastavení duckingu (vstupní zařízení a parametry).\n\nChceš "
                             "použít nastavení ze show, nebo ponechat svoje uložené?"),
                     CUE_TR ("Použít ze show"), CUE_TR ("Ponechat moje"), false },
                   [weak = juce::WeakReference<ShowFileController> (this), generation = showGeneration,
                    showValues = ducking.showValues, apply] (bool useShow) {
                       // A new or opened show since the question raised showGeneration, so this
                       // late answer is dropped.
                       if (weak == nullptr || weak->showGeneration != generation)
                           return;
                       auto& global = weak->services.show.global;
                       // "Ponechat moje" (false) takes the operator's saved values as they are
                       // when the answer comes, not as they were at the open.
                       putDucking (global, useShow ? showValues : weak->services.settings.values().ducking);
                       apply();
                   });
}

//==============================================================================
void ShowFileController::saveShow()
{
    // An untitled show goes through the dialog; a show with a file is written over it, and
    // currentFile stays.
    if (currentFile == juce::File())
        saveShowAs();
    else
        writeTo (currentFile, false);
}

void ShowFileController::saveShowAs()
{
    if (! hooks.chooseSaveTarget)
        return;
    const auto initial = currentFile != juce::File() ? currentFile
                                                     : platform::getDocumentsFolder().getChildFile ("playlist.tambrel");
    hooks.chooseSaveTarget (initial, [weak = juce::WeakReference<ShowFileController> (this)] (const juce::File& chosen) {
        // An empty File means the dialog was cancelled.
        if (weak != nullptr && chosen != juce::File())
            weak->saveShowAsTo (chosen);
    });
}

void ShowFileController::saveShowAsTo (const juce::File& chosen)
{
    const auto target = showFileForSaveAs (chosen);
    // The check uses the name after the extension change: choosing "a.zip" while "a.tambrel"
    // exists asks. Writing over the current show's own file needs no question.
    if (! target.existsAsFile() || target == currentFile)
    {
        writeTo (target, true);
        return;
    }
    // Without a confirm hook, an existing other file is never replaced and nothing is written.
    if (! hooks.confirm)
        return;

    hooks.confirm ({ CUE_TR ("Uložit jako"),
                     CUE_TR ("Soubor už existuje:") + "\n" + target.getFullPathName() + "\n\n"
                         + CUE_TR ("Nahradit ho touto show? Jeho obsah se ztratí."),
                     CUE_TR ("Nahradit"), {}, true },
                   [weak = juce::WeakReference<ShowFileController> (this), target] (bool replace) {
                       if (replace && weak != nullptr)
                           weak->writeTo (target, true);
                   });
}

void ShowFileController::writeTo (const juce::File& target, bool becomesCurrent)
{
    // The package holds the show and the master chain's state as the engine saves it now.
    const auto written = writeShowPackage (services.show, services.engine.saveMasterPlugins(), target);
    if (written.failed())
    {
        // After a failure currentFile is not changed, so a failed save as keeps the old file as
        // the current one.
        message (CUE_TR ("Uložení selhalo"), written.getErrorMessage());
        return;
    }
    if (becomesCurrent)
        currentFile = target;
}
} // namespace cue
