#include "ui/common/Drawing.h"

#include <gtest/gtest.h>

namespace cue
{
// The framework's traced fill leaves the last column before a clip edge a shade
// lighter (alpha 0xf0 for 0xf2); a difference of a few levels is the same picture.
TEST (FillRoundedBox, PaintsTheSamePixelsAsTheFrameworksRoundedFill)
{
    const auto same = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getAlpha() - b.getAlpha()) <= 3 && std::abs (a.getRed() - b.getRed()) <= 3
               && std::abs (a.getGreen() - b.getGreen()) <= 3 && std::abs (a.getBlue() - b.getBlue()) <= 3;
    };
    const juce::Rectangle<float> boxes[] = {
        { 4.0f, 3.0f, 792.0f, 56.0f }, // a list row
        { 0.0f, 0.0f, 300.0f, 200.0f }, // the window
        { 4.5f, 3.5f, 100.0f, 40.0f },  // not whole pixels: the framework's own fill
        { 2.0f, 2.0f, 60.0f, 10.0f },   // lower than two corners
    };
    for (const auto& box : boxes)
    {
        for (const auto& clip : { juce::Rectangle<int> (0, 0, 320, 220), juce::Rectangle<int> (10, 8, 90, 20) })
        {
            juce::Image expected (juce::Image::ARGB, 320, 220, true), actual (juce::Image::ARGB, 320, 220, true);
            const auto colour = juce::Colour (0xf21a1b22);
            {
                juce::Graphics g (expected);
                g.reduceClipRegion (clip);
                g.setColour (colour);
                g.fillRoundedRectangle (box, 9.0f);
            }
            {
                juce::Graphics g (actual);
                g.reduceClipRegion (clip);
                g.setColour (colour);
                fillRoundedBox (g, box, 9.0f);
            }
            int differing = 0;
            for (int y = 0; y < 220; ++y)
                for (int x = 0; x < 320; ++x)
                    if (! same (expected.getPixelAt (x, y), actual.getPixelAt (x, y)) && differing++ < 5)
                        ADD_FAILURE() << x << "," << y << " " << expected.getPixelAt (x, y).toDisplayString (true) << " vs "
                                      << actual.getPixelAt (x, y).toDisplayString (true);
            EXPECT_EQ (differing, 0) << box.toString() << " clipped to " << clip.toString();
        }
    }
}
} // namespace cue
