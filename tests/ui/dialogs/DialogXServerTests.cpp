// The dialogs driven through an X server of their own: the pointer and the keyboard go
// through the server (XTest), which picks the window by position and focus, as for
// the operator. The test starts a private Xvfb and runs itself again as a child on it,
// so no other process's windows or focus are in the way.

#include "support/DialogTestKit.h"
#include "support/PrivateXServerRun.h"
#include "platform/Text.h"
#include "support/XTestInput.h"
#include "ui/dialogs/ModalDialogs.h"

#include <X11/keysym.h>

#include <cstdlib>

namespace cue
{
namespace
{
    using namespace cue::test;
    using SafeWindow = juce::Component::SafePointer<juce::DialogWindow>;

    constexpr const char* childMarker = "FERROLIN_DIALOG_XSERVER_CHILD";

    /** Moves the pointer onto the button, presses and releases it, each step once the
        window has seen the one before. */
    void clickThroughServer (XTestInput& input, juce::Button& button)
    {
        const juce::Component::SafePointer<juce::Button> target (&button);
        ASSERT_TRUE (input.moveTo (physicalScreenCentre (button)));
        ASSERT_TRUE (pumpUntil ([&] { return target != nullptr && target->isOver(); }, 20000));
        ASSERT_TRUE (input.button (1, true));
        ASSERT_TRUE (pumpUntil ([&] { return target != nullptr && target->isDown(); }, 20000));
        ASSERT_TRUE (input.button (1, false));
    }

    /** Waits until the dialog's window holds the keyboard focus. */
    bool waitForFocus (const SafeWindow& window)
    {
        return pumpUntil ([&] { return window != nullptr && window->getPeer() != nullptr && window->getPeer()->isFocused(); },
                          20000);
    }

    void runOnThisServer()
    {
        XTestInput input;
        ASSERT_TRUE (input.isAvailable());

        // Escape from the keyboard closes the dialog that has just opened, answering nothing.
        AnswerLog<bool> confirmLog;
        showConfirmModal ("Smazat", "Opravdu?", "Smazat", confirmLog.callback(), {}, true);
        SafeWindow window = waitForFrontDialog (20000);
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (waitForFocus (window));
        ASSERT_TRUE (input.typeKey (XK_Escape));
        ASSERT_TRUE (waitUntilDeleted (window, 20000));
        EXPECT_TRUE (confirmLog.answers.empty());

        // A click on the confirm button answers true.
        showConfirmModal ("Smazat", "Opravdu?", "Smazat", confirmLog.callback(), {}, true);
        window = waitForFrontDialog (20000);
        ASSERT_NE (window, nullptr);
        auto* confirm = findByText<juce::TextButton> (*window, "Smazat");
        ASSERT_NE (confirm, nullptr);
        clickThroughServer (input, *confirm);
        ASSERT_TRUE (waitUntilDeleted (window, 20000));
        EXPECT_EQ (confirmLog.answers, std::vector<bool> { true });

        // A choice whose callback opens a message: the second button gives 2, and the
        // message that follows takes the keyboard, so Escape closes it too.
        AnswerLog<int> choiceLog;
        showChoice3Modal ("Volba", "Co dál?", "Zahodit", CUE_TEXT ("Uložit"), [&] (int choice) {
            choiceLog.answers.push_back (choice);
            showMessageModal ("Hotovo", CUE_TEXT ("Uloženo."));
        });
        window = waitForFrontDialog (20000);
        ASSERT_NE (window, nullptr);
        auto* second = findByText<juce::TextButton> (*window, CUE_TEXT ("Uložit"));
        ASSERT_NE (second, nullptr);
        clickThroughServer (input, *second);
        ASSERT_TRUE (waitUntilDeleted (window, 20000));
        EXPECT_EQ (choiceLog.answers, std::vector<int> { 2 });

        SafeWindow message = waitForFrontDialog (20000);
        ASSERT_NE (message, nullptr);
        EXPECT_EQ (message->getName(), "Hotovo");
        ASSERT_TRUE (waitForFocus (message));
        ASSERT_TRUE (input.typeKey (XK_Escape));
        ASSERT_TRUE (waitUntilDeleted (message, 20000));
        EXPECT_EQ (choiceLog.answers, std::vector<int> { 2 });
    }
} // namespace

class DialogsOnTheirOwnXServer : public DialogTest
{
};

TEST_F (DialogsOnTheirOwnXServer, KeysAndClicksFromTheServerAnswerOrCloseTheDialogs)
{
    if (std::getenv (childMarker) != nullptr)
    {
        runOnThisServer();
        return;
    }

    const auto run = rerunCurrentTestOnPrivateXServer ("1280x800x24", { { childMarker, "1" } }, 120000);
    EXPECT_EQ (run.exitCode, std::optional<int> (0)) << run.output.joinIntoString ("\n");
}
} // namespace cue
