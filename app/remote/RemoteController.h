#pragma once

#include "app/remote/FirewallRule.h"
#include "app/remote/RemoteTarget.h"
#include "model/ShowDocument.h"
#include "platform/RandomToken.h"
#include "remote/RemoteControlServer.h"
#include "ui/dialogs/RemoteControlComponent.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

namespace cue
{
/** The header's remote button: its text and text colour. */
struct RemoteStatusLook
{
    juce::String text;
    juce::Colour colour;
};

/** "●  Poslouchám na  http://<address>:<port>" (green) while the server runs with a LAN
    address, "●  Poslouchám na portu <port>  (bez sítě)" (green) while it runs without
    one, "●  OFFLINE" (grey) while it is stopped. Translated. */
RemoteStatusLook describeRemoteStatus (bool running, const juce::String& lanAddress, int port);

/** "http://<address>:<port>": where a phone on the network finds the page. */
juce::String phoneUrl (const juce::String& address, int port);

/** The address a phone opens from the QR code: the URL with the token in the fragment
    ("/#t=<token>"), which the browser never sends to the server. */
juce::String phoneUrlWithToken (const juce::String& url, const juce::String& token);

/** What the remote control reads from the machine, replaceable in tests. */
struct RemoteEnvironment
{
    /** The one IPv4 address to show, empty without a network. */
    std::function<juce::String()> lanAddress = &RemoteControlServer::getPrimaryLanAddress;
    /** Every phone URL for a port. */
    std::function<juce::StringArray (int)> urls = &RemoteControlServer::getUrls;
    /** A fresh access token. */
    platform::TokenSource newToken = &platform::randomHexToken;
    /** The phone page the server hands out. */
    juce::String pageHtml;
    /** The port the server listens on for the port the settings name: that port itself. */
    std::function<int (int settingsPort)> listenPort = [] (int port) { return port; };
    /** Where the firewall tools are found and how they run. */
    std::function<FirewallEnvironment()> firewall = &FirewallEnvironment::forThisSystem;

    /** The program's own: the machine's addresses, tokens from the system's random
        source, the embedded phone page and the system's firewall tools; then changed by
        what adjustForThisProgram installed, if anything. */
    static RemoteEnvironment forThisProgram();

    /** Makes forThisProgram hand its environment through `adjust` from now on (an empty
        function leaves it as it is). For test binaries and benchmarks that build whole
        main components: their windows then listen on free ports of their own, so runs
        side by side on one machine never contend for the operator's port. Message
        thread, before such a component is built. */
    static void adjustForThisProgram (std::function<void (RemoteEnvironment&)> adjust);
};

/** The remote control on the program's side: it turns the show's remote settings into a
    running or stopped server, executes the commands that clients queued, publishes the
    state document, and says where a phone can connect.

    Threads: message thread only. The server thread only fills the server's queue and
    reads its texts, under the server's lock; this class takes the queue and stores the
    texts through the server's own operations, which hold that lock only for the copy,
    and runs the commands and builds the document outside it. */
class RemoteController
{
public:
    RemoteController (RemoteControlServer& server, ShowDocument& show, RemoteTarget& target, RemoteEnvironment environment);

    /** Shows a message to the operator (title, text): a port that cannot be opened. */
    std::function<void (const juce::String&, const juce::String&)> showMessage;
    /** Writes the settings file (after the settings dialog applied its values). */
    std::function<void()> saveSettings;

    /** The server follows the show's settings: stopped when the remote control is off;
        otherwise a token is made when there is none, the server gets the token, the page
        and a fresh state document, and is (re)started on the show's port. A port that
        cannot be opened is told through showMessage. The LAN address is read anew. */
    void applySettings();

    /** One tick of the status timer, only while the server runs: every queued command
        in arrival order, and on every 4th such tick a new state document. */
    void tick();

    /** Reads the LAN address anew (the status timer does it once a second). */
    void refreshLanAddress();
    const juce::String& getLanAddress() const noexcept { return lanAddress; }

    /** The header's remote button as it should look now. */
    RemoteStatusLook statusLook() const;

    /** The address for the QR code of the header's remote button, with the LAN address
        read anew: the phone URL with the token while the server runs on a network;
        nothing otherwise (the settings dialog opens instead). */
    std::optional<juce::String> headerQrUrl();

    /** The values the settings dialog starts with; a missing token is made now (it is
        written to the settings file with the next save). */
    RemoteSettingsValues settingsForDialog();

    /** The settings dialog's apply: the values into the show, the server follows, the
        settings are saved. */
    void applyFromDialog (const RemoteSettingsValues& values);

    /** What the settings dialog lists for the port in its editor. */
    RemoteServerView serverView (int port) const;

    /** The state document of this moment. */
    juce::String buildStateJson() const;

    /** A fresh token (empty when the system has no random source). */
    juce::String newToken() const { return environment.newToken(); }

    /** Opens the port in the running firewall on a worker (the operator is asked for the
        administrator's password) and hands the outcome to the message thread, unless
        this controller is gone by then. False, and nothing started, while one is under
        way. */
    bool addFirewallRule (int port, std::function<void (const FirewallOutcome&)> onDone);
    bool isAddingFirewallRule() const noexcept { return firewallTask.isRunning(); }

    /** Status timer ticks between two state documents. */
    static constexpr int stateEveryTicks = 4;

private:
    RemoteControlServer& server;
    ShowDocument& show;
    RemoteTarget& target;
    RemoteEnvironment environment;

    juce::String lanAddress;
    int runningTicks = 0;
    FirewallRuleTask firewallTask; // last: its outcome never reaches a half-destroyed controller

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteController)
};
} // namespace cue
