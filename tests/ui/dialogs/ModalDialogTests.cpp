// The three modal dialogs as real windows: answers through real clicks and keys on
// their windows, the closes that answer nothing, sizes and layouts.

#include "support/DialogTestKit.h"
#include "platform/Text.h"
#include "support/WindowInput.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/ModalDialogs.h"
#include "ui/dialogs/NoticesWindow.h"

#include <cmath>

namespace cue
{
namespace
{
    using namespace cue::test;
    using SafeWindow = juce::Component::SafePointer<juce::DialogWindow>;

    // Gestures shared by the choice and confirm tests. The first three click a button found by its
    // text; the last two close the window without a button.
    enum class Gesture
    {
        clickFirst,
        clickSecond,
        clickCancel,
        escape,
        titleBarClose
    };

    // Used only in SCOPED_TRACE text, so a failing case names its gesture.
    const char* name (Gesture g)
    {
        switch (g)
        {
            case Gesture::clickFirst: return "first";
            case Gesture::clickSecond: return "second";
            case Gesture::clickCancel: return "cancel";
            case Gesture::escape: return "Escape";
            case Gesture::titleBarClose: return "title bar close";
        }
        // Reached only for a value outside the enum, and it keeps every path returning a string.
        return "?";
    }

    /** Carries out the gesture on the window; the button is looked up by its text. */
    void perform (juce::DialogWindow& window, Gesture g, const juce::String& buttonText)
    {
        // Escape and the title-bar close ignore buttonText.
        if (g == Gesture::escape)
        {
            ASSERT_TRUE (pressKeyThroughPeer (window, juce::KeyPress (juce::KeyPress::escapeKey)));
            return;
        }
        if (g == Gesture::titleBarClose)
        {
            ASSERT_TRUE (closeThroughTitleBar (window));
            return;
        }
        auto* button = findByText<juce::TextButton> (window, buttonText);
        ASSERT_NE (button, nullptr) << buttonText;
        // A button found by its text must also be showing, or the click would not be a real
        // operator's click.
        ASSERT_TRUE (button->isShowing()) << buttonText;
        ASSERT_TRUE (clickThroughPeer (*button));
    }

    // Returns the button's bounds within its parent, the dialog content. When no button has that
    // text it returns an empty rectangle, so a missing button compares unequal to any real layout.
    juce::Rectangle<int> boundsInContent (juce::DialogWindow& window, const juce::String& buttonText)
    {
        auto* button = findByText<juce::TextButton> (window, buttonText);
        return button != nullptr ? button->getBoundsInParent() : juce::Rectangle<int>();
    }
} // namespace

class ModalDialogs : public DialogTest
{
};

TEST_F (ModalDialogs, Choice3AnswersOneTwoOrZeroAndClosesWithoutAnAnswer)
{
    // Clicks on the first, second and cancel buttons must answer 1, 2 and 0. Escape and the
    // title-bar close must leave the log empty.
    struct Case
    {
        juce::String second;
        Gesture gesture;
        std::optional<int> expected;
    };
    // An empty second text means no second button, so those cases have no clickSecond.
    const Case cases[] = {
        { CUE_TEXT ("Uložit jinam"), Gesture::clickFirst, 1 },  { CUE_TEXT ("Uložit jinam"), Gesture::clickSecond, 2 },
        { CUE_TEXT ("Uložit jinam"), Gesture::clickCancel, 0 }, { CUE_TEXT ("Uložit jinam"), Gesture::escape, std::nullopt },
        { CUE_TEXT ("Uložit jinam"), Gesture::titleBarClose, std::nullopt },
        { {}, Gesture::clickFirst, 1 },              { {}, Gesture::clickCancel, 0 },
        { {}, Gesture::escape, std::nullopt },       { {}, Gesture::titleBarClose, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("second \"") + c.second + "\", " + name (c.gesture));
        AnswerLog<int> log;
        showChoice3Modal ("Soubor existuje", CUE_TEXT ("Co s ním?"), CUE_TEXT ("Přepsat"), c.second, log.callback());
        EXPECT_TRUE (log.answers.empty()); // the launcher returns before any answer

        SafeWindow window = waitForFrontDialog();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Soubor existuje");

        // The cancel label is translated, so the lookup uses the same CUE_TR text that the dialog
        // shows.
        const auto cancelText = CUE_TR ("Zrušit");
        // The text follows the gesture. For Escape and the title bar it is passed but unused.
        perform (*window, c.gesture,
                 c.gesture == Gesture::clickFirst    ? CUE_TEXT ("Přepsat")
                 : c.gesture == Gesture::clickSecond ? c.second
                                                     : cancelText);
        ASSERT_TRUE (waitUntilDeleted (window));

        if (c.expected)
            EXPECT_EQ (log.answers, std::vector<int> { *c.expected });
        else
            EXPECT_TRUE (log.answers.empty());
        // No modal component may be left after a case, so the next case's dialog is alone.
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

TEST_F (ModalDialogs, Choice3LaysItsButtonsOutFromTheRight)
{
    // Inner row: x 16..544 at y 182..214 in a 560 x 230 content.
    struct Case
    {
        juce::String second;
        juce::Rectangle<int> cancel, secondButton, first;
    };
    // Buttons are placed from the right edge at 544 with gaps of 8: cancel spans 434..544 (110
    // wide), second 256..426 and first 78..248 (170 wide each). With no second button, the first
    // takes the second's place at 256.
    const Case cases[] = {
        { CUE_TEXT ("Druhá"), { 434, 182, 110, 32 }, { 256, 182, 170, 32 }, { 78, 182, 170, 32 } },
        { {}, { 434, 182, 110, 32 }, {}, { 256, 182, 170, 32 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("second \"" + c.second + "\"");
        showChoice3Modal ("T", "M", CUE_TEXT ("První"), c.second, [] (int) {});
        SafeWindow window = waitForFrontDialog();
        ASSERT_NE (window, nullptr);
        ASSERT_NE (window->getContentComponent(), nullptr);
        EXPECT_EQ (window->getContentComponent()->getBounds().getWidth(), 560);
        EXPECT_EQ (window->getContentComponent()->getBounds().getHeight(), 230);
        EXPECT_EQ (boundsInContent (*window, CUE_TR ("Zrušit")), c.cancel);
        EXPECT_EQ (boundsInContent (*window, CUE_TEXT ("První")), c.first);
        if (c.second.isNotEmpty())
        {
            EXPECT_EQ (boundsInContent (*window, c.second), c.secondButton);
        }

        // The absent second button is not on screen at all.
        int buttonsShown = 0;
        // Counts only visible direct children that are text buttons, so a hidden second button is
        // not counted even if it exists.
        for (auto* child : window->getContentComponent()->getChildren())
            if (dynamic_cast<juce::TextButton*> (child) != nullptr && child->isVisible())
                ++buttonsShown;
        EXPECT_EQ (buttonsShown, c.second.isNotEmpty() ? 3 : 2);

        auto* first = findByText<juce::TextButton> (*window, CUE_TEXT ("První"));
        ASSERT_NE (first, nullptr);
        // In both cases the first button's face is red at alpha 0.85.
        EXPECT_EQ (first->findColour (juce::TextButton::buttonColourId),
                   juce::Colour (palette::dangerRed).withAlpha (0.85f));

        ASSERT_TRUE (pressKeyThroughPeer (*window, juce::KeyPress (juce::KeyPress::escapeKey)));
        ASSERT_TRUE (waitUntilDeleted (window));
    }
}

TEST_F (ModalDialogs, ConfirmAnswersTrueOrFalseAndNothingOnEscape)
{
    struct Case
    {
        juce::String cancelText;
        bool destructive;
        Gesture gesture;
        std::optional<bool> expected;
    };
    // The cases cover an empty cancel text (which gives the translated default) and a given one,
    // destructive or not. Clicks answer true or false; Escape and the title bar answer nothing.
    const Case cases[] = {
        { {}, true, Gesture::clickFirst, true },
        { {}, true, Gesture::clickCancel, false },
        { {}, false, Gesture::escape, std::nullopt },
        { "Ponechat", false, Gesture::clickCancel, false },
        { "Ponechat", false, Gesture::titleBarClose, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("cancel \"") + c.cancelText + "\", " + name (c.gesture));
        AnswerLog<bool> log;
        showConfirmModal ("Smazat cue", "Opravdu smazat?", "Smazat", log.callback(), c.cancelText, c.destructive);
        SafeWindow window = waitForFrontDialog();
        ASSERT_NE (window, nullptr);

        // An empty cancel text gives the translated default.
        const auto cancelShown = c.cancelText.isNotEmpty() ? c.cancelText : CUE_TR ("Zrušit");
        auto* cancel = findByText<juce::TextButton> (*window, cancelShown);
        auto* confirm = findByText<juce::TextButton> (*window, "Smazat");
        ASSERT_NE (cancel, nullptr);
        ASSERT_NE (confirm, nullptr);
        // Both buttons are 150 wide at y 182, with a gap of 8: cancel spans 176..326 and confirm
        // 334..484.
        EXPECT_EQ (confirm->getBoundsInParent(), juce::Rectangle<int> (334, 182, 150, 32));
        EXPECT_EQ (cancel->getBoundsInParent(), juce::Rectangle<int> (176, 182, 150, 32));

        // Destructive: red with white text; otherwise blue with white text.
        const auto face = c.destructive ? juce::Colour (palette::dangerRed) : juce::Colour (palette::accentBlue);
        EXPECT_EQ (confirm->findColour (juce::TextButton::buttonColourId), face.withAlpha (0.85f));
        EXPECT_EQ (confirm->findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffffff));

        perform (*window, c.gesture, c.gesture == Gesture::clickFirst ? juce::String ("Smazat") : cancelShown);
        ASSERT_TRUE (waitUntilDeleted (window));
        if (c.expected)
            EXPECT_EQ (log.answers, std::vector<bool> { *c.expected });
        else
            EXPECT_TRUE (log.answers.empty());
    }
}

TEST_F (ModalDialogs, ADialogAnswersOnlyOnceEvenWhenClickedAgainWhileClosing)
{
    AnswerLog<bool> log;
    showConfirmModal ("T", "M", "Ano", log.callback(), {}, false);
    SafeWindow window = waitForFrontDialog();
    ASSERT_NE (window, nullptr);
    auto* confirm = findByText<juce::TextButton> (*window, "Ano");
    auto* cancel = findByText<juce::TextButton> (*window, CUE_TR ("Zrušit"));
    ASSERT_TRUE (confirm != nullptr && cancel != nullptr);

    // A fast double click, and a click on the other button, before the window is gone.
    ASSERT_TRUE (clickThroughPeer (*confirm));
    // This click and the click on cancel land while the window is already closing, and the log
    // must still hold the single true.
    ASSERT_TRUE (clickThroughPeer (*confirm));
    ASSERT_TRUE (clickThroughPeer (*cancel));
    ASSERT_TRUE (waitUntilDeleted (window));
    EXPECT_EQ (log.answers, std::vector<bool> { true });
}

TEST_F (ModalDialogs, ACallbackThatOpensAnotherDialogFindsTheFirstOneClosed)
{
    std::vector<juce::String> events;
    SafeWindow second;
    // Each callback opens the next dialog from inside itself: the choice, then the confirm, then a
    // message.
    showChoice3Modal (CUE_TEXT ("Otevřít show"), CUE_TEXT ("Uložit změny?"), "Zahodit", CUE_TEXT ("Uložit"), [&] (int choice) {
        events.push_back ("choice " + juce::String (choice));
        // The first dialog has left its modal state: the new one is the only one.
        events.push_back ("modal " + juce::String (juce::ModalComponentManager::getInstance()->getNumModalComponents()));
        // The confirm's callback records its answer before it opens the message.
        showConfirmModal (CUE_TEXT ("Uložit"), CUE_TEXT ("Přepsat soubor?"), CUE_TEXT ("Přepsat"), [&] (bool ok) {
            events.push_back (ok ? "confirmed" : "declined");
            showMessageModal ("Hotovo", CUE_TEXT ("Uloženo."));
        }, {}, true);
    });

    SafeWindow first = waitForFrontDialog();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (findByText<juce::TextButton> (*first, CUE_TEXT ("Uložit")), nullptr);
    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*first, CUE_TEXT ("Uložit"))));
    ASSERT_TRUE (waitUntilDeleted (first));

    second = waitForFrontDialog();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getName(), CUE_TEXT ("Uložit"));
    ASSERT_NE (findByText<juce::TextButton> (*second, CUE_TEXT ("Přepsat")), nullptr);
    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*second, CUE_TEXT ("Přepsat"))));
    ASSERT_TRUE (waitUntilDeleted (second));

    SafeWindow third = waitForFrontDialog();
    ASSERT_NE (third, nullptr);
    EXPECT_EQ (third->getName(), "Hotovo");
    // Only the message is left on the desktop, so the choice and confirm windows have both been
    // deleted.
    EXPECT_EQ (dialogWindowsOnDesktop().size(), 1u);
    ASSERT_NE (findByText<juce::TextButton> (*third, "OK"), nullptr);
    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*third, "OK")));
    ASSERT_TRUE (waitUntilDeleted (third));

    // The message has no callback, so the events end at "confirmed". "modal 0" was read inside the
    // choice callback, before the confirm was shown.
    EXPECT_EQ (events, (std::vector<juce::String> { "choice 2", "modal 0", "confirmed" }));
}

TEST (MessageModalHeight, BodyIsTheLaidOutTextPlusEightHeldToFortyAndFourHundredThirty)
{
    struct Case
    {
        float textHeight;
        int dialogHeight;
    };
    // The dialog height is the body plus 104, where the body is the text plus 8, held to 40..430
    // and rounded up. For example, 32 gives 40 (144); 32.01 gives 40.01, rounded to 41 (145); 100
    // gives 108 (212); 421.2 gives 429.2, rounded to 430 (534). Negative, NaN and infinite heights
    // all give 144.
    for (auto c : { Case { 0.0f, 144 }, Case { 16.0f, 144 }, Case { 32.0f, 144 }, Case { 32.01f, 145 },
                    Case { 100.0f, 212 }, Case { 421.2f, 534 }, Case { 422.0f, 534 }, Case { 422.5f, 534 },
                    Case { 1.0e6f, 534 }, Case { -5.0f, 144 }, Case { std::nanf (""), 144 },
                    Case { INFINITY, 144 } })
        EXPECT_EQ (messageModal::heightForTextHeight (c.textHeight), c.dialogHeight) << c.textHeight;
}

TEST (MessageModalHeight, LongerMessagesNeverGiveASmallerDialog)
{
    juce::String message;
    int previous = 0;
    // Each pass appends one line, so the message only grows. Its height must never fall, and forty
    // lines reach the 534 cap.
    for (int line = 0; line < 40; ++line)
    {
        message << "Soubor zvuk-" << line << CUE_TEXT (".wav chybí a cue zůstane OFFLINE, dokud se soubor nenajde.\n");
        const auto h = messageModal::height (message);
        EXPECT_GE (h, previous) << line;
        EXPECT_GE (h, 144);
        EXPECT_LE (h, 534);
        previous = h;
    }
    EXPECT_EQ (previous, 534);
    // Above 422 the text plus 8 would pass the 430 body cap, so the last message has to scroll.
    EXPECT_GT (messageModal::laidOutTextHeight (message), 422.0f);
}

TEST_F (ModalDialogs, MessageWindowIs440By144ForOneLineAnd440By534WhenItScrolls)
{
    juce::String longMessage;
    // Sixty lines lie far past the 430-pixel body cap.
    for (int line = 0; line < 60; ++line)
        longMessage << CUE_TEXT ("Řádek ") << line << CUE_TEXT (" dlouhého hlášení.\n");

    struct Case
    {
        juce::String message;
        int height;
        bool scrolls;
    };
    for (const auto& c : { Case { CUE_TEXT ("Show je uložena."), 144, false }, Case { longMessage, 534, true } })
    {
        SCOPED_TRACE (c.height);
        showMessageModal (CUE_TEXT ("Zpráva"), c.message);
        SafeWindow window = waitForFrontDialog();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getWidth(), 440);
        EXPECT_EQ (window->getHeight(), c.height);
        ASSERT_NE (window->getPeer(), nullptr);
        EXPECT_EQ (window->getPeer()->getBounds().getWidth(), 440);
        EXPECT_EQ (window->getPeer()->getBounds().getHeight(), c.height);
        EXPECT_FALSE (window->isResizable());

        auto* body = findFirst<juce::TextEditor> (*window);
        ASSERT_NE (body, nullptr);
        EXPECT_EQ (body->getText(), c.message);
        // The body is the dialog height less 104: for one line, 144 − 104 = 40.
        EXPECT_EQ (body->getHeight(), c.height - 104);
        EXPECT_TRUE (body->isReadOnly());
        // Only the long message lays out taller than its body.
        EXPECT_EQ (body->getTextHeight() > body->getHeight(), c.scrolls);

        auto* ok = findByText<juce::TextButton> (*window, "OK");
        ASSERT_NE (ok, nullptr);
        // OK sits 16 from the right (314 + 110 = 424 of 440) and 48 up from the bottom.
        EXPECT_EQ (ok->getBoundsInParent(), juce::Rectangle<int> (314, c.height - 48, 110, 32));
        ASSERT_TRUE (clickThroughPeer (*ok));
        ASSERT_TRUE (waitUntilDeleted (window));
    }
}

TEST_F (ModalDialogs, CloseEnclosingDialogClosesOnlyItsOwnWindow)
{
    showMessageModal (CUE_TEXT ("Spodní"), "A");
    SafeWindow lower = waitForFrontDialog();
    showMessageModal (CUE_TEXT ("Horní"), "B");
    SafeWindow upper = waitForFrontDialog();
    ASSERT_TRUE (lower != nullptr && upper != nullptr);
    ASSERT_NE (lower.getComponent(), upper.getComponent());

    // A click on the lower window is blocked while the upper one is up.
    ASSERT_TRUE (clickThroughPeer (*findByText<juce::TextButton> (*lower, "OK")));
    // Gives the blocked click time to arrive; the lower window must still exist afterwards.
    pumpMessages (50);
    EXPECT_NE (lower, nullptr);

    // Given the upper window's content component, closeEnclosingDialog must close that window
    // alone.
    closeEnclosingDialog (*upper->getContentComponent());
    ASSERT_TRUE (waitUntilDeleted (upper));
    EXPECT_NE (lower, nullptr);
    // With the upper window gone, the lower window is the front modal component again.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getModalComponent (0), lower.getComponent());

    // A component in no dialog is left alone.
    juce::Label loose;
    // A label that sits in no window must leave every dialog open.
    closeEnclosingDialog (loose);
    EXPECT_NE (lower, nullptr);
}
} // namespace cue

namespace cue
{
// Five windows are opened, and each ASSERT waits for the new one to reach the front before the
// next is opened.
TEST_F (ModalDialogs, AQuitWithDialogsOpenClosesThemAllAndCallsNothing)
{
    AnswerLog<bool> confirmLog;
    AnswerLog<int> choiceLog;
    showConfirmModal ("Smazat", "?", "Smazat", confirmLog.callback(), {}, true);
    ASSERT_NE (waitForFrontDialog(), nullptr);
    showChoice3Modal ("Volba", "?", "A", "B", choiceLog.callback());
    ASSERT_NE (waitForFrontDialog(), nullptr);
    showAboutDialog ("1.0.0");
    ASSERT_NE (waitForFrontDialog(), nullptr);
    showNoticesWindow();
    ASSERT_NE (waitForFrontDialog(), nullptr);
    showMessageModal (CUE_TEXT ("Zpráva"), "!");
    ASSERT_NE (waitForFrontDialog(), nullptr);
    ASSERT_EQ (test::dialogWindowsOnDesktop().size(), 5u);

    // The application's quit: cancel every modal dialog, then pump in up to five
    // 50 ms passes while any remain, and one more pass.
    auto* modal = juce::ModalComponentManager::getInstance();
    // All five, the About and notices windows included, are modal.
    ASSERT_EQ (modal->getNumModalComponents(), 5);
    modal->cancelAllModalComponents();
    // The loop stops as soon as none remain, and the pass after it runs in any case.
    for (int pass = 0; pass < 5 && modal->getNumModalComponents() > 0; ++pass)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (modal->getNumModalComponents(), 0);
    // Windows leaving the desktop is awaited apart from the modal count, since a count of zero
    // alone does not show that they are gone.
    EXPECT_TRUE (test::pumpUntil ([] { return test::dialogWindowsOnDesktop().empty(); }));
    // Cancelled dialogs call nothing back, so both logs stay empty.
    EXPECT_TRUE (confirmLog.answers.empty());
    EXPECT_TRUE (choiceLog.answers.empty());
}
} // namespace cue
