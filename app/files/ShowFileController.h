#pragma once

#include "app/AppServices.h"
#include "app/CueListHooks.h"
#include "model/AppSettings.h"
#include "model/ShowDocument.h"
#include "platform/Paths.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace cue
{
/** A question with a confirm and a cancel button, as showConfirmModal asks it. */
struct ConfirmQuestion
{
    juce::String title, message, confirmText, cancelText;
    bool destructive = false;
};

/** What the show file commands need of the window. A hook left empty does nothing
    (a dialog not shown, a chooser that never answers, a feature not there yet). */
struct ShowFileHooks
{
    /** A message with an OK button. */
    std::function<void (const juce::String& title, const juce::String& message)> showMessage;
    /** A question: the answer comes later, true or false; a question closed without an
        answer never calls it. */
    std::function<void (const ConfirmQuestion& question, std::function<void (bool)> onAnswer)> confirm;
    /** The open dialog for one existing ".tambrel": the chosen file, or an empty File. */
    std::function<void (std::function<void (const juce::File&)> onChosen)> chooseShowToOpen;
    /** The save dialog starting at the initial file: the chosen file, or an empty File. */
    std::function<void (const juce::File& initial, std::function<void (const juce::File&)> onChosen)> chooseSaveTarget;

    /** "app.xml" read again into the settings, the show and the window. */
    std::function<void()> reloadSettings;
    /** The engine and the window follow the replaced show. */
    std::function<void()> applySettingsToEngine;
    /** The ducking toggle from the show. */
    std::function<void()> syncDuckToggle;
    /** Closes the cue settings window when one is open. */
    std::function<void()> closeCueSettings;
    /** A new or opened show: the loudness levelling of the old one ends (a run is
        cancelled, its windows close, its results are forgotten). */
    std::function<void()> clearLoudnessResults;
};

//==============================================================================
// The decisions of the show file commands, without a window or a file system.

/** The file Save As writes for the chosen name: whatever follows the last dot of the
    name is replaced by "tambrel" (a name without a dot gets ".tambrel"). */
juce::File showFileForSaveAs (const juce::File& chosen);

/** A file from outside (command line, second start, file manager) that opens as a show:
    an existing file ending in ".tambrel" or ".zip", in any letter case. */
bool isExternalShowFile (const juce::File& file);

/** Whether two sets of ducking values differ as the open question compares them: the
    numbers by more than 0.000001, the device name as text with its letter case. */
bool duckingDiffers (const SavedDucking& a, const SavedDucking& b);

/** How an opened show's ducking meets the operator's saved values. */
struct DuckingOnOpen
{
    /** The show brings values of its own that differ from the operator's: ask. */
    bool ask = false;
    /** The show's values: each value the project's "global" holds, as read; the
        operator's where it holds none. */
    SavedDucking showValues;
};
DuckingOnOpen duckingOnOpen (const juce::var& project, const ShowGlobals& read, const SavedDucking& saved);

/** Cue files under one folder moved to another folder of the same layout: each cue's
    "file" that lies inside `from` is pointed at the same place inside `to`. */
void repointCueFiles (juce::var& project, const juce::File& from, const juce::File& to);

//==============================================================================
/** New, open, save and save as of the one show, and the show's work folder (where an
    opened package's media live). The show is untitled (no current file) or saved as a
    file: a new show makes it untitled; a successful open or save as sets the file; a
    failed one changes nothing.

    An open unpacks the package into a fresh folder beside the work folder, which
    replaces the work folder only once the package has been read: a package that fails
    leaves the open show, its media and its file as they were. Save As asks before it
    replaces an existing file that is not the current show's. When an opened show's
    ducking differs from the operator's, the operator's values stay in force until the
    answer "Použít ze show"; closing the question without an answer keeps them.

    Threads: message thread only; the answers of dialogs and choosers arrive there
    later and are dropped when the controller is gone, and the ducking answer also when
    another show was opened or made since. */
class ShowFileController
{
public:
    ShowFileController (AppServices& services, const CueListHooks& cueList, ShowFileHooks hooks,
                        juce::File workFolder = platform::getWorkFolder());
    /** Deletes the work folder with the show's media (the engine has stopped reading them). */
    ~ShowFileController();

    /** A new empty show: at once when the show has no cues and no file, else after the
        operator confirmed. */
    void newShow();
    /** The new show itself: the player stops, cues and the show's own values go (mode,
        remote, repeat, move-next and the master chain stay), the operator's ducking
        comes back. */
    void resetShow();

    enum class OpenOutcome
    {
        opened,
        failed, ///< shown to the operator as "Otevření selhalo"
        ignored ///< no such file, or not a show
    };

    /** File menu "Open": the open dialog, then openShow. */
    void chooseShowToOpen();
    /** A file from outside: opens it when isExternalShowFile; ignores anything else. */
    OpenOutcome openExternalFile (const juce::File& file);
    /** Reads a package and makes it the current show, started as a new show is: the
        player stops, the first cue is next and no row is selected. Every way of opening
        (File > Open, a file from outside, the session restore) comes here. */
    OpenOutcome openShow (const juce::File& file);

    /** To the current file; Save As when the show is untitled. A failure is shown. */
    void saveShow();
    /** The save dialog, then saveShowAsTo. */
    void saveShowAs();
    /** The save dialog's answer: the name gets ".tambrel"; an existing other file is
        replaced only after the operator confirmed. A failure is shown. */
    void saveShowAsTo (const juce::File& chosen);

    const juce::File& currentShowFile() const noexcept { return currentFile; }
    /** The show stays as it is, untitled (its media stay in the work folder). */
    void forgetShowFile() { currentFile = juce::File(); }
    const juce::File& getWorkFolder() const noexcept { return workFolder; }

private:
    juce::Result unpackIntoWorkFolder (const juce::File& package, juce::var& project);
    void writeTo (const juce::File& target, bool becomesCurrent);
    void settleDucking (const DuckingOnOpen& ducking);
    void message (const juce::String& title, const juce::String& text) const;

    AppServices& services;
    const CueListHooks& cueList;
    ShowFileHooks hooks;
    juce::File workFolder;
    juce::File currentFile;
    /** Counts every show made or opened, so a late answer finds out its show is gone. */
    int showGeneration = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShowFileController)
    JUCE_DECLARE_NON_COPYABLE (ShowFileController)
};
} // namespace cue
