#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace cue
{
/** The measurement of one cue's play range. The defaults are the "not analysed"
    values, which are also what a failed or cancelled analysis returns. */
struct LoudnessResult
{
    bool ok = false;                     // the analysis ran to its end
    double integratedLufs = -70.0;       // gated integrated loudness
    double samplePeakDb = -120.0;        // largest absolute sample, dBFS
    double peakWithoutSpikesDb = -120.0; // peak once short spikes are set aside, dBFS
    juce::Array<double> spikeTimesMs;    // ms from the start of the file, in time order
};

/** Measures the range [playFromMs, playToMs) of a file (playToMs <= 0: to the end):
    K-weighted gated loudness on the first two channels, sample peak, peak without
    short spikes and the spike times. Reads in chunks of 32768 frames and asks
    shouldCancel (may be empty) before each; a cancelled, unreadable or empty range
    gives the not-analysed result. The file is opened through createAudioFileReader:
    what is not a regular file is unreadable at once, and a file that ends before
    the length its header claims is measured only as far as it holds audio (a read
    that finds it shorter still is not analysed). Denormals are flushed to zero for
    the call. Runs on the caller's thread and shares nothing. */
LoudnessResult analyseLoudness (juce::AudioFormatManager& formats, const juce::File& file,
                                double playFromMs, double playToMs,
                                const std::function<bool()>& shouldCancel = {});

namespace loudness
{
    /** One second-order section in transposed direct form II: coefficients normalised
        by a0, double-precision state, output rounded to single precision. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        float process (float input) noexcept
        {
            const double x = input;
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return (float) y;
        }

        /** True when both poles lie inside the unit circle and every coefficient is finite. */
        bool isStable() const noexcept;

        /** Gain in dB of the section at a frequency (for checking the design). */
        double gainDbAt (double frequency, double sampleRate) const noexcept;
    };

    /** First K-weighting stage: the cookbook high shelf (1681.974 Hz, +3.999843 dB). */
    Biquad designShelf (double sampleRate) noexcept;

    /** Second K-weighting stage: the cookbook high pass (38.13547 Hz). */
    Biquad designHighPass (double sampleRate) noexcept;

    /** Gated integrated loudness of a list of 100 ms mean squares (-70 when no 400 ms
        block passes the absolute gate, or there are fewer than four values). */
    double integratedLoudness (const std::vector<double>& meanSquares100ms);

    struct SpikeAnalysis
    {
        double peakWithoutSpikes = 0.0; // linear, at least 1e-6
        juce::Array<double> spikeTimesMs;
    };

    /** Sets apart runs of at most 50 ms that rise above twice the 99.5th percentile
        of the 10 ms peaks. blockSeconds is the length of one 10 ms block, rangeStartMs
        the file time of the first block; samplePeak stands in for an empty list. */
    SpikeAnalysis findSpikes (const std::vector<float>& peaks10ms, double blockSeconds,
                              double rangeStartMs, double samplePeak);
} // namespace loudness

/** The streaming part of the analysis: feed the range's samples in time order, then
    call finish() once. analyseLoudness reads the file into one of these. */
class LoudnessMeter
{
public:
    /** numChannels is the file's channel count; only the first two are measured.
        expectedFrames reserves the working lists; rangeStartMs dates the spikes. */
    LoudnessMeter (double sampleRate, int numChannels, std::int64_t expectedFrames = 0,
                   double rangeStartMs = 0.0);

    /** False when the rate or channel count cannot be measured (no rate, no channel,
        or a rate too low for the weighting filter to be stable). */
    bool isUsable() const noexcept { return usable; }

    /** Number of channels read by process(): min(file channels, 2). */
    int getNumAnalysedChannels() const noexcept { return numAnalysed; }

    /** Measures numFrames frames of the analysed channels. */
    void process (const float* const* channels, int numFrames);

    /** Closes the started blocks and computes the result (not analysed when unusable
        or when no frame was given). */
    LoudnessResult finish();

private:
    template <int Channels>
    void processFrames (const float* const* channels, int offset, int numFrames);

    double rate = 0.0;
    int numAnalysed = 0;
    bool usable = false;
    double startMs = 0.0;
    std::int64_t hundredMsFrames = 1, tenMsFrames = 1;

    loudness::Biquad shelf[2], highPass[2];

    std::int64_t framesSeen = 0;
    std::int64_t inHundredMs = 0, inTenMs = 0;
    double hundredMsSum = 0.0;
    float tenMsPeak = 0.0f, samplePeak = 0.0f;

    std::vector<double> meanSquares;
    std::vector<float> peaks;
};
} // namespace cue
