/*
 * Defines the program's dark look and feel and the single font maker. The constructor starts from
 * JUCE's dark colour scheme, then writes palette colours onto the colour IDs that buttons, labels,
 * sliders, combo boxes and text editors look up through findColour. The draw overrides use the
 * colour JUCE passes in or look up those same IDs, so a component that sets its own colour still
 * wins. uiFont asks for the default sans-serif face, which the constructor names.
 */
#include "ui/common/CueLookAndFeel.h"

namespace cue
{
juce::Font uiFont (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

CueLookAndFeel::CueLookAndFeel()
{
    // The scheme is applied first because applying it writes its own colour for many IDs. The
    // setColour calls below then override those values.
    setColourScheme (juce::LookAndFeel_V4::getDarkColourScheme());
    setDefaultSansSerifTypefaceName (defaultSansSerifTypeface);

    using juce::Colour;
    setColour (juce::ResizableWindow::backgroundColourId, Colour (0x00000000));
    setColour (juce::DocumentWindow::textColourId, Colour (palette::text));
    setColour (juce::TextButton::buttonColourId, Colour (palette::darkSurface));
    setColour (juce::TextButton::textColourOffId, Colour (palette::text));
    setColour (juce::TextButton::textColourOnId, Colour (palette::text));
    setColour (juce::Label::textColourId, Colour (palette::text));
    setColour (juce::Slider::thumbColourId, Colour (palette::accentBlue));
    setColour (juce::Slider::trackColourId, Colour (palette::accentBlue).withAlpha (0.85f));
    setColour (juce::Slider::backgroundColourId, Colour (palette::raisedSurface));
    setColour (juce::Slider::textBoxTextColourId, Colour (palette::text));
    setColour (juce::Slider::textBoxOutlineColourId, Colour (0x00000000));
    setColour (juce::ListBox::backgroundColourId, Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, Colour (palette::darkSurface));
    setColour (juce::ComboBox::textColourId, Colour (palette::text));
    setColour (juce::ComboBox::outlineColourId, Colour (palette::faintOutline));
    setColour (juce::TextEditor::backgroundColourId, Colour (palette::raisedSurface));
    setColour (juce::TextEditor::textColourId, Colour (palette::text));
    setColour (juce::TextEditor::outlineColourId, Colour (palette::faintOutline));
    setColour (juce::TextEditor::focusedOutlineColourId, Colour (palette::accentBlue));
}

void CueLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                           bool highlighted, bool down)
{
    const auto bounds = button.getLocalBounds().toFloat();
    // The rectangle is inset by half a pixel so the 1-pixel outline, which is stroked centred on
    // the path, falls inside the button. A 100×30 button gives (0.5, 0.5, 99, 29). jmax stops a
    // sub-pixel button from getting a negative size.
    const auto area = juce::Rectangle<float> (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                              juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                              juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    auto fill = backgroundColour;
    // Pressed takes precedence over hover and gets twice the brightening.
    if (down)
        fill = fill.brighter (0.12f);
    else if (highlighted)
        fill = fill.brighter (0.06f);

    g.setColour (fill);
    g.fillRoundedRectangle (area, 9.0f);
    g.setColour (juce::Colour (palette::faintOutline));
    g.drawRoundedRectangle (area, 9.0f, 1.0f);
}

juce::Font CueLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font is bold, at 42 % of the button height but never above 17. A 30-pixel button gets
    // 12.6, and a 50-pixel one is capped at 17.
    return uiFont (juce::jmin (0.42f * (float) buttonHeight, 17.0f), true);
}

void CueLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                       float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto background = slider.findColour (juce::Slider::backgroundColourId);
    const auto track = slider.findColour (juce::Slider::trackColourId);
    const auto thumb = slider.findColour (juce::Slider::thumbColourId);
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // Bar sliders fill their whole box and show the value as a solid run from the left edge to
    // sliderPos. jmin and jmax keep a position left of x from drawing backwards.
    if (slider.isBar())
    {
        g.setColour (background);
        g.fillRoundedRectangle (fx, fy, fw, fh, 4.0f);
        g.setColour (track);
        g.fillRoundedRectangle (juce::jmin (sliderPos, fx), fy, juce::jmax (0.0f, sliderPos - fx), fh, 4.0f);
        return;
    }

    if (style == juce::Slider::LinearHorizontal)
    {
        // This draws a 6-pixel groove centred vertically, filled from the left edge up to the
        // thumb, with a 14-pixel round thumb centred on sliderPos.
        const float top = fy + fh / 2.0f - 3.0f;
        g.setColour (background);
        g.fillRoundedRectangle (fx, top, fw, 6.0f, 3.0f);
        g.setColour (track);
        g.fillRoundedRectangle (fx, top, juce::jmax (0.0f, sliderPos - fx), 6.0f, 3.0f);
        g.setColour (thumb);
        g.fillEllipse (sliderPos - 7.0f, fy + fh / 2.0f - 7.0f, 14.0f, 14.0f);
        return;
    }

    // Every other style is drawn vertically, with the groove centred horizontally. The track runs
    // from sliderPos down to the bottom, so with y 0, height 100 and sliderPos 30 it fills 30 to
    // 100.
    const float left = fx + fw / 2.0f - 3.0f;
    g.setColour (background);
    g.fillRoundedRectangle (left, fy, 6.0f, fh, 3.0f);
    g.setColour (track);
    g.fillRoundedRectangle (left, sliderPos, 6.0f, juce::jmax (0.0f, fy + fh - sliderPos), 3.0f);
    g.setColour (thumb);
    g.fillEllipse (fx + fw / 2.0f - 7.0f, sliderPos - 7.0f, 14.0f, 14.0f);
}
} // namespace cue
