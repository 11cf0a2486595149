/*
 * Builds the update texts and carries one update check through to a download. checkForUpdates
 * starts the checker with a callback into showUpdateResult. When no update is available, a message
 * appears only for a manual check; an available update is offered through hooks.confirm and, once
 * the operator accepts and the controller still exists, opens the download dialog. Any empty hook
 * makes its step do nothing.
 */
#include "app/updater/UpdateController.h"

#include "platform/Text.h"

namespace cue
{
juce::String updateOfferText (const update::Info& offer)
{
    auto text = CUE_TR ("Nová verze ") + offer.version + CUE_TR (" je k dispozici.");
    // The release notes follow after a blank line, and only when there are any.
    if (offer.notes.isNotEmpty())
        text << "\n\n" << offer.notes;
    return text;
}

juce::String upToDateText (const juce::String& runningVersion)
{
    return CUE_TR ("Máte nejnovější verzi (") + runningVersion + ").";
}

juce::String noUpdateSourceText()
{
    return CUE_TR ("Toto sestavení nemá zdroj aktualizací, takže je nelze zkontrolovat.");
}

juce::String updateWebAddress (const update::UpdateSource& source)
{
    // No document URL gives an empty address.
    if (source.documentUrl.isEmpty())
        return {};
    const juce::URL url (source.documentUrl);
    const auto port = url.getPort();
    return source.documentUrl.upToFirstOccurrenceOf ("://", true, false) + url.getDomain()
           + (port > 0 ? ":" + juce::String (port) : juce::String()) + "/";
}

//==============================================================================
UpdateController::UpdateController (UpdateSetup s, juce::String version, UpdateHooks h)
    : setup (std::move (s)),
      runningVersion (std::move (version)),
      hooks (std::move (h)),
      checker (setup.source, runningVersion, setup.connectTimeoutMs)
{
}

void UpdateController::checkForUpdates (bool manual)
{
    // The checker never calls after its destruction, which comes before this controller's.
    checker.startCheck ([this, manual] (update::Info info) { showUpdateResult (info, manual); });
}

void UpdateController::showUpdateResult (const update::Info& info, bool manual)
{
    // An automatic check with no update stays silent; only a manual one reports.
    if (! info.available)
    {
        // A build without a source checked nothing: it does not claim to be the newest.
        if (manual && hooks.showMessage)
            hooks.showMessage (CUE_TR ("Aktualizace"), setup.source.isEnabled() ? upToDateText (runningVersion) : noUpdateSourceText());
        return;
    }
    if (! hooks.confirm)
        return;

    hooks.confirm ({ CUE_TR ("Aktualizace"), updateOfferText (info), CUE_TR ("Stáhnout a nainstalovat"), {}, true },
                   [weak = juce::WeakReference<UpdateController> (this), info] (bool confirmed) {
                       if (confirmed && weak != nullptr)
                           weak->openUpdateDialog (info);
                   });
}

void UpdateController::openUpdateDialog (const update::Info& offer)
{
    if (offer.url.isEmpty() || ! hooks.showDownloadDialog)
        return;
    // One download at a time: both would write the same file beside the program.
    if (downloadWindow != nullptr)
    {
        downloadWindow->toFront (true);
        return;
    }

    DownloadUpdateComponent::Setup dialog;
    dialog.offer = offer;
    dialog.installer = setup.installer;
    dialog.key = setup.source.publicKey;
    dialog.beforeRestart = hooks.saveSessionForRestart;
    dialog.restartFailed = hooks.discardSessionForRestart;
    dialog.quit = hooks.quit;
    dialog.webAddress = updateWebAddress (setup.source);
    dialog.connectTimeoutMs = setup.connectTimeoutMs;
    // The window is kept so that a later offer brings it to the front instead of opening a second
    // one.
    downloadWindow = hooks.showDownloadDialog (std::move (dialog));
}
} // namespace cue
