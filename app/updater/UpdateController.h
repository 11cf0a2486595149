#pragma once

#include "app/files/ShowFileController.h"
#include "ui/dialogs/UpdateDialog.h"
#include "update/UpdateChecker.h"
#include "update/UpdateSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** Where updates come from, whose signature installs and which program is replaced. The
    program's own: the build's update server and key, and its own file. */
struct UpdateSetup
{
    update::UpdateSource source = update::UpdateSource::builtIn();
    update::UpdateInstaller installer {};
    int connectTimeoutMs = 10000;
};

/** What the updater needs of the window. An empty hook does nothing. */
struct UpdateHooks
{
    /** A message with an OK button. */
    std::function<void (const juce::String& title, const juce::String& message)> showMessage;
    /** A question; the answer comes later (a question closed without one never calls). */
    std::function<void (const ConfirmQuestion& question, std::function<void (bool)> onAnswer)> confirm;
    /** Opens the download dialog and returns its window. */
    std::function<juce::Component* (DownloadUpdateComponent::Setup setup)> showDownloadDialog;
    /** Saves the open show for the new program, just before the restart. */
    std::function<juce::Result()> saveSessionForRestart;
    /** Takes that save back when the new program did not start (this one goes on), so
        the next ordinary start does not reopen it. */
    std::function<void()> discardSessionForRestart;
    /** Asks the program to quit (once the new version has started). */
    std::function<void()> quit;
};

/** The offer's text: "Nová verze <version> je k dispozici." and, when the offer has
    notes, a blank line and the notes (version and notes as the server sent them). */
juce::String updateOfferText (const update::Info& offer);

/** The answer of a manual check that found nothing newer (or failed). */
juce::String upToDateText (const juce::String& runningVersion);

/** The answer of a manual check in a build without an update source (no server or no
    key): nothing was checked. */
juce::String noUpdateSourceText();

/** The web address named when a download cannot start: the update server's own
    ("https://host/"); empty without a server. */
juce::String updateWebAddress (const update::UpdateSource& source);

/** The update check and the offer: a silent check at start-up and manual ones from the
    About menu, each on a thread of its own; a newer version is offered in a question,
    and a confirmed offer opens the download dialog (at most one at a time).

    Threads: message thread only. The checks run on the checker's own threads, which
    this controller owns: its destruction cancels and joins them, and no result arrives
    afterwards. The question's answer is dropped when the controller is gone. */
class UpdateController
{
public:
    UpdateController (UpdateSetup setup, juce::String runningVersion, UpdateHooks hooks);

    /** Starts one check and returns at once; the result comes to showUpdateResult. */
    void checkForUpdates (bool manual);

    /** A newer version: the offer in a question; nothing newer: a manual check says so
        (or, in a build without an update source, that nothing can be checked), a silent
        one says nothing. */
    void showUpdateResult (const update::Info& info, bool manual);

    /** The download dialog for a confirmed offer; brings the open one to the front
        instead. An offer without an address does nothing. */
    void openUpdateDialog (const update::Info& offer);

    /** Checks whose threads still run. */
    int getNumChecksRunning() { return checker.getNumRunning(); }

    const UpdateSetup& getSetup() const noexcept { return setup; }

private:
    const UpdateSetup setup;
    const juce::String runningVersion;
    UpdateHooks hooks;
    juce::Component::SafePointer<juce::Component> downloadWindow;
    update::UpdateChecker checker; // last: it goes first, with its threads

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateController)
    JUCE_DECLARE_NON_COPYABLE (UpdateController)
};
} // namespace cue
