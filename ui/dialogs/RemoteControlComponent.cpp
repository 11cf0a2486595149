/*
 * Edits the remote-control settings without touching the server itself. apply gathers every change
 * into a RemoteSettingsValues and hands it to onApply. refresh then asks describeServer what the
 * server does now, and rebuilds the info text and one button per address from the answer. The
 * token lives in a member: a read-only editor shows it and only the regenerate button changes it,
 * while the copy button, the address buttons and apply all read it. refresh sets the enable toggle
 * from describeServer each time, so the toggle shows the owner's outcome rather than the click.
 */
#include "ui/dialogs/RemoteControlComponent.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/QrPopup.h"

namespace cue
{
namespace
{
    // Used for the info box and the token field: read-only, no caret, window fill behind, with the
    // given font height and colour.
    void styleReadOnly (juce::TextEditor& editor, float fontHeight, juce::uint32 textColour)
    {
        editor.setReadOnly (true);
        editor.setCaretVisible (false);
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (palette::windowFill));
        editor.setColour (juce::TextEditor::textColourId, juce::Colour (textColour));
        editor.setFont (uiFont (fontHeight));
    }

    void styleFieldLabel (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    }
} // namespace

// describeServer is moved in before the first refresh runs; token starts from the initial values.
RemoteControlComponent::RemoteControlComponent (const RemoteSettingsValues& initial, ServerDescription description)
    : token (initial.token), describeServer (std::move (description))
{
    enableToggle.setButtonText (CUE_TR ("Zapnout vzdálené ovládání (telefon)"));
    enableToggle.setToggleState (initial.enabled, juce::dontSendNotification);
    enableToggle.onClick = [this] { apply(); };
    addAndMakeVisible (enableToggle);

    styleFieldLabel (portLabel, CUE_TR ("Port:"));
    addAndMakeVisible (portLabel);

    // At most five digits, so the typed value stays below 100000. Zero, an empty field and values
    // above 65535 are caught later by portFromEditor.
    portEditor.setInputRestrictions (5, "0123456789");
    portEditor.setText (juce::String (initial.port), false);
    portEditor.onReturnKey = [this] { apply(); };
    addAndMakeVisible (portEditor);

    applyButton.setButtonText (CUE_TR ("Použít"));
    applyButton.onClick = [this] { apply(); };
    addAndMakeVisible (applyButton);

    firewallButton.setButtonText (CUE_TR ("Povolit ve firewallu (jednorázově)"));
    firewallButton.setTooltip (
        CUE_TR ("Otevře port ve firewallu systému (firewalld nebo ufw), aby se telefon připojil (vyžádá si heslo správce)."));
    // Reads the port through portFromEditor, which may rewrite the editor, but does not apply the
    // other values.
    firewallButton.onClick = [this] {
        if (onFirewall)
            onFirewall (portFromEditor());
    };
    addAndMakeVisible (firewallButton);

    infoBox.setMultiLine (true, true);
    styleReadOnly (infoBox, 13.5f, palette::mutedText);
    addAndMakeVisible (infoBox);

    requireTokenToggle.setButtonText (CUE_TR ("Vyžadovat token (zabezpečení)"));
    requireTokenToggle.setTooltip (
        CUE_TR ("Zapnuto = telefon i Companion se musí prokázat tokenem. Vypnuto = ovládá kdokoli v síti."));
    requireTokenToggle.setToggleState (initial.requireToken, juce::dontSendNotification);
    requireTokenToggle.onClick = [this] { apply(); };
    addAndMakeVisible (requireTokenToggle);

    styleFieldLabel (tokenLabel, CUE_TR ("Token:"));
    addAndMakeVisible (tokenLabel);

    styleReadOnly (tokenEditor, 13.0f, palette::text);
    addAndMakeVisible (tokenEditor);

    copyButton.setButtonText (CUE_TR ("Kopírovat"));
    // Copies the member, which regenerate keeps in step with the editor.
    copyButton.onClick = [this] { juce::SystemClipboard::copyTextToClipboard (token); };
    addAndMakeVisible (copyButton);

    regenerateButton.setButtonText (CUE_TR ("Přegenerovat"));
    regenerateButton.onClick = [this] {
        // A missing makeToken and one that returns an empty string are treated alike.
        const auto fresh = makeToken ? makeToken() : juce::String();
        if (fresh.isEmpty())
            return; // no random source: the old token stays rather than none
        token = fresh;
        tokenEditor.setText (token, false);
        // The new token goes out at once through apply, so the owner gets it and the address
        // buttons rebuilt by refresh carry it.
        apply();
    };
    addAndMakeVisible (regenerateButton);

    tokenEditor.setText (token, false);
    setSize (width, height);
    // The first refresh asks describeServer about the initial port and sets the enable toggle from
    // its answer, replacing the initial.enabled set above.
    refresh();
}

RemoteControlComponent::~RemoteControlComponent() = default;

int RemoteControlComponent::portFromEditor()
{
    // getIntValue gives 0 for an empty or non-numeric text, so an empty editor gives 8770. 70000
    // gives 8770 too, and the editor is rewritten to show it.
    const int port = portEditor.getText().getIntValue();
    if (port >= 1 && port <= 65535)
        return port;
    portEditor.setText (juce::String (fallbackPort), false);
    return fallbackPort;
}

void RemoteControlComponent::apply()
{
    RemoteSettingsValues values;
    values.port = portFromEditor();
    values.requireToken = requireTokenToggle.getToggleState();
    values.enabled = enableToggle.getToggleState();
    values.token = token;

    // refresh comes after onApply so describeServer is asked only once the owner has had the new
    // values.
    if (onApply)
        onApply (values);
    refresh();
}

void RemoteControlComponent::refresh()
{
    // The port is read as the editor holds it, already corrected when apply called this. With no
    // describeServer the view is all false, giving the switched-off text.
    const auto view = describeServer ? describeServer (portEditor.getText().getIntValue()) : RemoteServerView {};

    enableToggle.setToggleState (view.enabled, juce::dontSendNotification);
    // The old address buttons are detached and deleted on every refresh, so the buttons on screen
    // always match the latest view.
    for (auto& button : urlButtons)
        removeChildComponent (button.get());
    urlButtons.clear();

    if (view.running)
    {
        infoBox.setText (CUE_TR ("Klikněte na adresu = QR kód k naskenování telefonem, nebo ji zadejte ")
                         + CUE_TR ("ručně v prohlížeči (stejná Wi-Fi / síť). Bez hesla — jen místní síť."));
        for (const auto& url : view.urls)
        {
            auto button = std::make_unique<juce::TextButton> (url);
            button->setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accentBlue).withAlpha (0.85f));
            button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff000000));
            // The address is captured by value but token is read at click time, so the QR holds
            // the address, "/#t=" and the token current at that moment.
            button->onClick = [this, url] { showQrPopup (url + "/#t=" + token); };
            addAndMakeVisible (*button);
            urlButtons.push_back (std::move (button));
        }
    }
    else if (view.enabled)
    {
        // Switched on but not listening: the text blames the port and quotes it as typed.
        infoBox.setText (CUE_TR ("Port ") + portEditor.getText()
                         + CUE_TR (" se nepodařilo otevřít — je nejspíš obsazený jinou aplikací.\n")
                         + CUE_TR ("Napište jiný port (např. 8770, 8090, 7000) a klikněte Použít."));
    }
    else
    {
        infoBox.setText (CUE_TR ("Vypnuto.\n\nPo zapnutí se tu objeví adresa (a QR kód) pro telefon."));
    }

    // Called directly because the size has not changed, and the new buttons still need bounds.
    resized();
}

void RemoteControlComponent::showQrPopup (const juce::String& url)
{
    showQrWindow (url);
}

void RemoteControlComponent::setFirewallBusy (bool busy)
{
    firewallButton.setEnabled (! busy);
}

void RemoteControlComponent::resized()
{
    // At 500 high the 16 margin leaves 468. The rows above the info box take
    // 28+8+28+8+30+10+26+6+28+10 = 182, and the box 70 plus 6, so 210 pixels are left for
    // addresses.
    auto area = getLocalBounds().reduced (16);

    enableToggle.setBounds (area.removeFromTop (28));
    area.removeFromTop (8);

    auto portRow = area.removeFromTop (28);
    portLabel.setBounds (portRow.removeFromLeft (46));
    portEditor.setBounds (portRow.removeFromLeft (90));
    portRow.removeFromLeft (10);
    applyButton.setBounds (portRow.removeFromLeft (100));
    area.removeFromTop (8);

    firewallButton.setBounds (area.removeFromTop (30));
    area.removeFromTop (10);

    requireTokenToggle.setBounds (area.removeFromTop (26));
    area.removeFromTop (6);

    auto tokenRow = area.removeFromTop (28);
    tokenLabel.setBounds (tokenRow.removeFromLeft (52));
    // The right-hand buttons are cut before the editor gets the middle. At the default width that
    // is 418 - 52 - 104 - 6 - 92 - 8 = 156 pixels.
    regenerateButton.setBounds (tokenRow.removeFromRight (104));
    tokenRow.removeFromRight (6);
    copyButton.setBounds (tokenRow.removeFromRight (92));
    tokenRow.removeFromRight (8);
    tokenEditor.setBounds (tokenRow);
    area.removeFromTop (10);

    infoBox.setBounds (area.removeFromTop (70));
    area.removeFromTop (6);

    for (auto& button : urlButtons)
    {
        // Each address takes 30 plus a 5 gap, so 210 pixels hold six whole buttons. After that,
        // jmin shrinks the rest to what is left, down to zero height, instead of asking for more
        // than the area holds.
        button->setBounds (area.removeFromTop (juce::jmin (30, area.getHeight())));
        area.removeFromTop (juce::jmin (5, area.getHeight()));
    }
}
} // namespace cue
