#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace cue
{
/** The stereo master level meter with peak-hold and clip marks. The status timer
    feeds it the peaks taken since its last tick (pushPeaks) and repaints it. */
class MasterMeter : public juce::Component
{
public:
    MasterMeter();

    float levelL = 0.0f, levelR = 0.0f; // linear gain, 1.0 = 0 dBFS
    float holdL = 0.0f, holdR = 0.0f;
    int holdTicksL = 0, holdTicksR = 0;
    int clipTicksL = 0, clipTicksR = 0;

    static constexpr int holdTicksOnPeak = 28;
    static constexpr int clipTicksOnPeak = 40;
    static constexpr float clipLevel = 0.997f;
    static constexpr float levelFall = 0.8f;
    static constexpr float holdFall = 0.93f;

    /** Linear gain to the 0..1 fraction of the bar: -60 dBFS and below empty, 0 dBFS
        and above full, linear in dB between. */
    static float levelToFraction (float gain);

    /** One channel's ballistics for one tick of the status timer. */
    static void applyPeak (float peak, float& level, float& hold, int& holdTicks, int& clipTicks);

    /** Both channels for one tick. True when the picture changed, so the caller
        repaints only then (a silent meter at rest is not drawn 20 times a second). */
    bool pushPeaks (float peakL, float peakR);

    void paint (juce::Graphics&) override;

private:
    /** What paint draws, as fractions of the bars and the clip marks. */
    std::array<float, 6> picture() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterMeter)
};
} // namespace cue
