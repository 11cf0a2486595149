/*
 * Tests the jingle editor in two ways: built bare through makeEditor and read back with
 * editedItem, and opened in its real dialog through a fixture that records every save and waveform
 * request. The bare tests cover how the item's values are clamped and rounded into the controls,
 * and what editedItem turns them back into. They also cover how IN and OUT behave when the audio
 * length is unknown, and where the rows are laid out. The dialog tests drive sliders, buttons and
 * keys through the window peer. They check that Save, Cancel and Escape close the dialog, and that
 * chooser or waveform answers arriving after the close save nothing.
 */
#include "ui/jingles/JingleEditor.h"

#include "support/DialogTestKit.h"
#include "platform/Text.h"
#include "support/TestEnvironment.h"
#include "support/WindowInput.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    using Field = JingleEditorComponent::Field;

    // Baseline jingle that each test changes one field at a time: a non-ASCII name and note, a
    // file the tests never create, a cut range of 1 to 8 s, -3 dB gain and the loop flag set.
    JingleItem sampleItem()
    {
        JingleItem item;
        item.name = CUE_TEXT ("Fanfára");
        item.note = CUE_TEXT ("příchod");
        item.file = juce::File ("/nowhere/fanfara.wav");
        item.loop = true;
        item.inSec = 1.0;
        item.outSec = 8.0;
        item.gainDb = -3.0;
        // A single send, compared whole in the first test to show that editedItem carries along
        // data the editor has no control for.
        item.sends = { { juce::Uuid(), true, -2.0 } };
        return item;
    }

    // lengthSec is the decoded audio length, where zero or less means unknown. fadeIn and fadeOut
    // are the show's fades in ms, which an item fade of -1 follows. Both callbacks are null, so
    // these editors are only checked through editedItem and their controls.
    std::unique_ptr<JingleEditorComponent> makeEditor (const JingleItem& item, double lengthSec, double fadeIn = 0.0,
                                                       double fadeOut = 1500.0)
    {
        return std::make_unique<JingleEditorComponent> (item, lengthSec, fadeIn, fadeOut, nullptr, nullptr);
    }

    // Holds what the dialog reports back, so the tests can inspect it after the dialog has deleted
    // the editor.
    class JingleEditorDialogTest : public test::DialogTest
    {
    protected:
        /** Opens the editor in its dialog and waits until it is on screen. */
        JingleEditorComponent* open (const JingleItem& item, double lengthSec)
        {
            // The save callback appends a copy of each saved item. The waveform callback records
            // the IN and OUT it was given in ms and keeps the range callback, so a test can answer
            // later, even after the close.
            auto editor = std::make_unique<JingleEditorComponent> (
                item, lengthSec, 0.0, 1500.0, [this] (const JingleItem& saved) { this->saved.push_back (saved); },
                [this] (double inMs, double outMs, JingleEditorComponent::RangeCallback onRange) {
                    waveformAsked.push_back ({ inMs, outMs });
                    this->onRange = std::move (onRange);
                });
            auto shown = showJingleEditor (std::move (editor));
            // A SafePointer, so waitUntilDeleted can see it turn null once the dialog has closed.
            window = test::waitForFrontDialog();
            EXPECT_NE (window.getComponent(), nullptr);
            return shown.getComponent();
        }

        std::vector<JingleItem> saved;
        std::vector<std::pair<double, double>> waveformAsked;
        JingleEditorComponent::RangeCallback onRange;
        juce::Component::SafePointer<juce::DialogWindow> window;
    };
} // namespace

// With a length of 10 s, the OUT slider's maximum is 10. Gain 20 dB is shown at the 12 dB limit.
// The item's fade-in of -1 shows the show's 1234 ms rounded to the 10 ms step, giving 1230, while
// the item's own fade-out of 250 ms beats the show's 1500.
TEST (JingleEditor, OpensWithTheItemsValuesClampedToTheSliders)
{
    auto item = sampleItem();
    item.gainDb = 20.0;    // from a hand-made package
    item.fadeInMs = -1.0;  // the show's
    item.fadeOutMs = 250.0;
    auto editor = makeEditor (item, 10.0, 1234.0, 1500.0);

    EXPECT_EQ (editor->getWidth(), 520);
    EXPECT_EQ (editor->getHeight(), 470);
    EXPECT_DOUBLE_EQ (editor->getSlider (Field::gain).getValue(), 12.0) << "shown clamped";
    EXPECT_DOUBLE_EQ (editor->getSlider (Field::in).getValue(), 1.0);
    EXPECT_DOUBLE_EQ (editor->getSlider (Field::out).getValue(), 8.0);
    EXPECT_DOUBLE_EQ (editor->getSlider (Field::fadeIn).getValue(), 1230.0) << "the show's fade, in steps of 10 ms";
    EXPECT_DOUBLE_EQ (editor->getSlider (Field::fadeOut).getValue(), 250.0);
    EXPECT_EQ (editor->getNameEditor().getText(), CUE_TEXT ("Fanfára"));
    EXPECT_EQ (editor->getNoteEditor().getText(), CUE_TEXT ("příchod"));
    EXPECT_EQ (editor->getFileNameLabel().getText(), "fanfara.wav");
    EXPECT_TRUE (editor->getDuckToggle().getToggleState());
    EXPECT_EQ (editor->getSlider (Field::out).getMaximum(), 10.0);

    // Saved unchanged: the gain clamped, the rounded show fade kept on the jingle.
    const auto edited = editor->editedItem();
    EXPECT_DOUBLE_EQ (edited.gainDb, 12.0);
    // 1230 no longer equals the show's 1234, so it is saved as the jingle's own fade instead of -1
    // (compare the save table's "fade equal to the show's" case).
    EXPECT_DOUBLE_EQ (edited.fadeInMs, 1230.0);
    EXPECT_DOUBLE_EQ (edited.fadeOutMs, 250.0);
    EXPECT_EQ (edited.sends, item.sends) << "the sends travel in the copy";
    EXPECT_TRUE (edited.loop);
    EXPECT_EQ (edited.id, item.id);
}

// Each case opens a fresh editor on sampleItem, applies one edit and checks what editedItem
// returns.
TEST (JingleEditor, SaveTable)
{
    struct Case
    {
        const char* what;
        double length;
        std::function<void (JingleEditorComponent&)> edit;
        std::function<void (const JingleItem&)> check;
    };
    // Sets a slider without notification, so only editedItem's reading of the control is tested,
    // not any reaction to the change.
    const auto set = [] (Field f, double v) {
        return [f, v] (JingleEditorComponent& e) { e.getSlider (f).setValue (v, juce::dontSendNotification); };
    };
    // An OUT at the end, or 4 ms short of it, is saved as 0 ("to the end"); 14 ms short is kept.
    // For example, length 10.004 with OUT 10.0 gives 0, but OUT 9.99 gives 9.99. A fade equal to
    // the show's fade is saved as -1, so it keeps following the show. Gain is clamped to the range
    // -24 to 12 dB. A blank name falls back to "Jingle".
    const Case cases[] = {
        { "OUT at the end", 10.0, set (Field::out, 10.0), [] (const JingleItem& i) { EXPECT_EQ (i.outSec, 0.0); } },
        { "OUT 4 ms before the end", 10.004, set (Field::out, 10.0), [] (const JingleItem& i) { EXPECT_EQ (i.outSec, 0.0); } },
        { "OUT 14 ms before the end", 10.004, set (Field::out, 9.99), [] (const JingleItem& i) { EXPECT_NEAR (i.outSec, 9.99, 1e-9); } },
        { "OUT at 0", 10.0, set (Field::out, 0.0), [] (const JingleItem& i) { EXPECT_EQ (i.outSec, 0.0); } },
        { "IN kept", 10.0, set (Field::in, 2.5), [] (const JingleItem& i) { EXPECT_NEAR (i.inSec, 2.5, 1e-9); } },
        { "fade equal to the show's", 10.0, set (Field::fadeOut, 1500.0), [] (const JingleItem& i) { EXPECT_EQ (i.fadeOutMs, -1.0); } },
        { "fade 0 against a show fade of 0", 10.0, set (Field::fadeIn, 0.0), [] (const JingleItem& i) { EXPECT_EQ (i.fadeInMs, -1.0); } },
        { "fade 0 against 1500", 10.0, set (Field::fadeOut, 0.0), [] (const JingleItem& i) { EXPECT_EQ (i.fadeOutMs, 0.0); } },
        { "fade 10 against 0", 10.0, set (Field::fadeIn, 10.0), [] (const JingleItem& i) { EXPECT_EQ (i.fadeInMs, 10.0); } },
        { "gain 20", 10.0, set (Field::gain, 20.0), [] (const JingleItem& i) { EXPECT_EQ (i.gainDb, 12.0); } },
        { "gain -30", 10.0, set (Field::gain, -30.0), [] (const JingleItem& i) { EXPECT_EQ (i.gainDb, -24.0); } },
        { "a name of spaces", 10.0, [] (JingleEditorComponent& e) { e.getNameEditor().setText ("   ", false); },
          [] (const JingleItem& i) { EXPECT_EQ (i.name, "Jingle"); } },
        { "an empty name", 10.0, [] (JingleEditorComponent& e) { e.getNameEditor().setText ({}, false); },
          [] (const JingleItem& i) { EXPECT_EQ (i.name, "Jingle"); } },
        { "names and notes trimmed", 10.0,
          [] (JingleEditorComponent& e) {
              e.getNameEditor().setText (CUE_TEXT ("  Znělka "), false);
              e.getNoteEditor().setText ("  ", false);
          },
          [] (const JingleItem& i) {
              EXPECT_EQ (i.name, CUE_TEXT ("Znělka"));
              EXPECT_EQ (i.note, "");
          } },
        { "flags", 10.0,
          [] (JingleEditorComponent& e) {
              e.getDuckToggle().setToggleState (false, juce::dontSendNotification);
              e.getExclusiveToggle().setToggleState (true, juce::dontSendNotification);
              e.getStopPlayerToggle().setToggleState (true, juce::dontSendNotification);
          },
          [] (const JingleItem& i) {
              EXPECT_FALSE (i.duck);
              EXPECT_TRUE (i.exclusive);
              EXPECT_TRUE (i.stopPlayer);
              EXPECT_TRUE (i.loop) << "the loop flag is not edited here";
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto item = sampleItem();
        // Both fades follow the show, whose fades from makeEditor are 0 ms in and 1500 ms out,
        // which is what the fade cases compare against.
        item.fadeInMs = -1.0;
        item.fadeOutMs = -1.0;
        auto editor = makeEditor (item, c.length);
        c.edit (*editor);
        c.check (editor->editedItem());
    }
}

// With no known length, IN and OUT are disabled and ranged from 0 to the larger of the stored
// points, or 0.01 when both are 0. OUT 0 is shown at that maximum and a negative IN is shown at 0.
// Either way, editedItem returns the stored values untouched. For example, IN 12.5 with OUT 0
// gives a maximum of 12.5, with both sliders at 12.5.
TEST (JingleEditor, WithoutItsAudioTheStoredPointsAreShownAndKeptUnlessAFileOrTheWaveformSetsThem)
{
    struct Case
    {
        const char* what;
        double length, inSec, outSec;
        double shownMax, shownIn, shownOut;
    };
    const Case cases[] {
        { "IN and OUT", 0.0, 1.0, 8.0, 8.0, 1.0, 8.0 },
        { "IN beyond a cut OUT", 0.0, 12.5, 4.0, 12.5, 12.5, 4.0 },
        { "OUT to the end, at the right end", 0.0, 12.5, 0.0, 12.5, 12.5, 12.5 },
        { "the whole file", 0.0, 0.0, 0.0, 0.01, 0.0, 0.01 },
        { "a negative IN, shown at the start", 0.0, -1.0, 3.0, 3.0, 0.0, 3.0 },
        { "a negative length counts as none", -5.0, 1.0, 8.0, 8.0, 1.0, 8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto item = sampleItem();
        item.inSec = c.inSec;
        item.outSec = c.outSec;
        auto editor = makeEditor (item, c.length);
        for (auto f : { Field::in, Field::out })
        {
            EXPECT_FALSE (editor->getSlider (f).isEnabled()) << "no point is placed on a length that is not known";
            EXPECT_EQ (editor->getSlider (f).getMinimum(), 0.0);
            EXPECT_DOUBLE_EQ (editor->getSlider (f).getMaximum(), c.shownMax);
        }
        EXPECT_DOUBLE_EQ (editor->getSlider (Field::in).getValue(), c.shownIn);
        EXPECT_DOUBLE_EQ (editor->getSlider (Field::out).getValue(), c.shownOut);
        EXPECT_EQ (editor->editedItem().inSec, c.inSec) << "saved as stored";
        EXPECT_EQ (editor->editedItem().outSec, c.outSec);
        EXPECT_TRUE (editor->getSlider (Field::gain).isEnabled());
    }

    // The waveform editor reads the file itself: it starts at the stored points and what
    // it gives is kept, also beyond them.
    auto item = sampleItem();
    std::vector<std::pair<double, double>> asked;
    JingleEditorComponent::RangeCallback onRange;
    // Built on the stack with no save callback. Only the waveform callback is kept, to capture its
    // range answer.
    JingleEditorComponent editor (item, 0.0, 0.0, 1500.0, nullptr,
                                  [&] (double inMs, double outMs, JingleEditorComponent::RangeCallback r) {
                                      asked.push_back ({ inMs, outMs });
                                      onRange = std::move (r);
                                  });
    editor.getWaveformButton().onClick();
    ASSERT_EQ (asked.size(), 1u);
    // The stored 1 s and 8 s are passed in milliseconds.
    EXPECT_EQ (asked[0], (std::pair<double, double> { 1000.0, 8000.0 }));
    // 30000 ms lies beyond the old maximum of 8 s, yet it is saved as 30 s and the OUT slider
    // shows 30, so the range grows to hold it.
    onRange (2500.0, 30000.0);
    EXPECT_EQ (editor.editedItem().inSec, 2.5);
    EXPECT_EQ (editor.editedItem().outSec, 30.0);
    EXPECT_DOUBLE_EQ (editor.getSlider (Field::out).getValue(), 30.0);
    onRange (500.0, 0.0);
    EXPECT_EQ (editor.editedItem().inSec, 0.5);
    EXPECT_EQ (editor.editedItem().outSec, 0.0) << "to the end";

    // A file chosen here resets them to the whole file.
    test::TempFolder temp;
    const auto chosen = temp.file ("Gong.wav");
    // The file only has to exist. Its text content would not decode as audio, which shows that
    // choosing a file does not read the file.
    ASSERT_TRUE (chosen.replaceWithText ("not decoded before the save"));
    // Sets a cut range first, so the reset to the whole file can be seen.
    onRange (1000.0, 2000.0);
    // A chooser that answers at once with the prepared file.
    editor.chooseFile = [&] (const juce::File&, std::function<void (const juce::File&)> answer) { answer (chosen); };
    editor.getChooseButton().onClick();
    EXPECT_EQ (editor.editedItem().file, chosen);
    EXPECT_EQ (editor.editedItem().inSec, 0.0);
    EXPECT_EQ (editor.editedItem().outSec, 0.0);
    // OUT saved as 0 means "to the end", so the slider shows its maximum.
    EXPECT_DOUBLE_EQ (editor.getSlider (Field::out).getValue(), editor.getSlider (Field::out).getMaximum());
}

// Worked numbers for the 520 px editor: 16 px margins with controls from x 86 to 504 (418 px). The
// choose button is 86 px beside a 326 px label, with a 6 px gap. The OUT slider takes 308 px plus
// 6 px plus the 104 px waveform button. Slider rows step by 32 px (16, 80, 176, 240) and toggles
// by 30 px (272, 332). Cancel and Save are 92 px wide with an 8 px gap, sitting 16 px above the
// 470 px bottom.
TEST (JingleEditor, LayoutOfTheRows)
{
    auto editor = makeEditor (sampleItem(), 10.0);
    EXPECT_EQ (editor->getNameEditor().getBounds(), juce::Rectangle<int> (86, 16, 418, 24));
    EXPECT_EQ (editor->getChooseButton().getBounds(), juce::Rectangle<int> (418, 80, 86, 24));
    EXPECT_EQ (editor->getFileNameLabel().getBounds(), juce::Rectangle<int> (86, 80, 326, 24));
    EXPECT_EQ (editor->getSlider (Field::out).getBounds(), juce::Rectangle<int> (86, 176, 308, 24));
    EXPECT_EQ (editor->getWaveformButton().getBounds(), juce::Rectangle<int> (400, 176, 104, 24));
    EXPECT_EQ (editor->getSlider (Field::fadeOut).getBounds(), juce::Rectangle<int> (86, 240, 418, 24));
    EXPECT_EQ (editor->getDuckToggle().getBounds(), juce::Rectangle<int> (16, 272, 488, 22));
    EXPECT_EQ (editor->getStopPlayerToggle().getBounds(), juce::Rectangle<int> (16, 332, 488, 22));
    EXPECT_EQ (editor->getSaveButton().getBounds(), juce::Rectangle<int> (412, 424, 92, 30));
    EXPECT_EQ (editor->getCancelButton().getBounds(), juce::Rectangle<int> (312, 424, 92, 30));
}

TEST_F (JingleEditorDialogTest, InAndOutStayFiftyMillisecondsApartUnderRealDrags)
{
    auto* editor = open (sampleItem(), 10.0);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (window->getName(), "Jingle");
    EXPECT_FALSE (window->isResizable());

    auto& in = editor->getSlider (Field::in);
    auto& out = editor->getSlider (Field::out);
    // Maps a fraction of the slider's range to a point on the track, so 0 and 1 fall on the
    // minimum and maximum.
    const auto track = [] (juce::Slider& s, double fraction) {
        // The track lies left of the text box; the thumb is 14 px wide.
        const auto area = s.getLocalBounds().withTrimmedRight (s.getTextBoxWidth()).reduced (7, 0).toFloat();
        return juce::Point<float> (area.getX() + area.getWidth() * (float) fraction, area.getCentreY());
    };

    // IN dragged all the way up to OUT and beyond stops 0.05 s before it.
    ASSERT_TRUE (test::pressThroughPeer (in, track (in, 0.1)));
    // Moves through several points so each one passes through the peer as a real drag. With OUT at
    // 8, even the fraction 1.0 (10 s) leaves IN at 8 - 0.05 = 7.95.
    for (double f : { 0.4, 0.7, 0.95, 1.0 })
        ASSERT_TRUE (test::dragThroughPeer (in, track (in, f)));
    ASSERT_TRUE (test::releaseThroughPeer (in, track (in, 1.0)));
    EXPECT_NEAR (in.getValue(), 7.95, 1e-9);
    EXPECT_NEAR (out.getValue(), 8.0, 1e-9);

    // OUT dragged down to the start stops 0.05 s after IN.
    ASSERT_TRUE (test::pressThroughPeer (out, track (out, 0.9)));
    // OUT cannot go below IN + 0.05 = 8.0, so dragging it to 0 leaves it at 8.0.
    for (double f : { 0.5, 0.2, 0.0 })
        ASSERT_TRUE (test::dragThroughPeer (out, track (out, f)));
    ASSERT_TRUE (test::releaseThroughPeer (out, track (out, 0.0)));
    EXPECT_NEAR (out.getValue(), 8.0, 1e-9);
    EXPECT_NEAR (in.getValue(), 7.95, 1e-9);

    ASSERT_TRUE (test::clickThroughPeer (editor->getSaveButton()));
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_NEAR (saved[0].inSec, 7.95, 1e-9);
    EXPECT_NEAR (saved[0].outSec, 8.0, 1e-9);
    EXPECT_TRUE (test::waitUntilDeleted (window)) << "saving closes the dialog";
}

TEST_F (JingleEditorDialogTest, AChosenFileFillsOnlyAnEmptyNameAndResetsTheRange)
{
    test::TempFolder temp;
    const auto chosen = temp.file ("Gong 2.wav");
    ASSERT_TRUE (chosen.replaceWithText ("not decoded before the save"));

    // Each pass opens a new dialog, saves it and waits for the close, so saved ends with one item
    // per pass.
    for (const bool emptyName : { true, false })
    {
        auto item = sampleItem();
        // The current file sits in a subfolder "old", so the chooser's start folder can be checked
        // as that file's parent.
        item.file = temp.file ("old/fanfara.wav");
        auto* editor = open (item, 10.0);
        ASSERT_NE (editor, nullptr);
        // A name of spaces counts as empty.
        if (emptyName)
            editor->getNameEditor().setText ("  ", false);

        juce::File startedIn;
        std::function<void (const juce::File&)> answer;
        // Keeps the answer, so the test decides when and with what the chooser replies.
        editor->chooseFile = [&] (const juce::File& start, std::function<void (const juce::File&)> a) {
            startedIn = start;
            answer = std::move (a);
        };
        ASSERT_TRUE (test::clickThroughPeer (editor->getChooseButton()));
        ASSERT_TRUE (answer != nullptr);
        EXPECT_EQ (startedIn, temp.file ("old")) << "the chooser starts in the current file's folder";

        answer (temp.file ("missing.wav")); // not a file: ignored
        EXPECT_EQ (editor->getFileNameLabel().getText(), "fanfara.wav");

        // The chosen file name without its extension, "Gong 2", fills only a blank name. The range
        // resets to the whole file: IN at 0, and OUT shown at the 10 s length but saved as 0.
        answer (chosen);
        EXPECT_EQ (editor->getFileNameLabel().getText(), "Gong 2.wav");
        EXPECT_EQ (editor->getNameEditor().getText(), emptyName ? juce::String ("Gong 2") : CUE_TEXT ("Fanfára"));
        EXPECT_EQ (editor->getSlider (Field::in).getValue(), 0.0);
        EXPECT_EQ (editor->getSlider (Field::out).getValue(), 10.0);
        EXPECT_EQ (editor->editedItem().file, chosen);
        EXPECT_EQ (editor->editedItem().outSec, 0.0);

        ASSERT_TRUE (test::clickThroughPeer (editor->getSaveButton()));
        ASSERT_TRUE (test::waitUntilDeleted (window));
    }
    ASSERT_EQ (saved.size(), 2u);
    EXPECT_EQ (saved[0].file, chosen);
}

// Runs once with Escape and once with Cancel. Each pass keeps the chooser's and the waveform's
// answer callbacks, then calls them after the dialog is gone. These late calls must not bring
// anything into saved.
TEST_F (JingleEditorDialogTest, EscapeAndCancelKeepNothingAndLateAnswersFindNoEditor)
{
    for (const bool escape : { true, false })
    {
        auto* editor = open (sampleItem(), 10.0);
        ASSERT_NE (editor, nullptr);
        editor->getNameEditor().setText ("changed", false);

        std::function<void (const juce::File&)> answer;
        editor->chooseFile = [&] (const juce::File&, std::function<void (const juce::File&)> a) { answer = std::move (a); };
        ASSERT_TRUE (test::clickThroughPeer (editor->getChooseButton()));
        ASSERT_TRUE (test::clickThroughPeer (editor->getWaveformButton()));
        // The fixture's list is kept across passes, so the second pass sees its request as the
        // second entry.
        ASSERT_EQ (waveformAsked.size(), escape ? 1u : 2u);
        EXPECT_EQ (waveformAsked.back(), (std::pair<double, double> { 1000.0, 8000.0 }));

        // The waveform editor's answers reach the sliders without the IN/OUT correction.
        onRange (9000.0, 0.0);
        EXPECT_EQ (editor->getSlider (Field::in).getValue(), 9.0);
        EXPECT_EQ (editor->getSlider (Field::out).getValue(), 10.0);

        if (escape)
            ASSERT_TRUE (test::pressKeyThroughPeer (*editor, juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            ASSERT_TRUE (test::clickThroughPeer (editor->getCancelButton()));
        ASSERT_TRUE (test::waitUntilDeleted (window));

        test::TempFolder temp;
        // The late file exists, so it would pass the chooser's existence check; only the closed
        // editor can be why it is ignored.
        const auto late = temp.file ("late.wav");
        ASSERT_TRUE (late.replaceWithText ("x"));
        answer (late);          // the chooser's answer after the close
        onRange (100.0, 200.0); // and the waveform's
    }
    // Neither pass saved anything, and neither did the late answers.
    EXPECT_TRUE (saved.empty());
}
} // namespace cue
