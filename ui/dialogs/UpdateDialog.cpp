/*
 * Downloads an offered update, verifies and installs it, then restarts into it, inside one dialog
 * whose Stage value orders the steps. The download object reports progress, the start of
 * verification and a final result. install then swaps the new program in, lets the owner save the
 * show, and after a delay starts the new version and quits, or shows a message when that start
 * fails. fail and cancel stop the download and close the dialog. The stage checks make install and
 * cancel ignore calls once the outcome is settled.
 */
#include "ui/dialogs/UpdateDialog.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/ModalDialogs.h"

namespace cue
{
namespace
{
    juce::String megabytes (juce::int64 bytes)
    {
        // Binary megabytes with one decimal: 5242880 bytes gives "5.0 MB".
        return juce::String ((double) bytes / 1048576.0, 1) + " MB";
    }

    juce::String updateTitle() { return CUE_TR ("Aktualizace"); }
} // namespace

juce::String formatDownloadProgress (juce::int64 downloaded, juce::int64 total)
{
    // A total below 1 means the size is unknown. 1048576 bytes with total 0 gives "1.0 MB", and
    // with total 2097152 gives "1.0 MB / 2.0 MB".
    return total >= 1 ? megabytes (downloaded) + " / " + megabytes (total) : megabytes (downloaded);
}

juce::String defaultUpdateFailureText (const juce::String& webAddress)
{
    return CUE_TR ("Stažení aktualizace se nezdařilo. Zkus to prosím znovu, nebo si novou verzi stáhni ručně z ")
           + webAddress + ".";
}

//==============================================================================
DownloadUpdateComponent::DownloadUpdateComponent (Setup s) : setup (std::move (s))
{
    dialogs::styleTitle (title, CUE_TR ("Stahuji aktualizaci ") + setup.offer.version + CUE_TEXT ("…"), 16.0f);

    status.setFont (uiFont (12.5f));
    status.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    setStatus (CUE_TR ("Připojuji se…"));

    progressBar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (palette::darkSurface).darker (0.5f));
    progressBar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (palette::accentBlue));

    cancelButton.setButtonText (CUE_TR ("Zrušit"));
    dialogs::styleButton (cancelButton, dialogs::ButtonStyle::neutral);
    cancelButton.onClick = [this] { cancel(); };

    for (auto* c : std::initializer_list<juce::Component*> { &title, &status, &progressBar, &cancelButton })
        addAndMakeVisible (c);
    setSize (width, height);

    // The download starts from the constructor, so it runs as soon as the content exists, before
    // the window is shown.
    startDownload();
}

DownloadUpdateComponent::~DownloadUpdateComponent()
{
    // Cancels a download still running and joins its worker: nothing arrives afterwards.
    download.reset();
}

void DownloadUpdateComponent::startDownload()
{
    update::UpdateDownload::Callbacks callbacks;
    callbacks.onProgress = [this] (juce::int64 downloaded, juce::int64 total) { showProgress (downloaded, total); };
    callbacks.onVerifying = [this] {
        stage = Stage::verifying;
        setStatus (CUE_TR ("Ověřuji podpis…"));
    };
    callbacks.onFinished = [this] (update::UpdateError result) { install (result); };

    download = std::make_unique<update::UpdateDownload> (setup.offer, setup.installer, setup.key, std::move (callbacks),
                                                         setup.connectTimeoutMs);
    download->start();
}

void DownloadUpdateComponent::showProgress (juce::int64 downloaded, juce::int64 total)
{
    // Progress arriving after verification has begun, or after a cancel or failure, is dropped so
    // it does not overwrite the status.
    if (stage != Stage::downloading)
        return;
    if (total >= 1)
        progress = juce::jlimit (0.0, 1.0, (double) downloaded / (double) total);
    setStatus (formatDownloadProgress (downloaded, total));
}

void DownloadUpdateComponent::install (update::UpdateError downloadResult)
{
    using update::UpdateError;
    // Only the downloading and verifying stages go on, so the installer runs at most once and
    // never after a cancel.
    if (stage == Stage::cancelled || stage == Stage::failed || stage == Stage::installing || stage == Stage::restarting)
        return;
    if (downloadResult != UpdateError::none)
        return fail (update::describeUpdateError (downloadResult));

    stage = Stage::installing;
    setStatus (CUE_TR ("Instaluji…"));
    // From here cancel returns at once; disabling the button shows that.
    cancelButton.setEnabled (false);

    if (const auto swapped = setup.installer.swapIn(); swapped != UpdateError::none)
        return fail (update::describeUpdateError (swapped));

    // The new program is in place; without the show saved for it, it does not start.
    if (setup.beforeRestart)
    {
        if (const auto saved = setup.beforeRestart(); saved.failed())
        {
            // rollBack undoes the swap before the failure is shown, so a failed save does not
            // leave the new program in place.
            setup.installer.rollBack();
            return fail (CUE_TR ("Show se nepodařilo uložit pro restart — aktualizace zrušena.") + "\n\n"
                         + saved.getErrorMessage());
        }
    }

    stage = Stage::restarting;
    progress = 1.0;
    setStatus (CUE_TR ("Hotovo — aplikace se teď restartuje…"));

    // The lambda copies what it needs instead of using this: the dialog may be closed during the
    // delay, and the SafePointer turns null then.
    juce::Timer::callAfterDelay (setup.restartDelayMs, [installer = setup.installer, quit = setup.quit,
                                                        restartFailed = setup.restartFailed,
                                                        safe = juce::Component::SafePointer<DownloadUpdateComponent> (this)] {
        // The old program is put back when the new one does not start; this one keeps
        // running, and the session saved for the new one must not come back at the next
        // ordinary start.
        if (const auto started = installer.startNewVersion(); started != UpdateError::none)
        {
            if (restartFailed)
                restartFailed();
            showMessageModal (updateTitle(), update::describeUpdateError (started));
            // Only a dialog still open is marked failed and closed; the failed stage keeps any
            // late install call out.
            if (safe != nullptr)
            {
                safe->stage = Stage::failed;
                safe->closeDialog();
            }
            return;
        }
        // Reached only after startNewVersion reported no error; the owner's quit ends this
        // program.
        if (quit)
            quit();
    });
}

void DownloadUpdateComponent::fail (const juce::String& message)
{
    stage = Stage::failed;
    if (download != nullptr)
        download->cancel();
    // An empty message gets the default text that points to the web address.
    showMessageModal (updateTitle(), message.isNotEmpty() ? message : defaultUpdateFailureText (setup.webAddress));
    closeDialog();
}

void DownloadUpdateComponent::cancel()
{
    // Once installing or restarting, cancel is ignored and the dialog stays open.
    if (stage == Stage::installing || stage == Stage::restarting)
        return;
    stage = Stage::cancelled;
    if (download != nullptr)
        download->cancel();
    closeDialog();
}

void DownloadUpdateComponent::closeDialog()
{
    closeEnclosingDialog (*this);
}

void DownloadUpdateComponent::setStatus (const juce::String& text)
{
    status.setText (text, juce::dontSendNotification);
}

void DownloadUpdateComponent::resized()
{
    auto area = getLocalBounds().reduced (18);
    title.setBounds (area.removeFromTop (26));
    area.removeFromTop (8);
    status.setBounds (area.removeFromTop (18));
    area.removeFromTop (10);
    progressBar.setBounds (area.removeFromTop (22));
    cancelButton.setBounds (area.removeFromBottom (32).removeFromRight (120));
}

juce::DialogWindow* showDownloadUpdateDialog (DownloadUpdateComponent::Setup setup)
{
    // EscapeKey::ignored keeps Escape from closing this dialog. Unlike the other launchers in this
    // file, this one returns the window.
    return dialogs::launchDialog (updateTitle(), std::make_unique<DownloadUpdateComponent> (std::move (setup)), false,
                                  dialogs::EscapeKey::ignored);
}
} // namespace cue
