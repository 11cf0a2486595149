/*
 * Keeps a stereo peak meter's state in its public fields and draws it as two horizontal bars. On
 * each tick of the status timer, pushPeaks runs applyPeak once per channel to update level,
 * peak-hold and clip countdown. It then compares picture before and after, telling the caller
 * whether a repaint is needed. paint reads the same fields through levelToFraction.
 */
#include "ui/common/MasterMeter.h"

#include "ui/common/CueLookAndFeel.h"

#include <cmath>

namespace cue
{
MasterMeter::MasterMeter()
{
    // Neither the meter nor its children take mouse clicks.
    setInterceptsMouseClicks (false, false);
}

float MasterMeter::levelToFraction (float gain)
{
    // NaN fails the comparison and lands on the empty end with silence.
    const float db = gain > 0.0f ? juce::jmax (20.0f * std::log10 (gain), -60.0f) : -60.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

void MasterMeter::applyPeak (float peak, float& level, float& hold, int& holdTicks, int& clipTicks)
{
    // The level jumps straight up to a higher peak, otherwise it falls by 0.8 per tick. From 1.0,
    // three quiet ticks leave 0.512.
    level = peak > level ? peak : level * levelFall;

    // With >=, an equal peak also restarts the 28-tick hold.
    if (peak >= hold)
    {
        hold = peak;
        holdTicks = holdTicksOnPeak;
    }
    else if (holdTicks > 0)
    {
        --holdTicks;
    }
    else
    {
        // The hold decays by 0.93 per tick only after its countdown reaches zero.
        hold *= holdFall;
    }

    // A peak at or above 0.997 keeps the clip mark lit for 40 more ticks.
    if (peak >= clipLevel)
        clipTicks = clipTicksOnPeak;
    else if (clipTicks > 0)
        --clipTicks;
}

std::array<float, 6> MasterMeter::picture() const
{
    return { levelToFraction (levelL), levelToFraction (holdL), clipTicksL > 0 ? 1.0f : 0.0f,
             levelToFraction (levelR), levelToFraction (holdR), clipTicksR > 0 ? 1.0f : 0.0f };
}

bool MasterMeter::pushPeaks (float peakL, float peakR)
{
    // Comparing bar fractions instead of raw gains means decay below −60 dB, where the fraction
    // stays 0, counts as no change. A silent meter therefore stops asking for repaints.
    const auto before = picture();
    applyPeak (peakL, levelL, holdL, holdTicksL, clipTicksL);
    applyPeak (peakR, levelR, holdR, holdTicksR, clipTicksR);
    return picture() != before;
}

void MasterMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // The two bars are separated by a 3-pixel gap. With height 20, each bar is 8 pixels, the
    // second starts at 11, and one pixel at the bottom stays empty.
    const int barHeight = (bounds.getHeight() - 3) / 2;

    const auto drawBar = [&g] (juce::Rectangle<int> bar, float level, float hold, int clipTicks) {
        const float x = (float) bar.getX(), y = (float) bar.getY(), w = (float) bar.getWidth(), h = (float) bar.getHeight();

        g.setColour (juce::Colour (palette::windowFill).brighter (0.06f));
        g.fillRoundedRectangle (bar.toFloat(), 2.0f);

        const int length = (int) (levelToFraction (level) * w);
        if (length > 0)
        {
            // The gradient spans the whole bar, not the lit length, so each colour sits at a fixed
            // level. The stop at 0.72 falls near −16.8 dB and the one at 0.9 at −6 dB.
            juce::ColourGradient gradient (juce::Colour (0xff37d67a), x, y, juce::Colour (0xffff5a6a), x + w, y, false);
            gradient.addColour (0.72, juce::Colour (0xffffc061));
            gradient.addColour (0.9, juce::Colour (0xffff7a3a));
            g.setGradientFill (gradient);
            g.fillRoundedRectangle (x, y, (float) length, h, 2.0f);
        }

        const float holdFraction = levelToFraction (hold);
        // Hold marks below 1 % of the bar, about −59.4 dB, are not drawn.
        if (holdFraction > 0.01f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.fillRect (x + (float) (int) (w * holdFraction) - 1.0f, y, 2.0f, h);
        }

        if (clipTicks > 0)
        {
            // The clip mark is a square at the right end of the bar, as tall as the bar and inset
            // by one pixel.
            const float side = juce::jmin (w, h);
            g.setColour (juce::Colour (palette::dangerRed));
            g.fillRoundedRectangle (x + w - side + 1.0f, y + 1.0f, side - 2.0f, side - 2.0f, 2.0f);
        }
    };

    drawBar (bounds.withHeight (barHeight), levelL, holdL, clipTicksL);
    drawBar (bounds.withTrimmedTop (barHeight + 3).withHeight (barHeight), levelR, holdR, clipTicksR);
}
} // namespace cue
