// The ducking, fade and master-effects components on their own: what the setters and
// the controls hand out, the layout, and the parsing of typed values.

#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/DuckingDialog.h"
#include "ui/dialogs/GlobalFadeDialog.h"
#include "ui/dialogs/MasterEffectsComponent.h"

#include "support/DialogTestKit.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace cue
{
namespace
{
    // Gives every row the same spec, named "row 0", "row 1" and so on, ranging 0 to 100 in steps
    // of 1 with the suffix " ms".
    std::array<dialogs::SliderRowSpec, DuckingComponent::numRows> someRows()
    {
        std::array<dialogs::SliderRowSpec, DuckingComponent::numRows> rows;
        for (int i = 0; i < DuckingComponent::numRows; ++i)
            rows[(size_t) i] = { "row " + juce::String (i), 0.0, 100.0, 1.0, " ms", -1 };
        return rows;
    }
} // namespace

TEST (SliderText, OnlyAPlainFiniteNumberAtTheStartIsAValue)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    // Only a finite number at the start of the text counts. "40 ms" reads 40 and "1e3" reads 1000,
    // while nan, inf, Infinity, the overflowing 1e999, an empty text, a lone sign or an exponent
    // with no digits before it all give back the fallback 42.
    const Case cases[] = {
        { "12.5", 12.5 },   { "  -3 ", -3.0 },  { "+7", 7.0 },     { "40 ms", 40.0 },  { "1e3", 1000.0 },
        { ".5", 0.5 },      { "nan", 42.0 },    { "NaN", 42.0 },   { "inf", 42.0 },    { "-inf", 42.0 },
        { "1e999", 42.0 },  { "-1e999", 42.0 }, { "", 42.0 },      { "abc", 42.0 },    { "-", 42.0 },
        { "e5", 42.0 },     { "Infinity", 42.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (dialogs::sliderValueFromText (c.text, 42.0), c.expected) << '"' << c.text << '"';
}

TEST (SliderText, ASliderRowKeepsItsValueForTextThatIsNoNumberAndClampsTheRest)
{
    juce::Slider slider;
    // The row ranges 0 to 5 in steps of 0.1 with the suffix " s" and a 78 by 22 text box; the
    // value 1.5 then shows as "1.5 s".
    dialogs::setUpSliderRow (slider, { "delay", 0.0, 5.0, 0.1, " s", 1 }, 78, 22);
    slider.setValue (1.5, juce::dontSendNotification);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "1.5 s");
    // Text that is no number gives back the slider's current value, 1.5, so typing nonsense leaves
    // it unchanged.
    EXPECT_DOUBLE_EQ (slider.getValueFromText ("nan s"), 1.5);
    EXPECT_DOUBLE_EQ (slider.getValueFromText ("2.5 s"), 2.5);
    EXPECT_DOUBLE_EQ (slider.getValueFromText ("1e999"), 1.5);
    // The slider's own range takes the rest in.
    slider.setValue (slider.getValueFromText ("-5"), juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.0);
}

TEST (DuckingComponentAlone, SettersFireNothingAndOnlyAGestureMarksItChanged)
{
    int changes = 0, rowMoves = 0, switches = 0, choices = 0;
    {
        DuckingComponent c (someRows());
        c.onChanged = [&] { ++changes; };
        c.onRowMoved = [&] (int, double) { ++rowMoves; };
        c.onEnableClicked = [&] (bool) { ++switches; };
        c.onKeyInputChosen = [&] (int) { ++choices; };
        // Row 99 does not exist; the setter ignores it without firing anything.
        c.setSwitchOn (true);
        c.setKeyInputs ({ "none", "Mic" }, 1);
        for (int i = 0; i < DuckingComponent::numRows; ++i)
            c.setRowValue (i, 10.0 * i);
        c.setRowValue (99, 1.0);
        // None of the setters marks the component as changed.
        EXPECT_FALSE (c.hasChanged());
    }
    // Checked after the scope ends, because onChanged fires only when a changed component is
    // destroyed, as the second block shows.
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (rowMoves + switches + choices, 0);

    std::vector<std::pair<int, double>> moved;
    {
        DuckingComponent c (someRows());
        c.onChanged = [&] { ++changes; };
        c.onRowMoved = [&] (int row, double v) { moved.emplace_back (row, v); };
        auto sliders = test::findAll<juce::Slider> (c);
        ASSERT_EQ (sliders.size(), 6u);
        // Two moves of the fifth slider give two onRowMoved calls, each with row index 4 and the
        // new value, but only one onChanged, at destruction.
        sliders[4]->setValue (33.0, juce::sendNotificationSync);
        sliders[4]->setValue (34.0, juce::sendNotificationSync);
        EXPECT_TRUE (c.hasChanged());
        EXPECT_EQ (changes, 0) << "only when it goes";
    }
    // One change in total: the first component was never changed and fired nothing.
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (moved, (std::vector<std::pair<int, double>> { { 4, 33.0 }, { 4, 34.0 } }));
}

TEST (DuckingComponentAlone, TheLayoutFollowsTheDialogsColumn)
{
    DuckingComponent c (someRows());
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 480, 565));
    auto toggles = test::findAll<juce::ToggleButton> (c);
    auto boxes = test::findAll<juce::ComboBox> (c);
    auto sliders = test::findAll<juce::Slider> (c);
    ASSERT_EQ (toggles.size(), 1u);
    ASSERT_EQ (boxes.size(), 1u);
    ASSERT_EQ (sliders.size(), 6u);
    EXPECT_EQ (toggles[0]->getBounds(), juce::Rectangle<int> (16, 16, 448, 24));
    EXPECT_EQ (boxes[0]->getBounds(), juce::Rectangle<int> (16, 65, 448, 26));
    // Worked through: rows step 45 pixels from y 116, so the sixth slider sits at 116 + 45 × 5 =
    // 341. The meter area starts below it at 425.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (sliders[(size_t) i]->getBounds(), juce::Rectangle<int> (16, 116 + 45 * i, 448, 24)) << i;
    EXPECT_EQ (sliders[0]->getTextBoxWidth(), 78);
    EXPECT_EQ (sliders[0]->getTextBoxHeight(), 22);
    EXPECT_EQ (c.getMeterArea(), juce::Rectangle<int> (16, 425, 448, 124));

    // Judging by these results, the fill is the bar width times the level clamped to 0..1, with a
    // 2-pixel minimum: 0 and NaN give 2, 0.5 gives 100 of 200, and 7 gives the full 200.
    const juce::Rectangle<float> bar (100.0f, 0.0f, 200.0f, 10.0f);
    EXPECT_EQ (DuckingComponent::meterValueArea (bar, 0.0f).getWidth(), 2.0f);
    EXPECT_EQ (DuckingComponent::meterValueArea (bar, 0.5f).getWidth(), 100.0f);
    EXPECT_EQ (DuckingComponent::meterValueArea (bar, 7.0f).getWidth(), 200.0f);
    EXPECT_EQ (DuckingComponent::meterValueArea (bar, std::numeric_limits<float>::quiet_NaN()).getWidth(), 2.0f);
}

TEST (GlobalFadeComponentAlone, TwoRowsFromZeroToTenSecondsInStepsOfTen)
{
    GlobalFadeComponent c;
    std::vector<double> fadeIn, fadeOut;
    c.onFadeInChanged = [&] (double ms) { fadeIn.push_back (ms); };
    c.onFadeOutChanged = [&] (double ms) { fadeOut.push_back (ms); };
    // Setters move the sliders without firing the callbacks.
    c.setFadeInMs (120.0);
    c.setFadeOutMs (2500.0);
    EXPECT_TRUE (fadeIn.empty() && fadeOut.empty());

    auto sliders = test::findAll<juce::Slider> (c);
    ASSERT_EQ (sliders.size(), 2u);
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 380, 150));
    EXPECT_EQ (sliders[0]->getBounds(), juce::Rectangle<int> (16, 32, 348, 30));
    EXPECT_EQ (sliders[1]->getBounds(), juce::Rectangle<int> (16, 92, 348, 30));
    EXPECT_EQ (sliders[1]->getValue(), 2500.0);
    // The range tops out at 10000 ms, ten seconds, in 10 ms steps.
    EXPECT_EQ (sliders[0]->getMaximum(), 10000.0);
    EXPECT_EQ (sliders[0]->getInterval(), 10.0);
    EXPECT_EQ (sliders[0]->getTextBoxWidth(), 74);

    // 3004 snaps to the 10 ms interval, so the callback receives 3000, exactly once.
    sliders[1]->setValue (3004.0, juce::sendNotificationSync);
    EXPECT_EQ (fadeOut, std::vector<double> { 3000.0 });
}

TEST (MasterEffectsComponentAlone, RowsShowTheChainAndTheirMovesArePostedWhileTheListExists)
{
    auto list = std::make_unique<MasterEffectsComponent>();
    // The empty label shows only while there are no rows.
    EXPECT_TRUE (list->getEmptyLabel().isVisible());
    list->showRows ({ { "Limiter", false }, { "EQ", true } });
    ASSERT_EQ (list->getNumRows(), 2);
    EXPECT_FALSE (list->getEmptyLabel().isVisible());
    auto* second = list->getRow (1);
    // Names are numbered from 1, so row index 1 shows "2.   EQ".
    EXPECT_EQ (second->nameLabel.getText(), "2.   EQ");
    EXPECT_TRUE (second->bypassToggle.getToggleState());
    // Rows start at y 58 and step by 52, so the second row sits at 110 and is 46 high. Its buttons
    // are laid out right to left from the row's right edge.
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (14, 58 + 52, 532, 46));
    EXPECT_EQ (second->removeButton.getBounds(), juce::Rectangle<int> (446, 6, 78, 34));
    EXPECT_EQ (second->bypassToggle.getBounds(), juce::Rectangle<int> (362, 6, 78, 34));
    EXPECT_EQ (second->editorButton.getBounds(), juce::Rectangle<int> (288, 6, 68, 34));
    EXPECT_EQ (second->downButton.getBounds(), juce::Rectangle<int> (248, 6, 32, 34));
    EXPECT_EQ (second->upButton.getBounds(), juce::Rectangle<int> (216, 6, 32, 34));
    EXPECT_EQ (second->nameLabel.getBounds(), juce::Rectangle<int> (8, 6, 200, 34));

    juce::StringArray calls;
    list->onMoveUp = [&] (int i) { calls.add ("up " + juce::String (i)); };
    list->onMoveDown = [&] (int i) { calls.add ("down " + juce::String (i)); };
    list->onRemove = [&] (int i) { calls.add ("remove " + juce::String (i)); };
    list->onBypassClicked = [&] (int i, bool on) { calls.add ("bypass " + juce::String (i) + (on ? " on" : " off")); };
    list->onEditorClicked = [&] (int i) { calls.add ("editor " + juce::String (i)); };

    // Bypass starts on, so this click turns it off. Each callback receives the index of the row
    // whose control was clicked.
    second->bypassToggle.triggerClick();
    second->editorButton.triggerClick();
    test::pumpMessages (20); // triggerClick itself is posted
    EXPECT_EQ (calls, juce::StringArray ({ "bypass 1 off", "editor 1" }));

    calls.clear();
    second->upButton.triggerClick();
    second->removeButton.triggerClick();
    list->getRow (0)->downButton.triggerClick();
    test::pumpMessages (50);
    EXPECT_EQ (calls, juce::StringArray ({ "up 1", "remove 1", "down 0" }));

    // A move posted by a list that is gone by then runs nothing.
    calls.clear();
    list->getRow (0)->removeButton.onClick(); // the click as its handler runs it: the task is posted
    EXPECT_TRUE (calls.isEmpty()) << "not inside the click";
    // The list is destroyed before its posted task runs, so that task must do nothing and touch
    // neither the list nor the calls it would record.
    list.reset();
    test::pumpMessages (50);
    EXPECT_TRUE (calls.isEmpty());
}
} // namespace cue
