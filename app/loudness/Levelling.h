#pragma once

#include "engine/LoudnessAnalysis.h"

#include <juce_core/juce_core.h>

#include <vector>

// The arithmetic of loudness levelling, as pure functions: from the measurements of the
// cues to the gain and warning of each cue, the target loudness and the cues whose
// peak is made of short spikes. Any thread (nothing is shared).

namespace cue
{
/** Levelled gains stay within the inspector's gain range. */
constexpr double minLevellingGainDb = -24.0;
constexpr double maxLevellingGainDb = 12.0;
/** No cue's sample peak goes above this after levelling (unless its spikes are ignored). */
constexpr double levellingPeakCeilingDb = -1.0;

double clampLevellingGain (double gainDb) noexcept;

/** One measured cue, in show order. */
struct LevellingInput
{
    juce::Uuid cueId;
    juce::String name; ///< the cue's name, or its file name when it has none
    LoudnessResult result;
};

/** A cue whose peak forbids the median gain and that has short spikes: the operator
    chooses between the peak-limited gain and the louder one that ignores the spikes. */
struct PeakWarningEntry
{
    juce::Uuid cueId;
    double peakLimitedGainDb = 0.0;
    double ignoringSpikesGainDb = 0.0;
    juce::String name;
    juce::String peakTimes; ///< the spike times as formatDurationMs writes them, joined with ", "
};

/** What levelling does to one cue. */
struct LevelledGain
{
    juce::Uuid cueId;
    double gainDb = 0.0;
    juce::String peakWarning; ///< empty: the warning is cleared
};

struct LevellingPlan
{
    /** False when no cue was measured (nothing changes). */
    bool anyMeasured = false;
    /** The median of the measured loudnesses (the upper middle one of an even count). */
    double targetLufs = 0.0;
    /** One entry per measured cue, in the input's order. */
    std::vector<LevelledGain> gains;
    /** The cues listed for the operator, in the input's order. */
    std::vector<PeakWarningEntry> warnings;
    /** Cues brought to the target or to the peak ceiling without a warning. */
    int levelledCount = 0;
};

/** With d = target − the cue's loudness and P its sample peak:
    P + d <= −1: gain d; no spikes: gain −1 − P; spikes: gain −1 − P, a warning text
    and an entry with −1 − (peak without spikes) as the louder choice. Every gain is
    held to −24..+12 dB; cues whose measurement is not ok are left out. */
LevellingPlan planLevelling (const std::vector<LevellingInput>& cues);

/** The warning a cue with spikes keeps: "Pozor, ve skladbě na pozici … pravděpodobně
    nežádoucí peak, zkontrolujte skladbu." */
juce::String peakWarningText (const juce::String& peakTimes);

/** The spike times as the warning lists them. */
juce::String peakTimesText (const juce::Array<double>& spikeTimesMs);

/** The message after a run without warnings. */
juce::String levellingDoneMessage (int levelledCount, double targetLufs);
} // namespace cue
