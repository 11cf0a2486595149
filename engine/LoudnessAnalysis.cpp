/*
 * Measures a file's play range for gated loudness and peaks in one streaming pass. analyseLoudness
 * opens the file, turns the play times into a frame range and reads it in chunks into a
 * LoudnessMeter. The meter runs each of the first two channels through a high shelf and then a
 * high pass. It sums the filtered squares per 100 ms block and keeps the largest raw magnitude per
 * 10 ms block. finish() closes the partial blocks and hands the two lists to integratedLoudness
 * and findSpikes, which work on whole lists and keep no state; process() must see the range in
 * time order, and finish() follows the last call.
 */
#include "engine/LoudnessAnalysis.h"

#include "engine/AudioFileReader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>

namespace cue
{
namespace
{
    // Frames read per chunk; cancellation is checked once per chunk, and the buffer is sized to
    // this or to the whole range when that is shorter.
    constexpr int chunkFrames = 32768;
    // Serves both as the absolute gate and as the value returned when nothing can be measured.
    constexpr double gateLufs = -70.0;
    // Added to every mean-square level converted by loudnessOf, after the 10·log10.
    constexpr double loudnessOffset = -0.691;

    // The working lists are reserved for the range up front, but a corrupt header can
    // claim any length: beyond this many entries they grow as they are filled.
    constexpr std::int64_t maxReservedEntries = std::int64_t (1) << 22;

    // The 1e-12 floor keeps log10 finite for silence: a zero mean square gives 10·log10(1e-12) -
    // 0.691 = -120.691, which is below the gate.
    double loudnessOf (double meanSquare) { return 10.0 * std::log10 (std::max (meanSquare, 1e-12)) + loudnessOffset; }

    // Amplitude to dB with a floor; with a floor of 1e-7, silence reads -140 dB.
    double decibelsOf (double linear, double floor) { return 20.0 * std::log10 (std::max (linear, floor)); }

    /** A sample that is not a finite number (a damaged float file) would poison the
        filter state for the rest of the range: it is measured as silence. */
    inline float finiteOrZero (float x) noexcept { return std::abs (x) <= FLT_MAX ? x : 0.0f; }

    // One entry per whole block plus a few for the partial one, capped. Example: 480000 frames in
    // 4800-frame blocks reserve 100 + 4 = 104 entries.
    std::int64_t reserveCount (std::int64_t frames, std::int64_t blockFrames)
    {
        return std::min (frames / blockFrames + 4, maxReservedEntries);
    }
} // namespace

namespace loudness
{
    // A coefficient that is NaN or infinite fails at once. The two inequalities are the stability
    // triangle of the denominator 1 + a1·z^-1 + a2·z^-2: both poles lie inside the unit circle
    // exactly when both hold.
    bool Biquad::isStable() const noexcept
    {
        for (double c : { b0, b1, b2, a1, a2 })
            if (! std::isfinite (c))
                return false;
        return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
    }

    // Evaluates the transfer function on the unit circle at z = e^{jw}, with w in radians per
    // sample, and returns 20·log10 of its magnitude; a zero of the response gives -infinity.
    double Biquad::gainDbAt (double frequency, double sampleRate) const noexcept
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
        const auto h = (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
        return 20.0 * std::log10 (std::abs (h));
    }

    Biquad designShelf (double sampleRate) noexcept
    {
        const double f0 = 1681.974, gainDb = 3.999843, q = 0.7071752;
        // A = 10^(gain/40) is the square root of the linear shelf gain, as the cookbook shelf
        // formulas use it; LoudnessMeter tests the result with isStable before relying on it.
        const double a = std::pow (10.0, gainDb / 40.0);
        const double w0 = 2.0 * juce::MathConstants<double>::pi * f0 / sampleRate;
        const double cosW = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
        const double twoSqrtAAlpha = 2.0 * std::sqrt (a) * alpha;

        const double b0 = a * ((a + 1.0) + (a - 1.0) * cosW + twoSqrtAAlpha);
        const double b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW);
        const double b2 = a * ((a + 1.0) + (a - 1.0) * cosW - twoSqrtAAlpha);
        const double a0 = (a + 1.0) - (a - 1.0) * cosW + twoSqrtAAlpha;
        const double a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cosW);
        const double a2 = (a + 1.0) - (a - 1.0) * cosW - twoSqrtAAlpha;

        Biquad f;
        // Every coefficient is divided by a0, so process() can run the section with a0 taken as 1.
        f.b0 = b0 / a0;
        f.b1 = b1 / a0;
        f.b2 = b2 / a0;
        f.a1 = a1 / a0;
        f.a2 = a2 / a0;
        return f;
    }

    Biquad designHighPass (double sampleRate) noexcept
    {
        const double f0 = 38.13547, q = 0.500327;
        const double w0 = 2.0 * juce::MathConstants<double>::pi * f0 / sampleRate;
        const double cosW = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);

        // The cookbook high-pass numerator is (1 + cos w0)/2 · (1, -2, 1), so b2 equals b0; every
        // term is divided by a0 = 1 + alpha.
        const double b0 = (1.0 + cosW) / 2.0;
        const double b1 = -(1.0 + cosW);
        const double a0 = 1.0 + alpha;

        Biquad f;
        f.b0 = b0 / a0;
        f.b1 = b1 / a0;
        f.b2 = b0 / a0;
        f.a1 = -2.0 * cosW / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }

    // Two-stage gating over 400 ms blocks that overlap by 300 ms. Blocks below -70 are dropped
    // first. The mean square of the remaining blocks sets a relative threshold 10 below its
    // loudness, and the result is the loudness of the mean over the blocks that pass both gates.
    // Example: 10 values give 7 blocks, j = 0..6.
    double integratedLoudness (const std::vector<double>& meanSquares100ms)
    {
        const size_t count = meanSquares100ms.size();
        if (count < 4)
            return gateLufs;

        // A 400 ms block every 100 ms: the mean of four consecutive 100 ms values.
        std::vector<double> blocks, levels;
        // count is at least 4 here, so count - 3 is at least 1 and the unsigned subtraction cannot
        // wrap.
        blocks.reserve (count - 3);
        levels.reserve (count - 3);
        for (size_t j = 0; j + 4 <= count; ++j)
        {
            const auto* m = meanSquares100ms.data() + j;
            blocks.push_back (0.25 * (m[0] + m[1] + m[2] + m[3]));
            levels.push_back (loudnessOf (blocks.back()));
        }

        // Averages the mean squares, not the levels, of the blocks at or above both the absolute
        // gate and threshold. `any` reports whether at least one block passed, since 0.0 is also
        // the empty result.
        auto gatedMean = [&] (double threshold, bool& any)
        {
            double sum = 0.0;
            size_t n = 0;
            for (size_t j = 0; j < blocks.size(); ++j)
            {
                if (levels[j] >= gateLufs && levels[j] >= threshold)
                {
                    sum += blocks[j];
                    ++n;
                }
            }
            any = n > 0;
            return n > 0 ? sum / (double) n : 0.0;
        };

        bool any = false;
        const double absoluteMean = gatedMean (gateLufs, any);
        if (! any)
            return gateLufs;

        // Example: an absolute-gated mean at -20 LUFS puts the relative gate at -30, so quieter
        // blocks drop out of the second mean.
        const double relativeThreshold = loudnessOf (absoluteMean) - 10.0;
        // A quiet range can put the relative threshold below -70; the absolute gate still applies
        // inside gatedMean.
        const double relativeMean = gatedMean (relativeThreshold, any);
        return any ? loudnessOf (relativeMean) : gateLufs;
    }

    // A 10 ms block above `high` starts a run that lasts while the blocks stay above `low`. A run
    // of at most longestSpike blocks is reported as a spike at its loudest block. A longer run
    // counts towards the clean peak like an ordinary block.
    SpikeAnalysis findSpikes (const std::vector<float>& peaks10ms, double blockSeconds,
                              double rangeStartMs, double samplePeak)
    {
        SpikeAnalysis result;
        const size_t n = peaks10ms.size();
        if (n == 0)
        {
            result.peakWithoutSpikes = std::max (samplePeak, 1e-6);
            return result;
        }

        std::vector<float> sorted (peaks10ms);
        std::sort (sorted.begin(), sorted.end());
        // The 99.5th percentile by nearest rank: with 1000 blocks, llrint(999 · 0.995) =
        // llrint(994.005) = 994.
        const auto index = juce::jlimit<long long> (0, (long long) n - 1, std::llrint ((double) (n - 1) * 0.995));
        // The 1e-6 floor keeps both thresholds above zero for a silent range, so blocks of exact
        // silence never start a run.
        const double reference = std::max ((double) sorted[(size_t) index], 1e-6);
        // Example: a reference of 0.3 starts a run above 0.6 and extends it while blocks stay
        // above 0.42.
        const double high = reference * 2.0;
        const double low = reference * 1.4;
        // Longest spike in blocks, at least 1. With 10 ms blocks this is llrint(0.05 / 0.01) = 5,
        // so a run of 6 blocks counts as loud material rather than a spike.
        const auto longestSpike = (size_t) std::max<long long> (1, std::llrint (0.05 / blockSeconds));

        double clean = 0.0;
        for (size_t k = 0; k < n;)
        {
            if (peaks10ms[k] <= high)
            {
                clean = std::max (clean, (double) peaks10ms[k]);
                ++k;
                continue;
            }

            // A run above the lower threshold, with its largest block (the first one
            // when several hold the same value).
            size_t j = k, loudest = k;
            // peaks10ms[k] is above high and therefore above low, so j always moves past k and the
            // outer loop ends.
            for (; j < n && peaks10ms[j] > low; ++j)
                if (peaks10ms[j] > peaks10ms[loudest])
                    loudest = j;

            // Example: with 10 ms blocks and a range starting at 2000 ms, a spike whose loudest
            // block has index 250 is dated 2000 + 2500 = 4500 ms.
            if (j - k > longestSpike)
                clean = std::max (clean, (double) peaks10ms[loudest]);
            else
                result.spikeTimesMs.add (rangeStartMs + 1000.0 * ((double) loudest * blockSeconds));
            // Resumes after the run, so one run gives at most one spike time and the times come
            // out in order.
            k = j;
        }

        // The clean peak is the largest block outside the spikes; when every block lies in a spike
        // it stays 0 and takes the floor.
        result.peakWithoutSpikes = std::max (clean, 1e-6);
        return result;
    }
} // namespace loudness

// numAnalysed is clamped to 0..2, so a many-channel file measures only its first two channels; a
// count below 1 leaves the meter unusable.
LoudnessMeter::LoudnessMeter (double sampleRate, int numChannels, std::int64_t expectedFrames, double rangeStartMs)
    : rate (sampleRate), numAnalysed (juce::jlimit (0, 2, numChannels)), startMs (rangeStartMs)
{
    // Returning here leaves usable false, so process() ignores its input and finish() gives the
    // default result.
    if (! (rate > 0.0) || ! std::isfinite (rate) || numAnalysed < 1)
        return;

    // Block lengths are rounded to whole frames and are at least 1; at 44100 Hz they are 4410 and
    // 441 frames.
    hundredMsFrames = std::max<std::int64_t> (1, std::llrint (rate * 0.1));
    tenMsFrames = std::max<std::int64_t> (1, std::llrint (rate * 0.01));

    // Each channel gets its own copy so that each keeps its own filter state; for mono input the
    // second copy goes unused.
    for (int c = 0; c < 2; ++c)
    {
        shelf[c] = loudness::designShelf (rate);
        highPass[c] = loudness::designHighPass (rate);
    }
    // Both channels get identical designs, so testing channel 0 covers both.
    usable = shelf[0].isStable() && highPass[0].isStable();
    if (! usable)
        return;

    // A negative expected count is treated as 0, so the reserve still gets its minimum of 4
    // entries.
    expectedFrames = std::max<std::int64_t> (0, expectedFrames);
    meanSquares.reserve ((size_t) reserveCount (expectedFrames, hundredMsFrames));
    peaks.reserve ((size_t) reserveCount (expectedFrames, tenMsFrames));
}

// Runs one segment that lies inside a single 10 ms block and a single 100 ms block, adding to the
// running sum and peak; the template argument keeps the channel test out of the per-sample loop.
template <int Channels>
void LoudnessMeter::processFrames (const float* const* channels, int offset, int numFrames)
{
    // Work on local copies so the state lives in registers through the loop.
    loudness::Biquad s0 = shelf[0], h0 = highPass[0];
    loudness::Biquad s1 = shelf[1], h1 = highPass[1];
    const float* in0 = channels[0] + offset;
    const float* in1 = Channels > 1 ? channels[1] + offset : nullptr;

    double sum = hundredMsSum;
    float peak = 0.0f;

    for (int i = 0; i < numFrames; ++i)
    {
        // The shelf runs before the high pass, while the peak is taken from the sanitised but
        // unfiltered sample.
        const float x0 = finiteOrZero (in0[i]);
        const float y0 = h0.process (s0.process (x0));
        // The squares are summed in double so that thousands of small values per 100 ms block keep
        // their precision.
        double frameSum = 0.0;
        frameSum += (double) y0 * (double) y0;
        float framePeak = std::abs (x0);

        if constexpr (Channels > 1)
        {
            const float x1 = finiteOrZero (in1[i]);
            const float y1 = h1.process (s1.process (x1));
            frameSum += (double) y1 * (double) y1;
            framePeak = std::max (framePeak, std::abs (x1));
        }

        sum += frameSum;
        peak = std::max (peak, framePeak);
    }

    // The state is written back so the next segment continues the same filter run without a jump.
    shelf[0] = s0;
    highPass[0] = h0;
    shelf[1] = s1;
    highPass[1] = h1;
    hundredMsSum = sum;
    // tenMsPeak carries across the segments of one 10 ms block; samplePeak covers the whole range.
    tenMsPeak = std::max (tenMsPeak, peak);
    samplePeak = std::max (samplePeak, peak);
}

// Splits the input so that no segment crosses a block boundary, then closes each block the segment
// filled.
void LoudnessMeter::process (const float* const* channels, int numFrames)
{
    if (! usable || channels == nullptr)
        return;

    const juce::ScopedNoDenormals noDenormals;

    for (int done = 0; done < numFrames;)
    {
        // Up to the next 10 ms or 100 ms boundary, whichever comes first.
        const int segment = (int) std::min<std::int64_t> ({ (std::int64_t) (numFrames - done),
                                                            tenMsFrames - inTenMs,
                                                            hundredMsFrames - inHundredMs });
        // Example: with 441- and 4410-frame blocks, inTenMs 400, inHundredMs 4000 and 1000 frames
        // left, the segment is min(1000, 41, 410) = 41 frames and closes the 10 ms block.
        if (numAnalysed > 1)
            processFrames<2> (channels, done, segment);
        else
            processFrames<1> (channels, done, segment);

        done += segment;
        framesSeen += segment;
        inTenMs += segment;
        inHundredMs += segment;

        if (inTenMs == tenMsFrames)
        {
            peaks.push_back (tenMsPeak);
            tenMsPeak = 0.0f;
            inTenMs = 0;
        }
        if (inHundredMs == hundredMsFrames)
        {
            // A full block's mean square divides by the full block length.
            meanSquares.push_back (hundredMsSum / (double) hundredMsFrames);
            hundredMsSum = 0.0;
            inHundredMs = 0;
        }
    }
}

LoudnessResult LoudnessMeter::finish()
{
    if (! usable || framesSeen == 0)
        return {};

    // Started blocks count with the frames they have.
    if (inTenMs > 0)
    {
        peaks.push_back (tenMsPeak);
        tenMsPeak = 0.0f;
        inTenMs = 0;
    }
    if (inHundredMs > 0)
    {
        // A partial block is averaged over the frames it holds, so a short tail is not diluted:
        // 2205 frames of a 4410-frame block divide by 2205.
        meanSquares.push_back (hundredMsSum / (double) inHundredMs);
        hundredMsSum = 0.0;
        inHundredMs = 0;
    }

    // blockSeconds is the rounded block length in seconds, so spike times follow the actual block
    // grid: 441 / 44100 = 0.01.
    const auto spikes = loudness::findSpikes (peaks, (double) tenMsFrames / rate, startMs, samplePeak);

    LoudnessResult result;
    result.ok = true;
    result.integratedLufs = loudness::integratedLoudness (meanSquares);
    // The 1e-7 floor puts a silent range at -140 dB.
    result.samplePeakDb = decibelsOf (samplePeak, 1e-7);
    result.peakWithoutSpikesDb = decibelsOf (spikes.peakWithoutSpikes, 1e-7);
    result.spikeTimesMs = spikes.spikeTimesMs;
    return result;
}

// Returns the default result on any refusal, failed read or cancellation; otherwise it returns the
// meter's result.
LoudnessResult analyseLoudness (juce::AudioFormatManager& formats, const juce::File& file,
                                double playFromMs, double playToMs,
                                const std::function<bool()>& shouldCancel)
{
    // The filter states decay towards subnormal numbers in a silent stretch, where every
    // operation would cost many times as much; flushed to zero they cost nothing.
    const juce::ScopedNoDenormals noDenormals;

    // Refuses what is not a regular file, and a header that claims more than the file holds.
    const auto reader = createAudioFileReader (formats, file);
    if (reader == nullptr)
        return {};

    const double rate = reader->sampleRate;
    // The channel count is capped before the cast to int, and the meter then uses at most two of
    // those channels.
    const int channels = (int) std::min<unsigned int> (reader->numChannels, 64);
    if (! (rate > 0.0) || ! std::isfinite (rate) || channels < 1)
        return {};

    const std::int64_t length = std::max<std::int64_t> (0, reader->lengthInSamples);

    // Clamped before rounding, so that absurd or non-finite times cannot overflow.
    auto frameAt = [rate, length] (double ms) -> std::int64_t
    {
        // Example: 1500 ms at 48000 Hz is frame 72000. Negative, zero and NaN times give 0, and
        // times at or past the end give length.
        const double frame = ms / 1000.0 * rate;
        if (! (frame > 0.0))
            return 0;
        if (frame >= (double) length)
            return length;
        return std::llrint (frame);
    };

    const std::int64_t start = frameAt (playFromMs);
    // A playToMs of 0 or less means the file's end. The end is held between start and length, so a
    // play-to before the play-from gives an empty range.
    const std::int64_t end = juce::jlimit (start, length, playToMs > 0.0 ? frameAt (playToMs) : length);
    if (end - start < 1)
        return {};

    // Spike times are file times; a play-from before the file's start counts from 0.
    const double rangeStartMs = playFromMs > 0.0 ? playFromMs : 0.0;
    // expectedFrames lets the meter reserve its lists for the length of the range.
    LoudnessMeter meter (rate, channels, end - start, rangeStartMs);
    if (! meter.isUsable())
        return {};

    // The buffer is sized once, to the analysed channels and to at most one chunk, and is reused
    // for every read.
    juce::AudioBuffer<float> buffer (meter.getNumAnalysedChannels(),
                                     (int) std::min<std::int64_t> (chunkFrames, end - start));

    for (std::int64_t position = start; position < end;)
    {
        // Checked before each chunk, including the first.
        if (shouldCancel && shouldCancel())
            return {};

        const int count = (int) std::min<std::int64_t> (chunkFrames, end - position);

        // A decoder that fails part-way, or a file that ends before its length, gives no
        // result rather than a measure of whatever the buffer held.
        if (! reader->read (&buffer, 0, count, position, true, true))
            return {};

        meter.process (buffer.getArrayOfReadPointers(), count);
        position += count;
    }

    // Reaching this point means every frame of the range was read and measured.
    return meter.finish();
}
} // namespace cue
