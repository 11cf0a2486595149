#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace cue
{
/** A push button that shows one text glyph, or a vector gear (1) or cross (2).
    The owner writes the fields and then calls repaint. */
class GlyphButton : public juce::Button
{
public:
    GlyphButton();

    juce::String glyph;
    float fontSize = 20.0f; // 0.5 or less: follows the face height
    juce::Colour customFill { 0 };
    juce::Colour customInk { 0 };
    bool hasCustomColours = false;
    int vectorGlyph = 0;

    /** The face colour before the down and highlight brightening. */
    juce::Colour faceColour() const;
    /** The colour of the glyph in the current state. */
    juce::Colour inkColour() const;
    /** The height of the text glyph for a face of this height. */
    float glyphFontHeight (float faceHeight) const;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlyphButton)
};

/** A toggle button that draws one of six vector icons, chosen by its kind:
    0 duck, 1 loop, 2 sine, 3 down arrow, 4 star in a ring, 5 stop sign. Every click
    flips its toggle state. Any other kind draws the face and rim only. */
class IconToggleButton : public juce::Button
{
public:
    explicit IconToggleButton (int kind);

    const int kind;

    /** The filled parts of the icon in the given face area; none for a kind without an icon. */
    static std::vector<juce::Path> iconParts (int kind, juce::Rectangle<float> face);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconToggleButton)
};

/** A slider whose mouse wheel moves the value by a fixed step, ten times larger
    (by default) with Shift. */
class WheelSlider : public juce::Slider
{
public:
    WheelSlider();
    WheelSlider (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBoxPosition);

    double wheelStep = 0.1;
    double shiftWheelStep = 1.0;

    /** The value a wheel event asks for, before the range clamps and snaps it; none
        when the event has no vertical movement and goes to the ordinary handling. */
    static std::optional<double> wheelTarget (double value, const juce::MouseWheelDetails& wheel, bool shiftDown,
                                              double step, double shiftStep);

    /** Applies one wheel event; returns false when it was left to the ordinary handling. */
    bool applyWheel (const juce::MouseWheelDetails& wheel, juce::ModifierKeys modifiers);

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WheelSlider)
};
} // namespace cue
