// Files named to the program that lead to nothing, in the real window's status banner.

#include "app/MainWindow.h"
#include "platform/Text.h"
#include "support/AudioEngineTestAccess.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WindowInput.h"
#include "support/X11Windows.h"
#include "ui/common/CueLookAndFeel.h"

#include <gtest/gtest.h>

namespace cue
{
// Each test has the base fixture's isolation, and SetUp calls holdWindowManagerAtoms before any
// window is made.
class MissingFilesBanner : public test::IsolatedTest
{
protected:
    void SetUp() override { test::holdWindowManagerAtoms(); }
};

TEST_F (MissingFilesBanner, NamedUntilClickedAndGivingWayToTheCards)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    // getBannerLabel gives a const reference, so the label is cast to mutable and can be handed to
    // the click helper below.
    auto& banner = const_cast<juce::Label&> (content->getBannerLabel());
    auto& engine = content->getEngine();
    // Lets the new window handle its start-up messages; after that, no notice may be showing.
    test::pumpMessages (100);
    ASSERT_TRUE (banner.getText().isEmpty()) << banner.getText();

    content->reportMissingFiles ({ CUE_TEXT ("/home/op/večer.tambrel") });
    // The repeated path is not listed twice, and the new path follows it in the order reported.
    content->reportMissingFiles ({ "/home/op/jingly.quivette", CUE_TEXT ("/home/op/večer.tambrel") });
    const auto notice = CUE_TEXT ("⚠  Soubor neexistuje: /home/op/večer.tambrel, /home/op/jingly.quivette");
    EXPECT_EQ (banner.getText(), notice) << "a second report adds what is new";
    EXPECT_EQ (banner.findColour (juce::Label::textColourId), juce::Colour (palette::amber));

    // A card that goes missing matters more during a show; the notice waits behind it.
    AudioEngineTestAccess::setMissingSecondaryDevices (engine, { "USB Karta" });
    engine.publishStatus();
    EXPECT_TRUE (banner.getText().contains ("USB Karta")) << banner.getText();
    AudioEngineTestAccess::setMissingSecondaryDevices (engine, {});
    engine.publishStatus();
    EXPECT_EQ (banner.getText(), notice);
    EXPECT_EQ (banner.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // The operator has read it: a click puts it away.
    ASSERT_TRUE (test::clickThroughPeer (banner));
    // The click is handled through the message loop, so the test waits for the text to clear
    // rather than checking at once.
    EXPECT_TRUE (test::pumpUntil ([&] { return banner.getText().isEmpty(); })) << banner.getText();
    EXPECT_EQ (banner.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    engine.publishStatus();
    EXPECT_TRUE (banner.getText().isEmpty()) << "it does not come back";

    content->reportMissingFiles ({});
    EXPECT_TRUE (banner.getText().isEmpty()) << "nothing to tell, nothing shown";
}
} // namespace cue
