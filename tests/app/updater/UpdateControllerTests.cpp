// The update check's decisions and the offer, without a window: the hooks record what
// the window would show.

#include "app/updater/UpdateController.h"
#include "platform/Text.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // Builds an Info marked available with the given version, address and notes; the notes default
    // to empty, which is how a test asks for an offer whose text has no blank line.
    update::Info offer (const juce::String& version, const juce::String& url, const juce::String& notes = {})
    {
        update::Info info;
        info.available = true;
        info.version = version;
        info.url = url;
        info.notes = notes;
        return info;
    }

    /** An update server and a key, for results handed in directly (nothing is fetched). */
    update::UpdateSource anUpdateServer()
    {
        update::UpdateSource source;
        source.documentUrl = "https://updates.example/public/ferrolin/update.json";
        // The key is only default-constructed: results here are handed to showUpdateResult
        // directly, so nothing is fetched or verified with it.
        source.publicKey = update::PublicKey {};
        return source;
    }

    /** A controller whose hooks record; no update server unless given, so nothing is fetched. */
    struct RecordingUpdates
    {
        // The default source is empty, so a controller made without one has nothing to check
        // against; the test of a missing update source relies on this.
        explicit RecordingUpdates (update::UpdateSource source = {})
        {
            UpdateSetup setup;
            setup.source = std::move (source);
            // The installer's program path does not exist; the tests only compare it with what the
            // download dialog receives and never run it.
            setup.installer = update::UpdateInstaller (juce::File ("/nowhere/Ferrolin"));
            UpdateHooks hooks;
            // Title and text are joined with "|" so one string comparison checks both.
            hooks.showMessage = [this] (const juce::String& title, const juce::String& text) { messages.add (title + "|" + text); };
            // The answer is stored, not given, so a test can answer later, including after the
            // controller has been destroyed.
            hooks.confirm = [this] (const ConfirmQuestion& q, std::function<void (bool)> answer) {
                questions.push_back (q);
                answers.push_back (std::move (answer));
            };
            // Returns the window, which is null unless a test sets it; the one-dialog test uses a
            // non-null return to stand for a dialog that is still open.
            hooks.showDownloadDialog = [this] (DownloadUpdateComponent::Setup s) -> juce::Component* {
                dialogs.push_back (s);
                return window.get();
            };
            // Counted so a test can see that a failed restart takes back the saved session.
            hooks.discardSessionForRestart = [this] { ++sessionsDiscarded; };
            // 1.1.59 is the running version; the up-to-date message quotes it.
            controller = std::make_unique<UpdateController> (setup, "1.1.59", hooks);
        }

        juce::StringArray messages;
        std::vector<ConfirmQuestion> questions;
        std::vector<std::function<void (bool)>> answers;
        std::vector<DownloadUpdateComponent::Setup> dialogs;
        std::unique_ptr<juce::Component> window; // the download dialog's window, while "open"
        int sessionsDiscarded = 0;
        // Declared last, so it is destroyed first, while the recording members its hooks capture
        // still exist.
        std::unique_ptr<UpdateController> controller;
    };
} // namespace

TEST (UpdateTexts, TheOfferHasABlankLineBeforeNotesOnlyWhenThereAreNotes)
{
    // With notes, the headline and the notes are separated by "\n\n", and the notes' own newline
    // is kept; without notes the headline stands alone.
    EXPECT_EQ (updateOfferText (offer ("1.2", "u", CUE_TEXT ("Opravy\nNové věci"))),
               CUE_TEXT ("Nová verze 1.2 je k dispozici.\n\nOpravy\nNové věci"));
    EXPECT_EQ (updateOfferText (offer ("1.2", "u")), CUE_TEXT ("Nová verze 1.2 je k dispozici."));
    EXPECT_EQ (upToDateText ("1.1.59"), CUE_TEXT ("Máte nejnovější verzi (1.1.59)."));
}

TEST (UpdateTexts, TheWebAddressIsTheUpdateServersOwn)
{
    const struct
    {
        const char* documentUrl;
        const char* address;
    } cases[] = {
        { "https://updates.example/public/ferrolin/update.json", "https://updates.example/" },
        { "http://127.0.0.1:8123/public/ferrolin/update.json", "http://127.0.0.1:8123/" },
        { "", "" },
    };
    // The address keeps the scheme, host and port with a trailing slash and drops the path; an
    // empty document URL gives an empty address.
    for (const auto& c : cases)
    {
        update::UpdateSource source;
        source.documentUrl = c.documentUrl;
        EXPECT_EQ (updateWebAddress (source), c.address) << c.documentUrl;
    }
}

TEST (UpdateResult, ANewerVersionIsOfferedAManualCheckAlsoSaysWhenThereIsNone)
{
    const struct
    {
        bool available, manual;
        int questions, messages;
    } cases[] = {
        { true, false, 1, 0 },
        { true, true, 1, 0 },
        { false, true, 0, 1 },
        { false, false, 0, 0 },
    };
    // Availability alone decides the question; the manual flag only adds the up-to-date message
    // when there is no offer, and a silent check with no offer records nothing.
    for (const auto& c : cases)
    {
        // A fresh controller for each case, so recordings do not carry over between cases.
        RecordingUpdates u (anUpdateServer());
        auto info = offer ("1.2.0", "https://updates.example/f", "Opravy");
        info.available = c.available;
        u.controller->showUpdateResult (info, c.manual);
        EXPECT_EQ ((int) u.questions.size(), c.questions) << c.available << c.manual;
        EXPECT_EQ (u.messages.size(), c.messages) << c.available << c.manual;
        if (! u.questions.empty())
        {
            const auto& q = u.questions[0];
            EXPECT_EQ (q.title, CUE_TEXT ("Aktualizace"));
            EXPECT_EQ (q.message, CUE_TEXT ("Nová verze 1.2.0 je k dispozici.\n\nOpravy"));
            EXPECT_EQ (q.confirmText, CUE_TEXT ("Stáhnout a nainstalovat"));
            // An empty cancel text leaves the confirm hook to use its default cancel button.
            EXPECT_TRUE (q.cancelText.isEmpty()) << "the default cancel";
            EXPECT_TRUE (q.destructive);
        }
        if (! u.messages.isEmpty())
        {
            EXPECT_EQ (u.messages[0], CUE_TEXT ("Aktualizace|Máte nejnovější verzi (1.1.59)."));
        }
    }
}

TEST (UpdateResult, OnlyAConfirmedOfferWithAnAddressOpensTheDownload)
{
    const struct
    {
        const char* what;
        juce::String url;
        bool confirmed;
        bool opens;
    } cases[] = {
        { "confirmed", "https://updates.example/f", true, true },
        { "declined", "https://updates.example/f", false, false },
        { "no address", "", true, false },
    };
    for (const auto& c : cases)
    {
        // No update server here: the result is handed in, so the offer is still asked about.
        RecordingUpdates u;
        u.controller->showUpdateResult (offer ("1.2.0", c.url), false);
        ASSERT_EQ (u.answers.size(), 1u) << c.what;
        // Calling the stored answer stands for the user's click on the question.
        u.answers[0] (c.confirmed);
        EXPECT_EQ (u.dialogs.size(), c.opens ? 1u : 0u) << c.what;
    }

    // The dialog gets the offer, the program's installer and key, and the server's address.
    RecordingUpdates u;
    u.controller->showUpdateResult (offer ("1.2.0", "https://updates.example/f"), false);
    u.answers[0] (true);
    ASSERT_EQ (u.dialogs.size(), 1u);
    EXPECT_EQ (u.dialogs[0].offer.version, "1.2.0");
    EXPECT_EQ (u.dialogs[0].installer.getExecutable(), juce::File ("/nowhere/Ferrolin"));
    EXPECT_EQ (u.dialogs[0].restartDelayMs, 1200);
    // A restart that fails takes back the session saved for it.
    ASSERT_TRUE (u.dialogs[0].restartFailed != nullptr);
    // Calling restartFailed reaches the discardSessionForRestart hook exactly once.
    u.dialogs[0].restartFailed();
    EXPECT_EQ (u.sessionsDiscarded, 1);

    // An answer after the controller went does nothing.
    RecordingUpdates late;
    late.controller->showUpdateResult (offer ("1.2.0", "https://updates.example/f"), false);
    // The controller is gone before the answer comes; the stored callback must not reach it or
    // open a dialog.
    late.controller.reset();
    late.answers[0] (true);
    EXPECT_TRUE (late.dialogs.empty());
}

TEST (UpdateResult, OneDownloadDialogAtATime)
{
    RecordingUpdates u;
    // A non-null window makes the hook report an open dialog, so the second call opens none.
    u.window = std::make_unique<juce::Component>();
    const auto o = offer ("1.2.0", "https://updates.example/f");
    u.controller->openUpdateDialog (o);
    u.controller->openUpdateDialog (o);
    EXPECT_EQ (u.dialogs.size(), 1u) << "the second brings the first to the front";

    // Once the window is deleted, the next call opens a new dialog rather than treating the old
    // one as still open.
    u.window.reset(); // the dialog closed
    u.controller->openUpdateDialog (o);
    EXPECT_EQ (u.dialogs.size(), 2u);
}

TEST (UpdateResult, WithoutAnUpdateSourceAManualCheckSaysSoAndASilentOneNothing)
{
    // Nothing is checked, so nothing is said to be the newest: a build without a server,
    // and one with a server but no key whose signatures could install.
    update::UpdateSource serverWithoutKey;
    serverWithoutKey.documentUrl = "http://127.0.0.1:9/public/ferrolin/update.json";
    // Two sources that cannot be checked: an empty one, and one with a server address but no key.
    for (const auto& source : { update::UpdateSource {}, serverWithoutKey })
    {
        RecordingUpdates u (source);
        // A manual and a silent check; exactly one message is expected, the manual one's.
        u.controller->checkForUpdates (true);
        u.controller->checkForUpdates (false);
        ASSERT_TRUE (test::pumpUntil ([&] { return ! u.messages.isEmpty() && u.controller->getNumChecksRunning() == 0; }, 10000));
        // Pumping a little longer gives a late message from the silent check a chance to show,
        // which the equality below would catch.
        test::pumpMessages (100);
        EXPECT_EQ (u.messages, juce::StringArray (CUE_TEXT ("Aktualizace|Toto sestavení nemá zdroj aktualizací, takže je nelze zkontrolovat.")))
            << source.documentUrl;
        EXPECT_TRUE (u.questions.empty());
    }
}
} // namespace cue
