// The update check, the offer and the whole update through the real main window, against
// a local HTTP server, with a fake installed program in place of the test's own.

#include "app/MainWindow.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "support/DialogTestKit.h"
#include "support/FakeInstalledProgram.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/WindowInput.h"
#include "support/WindowTest.h"
#include "support/X11Windows.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    using test::LocalHttpServer;

    // Each test gets a local HTTP server and a fake installed program in its temp folder, and
    // setup() points the update source and installer at them.
    class UpdateInMainWindow : public test::WindowTest
    {
    protected:
        UpdateSetup setup()
        {
            UpdateSetup s;
            // The document URL is on the local server, so every check's request is counted and
            // answered there.
            s.source.documentUrl = server.url ("/public/ferrolin/update.json");
            // The key of the program's maker, whose release serveRelease offers.
            s.source.publicKey = program.maker.getPublicKey();
            s.installer = program.installer();
            return s;
        }

        // Replaces the reply for the document's path; the status defaults to 200.
        void serveDocument (const juce::String& json, int status = 200)
        {
            LocalHttpServer::Reply r;
            r.status = status;
            r.body = json.toStdString();
            server.setReply ("/public/ferrolin/update.json", r);
        }

        /** The update document of an offer, as the maker publishes it. */
        static juce::String documentOf (const update::Info& o, const juce::String& notes)
        {
            // Once wrapped in the var, the object is reference-counted, so the raw new is not left
            // owned by anyone here.
            auto* object = new juce::DynamicObject();
            object->setProperty ("version", o.version);
            // The url property is left out entirely when the offer has no address.
            if (o.url.isNotEmpty())
                object->setProperty ("url", o.url);
            // The notes come from the argument, not from the offer.
            object->setProperty ("notes", notes);
            object->setProperty ("size", o.size);
            object->setProperty ("sha256", o.sha256);
            object->setProperty ("signature", o.signature);
            return juce::JSON::toString (juce::var (object));
        }

        /** The front dialog's name and body once one is up; empty when none comes. */
        static std::pair<juce::String, juce::String> frontDialog (int timeoutMs = 30000)
        {
            // Waits up to timeoutMs (30 s by default) for a dialog; on timeout the pair is two
            // empty strings.
            auto* dialog = test::waitForFrontDialog (timeoutMs);
            if (dialog == nullptr)
                return {};
            // The dialog's text is read from its first TextEditor; a dialog without one gives an
            // empty body.
            auto* body = test::findFirst<juce::TextEditor> (*dialog);
            return { dialog->getName(), body != nullptr ? body->getText() : juce::String() };
        }

        static void closeDialogs() { ASSERT_TRUE (test::closeEveryDialog()); }

        static bool clickInFrontDialog (const juce::String& buttonText)
        {
            auto* dialog = test::waitForFrontDialog();
            auto* button = dialog != nullptr ? test::findByText<juce::TextButton> (*dialog, buttonText) : nullptr;
            // Clicks through the window's peer, the way a user would; false when there is no
            // dialog or no button with that text.
            return button != nullptr && test::clickThroughPeer (*button);
        }

        LocalHttpServer server;
        test::FakeInstalledProgram program { temp.file ("install") };
    };
} // namespace

TEST_F (UpdateInMainWindow, TheSilentCheckAtStartOffersANewerVersionWithItsNotes)
{
    // What an earlier update left beside the program goes at start-up.
    const auto installer = program.installer();
    // Leftovers of an earlier update: building the window must delete both files before anything
    // else happens.
    ASSERT_TRUE (installer.getDownloadFile().replaceWithText ("partial"));
    ASSERT_TRUE (installer.getBackupFile().replaceWithText ("previous"));
    serveDocument (documentOf (program.serveRelease (server), CUE_TEXT ("Opravy\nNové věci")));

    // Constructing the window starts the silent check on its own.
    MainWindow window ({}, setup());
    EXPECT_FALSE (installer.getDownloadFile().exists());
    EXPECT_FALSE (installer.getBackupFile().exists());

    const auto [title, text] = frontDialog();
    EXPECT_EQ (title, CUE_TEXT ("Aktualizace"));
    EXPECT_EQ (text, CUE_TEXT ("Nová verze 1.2.0 je k dispozici.\n\nOpravy\nNové věci"));
    auto* dialog = test::waitForFrontDialog();
    ASSERT_NE (dialog, nullptr);
    auto* confirm = test::findByText<juce::TextButton> (*dialog, CUE_TEXT ("Stáhnout a nainstalovat"));
    ASSERT_NE (confirm, nullptr);
    // Only the red channel is compared with dangerRed, enough to show the confirm button is drawn
    // as destructive.
    EXPECT_EQ (confirm->findColour (juce::TextButton::buttonColourId).getRed(), juce::Colour (palette::dangerRed).getRed());
    EXPECT_NE (test::findByText<juce::TextButton> (*dialog, CUE_TEXT ("Zrušit")), nullptr);

    const auto request = server.getLastRequest();
    // rfind at position 0 checks that the request begins with this GET line.
    EXPECT_EQ (request.rfind ("GET /public/ferrolin/update.json HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE (request.find ("Pragma: no-cache\r\n"), std::string::npos);
    // The silent check made exactly one request.
    EXPECT_EQ (server.getRequestCount(), 1);
}

TEST_F (UpdateInMainWindow, EmptyNotesGiveNoBlankLine)
{
    serveDocument (documentOf (program.serveRelease (server), ""));
    MainWindow window ({}, setup());
    EXPECT_EQ (frontDialog().second, CUE_TEXT ("Nová verze 1.2.0 je k dispozici."));
}

TEST_F (UpdateInMainWindow, NothingNewerIsSilentAtStartAndSaidByTheAboutMenu)
{
    // The same version as the running one, so there is no offer.
    serveDocument (R"({"version": "1.1.59", "url": "https://x.invalid/f", "notes": "n"})");
    MainWindow window ({}, setup());
    auto* content = window.getMainComponent();
    // Waits for the one request and for no check to be running; the extra 300 ms pump gives a late
    // dialog time to appear.
    ASSERT_TRUE (test::pumpUntil ([&] { return server.getRequestCount() == 1 && content->getUpdater().getNumChecksRunning() == 0; },
                                  30000));
    test::pumpMessages (300);
    EXPECT_TRUE (test::dialogWindowsOnDesktop().empty()) << "the silent check says nothing";

    // The About menu's item is live and checks again, saying so this time; so does every
    // answer that is no offer.
    const std::pair<const char*, LocalHttpServer::Reply> answers[] = {
        { "same version", { 200, R"({"version": "1.1.59"})" } },
        { "older", { 200, R"({"version": "1.1.9", "url": "https://x.invalid/f"})" } },
        { "array", { 200, R"([{"version": "9.0"}])" } },
        { "plain text", { 200, "version 9.0", "text/plain" } },
        { "404 with a JSON body", { 404, R"({"version": "9.0", "url": "https://x.invalid/f"})" } },
        { "over 64 KB", { 200, R"({"version": "9.0", "notes": ")" + std::string (70000, 'x') + R"("})" } },
    };
    // None of these answers is an offer: the same or an older version, a JSON array, plain text, a
    // 404 despite its JSON body, or a body over 64 KB. Each must still produce the up-to-date
    // message.
    for (const auto& [what, reply] : answers)
    {
        SCOPED_TRACE (what);
        // The reply is replaced before each menu check, so each check reads only that answer.
        server.setReply ("/public/ferrolin/update.json", reply);
        ASSERT_TRUE (performMenuItem (AppMenu::about, 9, content->getMenuHooks()));
        const auto [title, text] = frontDialog();
        EXPECT_EQ (title, CUE_TEXT ("Aktualizace"));
        EXPECT_EQ (text, CUE_TEXT ("Máte nejnovější verzi (1.1.59)."));
        // Closed so the next round's frontDialog finds that round's dialog, not this one.
        closeDialogs();
    }
}

TEST_F (UpdateInMainWindow, AnOfferWithoutAnAddressIsShownAndConfirmingItDoesNothing)
{
    auto offer = program.serveRelease (server);
    // Clearing the url makes documentOf leave the address out.
    offer.url = {};
    serveDocument (documentOf (offer, "n"));
    MainWindow window ({}, setup());
    EXPECT_EQ (frontDialog().second, CUE_TEXT ("Nová verze 1.2.0 je k dispozici.\n\nn"));

    ASSERT_TRUE (clickInFrontDialog (CUE_TEXT ("Stáhnout a nainstalovat")));
    // Confirming closes the question and no download dialog follows; the extra pump catches one
    // that comes late.
    ASSERT_TRUE (test::pumpUntil ([] { return test::dialogWindowsOnDesktop().empty(); }, 10000));
    test::pumpMessages (300);
    EXPECT_TRUE (test::dialogWindowsOnDesktop().empty());
    // Only the document was requested; no download was attempted.
    EXPECT_EQ (server.getRequestCount(), 1) << "nothing downloaded";
}

TEST_F (UpdateInMainWindow, AStalledCheckOutlivesNoWindow)
{
    LocalHttpServer::Reply stalled;
    // The server accepts the connection but never replies, so the check stays waiting.
    stalled.stallBeforeReply = true;
    server.setReply ("/public/ferrolin/update.json", stalled);

    // Closed at once, and closed while the check waits for the server.
    {
        // Destroyed at once, while the silent check has only just started.
        MainWindow window ({}, setup());
    }
    {
        MainWindow window ({}, setup());
        // Waits until the silent check's connection is open, then a manual check adds a second
        // request.
        ASSERT_TRUE (test::pumpUntil ([&] { return server.getOpenConnections() >= 1; }, 30000));
        window.getMainComponent()->checkForUpdates (true);
        ASSERT_TRUE (test::pumpUntil ([&] { return server.getRequestCount() >= 2; }, 30000));
    }
    // Both waiting connections must close once the window is gone; they would stay open if a check
    // outlived it.
    EXPECT_TRUE (test::pumpUntil ([&] { return server.getOpenConnections() == 0; }, 10000)) << "the checks were cancelled";
    test::pumpMessages (500);
    EXPECT_TRUE (test::dialogWindowsOnDesktop().empty()) << "no late answer";
}

TEST_F (UpdateInMainWindow, AConfirmedUpdateSavesTheShowAndStartsTheNewProgram)
{
    serveDocument (documentOf (program.serveRelease (server), "n"));
    MainWindow window ({}, setup());
    auto* content = window.getMainComponent();

    // An untitled show of one cue.
    const auto wav = temp.file ("media/a.wav");
    ASSERT_TRUE (test::writeWav (wav, {}));
    CueItem cue;
    cue.name = CUE_TEXT ("úvod");
    cue.file = wav;
    // The cue makes an untitled show with unsaved content, which the update must save for the
    // restart.
    content->getShow().addCue (cue);

    ASSERT_FALSE (frontDialog().first.isEmpty());
    ASSERT_TRUE (clickInFrontDialog (CUE_TEXT ("Stáhnout a nainstalovat")));
    // Up to 60 s for the download, install and the fake program's recorded start.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! program.starts.empty(); }, 60000));

    EXPECT_TRUE (program.holdsTheRelease());
    // The new program's first argument begins with "--after-update=".
    EXPECT_EQ (program.starts[0].second[0].upToFirstOccurrenceOf ("=", true, false), "--after-update=");
    const auto folder = platform::getSettingsFolder();
    // The restore note names the saved show file to reopen and records that the show was untitled.
    const auto note = juce::XmlDocument::parse (folder.getChildFile ("session-restore.xml"));
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->getStringAttribute ("reopen"), folder.getChildFile ("session-restore.tambrel").getFullPathName());
    EXPECT_EQ (note->getIntAttribute ("untitled"), 1);
    EXPECT_TRUE (folder.getChildFile ("session-restore.tambrel").existsAsFile());
}

TEST_F (UpdateInMainWindow, ANewProgramThatDoesNotStartLeavesNoSessionForTheNextStart)
{
    serveDocument (documentOf (program.serveRelease (server), "n"));
    // The fake program's start fails, so the update must put the old program back.
    program.startSucceeds = false;
    const auto folder = platform::getSettingsFolder();
    {
        MainWindow window ({}, setup());
        CueItem cue;
        cue.name = CUE_TEXT ("úvod");
        cue.file = temp.file ("media/a.wav");
        ASSERT_TRUE (test::writeWav (cue.file, {}));
        window.getMainComponent()->getShow().addCue (cue);

        ASSERT_FALSE (frontDialog().first.isEmpty());
        ASSERT_TRUE (clickInFrontDialog (CUE_TEXT ("Stáhnout a nainstalovat")));
        // Modal component 0 is the topmost modal; the test waits for its text to be the
        // failed-deployment message.
        ASSERT_TRUE (test::pumpUntil ([&] {
            auto* d = dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
            auto* body = d != nullptr ? test::findFirst<juce::TextEditor> (*d) : nullptr;
            return body != nullptr && body->getText() == CUE_TEXT ("Nepodařilo se nasadit novou verzi — vrátil jsem původní.");
        }, 60000));
        EXPECT_EQ (program.starts.size(), 1u);
        EXPECT_TRUE (program.holdsTheOldProgram());

        // This program keeps running with its show; nothing is left for the next start.
        EXPECT_EQ (window.getMainComponent()->getShow().getNumCues(), 1);
        // The saved session is removed, as a failed restart's restartFailed call does, so the next
        // start does not reopen it.
        EXPECT_FALSE (folder.getChildFile ("session-restore.xml").exists());
        EXPECT_FALSE (folder.getChildFile ("session-restore.tambrel").exists());
        closeDialogs();
    }

    // The next ordinary start opens an empty, untitled show.
    MainWindow next;
    // Posted messages run so that any session restore would have happened before the cue count is
    // read.
    ASSERT_TRUE (test::pumpPosted (10000));
    EXPECT_EQ (next.getMainComponent()->getShow().getNumCues(), 0);
}

TEST_F (UpdateInMainWindow, AShowThatCannotBeSavedStopsTheUpdateAndPutsTheOldProgramBack)
{
    serveDocument (documentOf (program.serveRelease (server), "n"));
    const auto folder = platform::getSettingsFolder();
    MainWindow window ({}, setup());
    CueItem cue;
    cue.name = "a";
    cue.file = temp.file ("a.wav");
    ASSERT_TRUE (test::writeWav (cue.file, {}));
    window.getMainComponent()->getShow().addCue (cue);

    // Makes the settings folder read-only; when that has no effect for this user, the test is
    // skipped.
    test::ReadOnlyFolder readOnly (folder);
    if (! readOnly.isEffective())
        GTEST_SKIP() << "the settings folder stays writable for this user";

    ASSERT_FALSE (frontDialog().first.isEmpty());
    ASSERT_TRUE (clickInFrontDialog (CUE_TEXT ("Stáhnout a nainstalovat")));
    ASSERT_TRUE (test::pumpUntil ([&] {
        auto* d = dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        auto* body = d != nullptr ? test::findFirst<juce::TextEditor> (*d) : nullptr;
        // Only the start of the message is fixed; the rest of its text is not checked.
        return body != nullptr && body->getText().startsWith (CUE_TEXT ("Show se nepodařilo uložit pro restart"));
    }, 60000));
    EXPECT_TRUE (program.holdsTheOldProgram());
    // The show could not be saved, so no start of the new program was attempted.
    EXPECT_TRUE (program.starts.empty());
    EXPECT_FALSE (folder.getChildFile ("session-restore.xml").exists());
}
} // namespace cue
