/*
 * Unit tests for the shared widgets, mostly without a window. They cover the master meter's
 * level-to-scale mapping, its tick-by-tick ballistics and its painting. They also cover
 * WheelSlider's wheel steps, GlyphButton and IconToggleButton looks, and the look-and-feel's
 * palette and fonts. Expectations are tables of inputs and outputs fed to the static helpers.
 * Paint tests render a component into an image and classify single pixels by rough colour.
 */
#include "ui/common/CueLookAndFeel.h"
#include "ui/common/MasterMeter.h"
#include "ui/common/Widgets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cue
{
namespace
{
    // Inverse of 20·log10: −6 dB gives about 0.501, −60 dB gives 0.001.
    float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

    juce::Image render (juce::Component& c)
    {
        // A cleared, fully transparent ARGB image of the component's size, so any colour found was
        // painted by the component.
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
        return image;
    }

    // Loose colour classes, so gradients and antialiased edges still count.
    bool isReddish (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 140 && c.getBlue() < 140; }
    bool isGreenish (juce::Colour c) { return c.getGreen() > 150 && c.getRed() < 150; }
} // namespace

TEST (MasterMeterScale, LevelToFractionTable)
{
    struct Case { float gain; float fraction; };
    // The table fits fraction = (dB + 60) / 60, clamped to 0..1. −30 dB gives 0.5 and −6 dB gives
    // 0.9. Gains at or below 0.001 (−60 dB), negative gains and NaN give 0; unity and above give
    // 1.
    for (auto c : { Case { 0.0f, 0.0f }, Case { -0.5f, 0.0f }, Case { 0.001f, 0.0f }, Case { 0.0001f, 0.0f },
                    Case { dbToGain (-30.0f), 0.5f }, Case { dbToGain (-6.0f), 0.9f }, Case { 1.0f, 1.0f },
                    Case { 4.0f, 1.0f }, Case { std::nanf (""), 0.0f } })
        EXPECT_NEAR (MasterMeter::levelToFraction (c.gain), c.fraction, 1e-5f) << c.gain;
}

TEST (MasterMeterBallistics, TickByTickTable)
{
    struct Step { float peak; float level; float hold; int holdTicks; int clipTicks; };
    // One channel fed tick by tick: rise at once, fall by 0.8 per tick; hold for 28
    // ticks then fall by 0.93; a clip mark lives 40 ticks.
    const Step steps[] = {
        { 0.5f, 0.5f, 0.5f, 28, 0 },
        { 0.0f, 0.4f, 0.5f, 27, 0 },
        { 0.1f, 0.32f, 0.5f, 26, 0 },
        { 0.5f, 0.5f, 0.5f, 28, 0 },    // equal to the hold re-arms it
        { 1.0f, 1.0f, 1.0f, 28, 40 },
        { 0.997f, 0.8f, 1.0f, 27, 40 },     // below the level: falls, but still a clip
        { 0.2f, 0.64f, 1.0f, 26, 39 },
    };
    // Traced: 0.5 sets everything; silence multiplies the level by 0.8 (0.4, then 0.32) while
    // holdTicks counts down. A peak equal to the hold resets it to 28. A peak of 0.997 under a
    // level of 1.0 still lets the level fall to 0.8, yet re-arms the clip mark at 40.
    float level = 0, hold = 0;
    int holdTicks = 0, clipTicks = 0;
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        // The state is passed by reference, so the same four variables carry one channel's state
        // from tick to tick.
        MasterMeter::applyPeak (steps[i].peak, level, hold, holdTicks, clipTicks);
        EXPECT_NEAR (level, steps[i].level, 1e-5f) << "step " << i;
        EXPECT_NEAR (hold, steps[i].hold, 1e-6f) << "step " << i;
        EXPECT_EQ (holdTicks, steps[i].holdTicks) << "step " << i;
        EXPECT_EQ (clipTicks, steps[i].clipTicks) << "step " << i;
    }
}

TEST (MasterMeterBallistics, HoldFallsOnlyAfterItsTicksAndClipExpires)
{
    float level = 0, hold = 0;
    int holdTicks = 0, clipTicks = 0;
    MasterMeter::applyPeak (1.0f, level, hold, holdTicks, clipTicks);
    // After the peak, holdTicks is holdTicksOnPeak; that many silent ticks count it to zero with
    // the hold untouched, and only the next tick multiplies it by 0.93.
    for (int i = 0; i < MasterMeter::holdTicksOnPeak; ++i)
        MasterMeter::applyPeak (0.0f, level, hold, holdTicks, clipTicks);
    EXPECT_EQ (hold, 1.0f);
    EXPECT_EQ (holdTicks, 0);
    MasterMeter::applyPeak (0.0f, level, hold, holdTicks, clipTicks);
    EXPECT_NEAR (hold, 0.93f, 1e-6f);
    // Forty-nine silent ticks in all since the clip, more than the 40 the mark lives.
    for (int i = 0; i < 20; ++i)
        MasterMeter::applyPeak (0.0f, level, hold, holdTicks, clipTicks);
    EXPECT_EQ (clipTicks, 0);

    MasterMeter meter;
    // pushPeaks reports whether anything visible changed; nothing does for silence on a meter at
    // rest.
    EXPECT_FALSE (meter.pushPeaks (0.0f, 0.0f)) << "a silent meter at rest draws nothing new";
    // 0.999 on the right counts as a clip, 0.25 on the left does not.
    EXPECT_TRUE (meter.pushPeaks (0.25f, 0.999f));
    EXPECT_EQ (meter.levelL, 0.25f);
    EXPECT_EQ (meter.clipTicksL, 0);
    EXPECT_EQ (meter.clipTicksR, MasterMeter::clipTicksOnPeak);

    // It falls back to rest and then stays there without being drawn again.
    int changedTicks = 0;
    // 400 ticks give the level (× 0.8 per tick) and the hold (28 ticks, then × 0.93) time to reach
    // the bottom of the scale.
    for (int i = 0; i < 400; ++i)
        changedTicks += meter.pushPeaks (0.0f, 0.0f) ? 1 : 0;
    EXPECT_GT (changedTicks, MasterMeter::clipTicksOnPeak) << "the clip mark and the hold line fall first";
    EXPECT_FALSE (meter.pushPeaks (0.0f, 0.0f));
    EXPECT_EQ (MasterMeter::levelToFraction (meter.levelL), 0.0f);
}

TEST (MasterMeterPainting, LevelBelowOnePixelAndLowHoldDrawNothing)
{
    MasterMeter meter;
    // The left channel is drawn in the upper rows (y 3) and the right channel in the lower rows (y
    // 13).
    meter.setSize (120, 18);
    // 0.5 % of 120 px is 0.6 px: truncated to nothing.
    meter.levelL = dbToGain (-59.7f);
    meter.holdL = dbToGain (-59.5f); // fraction 0.008: no line
    auto image = render (meter);
    for (int x = 0; x < 120; ++x)
        EXPECT_FALSE (isGreenish (image.getPixelAt (x, 3))) << x;
    // The left edge stays dark: no green bar and no hold line were drawn.
    EXPECT_LT (image.getPixelAt (0, 3).getBrightness(), 0.5f);

    meter.levelL = 1.0f;
    meter.clipTicksR = 5;
    image = render (meter);
    EXPECT_TRUE (isGreenish (image.getPixelAt (2, 3)));
    // A full level reaches the red top of the scale; clipTicksR of 5 still shows the right
    // channel's clip mark.
    EXPECT_TRUE (isReddish (image.getPixelAt (116, 3)));      // top end of the scale
    EXPECT_TRUE (isReddish (image.getPixelAt (115, 13)));     // clip mark of the right channel
    EXPECT_FALSE (isReddish (image.getPixelAt (50, 13)));
}

TEST (WheelSliderSteps, MasterSliderTable)
{
    WheelSlider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider.setRange (-60.0, 0.0, 0.1);
    slider.setSkewFactorFromMidPoint (-18.0);

    struct Case { double start; float deltaY; bool reversed; bool shift; double expected; };
    // Each wheel event moves one step, whatever the size of its delta: 0.1, or 1.0 with shift. The
    // sign comes from deltaY, flipped by isReversed, and the result is clamped to −60..0. For
    // example, −20 with deltaY 3 and shift lands on −19, not further.
    for (auto c : { Case { -0.1, 0.5f, false, false, 0.0 },
                    Case { 0.0, 0.5f, false, false, 0.0 },
                    Case { -59.5, -0.5f, false, true, -60.0 },
                    Case { -20.0, -0.1f, false, false, -20.1 },
                    Case { -20.0, 0.1f, true, false, -20.1 },
                    Case { -20.0, -0.1f, true, true, -19.0 },
                    Case { -20.0, 3.0f, false, true, -19.0 } })
    {
        slider.setValue (c.start, juce::dontSendNotification);
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = c.deltaY;
        wheel.isReversed = c.reversed;
        // applyWheel returns true when it took the event itself.
        EXPECT_TRUE (slider.applyWheel (wheel, c.shift ? juce::ModifierKeys::shiftModifier : 0));
        EXPECT_NEAR (slider.getValue(), c.expected, 1e-9) << c.start << " " << c.deltaY;
    }
}

TEST (WheelSliderSteps, HorizontalOnlyAndDisabledGoToTheOrdinaryHandling)
{
    WheelSlider slider;
    // Interval 0: values are not snapped, so 5 + 2.5 stays 7.5.
    slider.setRange (0.0, 10.0, 0.0);
    slider.setValue (5.0);
    int notifications = 0;
    slider.onValueChange = [&] { ++notifications; };

    juce::MouseWheelDetails sideways {};
    sideways.deltaX = 1.0f;
    // Horizontal-only wheel movement and a disabled slider are left to the ordinary handling
    // (false).
    EXPECT_FALSE (slider.applyWheel (sideways, {}));

    juce::MouseWheelDetails up {};
    up.deltaY = 1.0f;
    slider.setEnabled (false);
    EXPECT_FALSE (slider.applyWheel (up, {}));
    slider.setEnabled (true);
    slider.wheelStep = 2.5;
    EXPECT_TRUE (slider.applyWheel (up, {}));
    EXPECT_DOUBLE_EQ (slider.getValue(), 7.5);
    // A single wheel step sends exactly one value-change notification, without waiting.
    EXPECT_EQ (notifications, 1) << "the change is announced at once";
}

TEST (GlyphButtonLook, FontSizeAndInkRules)
{
    GlyphButton button;
    button.fontSize = 0.0f;
    // With fontSize 0 the glyph height is 0.52 of the button height, but never below 10. At 12 px,
    // 6.24 is raised to 10. A set fontSize is used as it is.
    EXPECT_FLOAT_EQ (button.glyphFontHeight (40.0f), 0.52f * 40.0f);
    EXPECT_FLOAT_EQ (button.glyphFontHeight (12.0f), 10.0f);
    button.fontSize = 24.0f;
    EXPECT_FLOAT_EQ (button.glyphFontHeight (12.0f), 24.0f);

    button.hasCustomColours = true;
    button.customFill = juce::Colour (palette::dangerRed);
    button.customInk = juce::Colours::white;
    EXPECT_EQ (button.inkColour(), juce::Colours::white);
    button.setEnabled (false);
    // A disabled button uses the muted ink even when custom colours are set.
    EXPECT_EQ (button.inkColour(), juce::Colour (palette::mutedText));
}

TEST (IconToggleButtonLook, KnownKindsHaveIconsAndOthersOnlyTheFace)
{
    const juce::Rectangle<float> face (2, 2, 32, 28);
    for (int kind = 0; kind <= 5; ++kind)
    {
        const auto parts = IconToggleButton::iconParts (kind, face);
        ASSERT_FALSE (parts.empty()) << kind;
        for (auto& p : parts)
            EXPECT_TRUE (face.contains (p.getBounds().reduced (0.01f))) << kind;
    }
    EXPECT_TRUE (IconToggleButton::iconParts (6, face).empty());
    EXPECT_TRUE (IconToggleButton::iconParts (-1, face).empty());

    IconToggleButton toggle (1);
    toggle.setSize (36, 32);
    EXPECT_FALSE (toggle.getToggleState());
    toggle.triggerClick();
    // triggerClick works through the message loop, so the loop must run before the state is
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (toggle.getToggleState()) << "a click flips the state";
}

TEST (CueLookAndFeelTheme, PaletteAndDefaultTypeface)
{
    CueLookAndFeel lnf;
    EXPECT_EQ (lnf.findColour (juce::TextButton::buttonColourId), juce::Colour (palette::darkSurface));
    EXPECT_EQ (lnf.findColour (juce::TextEditor::outlineColourId), juce::Colour (0x1affffff));
    EXPECT_EQ (lnf.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0x00000000));

    // The UI font resolves to the default sans-serif typeface, not the system's choice.
    auto typeface = lnf.getTypefaceForFont (uiFont (14.0f));
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), defaultSansSerifTypeface);

    juce::TextButton button ("x");
    // Button text is 0.42 of the button height (12.6 at 30) up to a cap of 17, and is bold.
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 30).getHeight(), 0.42f * 30.0f);
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 60).getHeight(), 17.0f);
    EXPECT_TRUE (lnf.getTextButtonFont (button, 60).isBold());
}
} // namespace cue
