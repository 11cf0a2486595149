/*
 * fillRoundedBox paints a whole-pixel box that is tall enough as a plain fillRect for the middle.
 * The framework's rounded fill is used only inside each clipped end band. Any other box goes
 * straight to fillRoundedRectangle.
 */
#include "ui/common/Drawing.h"

#include <cmath>

namespace cue
{
namespace
{
    bool isWhole (float v) { return v == std::floor (v); }
} // namespace

void fillRoundedBox (juce::Graphics& g, juce::Rectangle<float> box, float corner)
{
    // The band is the corner capped at half the height, then rounded up. A corner of 6.5 on a
    // 40-pixel box gives 7-pixel bands.
    const float band = std::ceil (juce::jmin (corner, box.getHeight() / 2.0f));
    if (! (isWhole (box.getX()) && isWhole (box.getY()) && isWhole (box.getWidth()) && isWhole (box.getHeight()))
        || box.getHeight() <= 2.0f * band)
    {
        g.fillRoundedRectangle (box, corner);
        return;
    }

    const auto whole = box.toNearestInt();
    const int b = (int) band;
    g.fillRect (whole.withTrimmedTop (b).withTrimmedBottom (b));
    for (const auto end : { whole.withHeight (b), whole.withTrimmedTop (whole.getHeight() - b) })
    {
        // An end band outside the current clip is skipped without tracing any outline.
        if (! g.clipRegionIntersects (end))
            continue;
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (end);
        g.fillRoundedRectangle (box, corner);
    }
}
} // namespace cue
