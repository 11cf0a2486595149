// The GO key on the jingle page through a real X server: space typed through XTest
// starts the selected jingle, nothing without one, also after a row's controls were
// clicked through the server. The test starts a private Xvfb and runs itself again as a
// child on it, so no other test's window can take the keyboard.

#include "app/MainWindow.h"
#include "support/PrivateXServerRun.h"

#include "support/JingleEngines.h"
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
    constexpr const char* childMarker = "FERROLIN_JINGLE_KEY_XSERVER_CHILD";
    constexpr int patientMs = 20000;

    class JingleKey : public test::IsolatedTest
    {
    };

    void runOnThisServer (const juce::File& folder)
    {
        test::XTestInput input;
        ASSERT_TRUE (input.isAvailable());

        MainWindow window;
        auto* content = window.getMainComponent();
        auto& engine = content->getEngine();
        content->showJinglePage (true);
        ASSERT_TRUE (test::pumpUntil ([&] { return window.getPeer() != nullptr && window.getPeer()->isFocused(); }, patientMs));
        ASSERT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 2; }, patientMs));

        // No jingle, nothing selected: space plays nothing (and does not reach the player).
        ASSERT_TRUE (input.typeKey (XK_space));
        test::pumpMessages (300);
        EXPECT_EQ (test::busyJingleSlots (engine), 0);
        EXPECT_EQ (engine.getNumActiveVoices(), 0);

        auto& library = content->getJingleLibrary();
        for (auto name : { "a", "b" })
            ASSERT_EQ (library.addFile (folder.getChildFile (juce::String (name) + ".wav"), -1), "");
        content->refreshJinglePage();
        auto& page = content->getJinglePanel();
        const auto a = library.getItems()[0].id, b = library.getItems()[1].id;

        // The second row selected by a click on it (its middle is the empty zone band),
        // then its loop switch clicked.
        ASSERT_TRUE (test::clickThroughServer (input, *page.getRow (1), patientMs));
        ASSERT_EQ (page.getSelectedId(), b);
        ASSERT_TRUE (test::clickThroughServer (input, page.getRow (1)->getFlagToggle (JingleRow::Flag::loop), patientMs));
        ASSERT_TRUE (test::pumpUntil ([&] { return library.find (b)->loop; }, patientMs)) << "the click arrives with its release";

        ASSERT_TRUE (input.typeKey (XK_space));
        EXPECT_TRUE (test::pumpUntil ([&] { return content->getJingleControl().isJinglePlaying (b); }, patientMs))
            << "space after a click on a row's switch is GO";
        EXPECT_FALSE (content->getJingleControl().isJinglePlaying (a));
        EXPECT_EQ (engine.getNumActiveVoices(), 0);

        // Space again starts a second instance; the first row's play button is a click.
        ASSERT_TRUE (input.typeKey (XK_space));
        EXPECT_TRUE (test::pumpUntil ([&] { return test::busyJingleSlots (engine) == 2; }, patientMs));
        ASSERT_TRUE (test::clickThroughServer (input, page.getRow (0)->getPlayButton(), patientMs));
        EXPECT_TRUE (test::pumpUntil ([&] { return content->getJingleControl().isJinglePlaying (a); }, patientMs));
        ASSERT_EQ (page.getSelectedId(), a) << "a play button selects its row";
        ASSERT_TRUE (input.typeKey (XK_space));
        EXPECT_TRUE (test::pumpUntil ([&] { return test::busyJingleSlots (engine) == 4; }, patientMs))
            << "space after a click on a play button starts the newly selected jingle again";

        content->stopAllJingles();
    }
} // namespace

TEST_F (JingleKey, SpaceThroughTheXServerPlaysTheSelectedJingle)
{
    if (const char* folder = std::getenv (childMarker))
    {
        runOnThisServer (juce::File (juce::String (juce::CharPointer_UTF8 (folder))));
        return;
    }

    for (auto name : { "a", "b" })
    {
        test::WavSpec spec;
        spec.frames = 48000 * 20;
        spec.level = 0.1f;
        ASSERT_TRUE (test::writeWav (temp.file (juce::String ("jingles/") + name + ".wav"), spec));
    }
    const auto run = test::rerunCurrentTestOnPrivateXServer (
        "1600x1000x24", { { childMarker, temp.file ("jingles").getFullPathName().toStdString() } }, 180000);
    EXPECT_EQ (run.exitCode, std::optional<int> (0)) << run.output.joinIntoString ("\n");
}
} // namespace cue
