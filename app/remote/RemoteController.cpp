/*
 * Connects the show's remote settings to the server and turns client traffic into actions in the
 * program. applySettings starts or stops the server according to the settings. tick, driven by the
 * status timer, empties the command queue through handleRemoteCommand and republishes the state
 * document every stateEveryTicks ticks. What comes from the machine (LAN address, URLs, tokens,
 * listen port, firewall) is read through the RemoteEnvironment, which forThisProgram builds and
 * then passes through the adjustment hook. The free functions build the status text and the phone
 * URLs used by the header's button and QR code.
 */
#include "app/remote/RemoteController.h"

#include "app/remote/RemoteCommands.h"
#include "platform/Text.h"
#include "remote/PhonePage.h"

namespace cue
{
namespace
{
    // Text colours returned by describeRemoteStatus: the first while the server runs, the second
    // while it is stopped.
    constexpr juce::uint32 listeningColour = 0xff3dd68c;
    constexpr juce::uint32 offlineColour = 0xff8a8d99;
} // namespace

RemoteStatusLook describeRemoteStatus (bool running, const juce::String& lanAddress, int port)
{
    // A stopped server reads as offline whatever the address, so no URL is shown for it.
    if (! running)
        return { CUE_TR ("●  OFFLINE"), juce::Colour (offlineColour) };
    if (lanAddress.isNotEmpty())
        return { CUE_TR ("●  Poslouchám na  http://") + lanAddress + ":" + juce::String (port), juce::Colour (listeningColour) };
    return { CUE_TR ("●  Poslouchám na portu ") + juce::String (port) + CUE_TR ("  (bez sítě)"), juce::Colour (listeningColour) };
}

juce::String phoneUrl (const juce::String& address, int port)
{
    return "http://" + address + ":" + juce::String (port);
}

juce::String phoneUrlWithToken (const juce::String& url, const juce::String& token)
{
    return url + "/#t=" + token;
}

namespace
{
    // A function-local static, created on first use and shared by every environment that
    // forThisProgram builds afterwards.
    std::function<void (RemoteEnvironment&)>& programEnvironmentAdjustment()
    {
        static std::function<void (RemoteEnvironment&)> adjust;
        return adjust;
    }
} // namespace

RemoteEnvironment RemoteEnvironment::forThisProgram()
{
    RemoteEnvironment environment;
    environment.pageHtml = remote::phonePageHtml();
    // The adjustment runs after the page is filled in, so it can also replace the page.
    if (const auto& adjust = programEnvironmentAdjustment())
        adjust (environment);
    return environment;
}

void RemoteEnvironment::adjustForThisProgram (std::function<void (RemoteEnvironment&)> adjust)
{
    // Only environments built after this call are affected; a controller keeps the environment it
    // was constructed with.
    programEnvironmentAdjustment() = std::move (adjust);
}

RemoteController::RemoteController (RemoteControlServer& s, ShowDocument& d, RemoteTarget& t, RemoteEnvironment e)
    : server (s), show (d), target (t), environment (std::move (e))
{
}

void RemoteController::applySettings()
{
    // The address is read before the enabled check, so the status text is current even when the
    // server is being stopped.
    refreshLanAddress();

    auto& settings = show.global;
    if (! settings.remoteEnabled)
    {
        server.stop();
        return;
    }

    // The token is stored in the show, so it stays the same across restarts of the server.
    if (settings.remoteToken.isEmpty())
        settings.remoteToken = environment.newToken();

    // Token, page and state are handed over before start, so the first request already finds them.
    server.setToken (settings.remoteToken, settings.remoteRequireToken);
    server.setPageHtml (environment.pageHtml);
    server.setStateJson (buildStateJson());

    // showMessage is optional; when it is unset, a port that cannot be opened is reported nowhere.
    if (! server.start (environment.listenPort (settings.remotePort)) && showMessage)
        showMessage (CUE_TR ("Vzdálené ovládání"),
                     CUE_TR ("Nepodařilo se otevřít port ") + juce::String (settings.remotePort)
                         + CUE_TR (". Port je nejspíš obsazený — zkus jiný (např. 8770, 8090, 7000)."));
}

void RemoteController::tick()
{
    if (! server.isRunning())
        return;

    // Commands run in arrival order, and each is followed by the repaint that handleRemoteCommand
    // does.
    for (const auto& command : server.takeCommands())
        handleRemoteCommand (command, show, target);

    // The counter wraps at stateEveryTicks. With 4, running ticks 1 to 3 publish nothing and the
    // 4th brings it back to 0 and publishes; ticks while the server is stopped are not counted.
    runningTicks = (runningTicks + 1) % stateEveryTicks;
    if (runningTicks == 0)
        server.setStateJson (buildStateJson());
}

void RemoteController::refreshLanAddress()
{
    lanAddress = environment.lanAddress();
}

RemoteStatusLook RemoteController::statusLook() const
{
    return describeRemoteStatus (server.isRunning(), lanAddress, server.port);
}

std::optional<juce::String> RemoteController::headerQrUrl()
{
    refreshLanAddress();
    // There is no QR code without a LAN address, because a phone would have no address to open.
    if (! server.isRunning() || lanAddress.isEmpty())
        return std::nullopt;
    return phoneUrlWithToken (phoneUrl (lanAddress, server.port), show.global.remoteToken);
}

RemoteSettingsValues RemoteController::settingsForDialog()
{
    auto& settings = show.global;
    if (settings.remoteToken.isEmpty())
        settings.remoteToken = environment.newToken();
    return { settings.remoteEnabled, settings.remotePort, settings.remoteToken, settings.remoteRequireToken };
}

void RemoteController::applyFromDialog (const RemoteSettingsValues& values)
{
    auto& settings = show.global;
    settings.remoteEnabled = values.enabled;
    settings.remotePort = values.port;
    settings.remoteToken = values.token;
    settings.remoteRequireToken = values.requireToken;

    // Settings are applied before saving, so an empty token from the dialog is replaced by
    // applySettings before the file is written.
    applySettings();
    if (saveSettings)
        saveSettings();
}

RemoteServerView RemoteController::serverView (int port) const
{
    RemoteServerView view;
    view.enabled = show.global.remoteEnabled;
    view.running = server.isRunning();
    // URLs are listed only while the server runs; a stopped server gives an empty list.
    if (view.running)
        view.urls = environment.urls (port);
    return view;
}

bool RemoteController::addFirewallRule (int port, std::function<void (const FirewallOutcome&)> onDone)
{
    return firewallTask.start (port, environment.firewall(), std::move (onDone));
}

juce::String RemoteController::buildStateJson() const
{
    // The jingle list stays empty and flagged absent unless target.jingles() returns a value,
    // which is then moved into the snapshot.
    RemoteStateSnapshot snapshot { show, target.nowPlaying(), target.nextCueIndex(), false, {} };
    if (auto jingles = target.jingles())
    {
        snapshot.hasJingleLibrary = true;
        snapshot.jingles = std::move (*jingles);
    }
    return buildRemoteStateJson (snapshot);
}
} // namespace cue
