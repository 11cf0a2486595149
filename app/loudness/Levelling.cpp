/*
 * Turns loudness measurements into levelling decisions: the target is the median loudness of the
 * cues measured ok, and each such cue gets a gain that keeps its peak under the ceiling, or a
 * warning when its peak comes from short spikes; the text helpers build the translated lines shown
 * with them.
 */
#include "app/loudness/Levelling.h"

#include "app/cuelist/CueRowFormat.h"
#include "platform/Text.h"

#include <algorithm>

namespace cue
{
double clampLevellingGain (double gainDb) noexcept
{
    return juce::jlimit (minLevellingGainDb, maxLevellingGainDb, gainDb);
}

juce::String peakTimesText (const juce::Array<double>& spikeTimesMs)
{
    juce::StringArray times;
    for (const double t : spikeTimesMs)
        times.add (formatDurationMs (t));
    return times.joinIntoString (", ");
}

juce::String peakWarningText (const juce::String& peakTimes)
{
    return CUE_TR ("Pozor, ve skladbě na pozici ") + peakTimes
           + CUE_TR (" pravděpodobně nežádoucí peak, zkontrolujte skladbu.");
}

juce::String levellingDoneMessage (int levelledCount, double targetLufs)
{
    return CUE_TR ("Hotovo. Srovnáno ") + juce::String (levelledCount) + CUE_TR (" skladeb na medián ")
           + juce::String (targetLufs, 1) + CUE_TR (" LUFS.");
}

LevellingPlan planLevelling (const std::vector<LevellingInput>& cues)
{
    LevellingPlan plan;

    std::vector<double> loudness;
    for (const auto& c : cues)
        if (c.result.ok)
            loudness.push_back (c.result.integratedLufs);
    if (loudness.empty())
        return plan;

    std::sort (loudness.begin(), loudness.end());
    plan.anyMeasured = true;
    // size / 2 takes the upper middle of an even count: -20, -16, -14, -10 give -14.
    plan.targetLufs = loudness[loudness.size() / 2];

    for (const auto& c : cues)
    {
        if (! c.result.ok)
            continue;

        const double d = plan.targetLufs - c.result.integratedLufs;
        const double peak = c.result.samplePeakDb;
        const double peakLimited = clampLevellingGain (levellingPeakCeilingDb - peak);

        // Target -14 and a cue at -20 LUFS peaking at -4: d = 6 would peak at +2, so the gain
        // becomes -1 - (-4) = 3.
        if (peak + d <= levellingPeakCeilingDb)
        {
            plan.gains.push_back ({ c.cueId, clampLevellingGain (d), {} });
            ++plan.levelledCount;
        }
        else if (c.result.spikeTimesMs.isEmpty())
        {
            plan.gains.push_back ({ c.cueId, peakLimited, {} });
            ++plan.levelledCount;
        }
        else
        {
            // Spiky cues get the peak-limited gain plus a warning text and are not counted as
            // levelled.
            const auto times = peakTimesText (c.result.spikeTimesMs);
            plan.warnings.push_back ({ c.cueId, peakLimited,
                                       clampLevellingGain (levellingPeakCeilingDb - c.result.peakWithoutSpikesDb),
                                       c.name, times });
            plan.gains.push_back ({ c.cueId, peakLimited, peakWarningText (times) });
        }
    }
    return plan;
}
} // namespace cue
