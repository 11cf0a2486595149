/*
 * Applies the master gain and the ducking gain to the master bus, then the optional mono fold and
 * reference tone, then updates the peak meters. Settings arrive through atomics written by the
 * setters; processBlock reads them once per block and ramps the two gains with SmoothedValues,
 * which prepareToPlay sizes to the rate. runDetector reads the DuckingState shared with the
 * matrix, whose jingleKeyLevel it combines with the key input, and moves currentGain one step per
 * block. The meters only rise on the clock thread and fall back to 0 when a reader exchanges them.
 */
#include "engine/MasterGainProcessor.h"

#include <algorithm>
#include <cmath>

namespace cue
{
namespace
{
    // 2π, where the tone phase wraps.
    constexpr double twoPi = 6.283185307179586476925286766559;
    // A key input that has delivered no block for this long no longer ducks.
    constexpr double keyFreshMs = 500.0;
    // Cap on the age, so it stays bounded through a long silence of the key device.
    constexpr double staleCapMs = 1'000'000.0;

    float blockMagnitude (const juce::AudioBuffer<float>& buffer, int channel, int numFrames) noexcept
    {
        return buffer.getMagnitude (channel, 0, numFrames);
    }
} // namespace

MasterGainProcessor::MasterGainProcessor()
    : EngineProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

MasterGainProcessor::~MasterGainProcessor() = default;

// Example: -6 dB gives 10^(-0.3) ≈ 0.501, and +30 dB is held at 24 dB, about 15.85. A NaN fails
// the first test and -inf fails the second, so both give 0.
void MasterGainProcessor::setMasterGainDb (double db) noexcept
{
    float linear = 0.0f;
    if (! std::isnan (db) && db > -100.0)
        linear = (float) std::pow (10.0, std::min (db, maxGainDb) * 0.05);
    gain.store (linear, std::memory_order_relaxed);
}

void MasterGainProcessor::raisePeak (std::atomic<float>& meter, float value) noexcept
{
    // Zero, negative and NaN values are ignored, since the meter never needs to fall here.
    if (! (value > 0.0f))
        return;

    auto seen = meter.load (std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads seen, so the loop ends as soon as the stored value
    // is at least value.
    while (value > seen && ! meter.compare_exchange_weak (seen, value, std::memory_order_relaxed))
    {
    }
}

void MasterGainProcessor::runDetector (DuckingState& d, int numFrames, double rate) noexcept
{
    // Falls back to 1 ms when the block or the rate is empty, so an empty block still ages the key
    // a little.
    const double blockMs = (numFrames > 0 && rate > 0.0) ? (double) numFrames * 1000.0 / rate : 1.0;

    // Freshness of the key device: a block from it resets the age.
    const int counter = d.inputUpdateCounter.load (std::memory_order_acquire);
    double age = d.msSinceInputUpdate.load (std::memory_order_relaxed);
    // A change in inputUpdateCounter since the previous call means the key device delivered a
    // fresh block.
    if (counter != d.lastSeenCounter.load (std::memory_order_relaxed))
    {
        d.lastSeenCounter.store (counter, std::memory_order_relaxed);
        age = 0.0;
    }
    else
    {
        age = std::min (age + blockMs, staleCapMs);
    }
    d.msSinceInputUpdate.store (age, std::memory_order_relaxed);

    const bool keyLive = d.enabled.load (std::memory_order_relaxed)
                         && d.inputActive.load (std::memory_order_relaxed)
                         && age < keyFreshMs;
    const float inputKey = keyLive ? d.inputPeak.load (std::memory_order_relaxed) : 0.0f;

    // A duck-flagged jingle keys whether or not ducking is switched on.
    float key = std::max (d.jingleKeyLevel.load (std::memory_order_relaxed), inputKey);
    if (! std::isfinite (key))
        key = 0.0f;

    // Example: a key of 0.1 reads -20 dB; silence and anything below -120 dB read -120.
    const double keyDb = key > 0.0f ? std::max (20.0 * std::log10 ((double) key), -120.0) : -120.0;

    const double depthDb = d.depthDb.load (std::memory_order_relaxed);
    // A depth of -12 dB gives a ducked gain of about 0.251; -100 dB and below mute.
    const double duckedGain = depthDb > -100.0 ? std::pow (10.0, depthDb * 0.05) : 0.0;

    double hold = d.holdRemainingMs.load (std::memory_order_relaxed);
    double target = 1.0;
    // A key above the threshold restarts the hold. Below it, the duck stays until the remaining
    // hold time has been used up by block lengths.
    if (keyDb > (double) d.thresholdDb.load (std::memory_order_relaxed))
    {
        hold = d.holdMs.load (std::memory_order_relaxed);
        target = duckedGain;
    }
    else if (hold > 0.0)
    {
        hold = std::max (hold - blockMs, 0.0);
        target = hold > 0.0 ? duckedGain : 1.0;
    }
    d.holdRemainingMs.store (hold, std::memory_order_relaxed);

    const double current = d.currentGain.load (std::memory_order_relaxed);
    // attackMs applies while the gain falls towards the duck, releaseMs while it rises back.
    const double timeConstant = current > target ? (double) d.attackMs.load (std::memory_order_relaxed)
                                                 : (double) d.releaseMs.load (std::memory_order_relaxed);
    // One-pole step per block. With a 100 ms constant and 10 ms blocks, a = e^-0.1 ≈ 0.905, so a
    // gain heading from 1.0 to 0.25 becomes 0.905 · 0.75 + 0.25 ≈ 0.929. The 1 ms floor keeps the
    // division finite.
    const double a = std::exp (-blockMs / std::max (timeConstant, 1.0));
    const double next = std::clamp (a * (current - target) + target, 0.0, 1.0);

    d.currentGain.store ((float) next, std::memory_order_relaxed);
    d.lastKeyLevel.store (key, std::memory_order_relaxed);
}

void MasterGainProcessor::prepareToPlay (double rate, int)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;

    // At 48000 Hz the ramps are 960 steps for the master gain and 480 for the duck; both start at
    // their targets, so no ramp runs at start.
    gainSmoothed.reset ((int) std::floor (sampleRate * 0.02));
    gainSmoothed.setCurrentAndTargetValue (gain.load (std::memory_order_relaxed));
    duckSmoothed.reset ((int) std::floor (sampleRate * 0.01));
    duckSmoothed.setCurrentAndTargetValue (1.0f);
}

void MasterGainProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numFrames = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // New targets are set every block; a ramp starts only when a target actually changes.
    gainSmoothed.setTargetValue (gain.load (std::memory_order_relaxed));

    auto* duck = ducking.load (std::memory_order_acquire);
    if (duck != nullptr)
        runDetector (*duck, numFrames, sampleRate);

    // Without a ducking record the duck gain returns to 1.
    duckSmoothed.setTargetValue (duck != nullptr ? duck->currentGain.load (std::memory_order_relaxed) : 1.0f);

    if (numFrames <= 0)
        return;

    // Gain and duck gain.
    if (numChannels > 0)
    {
        // With both ramps finished, the block needs at most one multiply per sample, and none at
        // unity gain.
        if (! gainSmoothed.isSmoothing() && ! duckSmoothed.isSmoothing())
        {
            const float factor = gainSmoothed.getTargetValue() * duckSmoothed.getTargetValue();
            if (factor != 1.0f)
                buffer.applyGain (factor);
        }
        else
        {
            auto* const* channels = buffer.getArrayOfWritePointers();
            for (int i = 0; i < numFrames; ++i)
            {
                const float factor = gainSmoothed.getNextValue() * duckSmoothed.getNextValue();
                for (int c = 0; c < numChannels; ++c)
                    channels[c][i] *= factor;
            }
        }
    }
    else
    {
        // With no channels the ramps still advance by the block's length, so they stay in time.
        gainSmoothed.skip (numFrames);
        duckSmoothed.skip (numFrames);
    }

    // Mono fold.
    if (mono.load (std::memory_order_relaxed) && numChannels >= 2)
    {
        // Both sides become (L + R)/2, and any further channels receive a copy of the folded left.
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < numFrames; ++i)
        {
            const float m = (left[i] + right[i]) * 0.5f;
            left[i] = m;
            right[i] = m;
        }
        for (int c = 2; c < numChannels; ++c)
            buffer.copyFrom (c, 0, buffer, 0, 0, numFrames);
    }

    // The reference tone replaces the program after gain and ducking.
    if (testTone.load (std::memory_order_relaxed) && numChannels > 0)
    {
        // Phase increment per sample: at 48000 Hz it is 2π·1000/48000 ≈ 0.131 rad. tonePhase
        // persists across blocks, so the tone continues without a click.
        const double step = twoPi * 1000.0 / sampleRate;
        auto* const* channels = buffer.getArrayOfWritePointers();
        for (int i = 0; i < numFrames; ++i)
        {
            const float v = (float) std::sin (tonePhase) * toneAmplitude;
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = v;
            tonePhase += step;
            if (tonePhase >= twoPi)
                tonePhase -= twoPi;
        }
    }

    // Meters.
    if (numChannels > 0 && ! buffer.hasBeenCleared())
    {
        // A buffer flagged as cleared holds only zeros, so the meters are left untouched; a mono
        // buffer meters its single channel on both sides.
        const float left = blockMagnitude (buffer, 0, numFrames);
        const float right = numChannels > 1 ? blockMagnitude (buffer, 1, numFrames) : left;
        raisePeak (peakLeft, left);
        raisePeak (peakRight, right);
    }
}
} // namespace cue
