#pragma once

#include "ui/dialogs/DialogParts.h"
#include "update/UpdateDownload.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

// The download dialog of an offered update: it downloads the new program, checks it,
// swaps it in, saves the session and restarts into the new version.

namespace cue
{
/** The amount downloaded in MB (2^20 bytes, one decimal), and " / " with the total the
    same way when the total is known (at least 1 byte): "3.2 MB / 41.7 MB", "3.2 MB". */
juce::String formatDownloadProgress (juce::int64 downloaded, juce::int64 total);

/** What a download that could not start tells the operator: try again, or fetch the new
    version by hand from the given web address. */
juce::String defaultUpdateFailureText (const juce::String& webAddress);

/** The dialog's content: a title, a status line, a progress bar and "Zrušit".

    Stages: downloading (from construction) -> verifying -> installing -> restarting
    (after restartDelayMs the new program is started and this one asked to quit); or
    failed (a message, then the dialog closes) or cancelled ("Zrušit": the dialog closes
    without a message). The download leaves no file behind when it fails or is
    cancelled. Closing the window by its title bar cancels a download in progress; once
    the restart is scheduled it goes ahead without the dialog. A result that arrives
    after a cancel does nothing.

    When the new program is in place, the session is saved (beforeRestart). A save that
    fails puts the old program back and says so: no restart without the show. When the
    new program cannot be started, the old one is put back, the save is taken back
    (restartFailed), the operator is told and this program keeps running.

    Threads: message thread only. The download and the check of the file run on the
    download's own worker (update/UpdateDownload.h), which delivers progress and its
    end here, never after a cancel or the component's destruction; the destructor joins
    the worker. The delayed restart holds copies of the installer, `quit` and
    `restartFailed` only. */
class DownloadUpdateComponent : public dialogs::DialogContent
{
public:
    struct Setup
    {
        update::Info offer;                        ///< the confirmed offer: address, version, size, digest, signature
        update::UpdateInstaller installer;         ///< the program that is replaced and restarted
        std::optional<update::PublicKey> key;      ///< the only key whose signature installs
        /** Saves the open show for the new program, just before the restart. */
        std::function<juce::Result()> beforeRestart;
        /** The new program did not start and the old one is back: takes back what
            beforeRestart saved. */
        std::function<void()> restartFailed;
        /** Asks this program to quit, once the new version has started. */
        std::function<void()> quit;
        /** Named in the text of a download that could not start. */
        juce::String webAddress;
        int restartDelayMs = 1200;
        int connectTimeoutMs = 10000;
    };

    enum class Stage
    {
        downloading,
        verifying,
        installing,
        restarting,
        failed,
        cancelled
    };

    static constexpr int width = 440, height = 172;

    /** Starts the download at once. */
    explicit DownloadUpdateComponent (Setup setup);
    ~DownloadUpdateComponent() override;

    /** The download into "<program>.new" beside the program. */
    void startDownload();
    /** The download's end: installs after a verified download, else fails with the
        download's message. Does nothing after a cancel or a failure. */
    void install (update::UpdateError downloadResult);
    /** Stops everything, shows the message (empty: the default text) and closes. */
    void fail (const juce::String& message);
    /** "Zrušit": stops the download and closes, without a message. */
    void cancel();
    /** Ends the modal state of the enclosing dialog window, which deletes it and this. */
    void closeDialog();
    /** The amount so far; the bar moves only when the total is known. */
    void showProgress (juce::int64 downloaded, juce::int64 total);

    Stage getStage() const noexcept { return stage; }
    double getProgress() const noexcept { return progress; }
    juce::String getStatusText() const { return status.getText(); }
    juce::String getTitleText() const { return title.getText(); }
    const juce::TextButton& getCancelButton() const noexcept { return cancelButton; }

    void resized() override;

private:
    void setStatus (const juce::String& text);

    Setup setup;
    Stage stage = Stage::downloading;
    double progress = 0.0; // the bar's value, 0..1
    std::unique_ptr<update::UpdateDownload> download;

    juce::Label title, status;
    juce::ProgressBar progressBar { progress };
    juce::TextButton cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadUpdateComponent)
};

/** Opens the download dialog titled "Aktualizace" (native title bar, not resizable;
    Escape does nothing) and starts the download; returns at once with the window. */
juce::DialogWindow* showDownloadUpdateDialog (DownloadUpdateComponent::Setup setup);
} // namespace cue
