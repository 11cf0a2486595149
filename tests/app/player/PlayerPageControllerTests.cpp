#include "app/player/PlayerPageController.h"
#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/player/PlayerToolbar.h"

#include "support/AppServicesKit.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    /** The player page without a window: the services, the toolbar and its controller. */
    struct PlayerPage : test::IsolatedTest, test::AppServicesKit
    {
        PlayerPage() : AppServicesKit (temp.file ("app.xml")) {}

        PlayerToolbar toolbar;
        PlayerPageController controller { services, toolbar };

        template <typename Type = juce::Button>
        Type* control (const juce::String& tooltipStart)
        {
            for (auto* child : toolbar.getChildren())
                if (auto* c = dynamic_cast<Type*> (child))
                    if (auto* tip = dynamic_cast<juce::TooltipClient*> (child); tip != nullptr && tip->getTooltip().startsWith (tooltipStart))
                        return c;
            return nullptr;
        }

        juce::Button* mode() { return control (CUE_TEXT ("CUE MANUAL:")); }
        juce::Label* count()
        {
            for (auto* child : toolbar.getChildren())
                if (auto* l = dynamic_cast<juce::Label*> (child); l != nullptr && l->getText().endsWith ("skladeb"))
                    return l;
            return nullptr;
        }
    };
} // namespace

TEST (ModeButtonLook, Table)
{
    struct Case { int mode; const char* text; juce::Colour colour; };
    const Case cases[] = {
        { 0, "CUE MANUAL", juce::Colour (palette::darkSurface) },
        { 1, "CUE AUTO", juce::Colour (palette::accentBlue).withAlpha (0.85f) },
        { 2, "REGULAR PLAYER", juce::Colour (palette::goGreen).withAlpha (0.85f) },
        { 7, "", juce::Colour (0x00000000) },
    };
    for (const auto& c : cases)
    {
        const auto look = modeButtonLook (static_cast<PlayMode> (c.mode));
        EXPECT_EQ (look.text, c.text) << c.mode;
        EXPECT_EQ (look.colour, c.colour) << c.mode;
    }
    EXPECT_EQ (cueCountText (12), CUE_TEXT ("12 skladeb"));
}

TEST_F (PlayerPage, TheToolbarShowsTheShowAndOnlyWiredControlsAreEnabled)
{
    show.global.mode = PlayMode::regularPlayer;
    show.global.repeatAll = true;
    show.global.masterGainDb = -12.0;
    show.addCue ({});
    show.addCue ({});
    controller.showShow();

    ASSERT_NE (mode(), nullptr);
    EXPECT_EQ (mode()->getButtonText(), "REGULAR PLAYER");
    ASSERT_NE (count(), nullptr);
    EXPECT_EQ (count()->getText(), CUE_TEXT ("2 skladeb"));
    EXPECT_TRUE (control (CUE_TEXT ("Opakovat vše"))->getToggleState());
    EXPECT_FALSE (control (CUE_TEXT ("Move next auto"))->getToggleState());
    auto* fader = control<juce::Slider> (CUE_TEXT ("Master hlasitost"));
    ASSERT_NE (fader, nullptr);
    EXPECT_DOUBLE_EQ (fader->getValue(), -12.0);

    // The list buttons, the mode and the ducking toggle arrive with their features.
    for (const char* tip : { "Přidat skladby", "Odebrat vybranou", "Posunout skladbu nahoru", "Posunout skladbu dolů",
                             "CUE MANUAL:", "Ducking (voiceover)" })
        EXPECT_FALSE (control (CUE_TEXT (tip))->isEnabled()) << tip;
    for (const char* tip : { "Move next auto", "Opakovat vše", "Referenční tón" })
        EXPECT_TRUE (control (CUE_TEXT (tip))->isEnabled()) << tip;
    EXPECT_TRUE (fader->isEnabled());
}

TEST_F (PlayerPage, TogglesAreSavedAtOnceWhileToneAndFaderAreNot)
{
    control (CUE_TEXT ("Opakovat vše"))->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return show.global.repeatAll; }));
    auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr) << "the repeat toggle writes the settings";
    EXPECT_TRUE (xml->getBoolAttribute ("repeatAll"));

    control (CUE_TEXT ("Move next auto"))->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return show.global.moveNextAuto; }));
    xml = juce::XmlDocument::parse (file);
    EXPECT_TRUE (xml->getBoolAttribute ("moveNextAuto"));

    ASSERT_TRUE (file.deleteFile());
    control (CUE_TEXT ("Referenční tón"))->triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return engine.isTestToneOn(); }));
    control<juce::Slider> (CUE_TEXT ("Master hlasitost"))->setValue (-20.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (show.global.masterGainDb, -20.0);
    EXPECT_NEAR (engine.getMasterGain(), 0.1f, 1.0e-4f);
    EXPECT_FALSE (file.exists()) << "neither the tone nor the fader is saved";

    // A value changed elsewhere reaches the toggle without firing it.
    show.global.repeatAll = false;
    controller.syncRepeatToggle();
    EXPECT_FALSE (control (CUE_TEXT ("Opakovat vše"))->getToggleState());
    EXPECT_FALSE (file.exists());
}
} // namespace cue
