// The remote settings dialog as a real window: typing in the port, Return, the buttons
// and the address list, through the window's own event entry points.

#include "support/DialogTestKit.h"
#include "platform/Text.h"
#include "support/WindowInput.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/QrPopup.h"
#include "ui/dialogs/RemoteControlComponent.h"

namespace cue
{
namespace
{
    using namespace cue::test;
    using SafeWindow = juce::Component::SafePointer<juce::DialogWindow>;

    /** Types the text into the editor as the operator would: click into it, select all,
        delete, then one key per character. */
    void typeInto (juce::TextEditor& editor, const juce::String& text)
    {
        // The click goes through the window's peer, as a real mouse click would, and the pump then
        // waits up to ten seconds for the editor or one of its children to hold keyboard focus.
        // Keys sent before focus arrives would land somewhere else.
        ASSERT_TRUE (clickThroughPeer (editor));
        ASSERT_TRUE (pumpUntil ([&] { return editor.hasKeyboardFocus (true); }, 10000));
        // Ctrl+A followed by Backspace empties whatever the field held, so every call starts from
        // an empty field. An empty text leaves it empty, which is how the "" case reaches the
        // apply.
        ASSERT_TRUE (pressKeyThroughPeer (editor, juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 'a')));
        ASSERT_TRUE (pressKeyThroughPeer (editor, juce::KeyPress (juce::KeyPress::backspaceKey)));
        // Each character is sent as its own key press, so any per-key filtering the editor does
        // applies just as it would for typing.
        for (auto c : text)
            ASSERT_TRUE (pressKeyThroughPeer (editor, juce::KeyPress (c, juce::ModifierKeys(), c)));
    }
} // namespace

/** The dialog opened for real over a fake server: the test says whether it runs. */
class RemoteControlDialog : public DialogTest
{
protected:
    // Builds the real component, wires its hooks to record into the fixture, then launches it as a
    // dialog and waits for it to be the front window. Each test calls it once before using the
    // accessors below.
    void open (RemoteSettingsValues values)
    {
        // The status callback acts as the server. It reports the fixture's current enabled and
        // running flags and, only while running, two addresses built from the port it is asked
        // about, so the listed addresses follow the port the dialog passes in.
        auto content = std::make_unique<RemoteControlComponent> (values, [this] (int port) {
            RemoteServerView view;
            view.enabled = settings.enabled;
            view.running = running;
            if (running)
                view.urls = { "http://10.0.0.5:" + juce::String (port), "http://192.168.1.20:" + juce::String (port) };
            return view;
        });
        // Set before the refresh below, so the first view already reflects the values the dialog
        // opens with.
        settings = values;
        content->onApply = [this] (const RemoteSettingsValues& v) {
            settings = v;
            applied.push_back (v);
            // The server counts as running only when the applied settings enable it and portBusy
            // is false. Setting portBusy before an apply is how a test makes the port fail to
            // open.
            running = v.enabled && ! portBusy;
        };
        // Returns nextToken as it is at call time, so a test can change it between clicks.
        content->makeToken = [this] { return nextToken; };
        content->onFirewall = [this] (int port) { firewallPorts.push_back (port); };
        // The refresh runs before the launch, so the texts and address buttons are built from the
        // opening state.
        content->refresh();
        // Kept as a SafePointer because ownership moves to the dialog window on the next call.
        component = content.get();

        dialogs::launchDialog (CUE_TR ("Vzdálené ovládání"), std::move (content), false);
        window = waitForFrontDialog();
        ASSERT_NE (window, nullptr);
    }

    // The editors are told apart only by their order among the component's direct children: port
    // first, info box second, token third. Reordering the children changes which editor each
    // accessor returns.
    juce::TextEditor& portEditor() { return *editorAt (0); }
    juce::TextEditor& infoBox() { return *editorAt (1); }
    juce::TextEditor& tokenEditor() { return *editorAt (2); }

    // Counts only TextEditor children, so other controls in between do not shift the index.
    // Returns null when fewer than index + 1 editors exist.
    juce::TextEditor* editorAt (int index)
    {
        int i = 0;
        for (auto* child : component->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && i++ == index)
                return editor;
        return nullptr;
    }

    // Looks the button up by its visible text anywhere under the component, and records a failure
    // naming that text when nothing matches.
    juce::Button& button (const juce::String& text)
    {
        auto* b = findByText<juce::Button> (*component, text);
        EXPECT_NE (b, nullptr) << text;
        return *b;
    }

    juce::StringArray urlButtonTexts()
    {
        juce::StringArray texts;
        for (auto* child : component->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText().startsWith ("http://"))
                texts.add (b->getButtonText());
        return texts;
    }

    RemoteSettingsValues settings;
    std::vector<RemoteSettingsValues> applied;
    // Tests set running before open to start with a running server; onApply recomputes it on every
    // apply.
    bool running = false, portBusy = false;
    // The token that makeToken hands out. An empty value stands for no random source.
    juce::String nextToken { "fedcba98765432100123456789abcdef" };
    std::vector<int> firewallPorts;
    juce::Component::SafePointer<RemoteControlComponent> component;
    SafeWindow window;
};

TEST_F (RemoteControlDialog, APortOutOfRangeAndReturnGives8770)
{
    open ({ true, 8090, "0123456789abcdef0123456789abcdef", false });
    // The content keeps its fixed 450 by 500 size inside the dialog window.
    ASSERT_EQ (component->getWidth(), 450);
    ASSERT_EQ (component->getHeight(), 500);

    struct Case
    {
        const char* typed;
        int port;
        const char* shown;
    };
    // Each case gives what is typed, the port the apply receives, and what the field shows
    // afterwards. "0", "70000" and "" all fall back to 8770 and the field is rewritten to match,
    // while 65535 is accepted as the top of the range.
    for (const auto& c : { Case { "0", 8770, "8770" }, Case { "70000", 8770, "8770" }, Case { "9000", 9000, "9000" },
                           Case { "", 8770, "8770" }, Case { "65535", 65535, "65535" } })
    {
        SCOPED_TRACE (c.typed);
        // Cleared per case, so the size check counts only this case's apply.
        applied.clear();
        typeInto (portEditor(), c.typed);
        ASSERT_TRUE (pressKeyThroughPeer (portEditor(), juce::KeyPress (juce::KeyPress::returnKey)));
        ASSERT_TRUE (pumpUntil ([&] { return ! applied.empty(); }, 10000)); // the editor posts Return to itself
        // Pumping 50 more messages after the first apply gives any duplicate apply time to arrive,
        // so the size check can catch it.
        pumpMessages (50);
        ASSERT_EQ (applied.size(), 1u);
        EXPECT_EQ (applied[0].port, c.port);
        // Return applies the whole settings, so enabled stays true alongside the new port.
        EXPECT_TRUE (applied[0].enabled);
        EXPECT_EQ (portEditor().getText(), c.shown);
    }

    // Letters never get into the field, nor a sixth digit.
    typeInto (portEditor(), "8a0b7c0d19");
    // Worked through: from "8a0b7c0d19" the letters are dropped, leaving the digits 8, 0, 7, 0, 1,
    // 9. The sixth digit is refused, so the field holds "80701".
    EXPECT_EQ (portEditor().getText(), "80701");
}

TEST_F (RemoteControlDialog, RegenerateMakesANewTokenAndApplies)
{
    open ({ true, 8770, "0123456789abcdef0123456789abcdef", true });
    EXPECT_EQ (tokenEditor().getText(), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE (tokenEditor().isReadOnly());

    // One click both shows the new token and applies it, so exactly one apply is recorded,
    // carrying the new token and the unchanged token requirement.
    ASSERT_TRUE (clickThroughPeer (button (CUE_TEXT ("Přegenerovat"))));
    EXPECT_EQ (tokenEditor().getText(), "fedcba98765432100123456789abcdef");
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied[0].token, "fedcba98765432100123456789abcdef");
    EXPECT_TRUE (applied[0].requireToken);

    // Without a random source the old token stays and nothing is applied.
    nextToken = {};
    // makeToken now returns an empty string, which the dialog must treat as no new token.
    ASSERT_TRUE (clickThroughPeer (button (CUE_TEXT ("Přegenerovat"))));
    EXPECT_EQ (tokenEditor().getText(), "fedcba98765432100123456789abcdef");
    EXPECT_EQ (applied.size(), 1u);

    // Copy puts the token currently shown, the regenerated one, on the system clipboard.
    ASSERT_TRUE (clickThroughPeer (button (CUE_TEXT ("Kopírovat"))));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "fedcba98765432100123456789abcdef");
}

TEST_F (RemoteControlDialog, TheTogglesApplyAndTheTextsFollowTheServer)
{
    open ({ false, 8770, "0123456789abcdef0123456789abcdef", false });
    EXPECT_EQ (infoBox().getText(), CUE_TEXT ("Vypnuto.\n\nPo zapnutí se tu objeví adresa (a QR kód) pro telefon."));
    // While switched off, no address buttons exist.
    EXPECT_TRUE (urlButtonTexts().isEmpty());

    // Switched on: the server runs and lists its addresses for the port in the editor.
    ASSERT_TRUE (clickThroughPeer (button (CUE_TEXT ("Zapnout vzdálené ovládání (telefon)"))));
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_TRUE (applied[0].enabled);
    EXPECT_TRUE (infoBox().getText().startsWith (CUE_TEXT ("Klikněte na adresu = QR kód")));
    EXPECT_EQ (urlButtonTexts(), juce::StringArray ({ "http://10.0.0.5:8770", "http://192.168.1.20:8770" }));
    // Every address button must actually be showing and be 30 pixels high, not merely be present
    // among the children.
    for (auto* child : component->getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText().startsWith ("http://"))
        {
            EXPECT_TRUE (b->isShowing() && b->getHeight() == 30);
        }
    }

    // Each toggle applies on its own, so this is the second recorded apply.
    ASSERT_TRUE (clickThroughPeer (button (CUE_TEXT ("Vyžadovat token (zabezpečení)"))));
    ASSERT_EQ (applied.size(), 2u);
    EXPECT_TRUE (applied[1].requireToken);

    // A port that cannot be opened.
    portBusy = true;
    typeInto (portEditor(), "8090");
    // Apply takes the typed 8090. onApply leaves running false because portBusy is set, and the
    // error message names that port.
    ASSERT_TRUE (clickThroughPeer (button (CUE_TEXT ("Použít"))));
    EXPECT_EQ (infoBox().getText(), CUE_TEXT ("Port 8090 se nepodařilo otevřít — je nejspíš obsazený jinou aplikací.\n"
                                              "Napište jiný port (např. 8770, 8090, 7000) a klikněte Použít."));
    EXPECT_TRUE (urlButtonTexts().isEmpty());

    // The firewall hook receives the port from the editor, here 8090.
    ASSERT_TRUE (clickThroughPeer (button (CUE_TEXT ("Povolit ve firewallu (jednorázově)"))));
    EXPECT_EQ (firewallPorts, std::vector<int> ({ 8090 }));
    // The firewall button is disabled only while the component is told a firewall request is busy.
    component->setFirewallBusy (true);
    EXPECT_FALSE (button (CUE_TEXT ("Povolit ve firewallu (jednorázově)")).isEnabled());
    component->setFirewallBusy (false);
    EXPECT_TRUE (button (CUE_TEXT ("Povolit ve firewallu (jednorázově)")).isEnabled());
}

TEST_F (RemoteControlDialog, TheFirewallButtonOpensThePortTheDialogShows)
{
    running = true;
    // running is set before open, so the server is already running when the dialog first
    // refreshes.
    open ({ true, 8770, "0123456789abcdef0123456789abcdef", false });

    // A port typed but not applied is the one the operator sees: it is the one opened,
    // and nothing is applied by the button. One out of range shows as 8770 first, as
    // for the apply.
    struct Case
    {
        const char* typed;
        int port;
        const char* shown;
    };
    // A typed port reaches the firewall hook without an apply. 70000 is out of range, so the hook
    // gets 8770 and the field is rewritten, just as on Return.
    for (const auto& c : { Case { "8090", 8090, "8090" }, Case { "70000", 8770, "8770" }, Case { "7000", 7000, "7000" } })
    {
        SCOPED_TRACE (c.typed);
        firewallPorts.clear();
        typeInto (portEditor(), c.typed);
        ASSERT_TRUE (clickThroughPeer (button (CUE_TEXT ("Povolit ve firewallu (jednorázově)"))));
        EXPECT_EQ (firewallPorts, std::vector<int> ({ c.port }));
        EXPECT_EQ (portEditor().getText(), c.shown);
        EXPECT_TRUE (applied.empty());
        // settings.port stays 8770 because the firewall button only reads the field and never
        // applies.
        EXPECT_EQ (settings.port, 8770);
    }
}

TEST_F (RemoteControlDialog, AnAddressOpensItsQrCodeWithTheTokenOutOfTheTitle)
{
    running = true;
    open ({ true, 8770, "0123456789abcdef0123456789abcdef", false });
    // Both addresses are listed because the server runs from the start.
    ASSERT_EQ (urlButtonTexts().size(), 2);

    ASSERT_TRUE (clickThroughPeer (button ("http://192.168.1.20:8770")));
    juce::DialogWindow* qr = nullptr;
    // The QR window opens asynchronously. The pump polls up to ten seconds for a front dialog that
    // is not the settings window itself.
    ASSERT_TRUE (pumpUntil ([&] {
        qr = waitForFrontDialog (100);
        return qr != nullptr && qr != window.getComponent();
    }, 10000));
    EXPECT_EQ (qr->getName(), CUE_TEXT ("QR – http://192.168.1.20:8770"));
    auto* popup = findFirst<QrPopup> (*qr);
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getWidth(), QrPopup::width);
    EXPECT_EQ (popup->getHeight(), QrPopup::height);
    // The token appears only in the label's text, after "/#t=", and not in the window title
    // checked above.
    EXPECT_NE (findByText<juce::Label> (*popup, "http://192.168.1.20:8770/#t=0123456789abcdef0123456789abcdef"), nullptr);
    EXPECT_TRUE (popup->getCode().hasCode());

    // Escape closes the QR window and leaves the settings open.
    const SafeWindow qrWindow (qr);
    ASSERT_TRUE (pressKeyThroughPeer (*qr, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (waitUntilDeleted (qrWindow));
    // The settings window's SafePointer is still set, so only the QR window closed.
    EXPECT_NE (window, nullptr);
}
} // namespace cue
