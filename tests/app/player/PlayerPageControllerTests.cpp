/*
 * Tests the player page controller against real services, a real toolbar and a fake cue list. Each
 * test changes the show or calls a controller command, or clicks a toolbar control. It then checks
 * what the toolbar shows, where the transport stands, which list calls were recorded and what the
 * settings XML holds. Toolbar controls are found by the start of their tooltip, so the tests
 * depend on those texts. The free rules for button looks, row stepping and the mode cycle are
 * checked as tables without a fixture.
 */
#include "app/player/PlayerPageController.h"
#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/player/PlayerToolbar.h"

#include "support/AppServicesKit.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    /** The player page without a window: the services, the toolbar and its controller. */
    struct PlayerPage : test::IsolatedTest, test::AppServicesKit
    {
        // The services are given a settings file inside this test's own temp folder, so each test
        // starts from no saved settings.
        PlayerPage() : AppServicesKit (temp.file ("app.xml")) {}

        PlayerToolbar toolbar;
        // Declared before controller because members are initialized in declaration order and the
        // controller is handed this object.
        CueListHooks list = fakeList();
        PlayerPageController controller { services, toolbar, list };

        // The cue list as the commands see it: a selection and what was asked of it.
        int selected = -1;
        // selects records every selectRow call in order and deletes every deleteKeyPressed row, so
        // tests can check both the calls and their order.
        std::vector<int> selects, deletes;

        // selectRow both stores the row and records it, so selectedRow answers with the last
        // selection as a real list would; -1 means no selection.
        CueListHooks fakeList()
        {
            CueListHooks h;
            h.selectedRow = [this] { return selected; };
            h.selectRow = [this] (int row) {
                selected = row;
                selects.push_back (row);
            };
            h.deleteKeyPressed = [this] (int row) { deletes.push_back (row); };
            return h;
        }

        /** n cues whose files are one real short WAV (the transport skips missing files). */
        void addPlayableCues (int n)
        {
            // All n cues share one 4800-frame WAV file.
            const auto wav = temp.file ("cue.wav");
            test::WavSpec spec;
            spec.frames = 4800;
            // An ASSERT in a void helper returns only from the helper, so the calling test keeps
            // running with no cues added.
            ASSERT_TRUE (test::writeWav (wav, spec));
            for (int i = 0; i < n; ++i)
            {
                CueItem cue;
                cue.file = wav;
                cue.fadeOutMs = 0.0;
                show.addCue (cue);
            }
        }

        // Returns the first direct toolbar child of type Type whose tooltip starts with
        // tooltipStart, or nullptr when none matches; Type defaults to a button.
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
        // The count label is matched by the end of its text rather than by a tooltip.
        juce::Label* count()
        {
            for (auto* child : toolbar.getChildren())
                if (auto* l = dynamic_cast<juce::Label*> (child); l != nullptr && l->getText().endsWith ("skladeb"))
                    return l;
            return nullptr;
        }
    };
} // namespace

// Each known mode maps to a fixed text and colour; an out-of-range value such as 7 gives empty
// text and a fully transparent colour.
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

// showShow copies the global settings and the cue count into the toolbar: two cues give "2
// skladeb", and the fader shows -12 dB.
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

    // The list buttons, the mode (wired by the window to its command) and the ducking
    // toggle arrive with their features.
    for (const char* tip : { "Přidat skladby", "Odebrat vybranou", "Posunout skladbu nahoru", "Posunout skladbu dolů",
                             "CUE MANUAL:", "Ducking (voiceover)" })
        EXPECT_FALSE (control (CUE_TEXT (tip))->isEnabled()) << tip;
    // Of the controls, only these three toggles and the master fader are enabled.
    for (const char* tip : { "Move next auto", "Opakovat vše", "Referenční tón" })
        EXPECT_TRUE (control (CUE_TEXT (tip))->isEnabled()) << tip;
    EXPECT_TRUE (fader->isEnabled());
}

// The wait pumps the message loop until the model changes, so the XML is read only after the click
// has been handled.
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

    // With the file deleted, any later save would recreate it, so file.exists() detects a write.
    ASSERT_TRUE (file.deleteFile());
    control (CUE_TEXT ("Referenční tón"))->triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return engine.isTestToneOn(); }));
    control<juce::Slider> (CUE_TEXT ("Master hlasitost"))->setValue (-20.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (show.global.masterGainDb, -20.0);
    // -20 dB becomes a linear gain of 10^(-20/20) = 0.1.
    EXPECT_NEAR (engine.getMasterGain(), 0.1f, 1.0e-4f);
    EXPECT_FALSE (file.exists()) << "neither the tone nor the fader is saved";

    // A value changed elsewhere reaches the toggle without firing it.
    show.global.repeatAll = false;
    // syncRepeatToggle pushes the model value into the toggle without notifying, so nothing is
    // saved and the file stays absent.
    controller.syncRepeatToggle();
    EXPECT_FALSE (control (CUE_TEXT ("Opakovat vše"))->getToggleState());
    EXPECT_FALSE (file.exists());
}

// An empty show gives -1 both ways; with no selection both steps give row 0; otherwise the step is
// clamped to 0..count-1, so 9 of 5 becomes 4 both ways.
TEST (PlayerPageRules, SelectionStepsAndTheModeCycle)
{
    struct Case { int selected, count, next, previous; };
    const Case cases[] = {
        { -1, 0, -1, -1 }, { 2, 0, -1, -1 },   // an empty show: nothing
        { -1, 5, 0, 0 },                       // no selection: the first row both ways
        { 0, 5, 1, 0 },                        // previous on the first row stays there
        { 2, 5, 3, 1 },
        { 4, 5, 4, 3 },                        // next on the last row stays there
        { 9, 5, 4, 4 },                        // a selection past the end (rows removed)
        { 0, 1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (rowAfterSelectNext (c.selected, c.count), c.next) << c.selected << "/" << c.count;
        EXPECT_EQ (rowAfterSelectPrevious (c.selected, c.count), c.previous) << c.selected << "/" << c.count;
    }

    EXPECT_EQ (nextPlayMode (PlayMode::cueManual), PlayMode::cueAuto);
    EXPECT_EQ (nextPlayMode (PlayMode::cueAuto), PlayMode::regularPlayer);
    EXPECT_EQ (nextPlayMode (PlayMode::regularPlayer), PlayMode::cueManual);
}

TEST_F (PlayerPage, SelectCommandsMoveTheNextCueOnlyInCueManual)
{
    // Nothing at all on an empty show.
    controller.selectNext();
    // With no cues, neither command calls selectRow.
    controller.selectPrevious();
    EXPECT_TRUE (selects.empty());

    addPlayableCues (3);
    show.global.mode = PlayMode::cueManual;
    // In CUE MANUAL each step moves both the list selection and the transport's next cue; with 3
    // cues, extra selectNext calls stop at row 2.
    controller.selectNext();
    EXPECT_EQ (selected, 0);
    EXPECT_EQ (transport.getNextIndex(), 0);
    controller.selectNext();
    controller.selectNext();
    controller.selectNext();
    EXPECT_EQ (selected, 2);
    EXPECT_EQ (transport.getNextIndex(), 2);
    controller.selectPrevious();
    EXPECT_EQ (selected, 1);
    EXPECT_EQ (transport.getNextIndex(), 1);

    // In the other modes only the list's selection moves.
    for (auto mode : { PlayMode::cueAuto, PlayMode::regularPlayer })
    {
        // From row 1, selectPrevious goes to 0 and selectNext back to 1, while the transport's
        // next index stays 1 in both modes.
        show.global.mode = mode;
        controller.selectPrevious();
        EXPECT_EQ (selected, 0);
        EXPECT_EQ (transport.getNextIndex(), 1) << (int) mode;
        controller.selectNext();
        EXPECT_EQ (selected, 1);
    }
}

TEST_F (PlayerPage, GoSelectsTheNextCueInCueManualAndNowhereElse)
{
    addPlayableCues (3);
    show.global.mode = PlayMode::cueManual;
    show.global.moveNextAuto = true; // GO in CUE MANUAL moves the next cue on
    int transportGos = 0;
    // On its nth call the list has received at most n-1 selections, which shows the transport
    // starts before the list moves.
    controller.onTransportGo = [&] {
        ++transportGos;
        EXPECT_TRUE (selects.empty() || selects.size() == (size_t) transportGos - 1) << "the transport first, then the list";
    };

    // Cue 0 starts and the next becomes 1, and the list selects row 1.
    controller.go(); // starts cue 0; the next is 1
    EXPECT_EQ (transportGos, 1);
    EXPECT_EQ (transport.getCurrentIndex(), 0);
    EXPECT_EQ (selects, std::vector<int> { 1 });

    transport.select (2);
    controller.stop();
    // Starting cue 2 of 3 makes the next index 3, which is past the end, so the list selects the
    // last row, 2.
    controller.go(); // nothing plays: cue 2 starts; the next is past the end, shown as the last row
    EXPECT_EQ (selects, (std::vector<int> { 1, 2 }));

    selects.clear();
    for (auto mode : { PlayMode::cueAuto, PlayMode::regularPlayer })
    {
        show.global.mode = mode;
        controller.go();
        EXPECT_TRUE (selects.empty()) << (int) mode;
    }
    // Stops whatever the last go started, with zero fade time.
    engine.fadeOutAll (0.0);
}

TEST_F (PlayerPage, DeleteKeyNeedsASelectedRow)
{
    addPlayableCues (2);
    // With selected at -1 the command returns false and calls no hook; with row 1 it passes that
    // row on.
    EXPECT_FALSE (controller.deleteSelectedByKey());
    EXPECT_TRUE (deletes.empty());
    selected = 1;
    EXPECT_TRUE (controller.deleteSelectedByKey());
    EXPECT_EQ (deletes, std::vector<int> { 1 });
}

// Starting from manual, four steps give auto, regular, manual, auto, and each step rewrites the
// mode attribute in the settings file.
TEST_F (PlayerPage, TheModeCycleGoesThroughAllThreeModesAndIsSaved)
{
    show.global.mode = PlayMode::cueManual;
    const char* stored[] = { "auto", "regular", "manual", "auto" };
    const char* shown[] = { "CUE AUTO", "REGULAR PLAYER", "CUE MANUAL", "CUE AUTO" };
    for (int i = 0; i < 4; ++i)
    {
        controller.cyclePlayMode();
        EXPECT_EQ (mode()->getButtonText(), shown[i]);
        const auto xml = juce::XmlDocument::parse (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("mode"), stored[i]);
    }
}
} // namespace cue
