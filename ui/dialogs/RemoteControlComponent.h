#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace cue
{
/** The remote settings as the dialog edits them. */
struct RemoteSettingsValues
{
    bool enabled = false;
    int port = 8770;
    juce::String token;
    bool requireToken = false;
};

/** What the dialog shows about the server. */
struct RemoteServerView
{
    bool enabled = false;   ///< the remote control is switched on in the settings
    bool running = false;   ///< the server listens
    juce::StringArray urls; ///< where phones find it (only while it runs)
};

/** The remote settings dialog's content (450 x 500): switch the remote control on, its
    port, the firewall rule, the token and the phone addresses, each of which opens its
    QR code. It knows no show and no server: it starts from values, hands every change
    out through onApply, and asks describeServer (given at construction, called by every
    refresh) what to show.

    The enable toggle, the require-token toggle, the apply button and Return in the port
    editor all apply. A port outside 1..65535 becomes 8770 without a message.

    Message thread only. */
class RemoteControlComponent : public juce::Component
{
public:
    /** What the server shows for a port (the one in the port editor). */
    using ServerDescription = std::function<RemoteServerView (int port)>;

    RemoteControlComponent (const RemoteSettingsValues& initial, ServerDescription describeServer);
    ~RemoteControlComponent() override;

    /** The values to take over; the owner starts or stops the server and saves. */
    std::function<void (const RemoteSettingsValues&)> onApply;
    /** A fresh token for the regenerate button. */
    std::function<juce::String()> makeToken;
    /** The firewall button, with the port the dialog shows (typed, applied or not; one
        out of range shows as 8770 first, as for apply). The owner opens that port, shows
        the outcome and may disable the button while it works (setFirewallBusy). */
    std::function<void (int port)> onFirewall;

    /** Reads the editors, hands the values out, then refresh. */
    void apply();
    /** The enable toggle, the info text and the address buttons from describeServer. */
    void refresh();
    /** The QR window for an address (token included). */
    void showQrPopup (const juce::String& url);

    void setFirewallBusy (bool busy);

    const juce::String& getToken() const noexcept { return token; }

    void resized() override;

    static constexpr int width = 450, height = 500;
    static constexpr int fallbackPort = 8770;

private:
    int portFromEditor();

    juce::ToggleButton enableToggle;
    juce::Label portLabel;
    juce::TextEditor portEditor;
    juce::TextButton applyButton, firewallButton;
    juce::TextEditor infoBox;
    juce::ToggleButton requireTokenToggle;
    juce::Label tokenLabel;
    juce::TextEditor tokenEditor;
    juce::TextButton copyButton, regenerateButton;
    std::vector<std::unique_ptr<juce::TextButton>> urlButtons;

    juce::String token;
    ServerDescription describeServer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteControlComponent)
};
} // namespace cue
