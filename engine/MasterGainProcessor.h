#pragma once

#include "engine/DuckingState.h"
#include "engine/EngineProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace cue
{

/** The master stage after the master plug-in chain: master gain over a 20 ms linear
    ramp, the voice-over duck gain over a 10 ms ramp, the mono fold, the 1 kHz
    reference tone at -18 dBFS in place of the program, and the L/R peak meters.
    The ducking detector runs here once per block on the engine's DuckingState.

    Threads: processBlock on the clock thread; the setters on the message thread; the
    meters are read by takePeakLeft / takePeakRight (exchange with 0) on the message
    thread. Nothing on the clock thread locks or allocates. */
class MasterGainProcessor : public EngineProcessor
{
public:
    /** Highest master gain a setter accepts; the fader itself stops at 0 dB. */
    static constexpr double maxGainDb = 24.0;
    /** Peak amplitude of the reference tone: 10^(-18/20). */
    static constexpr float toneAmplitude = 0.12589254f;

    MasterGainProcessor();
    ~MasterGainProcessor() override;

    //==============================================================================
    // Message thread.

    /** gain := 10^(dB/20); -100 dB and below, -inf and NaN are silence; above
        maxGainDb (+inf included) the gain stays at the bound. */
    void setMasterGainDb (double db) noexcept;
    void setMono (bool shouldFold) noexcept         { mono.store (shouldFold, std::memory_order_relaxed); }
    void setTestTone (bool shouldPlay) noexcept     { testTone.store (shouldPlay, std::memory_order_relaxed); }
    bool isTestToneOn() const noexcept              { return testTone.load (std::memory_order_relaxed); }
    bool isMono() const noexcept                    { return mono.load (std::memory_order_relaxed); }
    float getGain() const noexcept                  { return gain.load (std::memory_order_relaxed); }

    /** The engine's ducking record (set once before the graph runs; null detaches). */
    void setDucking (DuckingState* state) noexcept  { ducking.store (state, std::memory_order_release); }
    DuckingState* getDucking() const noexcept       { return ducking.load (std::memory_order_acquire); }

    /** Largest magnitude since the previous read, then 0 (atomic exchange). */
    float takePeakLeft() noexcept                   { return peakLeft.exchange (0.0f, std::memory_order_relaxed); }
    float takePeakRight() noexcept                  { return peakRight.exchange (0.0f, std::memory_order_relaxed); }

    /** Raises a meter to value when value is larger, never losing a larger value
        written or read concurrently (compare-and-swap loop). */
    static void raisePeak (std::atomic<float>& meter, float value) noexcept;

    /** One block of the ducking detector: the key's freshness, hold, and the one-pole
        follower of currentGain. Clock thread. */
    static void runDetector (DuckingState& state, int numFrames, double sampleRate) noexcept;

    //==============================================================================
    // juce::AudioProcessor
    const juce::String getName() const override { return "MasterGain"; }
    void prepareToPlay (double rate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

private:
    std::atomic<float> gain { 1.0f };
    std::atomic<bool> mono { false };
    std::atomic<bool> testTone { false };
    double sampleRate = 44100.0;
    double tonePhase = 0.0;
    std::atomic<DuckingState*> ducking { nullptr };
    juce::SmoothedValue<float> duckSmoothed { 1.0f };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    juce::SmoothedValue<float> gainSmoothed { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterGainProcessor)
};
} // namespace cue
