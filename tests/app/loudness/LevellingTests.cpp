/*
 * Checks planLevelling, which turns measured loudness into per-cue gains. The target is the upper
 * middle loudness of the measured cues. Each gain is the target minus the cue's loudness, cut so
 * the sample peak stays at or below −1 dB, and clamped to −24…+12 dB. A cue with spikes whose gain
 * is cut this way gets a warning row carrying both gains instead of counting as levelled. Cues
 * that were never measured are skipped. The helpers build inputs straight from the numbers, with
 * no audio.
 */
#include "app/loudness/Levelling.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // The name is read as UTF-8 so that non-ASCII cue names reach the warnings intact. The default
    // peak without spikes is far below any real peak.
    LevellingInput measured (double lufs, double peakDb, std::initializer_list<double> spikes = {},
                             double peakWithoutSpikesDb = -120.0, const char* name = "cue")
    {
        LevellingInput in;
        in.cueId = juce::Uuid();
        in.name = juce::String (juce::CharPointer_UTF8 (name));
        in.result.ok = true;
        in.result.integratedLufs = lufs;
        in.result.samplePeakDb = peakDb;
        in.result.peakWithoutSpikesDb = peakWithoutSpikesDb;
        for (const double t : spikes)
            in.result.spikeTimesMs.add (t);
        return in;
    }

    // Only the id is set, so planLevelling has to leave this cue out of both the target and the
    // gains.
    LevellingInput notMeasured()
    {
        LevellingInput in;
        in.cueId = juce::Uuid();
        return in; // the not-analysed result
    }
} // namespace

TEST (Levelling, TheTargetIsTheUpperMiddleLoudness)
{
    struct Case
    {
        std::vector<double> lufs;
        double target;
    };
    // Sorted ascending, the target is the value at index n / 2. [−30, −18, −10] gives −18, and
    // [−30, −18, −12, −10] gives index 2, −12. With two values the louder one wins.
    const Case cases[] = {
        { { -20.0, -14.0 }, -14.0 },
        { { -14.0, -20.0 }, -14.0 },
        { { -30.0, -10.0, -18.0 }, -18.0 },
        { { -30.0, -10.0, -18.0, -12.0 }, -12.0 },
        { { -23.0 }, -23.0 },
    };
    for (const auto& c : cases)
    {
        std::vector<LevellingInput> cues;
        for (const double l : c.lufs)
            cues.push_back (measured (l, -40.0));
        const auto plan = planLevelling (cues);
        EXPECT_TRUE (plan.anyMeasured);
        EXPECT_EQ (plan.targetLufs, c.target);
    }
}

TEST (Levelling, GainsReachTheTargetUnderThePeakCeilingWithinTheSliderRange)
{
    struct Case
    {
        const char* what;
        LevellingInput cue;
        double gainDb;
        bool levelled;
    };
    // Every case runs beside a cue at -14 LUFS with the loudest two of three, so the
    // target is -14.
    const Case cases[] = {
        { "6 dB below, peak allows", measured (-20.0, -10.0), 6.0, true },
        { "P + d exactly -1", measured (-20.0, -7.0), 6.0, true },
        { "P + d above -1, no spikes", measured (-20.0, -6.0), 5.0, true },
        { "20 dB below: +12 at most", measured (-34.0, -40.0), 12.0, true },
        { "30 dB above: -24 at most", measured (16.0, -40.0 + 30.0), -24.0, true },
        { "at the target, peak -0.5, no spikes", measured (-14.0, -0.5), -0.5, true },
        { "at the target, peak -0.5, spikes", measured (-14.0, -0.5, { 12000.0 }, -9.0), -0.5, false },
        { "peak-limited gain clamped too", measured (-14.0, 30.0), -24.0, true },
    };
    for (const auto& c : cases)
    {
        // Tracing one case: at −20 LUFS with a peak of −7, the 6 dB gain lifts the peak to exactly
        // −1 and is allowed. With a peak of −6 it would reach 0, so the gain becomes −1 − (−6) =
        // 5.
        const auto plan = planLevelling ({ c.cue, measured (-14.0, -30.0), measured (-14.0, -30.0) });
        ASSERT_EQ (plan.gains.size(), 3u) << c.what;
        EXPECT_DOUBLE_EQ (plan.targetLufs, -14.0) << c.what;
        EXPECT_EQ (plan.gains[0].cueId, c.cue.cueId) << c.what;
        EXPECT_DOUBLE_EQ (plan.gains[0].gainDb, c.gainDb) << c.what;
        // The two partner cues at the target always count as levelled, so the total is 3 or 2.
        EXPECT_EQ (plan.levelledCount, c.levelled ? 3 : 2) << c.what;
        EXPECT_EQ (plan.warnings.empty(), c.levelled) << c.what;
        EXPECT_EQ (plan.gains[0].peakWarning.isEmpty(), c.levelled) << c.what;
    }
}

TEST (Levelling, ACueWithSpikesIsListedWithBothGainsAndKeepsAWarning)
{
    // Spikes at 12,000 and 65,000 ms read as 0:12 and 1:05.
    const auto spiky = measured (-14.0, -0.5, { 12000.0, 65000.0 }, -9.0, "Fanfára");
    const auto huge = measured (-14.0, -0.5, { 1000.0 }, -40.0, "Tiché");
    const auto plan = planLevelling ({ spiky, measured (-14.0, -20.0), huge });

    ASSERT_EQ (plan.warnings.size(), 2u);
    const auto& entry = plan.warnings[0];
    EXPECT_EQ (entry.cueId, spiky.cueId);
    EXPECT_EQ (entry.name, CUE_TEXT ("Fanfára"));
    EXPECT_DOUBLE_EQ (entry.peakLimitedGainDb, -0.5);
    // The gain ignoring spikes is the −1 dB ceiling minus the peak without spikes, −1 − (−9) = 8,
    // even though this cue already sits at the target.
    EXPECT_DOUBLE_EQ (entry.ignoringSpikesGainDb, 8.0);
    EXPECT_EQ (entry.peakTimes, "0:12, 1:05");
    // −1 − (−40) = 39 dB is clamped to the +12 ceiling of the range.
    EXPECT_EQ (plan.warnings[1].ignoringSpikesGainDb, 12.0); // clamped as well

    // The cue's own warning wraps the same peak times in a fixed sentence.
    EXPECT_EQ (plan.gains[0].peakWarning,
               CUE_TR ("Pozor, ve skladbě na pozici ") + "0:12, 1:05"
                   + CUE_TR (" pravděpodobně nežádoucí peak, zkontrolujte skladbu."));
    EXPECT_TRUE (plan.gains[1].peakWarning.isEmpty()); // a levelled cue's warning is cleared
    EXPECT_EQ (plan.levelledCount, 1);
}

TEST (Levelling, OnlyWarningsLevelNothing)
{
    // Warned cues still get a gain entry, the peak-limited one, so there are two gains while
    // nothing counts as levelled.
    const auto plan = planLevelling ({ measured (-14.0, -0.2, { 500.0 }, -6.0), measured (-14.0, -0.3, { 900.0 }, -6.0) });
    EXPECT_TRUE (plan.anyMeasured);
    EXPECT_EQ (plan.levelledCount, 0);
    EXPECT_EQ (plan.warnings.size(), 2u);
    EXPECT_EQ (plan.gains.size(), 2u);
}

TEST (Levelling, CuesNotMeasuredTakeNoPartAndNoneMeasuredChangesNothing)
{
    const auto loud = measured (-10.0, -30.0);
    // The two unmeasured cues are skipped. Of [−20, −10] the target is −10, and the gains keep the
    // input order of the measured cues.
    const auto plan = planLevelling ({ notMeasured(), measured (-20.0, -30.0), notMeasured(), loud });
    EXPECT_EQ (plan.targetLufs, -10.0);
    ASSERT_EQ (plan.gains.size(), 2u);
    EXPECT_EQ (plan.gains[1].cueId, loud.cueId);
    EXPECT_EQ (plan.levelledCount, 2);

    const auto none = planLevelling ({ notMeasured(), notMeasured() });
    EXPECT_FALSE (none.anyMeasured);
    EXPECT_TRUE (none.gains.empty());
    EXPECT_FALSE (planLevelling ({}).anyMeasured);
}

TEST (Levelling, TheDoneMessageNamesTheCountAndTheTargetToOneDecimal)
{
    // −16.04 prints with one decimal as −16.0.
    EXPECT_EQ (levellingDoneMessage (12, -16.04),
               CUE_TR ("Hotovo. Srovnáno ") + "12" + CUE_TR (" skladeb na medián ") + "-16.0" + CUE_TR (" LUFS."));
    EXPECT_EQ (peakTimesText ({}), "");
    // The slider range: −30 is raised to −24 and 20 is cut to 12.
    EXPECT_EQ (clampLevellingGain (-30.0), -24.0);
    EXPECT_EQ (clampLevellingGain (20.0), 12.0);
}
} // namespace cue
