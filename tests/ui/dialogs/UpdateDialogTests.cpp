// The update download dialog as a real window over a local HTTP server and a fake
// installed program: progress, the install and restart, every failure's message, and
// the ways it closes (cancel, title bar) or does not (Escape).

#include "platform/Text.h"
#include "support/DialogTestKit.h"
#include "support/FakeInstalledProgram.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"
#include "support/WindowInput.h"
#include "ui/dialogs/UpdateDialog.h"

#include <unistd.h>

namespace cue
{
namespace
{
    using namespace cue::test;
    using update::UpdateError;
    using Stage = DownloadUpdateComponent::Stage;
    using SafeWindow = juce::Component::SafePointer<juce::DialogWindow>;

    class UpdateDialog : public DialogTest
    {
    protected:
        // The dialogs go while the server and the program they use are still there.
        ~UpdateDialog() override
        {
            // The destructor body runs before any member is destroyed, and members then go in
            // reverse order of declaration: renamer, program, server, temp. The temporary folder
            // therefore outlives the program kept inside it.
            closeEveryDialog();
        }

        /** The dialog's set-up for an offer: this program, the maker's key, hooks that record. */
        DownloadUpdateComponent::Setup setupFor (const update::Info& offer)
        {
            DownloadUpdateComponent::Setup s;
            s.offer = offer;
            // The installer gets the fixture's renamer, which stays empty unless a case assigns
            // one before open.
            s.installer = program.installer (renamer);
            s.key = program.maker.getPublicKey();
            // Counts each call and returns sessionSaved, so a failed Result stands for a session
            // that could not be saved.
            s.beforeRestart = [this] {
                ++sessionSaves;
                return sessionSaved;
            };
            s.quit = [this] { ++quits; };
            s.restartFailed = [this] { ++restartFailures; };
            s.webAddress = "https://ferrolin.example/";
            // A 50 ms restart delay keeps the restart path short in tests.
            s.restartDelayMs = 50;
            return s;
        }

        struct Opened
        {
            SafeWindow window;
            juce::Component::SafePointer<DownloadUpdateComponent> dialog;
        };

        /** Opens the dialog; its window is on screen unless it has closed already. */
        Opened open (const update::Info& offer)
        {
            SafeWindow window (showDownloadUpdateDialog (setupFor (offer)));
            Opened opened { window, dynamic_cast<DownloadUpdateComponent*> (window->getContentComponent()) };
            // The window may already be gone after an early failure, so the pump accepts either a
            // null window or one that is showing and has a peer.
            pumpUntil ([&] { return window == nullptr || (window->isShowing() && window->getPeer() != nullptr); }, 10000);
            return opened;
        }

        /** The front dialog once it is a message (not the download dialog); its body text. */
        std::optional<juce::String> waitForMessage()
        {
            juce::DialogWindow* message = nullptr;
            pumpUntil ([&] {
                // The message appears only after a failure, so the pump polls up to 30 seconds for
                // a modal dialog window whose content is not the download component.
                message = dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
                return message != nullptr && message->isShowing()
                       && dynamic_cast<DownloadUpdateComponent*> (message->getContentComponent()) == nullptr;
            }, 30000);
            // Checked again after the pump because it may have timed out; no message gives
            // nullopt.
            if (message == nullptr || dynamic_cast<DownloadUpdateComponent*> (message->getContentComponent()) != nullptr)
                return std::nullopt;
            EXPECT_EQ (message->getName(), CUE_TEXT ("Aktualizace"));
            auto* body = findFirst<juce::TextEditor> (*message);
            // The body text comes from the first TextEditor in the message, or is empty if there
            // is none.
            return body != nullptr ? body->getText() : juce::String();
        }

        bool noDownloadLeft() { return ! program.installer().getDownloadFile().exists(); }

        TempFolder temp;
        LocalHttpServer server;
        // Rooted in the temporary folder and declared after it, so it is destroyed before the
        // folder is.
        FakeInstalledProgram program { temp.getRoot() };
        update::UpdateInstaller::FileRenamer renamer;
        int sessionSaves = 0, quits = 0, restartFailures = 0;
        juce::Result sessionSaved = juce::Result::ok();
    };
} // namespace

TEST (DownloadProgressText, MegabytesWithOneDecimalAndTheTotalOnlyWhenKnown)
{
    // Sizes are in units of 1048576 bytes. For example, 3355443 / 1048576 = 3.2 and 43725619 /
    // 1048576 ≈ 41.7. A total of -1 or 0 leaves the total out, one byte shows as "0.0 MB", and 5
    // GiB gives "5120.0 MB" with 64-bit counts.
    const struct
    {
        juce::int64 downloaded, total;
        const char* text;
    } cases[] = {
        { 0, -1, "0.0 MB" },
        { 3355443, 43725619, "3.2 MB / 41.7 MB" },
        { 3355443, -1, "3.2 MB" },
        { 1048576, 0, "1.0 MB" },            // a total of 0 is no total
        { 1048576, 1, "1.0 MB / 0.0 MB" },   // one byte is
        { 5368709120, 5368709120, "5120.0 MB / 5120.0 MB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatDownloadProgress (c.downloaded, c.total), c.text) << c.downloaded << " " << c.total;
}

TEST_F (UpdateDialog, DownloadsInstallsSavesTheSessionAndRestartsIntoTheNewProgram)
{
    // serveRelease places the release on the server and returns an offer for version 1.2.0 that
    // points at it.
    auto [window, dialog] = open (program.serveRelease (server));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (window->getName(), CUE_TEXT ("Aktualizace"));
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (dialog->getWidth(), 440);
    EXPECT_EQ (dialog->getHeight(), 172);
    EXPECT_EQ (dialog->getTitleText(), CUE_TEXT ("Stahuji aktualizaci 1.2.0…"));
    EXPECT_EQ (dialog->getCancelButton().getButtonText(), CUE_TEXT ("Zrušit"));
    EXPECT_EQ (dialog->getCancelButton().getBounds(), juce::Rectangle<int> (302, 122, 120, 32));

    // Download, check, install, session save and restart all run unattended. The wait allows 60
    // seconds and prints the status text on timeout.
    ASSERT_TRUE (pumpUntil ([&] { return quits > 0; }, 60000)) << dialog->getStatusText();
    EXPECT_EQ (quits, 1);
    EXPECT_EQ (sessionSaves, 1);
    EXPECT_EQ (restartFailures, 0);
    EXPECT_TRUE (program.holdsTheRelease());
    // The backup holds the program that was replaced.
    EXPECT_EQ (program.installer().getBackupFile().loadFileAsString(), FakeInstalledProgram::oldProgramText);
    ASSERT_EQ (program.starts.size(), 1u);
    EXPECT_EQ (program.starts[0].first, program.exe);
    // The new program starts exactly once, passing the current process id in --after-update=.
    EXPECT_EQ (program.starts[0].second, juce::StringArray ("--after-update=" + juce::String ((int) ::getpid())));

    // The dialog stays, done, until the program ends; its cancel does nothing any more.
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (dialog->getStage(), Stage::restarting);
    EXPECT_EQ (dialog->getProgress(), 1.0);
    EXPECT_EQ (dialog->getStatusText(), CUE_TEXT ("Hotovo — aplikace se teď restartuje…"));
    EXPECT_FALSE (dialog->getCancelButton().isEnabled());
}

TEST_F (UpdateDialog, WithoutALengthOnlyTheAmountIsShownAndTheBarStays)
{
    LocalHttpServer::Reply partial;
    partial.sendLength = false;
    partial.stallAfterBytes = 3 * 65536; // whole reads of the download's 64 KB chunks
    // With no length sent and a stall after 3 × 65536 = 196608 bytes, the status reads 196608 /
    // 1048576 ≈ 0.19, shown as "0.2 MB".
    auto [window, dialog] = open (program.serveRelease (server, "1.2.0", partial));
    ASSERT_NE (dialog, nullptr);

    // The wait also ends if the dialog vanished; the next assert tells the two outcomes apart.
    ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr || dialog->getStatusText() == "0.2 MB"; }, 30000));
    ASSERT_NE (dialog, nullptr);
    // Another 200 messages with the server stalled confirm that the text holds and the bar stays
    // at 0 without a length.
    pumpMessages (200);
    EXPECT_EQ (dialog->getStatusText(), "0.2 MB");
    EXPECT_EQ (dialog->getProgress(), 0.0);
    EXPECT_EQ (dialog->getStage(), Stage::downloading);
}

TEST_F (UpdateDialog, WithALengthTheBarFollowsTheDownload)
{
    LocalHttpServer::Reply partial;
    partial.stallAfterBytes = 5 * 65536;
    auto [window, dialog] = open (program.serveRelease (server, "1.2.0", partial));
    ASSERT_NE (dialog, nullptr);

    // Worked through: 5 × 65536 = 327680 bytes against the 600000 in the expected ratio give about
    // 0.55. The text reads 327680 / 1048576 ≈ 0.3 and 600000 / 1048576 ≈ 0.6 MB.
    ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr || dialog->getProgress() == 327680.0 / 600000.0; }, 30000));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getStatusText(), "0.3 MB / 0.6 MB");
}

TEST_F (UpdateDialog, CancelMidDownloadClosesWithoutAMessageAndLeavesNoFile)
{
    LocalHttpServer::Reply partial;
    partial.stallAfterBytes = 5 * 65536;
    auto [window, dialog] = open (program.serveRelease (server, "1.2.0", partial));
    ASSERT_NE (dialog, nullptr);
    // Any progress above 0 shows the download has begun before the cancel.
    ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr || dialog->getProgress() > 0.0; }, 30000));
    ASSERT_NE (dialog, nullptr);

    const SafeWindow safe = window;
    auto* cancel = findByText<juce::TextButton> (*window, CUE_TEXT ("Zrušit"));
    ASSERT_NE (cancel, nullptr);
    ASSERT_TRUE (clickThroughPeer (*cancel));
    ASSERT_TRUE (waitUntilDeleted (safe));

    pumpMessages (200);
    EXPECT_TRUE (dialogWindowsOnDesktop().empty()) << "no message";
    // Open connections dropping to zero shows that the cancel closed the download's connection.
    EXPECT_TRUE (pumpUntil ([&] { return server.getOpenConnections() == 0; }, 10000)) << "the download stopped";
    EXPECT_TRUE (noDownloadLeft());
    EXPECT_TRUE (program.holdsTheOldProgram());
    EXPECT_EQ (sessionSaves + quits, 0);
}

TEST_F (UpdateDialog, AFinishArrivingAfterTheCancelDoesNothing)
{
    // Not in a window, so the component outlives its cancel.
    DownloadUpdateComponent dialog (setupFor (program.serveRelease (server)));
    dialog.cancel();
    EXPECT_EQ (dialog.getStage(), Stage::cancelled);

    // The release could be complete and verified by now: still nothing is installed.
    program.installer().getDownloadFile().replaceWithData (program.releaseBytes.getData(), program.releaseBytes.getSize());
    // Calls install directly, as a finish without error would. The cancelled stage must keep it
    // from installing.
    dialog.install (UpdateError::none);
    pumpMessages (200);
    EXPECT_EQ (dialog.getStage(), Stage::cancelled);
    EXPECT_TRUE (program.holdsTheOldProgram());
    EXPECT_TRUE (dialogWindowsOnDesktop().empty()) << "no message";
    EXPECT_EQ (sessionSaves + quits, 0);
    EXPECT_TRUE (program.starts.empty());
}

TEST_F (UpdateDialog, EscapeDoesNothingAndTheTitleBarCloseCancels)
{
    LocalHttpServer::Reply silent;
    // The server never answers, so the dialog stays in its connecting state throughout.
    silent.stallBeforeReply = true;
    auto [window, dialog] = open (program.serveRelease (server, "1.2.0", silent));
    ASSERT_NE (dialog, nullptr);
    const SafeWindow safe = window;

    // Escape is ignored: the window is still modal and still downloading.
    ASSERT_TRUE (pressKeyThroughPeer (*window, juce::KeyPress (juce::KeyPress::escapeKey)));
    pumpMessages (300);
    ASSERT_NE (safe, nullptr);
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_EQ (dialog->getStage(), Stage::downloading);
    EXPECT_EQ (dialog->getStatusText(), CUE_TEXT ("Připojuji se…"));

    // Closing through the title bar cancels just as the Cancel button does.
    ASSERT_TRUE (closeThroughTitleBar (*window));
    ASSERT_TRUE (waitUntilDeleted (safe));
    pumpMessages (200);
    EXPECT_TRUE (dialogWindowsOnDesktop().empty()) << "no message";
    EXPECT_TRUE (pumpUntil ([&] { return server.getOpenConnections() == 0; }, 10000));
    EXPECT_TRUE (noDownloadLeft());
}

TEST_F (UpdateDialog, EveryFailureShowsItsMessageClosesAndKeepsTheOldProgram)
{
    enum class Fault
    {
        notFound,
        tamperedBody,
        unsigned_,
        cannotWriteTheDownload,
        secondRenameFails,
        sessionNotSaved,
        newProgramDoesNotStart
    };
    const struct
    {
        Fault fault;
        const char* name;
        juce::String message;
        int sessionSaves;
    } cases[] = {
        { Fault::notFound, "404", CUE_TEXT ("Stažení aktualizace se nezdařilo."), 0 },
        { Fault::tamperedBody, "a byte changed", CUE_TEXT ("Stažený soubor nemá platný podpis — aktualizace zrušena."), 0 },
        { Fault::unsigned_, "unsigned", CUE_TEXT ("Stažený soubor nemá platný podpis — aktualizace zrušena."), 0 },
        { Fault::cannotWriteTheDownload, "download cannot be written",
          CUE_TEXT ("Stažení aktualizace se nezdařilo. Zkus to prosím znovu, nebo si novou verzi stáhni ručně z "
                    "https://ferrolin.example/."), 0 },
        { Fault::secondRenameFails, "second rename", CUE_TEXT ("Nepodařilo se nasadit novou verzi — vrátil jsem původní."), 0 },
        { Fault::sessionNotSaved, "session not saved",
          CUE_TEXT ("Show se nepodařilo uložit pro restart — aktualizace zrušena.\n\ndisk full"), 1 },
        { Fault::newProgramDoesNotStart, "start fails", CUE_TEXT ("Nepodařilo se nasadit novou verzi — vrátil jsem původní."), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All the cases share one fixture, so each starts by restoring the old program and
        // removing the backup and download left by the case before it.
        program.exe.replaceWithText (FakeInstalledProgram::oldProgramText);
        program.installer().getBackupFile().deleteFile();
        program.installer().getDownloadFile().deleteRecursively();
        program.starts.clear();
        program.startSucceeds = c.fault != Fault::newProgramDoesNotStart;
        sessionSaves = quits = restartFailures = 0;
        // Only the session case makes beforeRestart fail, and its "disk full" reason is appended
        // to the message after a blank line.
        sessionSaved = c.fault == Fault::sessionNotSaved ? juce::Result::fail ("disk full") : juce::Result::ok();
        int renames = 0;
        renamer = nullptr;
        if (c.fault == Fault::secondRenameFails)
            renamer = [&renames] (const juce::File& from, const juce::File& to) {
                // Counts every rename and refuses the second one without moving anything, while
                // the other renames proceed.
                return ++renames != 2 && from.moveFileTo (to);
            };

        auto offer = program.serveRelease (server);
        if (c.fault == Fault::notFound)
            offer.url = juce::String (server.url ("/missing"));
        if (c.fault == Fault::tamperedBody)
        {
            LocalHttpServer::Reply changed;
            changed.contentType = "application/octet-stream";
            changed.body.assign (static_cast<const char*> (program.releaseBytes.getData()), program.releaseBytes.getSize());
            // Flips one bit of byte 1000 in a copy of the release, so the body no longer matches
            // its signature.
            changed.body[1000] ^= 0x40;
            server.setReply ("/program", changed);
        }
        if (c.fault == Fault::unsigned_)
            offer.signature = {};
        if (c.fault == Fault::cannotWriteTheDownload)
        {
            // A non-empty folder sitting at the download path makes writing the download fail.
            ASSERT_TRUE (program.installer().getDownloadFile().createDirectory());
            ASSERT_TRUE (program.installer().getDownloadFile().getChildFile ("in the way").replaceWithText ("x"));
        }

        auto [window, dialog] = open (offer);
        const SafeWindow safe = window;

        const auto message = waitForMessage();
        ASSERT_TRUE (message.has_value());
        EXPECT_EQ (*message, c.message);
        EXPECT_TRUE (waitUntilDeleted (safe)) << "the download dialog closes";
        EXPECT_TRUE (program.holdsTheOldProgram());
        EXPECT_EQ (sessionSaves, c.sessionSaves);
        EXPECT_EQ (quits, 0) << "this program keeps running";
        // Only a save for a restart that then did not happen is taken back.
        EXPECT_EQ (restartFailures, c.fault == Fault::newProgramDoesNotStart ? 1 : 0);
        // These two cases are exempt from the check that no download is left, since the first
        // leaves its blocking folder at that path.
        if (c.fault != Fault::cannotWriteTheDownload && c.fault != Fault::secondRenameFails)
        {
            EXPECT_TRUE (noDownloadLeft());
        }

        // Dismisses the message, so the next case starts with no dialog on screen.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        ASSERT_TRUE (pumpUntil ([] { return dialogWindowsOnDesktop().empty(); }, 10000));
    }
}

TEST_F (UpdateDialog, AProgramFolderThatCannotBeWrittenFailsBeforeAnyDownload)
{
    ReadOnlyFolder readOnly (program.exe.getParentDirectory());
    // Skipped where making the folder read-only has no effect for the user running the tests.
    if (! readOnly.isEffective())
        GTEST_SKIP() << "the folder stays writable for this user";

    open (program.serveRelease (server));
    const auto message = waitForMessage();
    ASSERT_TRUE (message.has_value());
    EXPECT_EQ (*message, CUE_TEXT ("Nepodařilo se zálohovat stávající verzi — aktualizace zrušena."));
    // No request reaches the server, because the backup fails before any download starts.
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_TRUE (program.holdsTheOldProgram());
}
} // namespace cue
