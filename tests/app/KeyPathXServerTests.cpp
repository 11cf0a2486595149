// The operator's keyboard through a real X server: space typed through XTest reaches the
// main window's key mappings and starts a cue, also after a dialog opened from a menu
// has been closed, without a click into the window. The test starts a private Xvfb and
// runs itself again as a child on it, so no other test's window can take the keyboard.

#include "app/MainWindow.h"
#include "support/PrivateXServerRun.h"
#include "platform/Text.h"

#include "support/DialogTestKit.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/XTestInput.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>

namespace cue
{
namespace
{
    constexpr const char* childMarker = "FERROLIN_KEYPATH_XSERVER_CHILD";
    constexpr int patientMs = 20000;

    juce::Button* findButton (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                return b;
            if (auto* deeper = findButton (*child, text))
                return deeper;
        }
        return nullptr;
    }

    class KeyPath : public test::IsolatedTest
    {
    };

    void runOnThisServer (const juce::File& wav)
    {
        test::XTestInput input;
        ASSERT_TRUE (input.isAvailable());

        MainWindow window;
        auto* content = window.getMainComponent();
        auto& engine = content->getEngine();
        for (int i = 0; i < 3; ++i)
        {
            CueItem cue;
            cue.name = "cue " + juce::String (i);
            cue.file = wav;
            cue.fadeOutMs = 20.0;
            content->getShow().addCue (cue);
        }
        content->getShow().global.mode = PlayMode::cueAuto;

        // No click: the window takes the keyboard by itself once it is on screen.
        ASSERT_TRUE (test::pumpUntil ([&] { return window.getPeer() != nullptr && window.getPeer()->isFocused(); }, patientMs));
        ASSERT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 2; }, patientMs));

        ASSERT_TRUE (input.typeKey (XK_space));
        ASSERT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 1; }, patientMs)) << "space is GO";
        EXPECT_EQ (content->getTransport().getCurrentIndex(), 0);

        // The About box, from its menu, by the pointer.
        auto* about = findButton (*content, juce::translate ("About"));
        ASSERT_NE (about, nullptr);
        ASSERT_TRUE (test::clickThroughServer (input, *about, patientMs));
        juce::Component* menu = nullptr;
        ASSERT_TRUE (test::pumpUntil ([&] { return (menu = test::findPopupMenu (window)) != nullptr; }, patientMs));
        const auto items = test::popupMenuItems (*menu);
        ASSERT_FALSE (items.empty());
        ASSERT_TRUE (test::clickThroughServer (input, *items.back(), patientMs)); // "O aplikaci…"
        juce::DialogWindow* box = nullptr;
        ASSERT_TRUE (test::pumpUntil ([&] { return (box = test::findDialogTitled (CUE_TEXT ("O aplikaci"))) != nullptr; }, patientMs));
        const juce::Component::SafePointer<juce::DialogWindow> safeBox (box);
        ASSERT_TRUE (test::pumpUntil ([&] { return safeBox != nullptr && safeBox->getPeer() != nullptr && safeBox->getPeer()->isFocused(); },
                                      patientMs));

        // Space while the box is up is not GO.
        ASSERT_TRUE (input.typeKey (XK_space));
        test::pumpMessages (200);
        EXPECT_EQ (content->getTransport().getCurrentIndex(), 0);

        ASSERT_TRUE (input.typeKey (XK_Escape));
        ASSERT_TRUE (test::pumpUntil ([&] { return safeBox == nullptr; }, patientMs));

        // Back in the main window without a click: space is GO again.
        ASSERT_TRUE (input.typeKey (XK_space));
        EXPECT_TRUE (test::pumpUntil ([&] { return content->getTransport().getCurrentIndex() == 1; }, patientMs))
            << "GO after the About box closed";
        engine.fadeOutAll (0.0);
    }
} // namespace

TEST_F (KeyPath, SpaceThroughTheXServerStartsACueAlsoAfterADialogClosed)
{
    if (std::getenv (childMarker) != nullptr)
    {
        runOnThisServer (juce::File (juce::String (juce::CharPointer_UTF8 (std::getenv (childMarker)))));
        return;
    }

    const auto wav = temp.file ("cue.wav");
    test::WavSpec spec;
    spec.frames = 48000 * 20;
    spec.level = 0.1f;
    ASSERT_TRUE (test::writeWav (wav, spec));

    const auto run = test::rerunCurrentTestOnPrivateXServer ("1600x1000x24",
                                                             { { childMarker, wav.getFullPathName().toStdString() } }, 180000);
    EXPECT_EQ (run.exitCode, std::optional<int> (0)) << run.output.joinIntoString ("\n");
}
} // namespace cue
