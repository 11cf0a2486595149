#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cue
{
/** The shared palette. */
namespace palette
{
    constexpr juce::uint32 text = 0xffedeef2;
    constexpr juce::uint32 mutedText = 0xff8a8d99;
    constexpr juce::uint32 darkSurface = 0xff23252e;
    constexpr juce::uint32 raisedSurface = 0xff2c2f3a;
    constexpr juce::uint32 accentBlue = 0xff6c8cff;
    constexpr juce::uint32 dangerRed = 0xffff6b6b;
    constexpr juce::uint32 goGreen = 0xff3dd68c;
    constexpr juce::uint32 amber = 0xffe0a44a;
    constexpr juce::uint32 faintOutline = 0x1affffff;
    constexpr juce::uint32 windowFill = 0xf21a1b22;
} // namespace palette

/** The typeface every text of the program is drawn with unless a widget names another.
    The framework here picks fonts without per-glyph fallback, so one face must hold
    the Czech and Polish letters and the arrows, crosses and warning signs the window
    draws: DejaVu Sans does. */
constexpr const char* defaultSansSerifTypeface = "DejaVu Sans";

/** The one place fonts are made: a height in pixels, bold or plain, in the default
    sans-serif face. */
juce::Font uiFont (float height, bool bold = false);

/** The program's dark look: JUCE's dark scheme recoloured with the palette, with its
    own text-button background and font and its own linear sliders. */
class CueLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CueLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueLookAndFeel)
};
} // namespace cue
