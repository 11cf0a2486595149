// The remote settings, the header's remote button and the QR code in the real main
// window, driven by clicks and keys delivered through the windows' peers. Each test runs
// again as a child on an X server of its own, so no other test's window takes the
// keyboard from the field being typed into.

#include "RemoteWindowFixture.h"
#include "app/Menus.h"
#include "support/PrivateXServerRun.h"
#include "engine/AudioEngine.h"
#include "support/ShellScript.h"
#include "support/WindowInput.h"
#include "ui/dialogs/QrPopup.h"
#include "ui/dialogs/RemoteControlComponent.h"

namespace cue
{
namespace
{
    constexpr const char* childMarker = "FERROLIN_REMOTE_SETTINGS_XSERVER_CHILD";
    constexpr int patientMs = 20000;
    const juce::Colour listening (0xff3dd68c), offline (0xff8a8d99);

    juce::String settingsTitle() { return CUE_TEXT ("Vzdálené ovládání"); }
} // namespace

class RemoteSettingsWindow : public test::RemoteWindowTest
{
protected:
    /** In the parent: runs this test again on a private X server and returns false; in
        that child: true (the test goes on). */
    bool onPrivateXServer()
    {
        if (std::getenv (childMarker) != nullptr)
            return true;
        const auto run = test::rerunCurrentTestOnPrivateXServer ("1600x1000x24", { { childMarker, "1" } }, 240000);
        EXPECT_EQ (run.exitCode, std::optional<int> (0)) << run.output.joinIntoString ("\n");
        return false;
    }

    void writeSettings (const juce::String& attributes)
    {
        ASSERT_TRUE (settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FerrolinApp " + attributes + "/>\n"));
    }

    /** The settings dialog on screen, and its content. */
    RemoteControlComponent* waitForSettingsDialog()
    {
        juce::DialogWindow* dialog = nullptr;
        if (! test::pumpUntil ([&] { return (dialog = test::findDialogTitled (settingsTitle())) != nullptr && dialog->getPeer() != nullptr; },
                               patientMs))
            return nullptr;
        return test::findFirst<RemoteControlComponent> (*dialog);
    }

    static juce::TextEditor& editorAt (RemoteControlComponent& dialog, int index)
    {
        int i = 0;
        for (auto* child : dialog.getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && i++ == index)
                return *editor;
        throw std::runtime_error ("no such editor");
    }
    static juce::TextEditor& portEditor (RemoteControlComponent& d) { return editorAt (d, 0); }
    static juce::TextEditor& infoBox (RemoteControlComponent& d) { return editorAt (d, 1); }
    static juce::TextEditor& tokenEditor (RemoteControlComponent& d) { return editorAt (d, 2); }

    static juce::Button& button (juce::Component& in, const juce::String& text)
    {
        auto* b = test::findByText<juce::Button> (in, text);
        if (b == nullptr)
            throw std::runtime_error (("no button " + text).toStdString());
        return *b;
    }

    /** Click into the editor, select all, delete, type the text. */
    static void typeInto (juce::TextEditor& editor, const juce::String& text)
    {
        ASSERT_TRUE (test::clickThroughPeer (editor));
        ASSERT_TRUE (test::pumpUntil ([&] { return editor.hasKeyboardFocus (true); }, patientMs));
        ASSERT_TRUE (test::pressKeyThroughPeer (editor, juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 'a')));
        ASSERT_TRUE (test::pressKeyThroughPeer (editor, juce::KeyPress (juce::KeyPress::backspaceKey)));
        for (auto c : text)
            ASSERT_TRUE (test::pressKeyThroughPeer (editor, juce::KeyPress (c, juce::ModifierKeys(), c)));
    }

    /** typeInto, then Return. */
    static void typeAndReturn (juce::TextEditor& editor, const juce::String& text)
    {
        typeInto (editor, text);
        ASSERT_TRUE (test::pressKeyThroughPeer (editor, juce::KeyPress (juce::KeyPress::returnKey)));
    }

    /** The status code of /state with or without a token. */
    juce::String stateStatus (const juce::String& token = {})
    {
        std::vector<std::string> headers;
        if (token.isNotEmpty())
            headers.push_back ("X-Auth-Token: " + token.toStdString());
        return juce::String (get ("/state", headers).statusLine);
    }

    void closeWithEscape (juce::DialogWindow& dialog)
    {
        const juce::Component::SafePointer<juce::DialogWindow> safe (&dialog);
        ASSERT_TRUE (test::pressKeyThroughPeer (dialog, juce::KeyPress (juce::KeyPress::escapeKey)));
        ASSERT_TRUE (test::waitUntilDeleted (safe, patientMs));
    }

    juce::String headerText() { return remoteButton().getButtonText(); }
    juce::Colour headerColour() { return remoteButton().findColour (juce::TextButton::textColourOffId); }
};

TEST_F (RemoteSettingsWindow, PortAndTokenThroughTheDialog)
{
    if (! onPrivateXServer())
        return;
    test::windowRemote().lanAddress = [] { return juce::String ("10.1.2.3"); };
    writeSettings ("remoteEnabled=\"0\" remotePort=\"8090\" remoteToken=\"\"");
    openWindow (1);
    auto& show = content->getShow();
    ASSERT_FALSE (content->getRemoteServer().isRunning());
    EXPECT_EQ (headerText(), CUE_TEXT ("●  OFFLINE"));
    EXPECT_EQ (show.global.remoteToken, "");

    // Offline, the header's button opens the settings; the token is made on opening and
    // shown, and reaches the file only with the next save.
    ASSERT_TRUE (test::clickThroughPeer (remoteButton()));
    auto* dialog = waitForSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    const auto token = show.global.remoteToken;
    EXPECT_EQ (token.length(), 32);
    EXPECT_TRUE (token.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (tokenEditor (*dialog).getText(), token);
    EXPECT_EQ (juce::XmlDocument::parse (settingsFile())->getStringAttribute ("remoteToken"), "");

    // Switched on: the server listens for the settings' port and the token is saved.
    ASSERT_TRUE (test::clickThroughPeer (button (*dialog, CUE_TEXT ("Zapnout vzdálené ovládání (telefon)"))));
    ASSERT_TRUE (content->getRemoteServer().isRunning());
    EXPECT_EQ (test::windowRemote().requestedPorts.back(), 8090);
    auto saved = juce::XmlDocument::parse (settingsFile());
    EXPECT_EQ (saved->getStringAttribute ("remoteToken"), token);
    EXPECT_TRUE (saved->getBoolAttribute ("remoteEnabled"));
    EXPECT_EQ (headerText(), CUE_TEXT ("●  Poslouchám na  http://10.1.2.3:") + juce::String (port()));
    EXPECT_EQ (stateStatus(), "HTTP/1.1 200 OK");

    // A port out of range and Return: 8770 in the editor, the settings and the server.
    for (const auto* typed : { "0", "70000" })
    {
        SCOPED_TRACE (typed);
        test::windowRemote().requestedPorts.clear();
        typeAndReturn (portEditor (*dialog), typed);
        ASSERT_TRUE (test::pumpUntil ([&] { return ! test::windowRemote().requestedPorts.empty(); }, patientMs));
        EXPECT_EQ (portEditor (*dialog).getText(), "8770");
        EXPECT_EQ (test::windowRemote().requestedPorts.back(), 8770);
        EXPECT_EQ (show.global.remotePort, 8770);
        ASSERT_TRUE (content->getRemoteServer().isRunning());
        EXPECT_EQ (stateStatus(), "HTTP/1.1 200 OK");
        EXPECT_EQ (juce::XmlDocument::parse (settingsFile())->getIntAttribute ("remotePort"), 8770);
    }

    // The token required: only the token's holder reads; after a new token, the old one
    // is refused, the new one saved and shown.
    ASSERT_TRUE (test::clickThroughPeer (button (*dialog, CUE_TEXT ("Vyžadovat token (zabezpečení)"))));
    EXPECT_TRUE (show.global.remoteRequireToken);
    EXPECT_EQ (stateStatus(), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ (stateStatus (token), "HTTP/1.1 200 OK");

    ASSERT_TRUE (test::clickThroughPeer (button (*dialog, CUE_TEXT ("Přegenerovat"))));
    const auto renewed = show.global.remoteToken;
    EXPECT_NE (renewed, token);
    EXPECT_EQ (renewed.length(), 32);
    EXPECT_EQ (tokenEditor (*dialog).getText(), renewed);
    EXPECT_EQ (stateStatus (token), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ (stateStatus (renewed), "HTTP/1.1 200 OK");
    EXPECT_EQ (juce::XmlDocument::parse (settingsFile())->getStringAttribute ("remoteToken"), renewed);

    // The dialog lists the phone addresses; the settings stay with Escape.
    EXPECT_TRUE (infoBox (*dialog).getText().startsWith (CUE_TEXT ("Klikněte na adresu = QR kód")));
    closeWithEscape (*test::findDialogTitled (settingsTitle()));
    EXPECT_TRUE (content->getRemoteServer().isRunning());
}

TEST_F (RemoteSettingsWindow, ABusyPortIsToldAndLeavesTheRemoteOffline)
{
    if (! onPrivateXServer())
        return;
    // Someone else listens on a port; the window is asked for that one.
    juce::StreamingSocket occupant;
    ASSERT_TRUE (occupant.createListener (0));
    const int busy = occupant.getBoundPort();
    ASSERT_GT (busy, 0);
    test::windowRemote().listenPort = [busy] (int port) { return port == busy ? busy : 0; };
    test::windowRemote().lanAddress = [] { return juce::String ("10.1.2.3"); };
    openWindow (1);
    ASSERT_TRUE (content->getRemoteServer().isRunning());

    // From the Settings menu.
    ASSERT_TRUE (performMenuItem (AppMenu::settings, 5, content->getMenuHooks()));
    auto* dialog = waitForSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    typeAndReturn (portEditor (*dialog), juce::String (busy));

    juce::DialogWindow* message = nullptr;
    ASSERT_TRUE (test::pumpUntil (
        [&] {
            for (auto* d : test::dialogWindowsOnDesktop())
                if (d->getName() == settingsTitle() && test::findFirst<RemoteControlComponent> (*d) == nullptr && d->isShowing())
                    message = d;
            return message != nullptr;
        },
        patientMs));
    EXPECT_NE (test::findByText<juce::TextEditor> (*message, CUE_TEXT ("Nepodařilo se otevřít port ") + juce::String (busy)
                                                                 + CUE_TEXT (". Port je nejspíš obsazený — zkus jiný (např. 8770, 8090, 7000).")),
               nullptr);
    EXPECT_FALSE (content->getRemoteServer().isRunning());
    EXPECT_EQ (headerText(), CUE_TEXT ("●  OFFLINE"));
    EXPECT_EQ (headerColour(), offline);
    EXPECT_EQ (infoBox (*dialog).getText(), CUE_TEXT ("Port ") + juce::String (busy)
                                                + CUE_TEXT (" se nepodařilo otevřít — je nejspíš obsazený jinou aplikací.\n"
                                                            "Napište jiný port (např. 8770, 8090, 7000) a klikněte Použít."));
    EXPECT_EQ (juce::XmlDocument::parse (settingsFile())->getIntAttribute ("remotePort"), busy) << "the port is kept to try again";

    // OK closes the message; another port brings the server back.
    ASSERT_TRUE (test::clickThroughPeer (button (*message, "OK")));
    typeAndReturn (portEditor (*dialog), "9000");
    ASSERT_TRUE (test::pumpUntil ([&] { return content->getRemoteServer().isRunning(); }, patientMs));
    EXPECT_EQ (headerColour(), listening);
}

TEST_F (RemoteSettingsWindow, TheHeaderSaysWhereToConnectAndItsClickLeadsThere)
{
    if (! onPrivateXServer())
        return;
    juce::String lan { "10.1.2.3" };
    test::windowRemote().lanAddress = [&lan] { return lan; };
    openWindow (1);
    auto& show = content->getShow();
    ASSERT_TRUE (content->getRemoteServer().isRunning());
    const auto url = "http://10.1.2.3:" + juce::String (port());

    // Listening on a network: the address; a click shows its QR code, the token in the
    // code and the label, not in the title.
    EXPECT_EQ (headerText(), CUE_TEXT ("●  Poslouchám na  ") + url);
    EXPECT_EQ (headerColour(), listening);
    ASSERT_TRUE (test::clickThroughPeer (remoteButton()));
    juce::DialogWindow* qr = nullptr;
    ASSERT_TRUE (test::pumpUntil ([&] { return (qr = test::findDialogTitled (CUE_TEXT ("QR – ") + url)) != nullptr; }, patientMs));
    auto* popup = test::findFirst<QrPopup> (*qr);
    ASSERT_NE (popup, nullptr);
    EXPECT_TRUE (popup->getCode().hasCode());
    EXPECT_NE (test::findByText<juce::Label> (*popup, url + "/#t=" + show.global.remoteToken), nullptr);
    EXPECT_FALSE (qr->getName().contains (show.global.remoteToken));
    closeWithEscape (*qr);

    // The network goes: within the second the header says so, and a click opens the
    // settings; it comes back, and so does the address.
    lan = {};
    ASSERT_TRUE (test::pumpUntil ([&] { return headerText() != CUE_TEXT ("●  Poslouchám na  ") + url; }, patientMs));
    EXPECT_EQ (headerText(), CUE_TEXT ("●  Poslouchám na portu ") + juce::String (port()) + CUE_TEXT ("  (bez sítě)"));
    EXPECT_EQ (headerColour(), listening);
    EXPECT_TRUE (content->getRemoteServer().isRunning());
    ASSERT_TRUE (test::clickThroughPeer (remoteButton()));
    auto* dialog = waitForSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    closeWithEscape (*test::findDialogTitled (settingsTitle()));

    lan = "10.1.2.3";
    EXPECT_TRUE (test::pumpUntil ([&] { return headerText() == CUE_TEXT ("●  Poslouchám na  ") + url; }, patientMs));

    // Switched off: OFFLINE in grey, and a click opens the settings.
    show.global.remoteEnabled = false;
    content->applyRemoteSettings();
    ASSERT_TRUE (test::pumpUntil ([&] { return headerText() == CUE_TEXT ("●  OFFLINE"); }, patientMs));
    EXPECT_EQ (headerColour(), offline);
    ASSERT_TRUE (test::clickThroughPeer (remoteButton()));
    EXPECT_NE (waitForSettingsDialog(), nullptr);
}

TEST_F (RemoteSettingsWindow, TheFirewallButtonWaitsOffTheMessageThreadAndShowsTheOutcome)
{
    if (! onPrivateXServer())
        return;
    // A fake pkexec that holds until the test lets it go, and ufw switched on.
    const auto bin = temp.file ("bin");
    const auto release = temp.file ("release");
    const auto log = temp.file ("pkexec.log");
    const auto quoted = [] (const juce::File& f) { return "'" + f.getFullPathName() + "'"; };
    ASSERT_TRUE (test::writeShellScript (bin.getChildFile ("pkexec"),
                                         "echo \"$*\" >> " + quoted (log) + "\nwhile [ ! -e " + quoted (release)
                                             + " ]; do /bin/sleep 0.05; done\nexec \"$@\""));
    ASSERT_TRUE (test::writeShellScript (bin.getChildFile ("ufw"), "exit 0"));
    ASSERT_TRUE (temp.file ("ufw.conf").replaceWithText ("ENABLED=yes\n"));
    test::windowRemote().firewallSearchPath = bin.getFullPathName();
    test::windowRemote().ufwConfig = temp.file ("ufw.conf");
    openWindow (1);
    content->getShow().global.mode = PlayMode::cueAuto;

    content->showRemoteControlDialog();
    auto* dialog = waitForSettingsDialog();
    ASSERT_NE (dialog, nullptr);

    // The port typed in the dialog, not yet applied, is the one opened and named.
    const int settingsPort = content->getShow().global.remotePort;
    const int typedPort = settingsPort == 8095 ? 8096 : 8095;
    typeInto (portEditor (*dialog), juce::String (typedPort));
    auto& firewall = button (*dialog, CUE_TEXT ("Povolit ve firewallu (jednorázově)"));
    ASSERT_TRUE (test::clickThroughPeer (firewall));
    EXPECT_FALSE (firewall.isEnabled()) << "one rule at a time";
    ASSERT_TRUE (test::pumpUntil ([&] { return log.existsAsFile(); }, patientMs));

    // While the password is asked for, the window goes on: a phone's GO still plays.
    EXPECT_EQ (get ("/go").body, "{\"ok\":true}");
    EXPECT_TRUE (test::pumpUntil ([&] { return content->getEngine().getNumActiveVoices() == 1; }, patientMs));
    EXPECT_FALSE (firewall.isEnabled());

    ASSERT_TRUE (release.create().wasOk());
    juce::DialogWindow* message = nullptr;
    ASSERT_TRUE (test::pumpUntil ([&] { return (message = test::findDialogTitled (CUE_TEXT ("Firewall"))) != nullptr; }, patientMs));
    EXPECT_NE (test::findByText<juce::TextEditor> (
                   *message, "Port " + juce::String (typedPort) + CUE_TEXT ("/tcp: Hotovo — firewall povolen. Telefon by se teď měl připojit.")),
               nullptr);
    EXPECT_TRUE (firewall.isEnabled());
    EXPECT_EQ (log.loadFileAsString().trim(),
               bin.getChildFile ("ufw").getFullPathName() + " allow " + juce::String (typedPort) + "/tcp comment Ferrolin Remote");
    EXPECT_EQ (content->getShow().global.remotePort, settingsPort) << "the button applies nothing";
    content->getEngine().fadeOutAll (0.0);
}
} // namespace cue
