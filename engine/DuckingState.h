#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

namespace cue
{
/** The ducking settings as one value, on their way into or out of the record. */
struct DuckingParameters
{
    bool enabled = false;
    double thresholdDb = -30.0;
    double attackMs = 20.0;
    double releaseMs = 800.0;
    double holdMs = 1000.0;
    double depthDb = -15.0;
    int keyChannel = 0;
};

/** What the ducking meters show. */
struct DuckingLevels
{
    float duckGain = 1.0f;    ///< 0..1, 1 = no ducking
    float keyLevel = 0.0f;    ///< the key level the detector used in its last block (linear)
    bool keyInputActive = false;
};

/** The voice-over ducking record the engine owns and shares with the master gain
    processor (the detector), the matrix (the jingle key level), the key input and the
    ducking settings.

    Every field is an atomic: the message thread writes the parameters, the key-input
    thread the key peak and its counter, the matrix the jingle key level, and the
    detector on the clock thread its own state. All plain values are relaxed; the
    counter is raised after the peak is stored, so a block that sees a new count sees
    its peak too. Writers go through the setters, which clamp and keep non-finite
    values away from the audio path. */
struct DuckingState
{
    // Parameters (message thread).
    std::atomic<bool> enabled { false };
    std::atomic<float> thresholdDb { -30.0f };
    std::atomic<float> attackMs { 20.0f };
    std::atomic<float> releaseMs { 800.0f };
    std::atomic<float> holdMs { 1000.0f };
    std::atomic<float> depthDb { -15.0f };
    std::atomic<int> keyChannel { 0 };
    std::atomic<bool> inputActive { false };

    // Key levels (key-input thread, matrix).
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> jingleKeyLevel { 0.0f };

    // Detector output and memory (clock thread; read by the meters).
    std::atomic<float> currentGain { 1.0f };
    std::atomic<float> lastKeyLevel { 0.0f };
    std::atomic<double> holdRemainingMs { 0.0 };
    std::atomic<int> inputUpdateCounter { 0 };
    std::atomic<int> lastSeenCounter { 0 };
    std::atomic<double> msSinceInputUpdate { 1'000'000.0 };

    /** Longest attack, release or hold a writer can set (ten minutes). */
    static constexpr float maxTimeMs = 600'000.0f;

    //==============================================================================
    // Message-thread setters.

    void setEnabled (bool on) noexcept { enabled.store (on, std::memory_order_relaxed); }

    /** Bounded to -120 .. +24 dB: NaN becomes 0 dBFS, -inf the detector's floor of
        -120 dB (silence on the key then does not duck), +inf the upper bound. */
    void setThresholdDb (double db) noexcept
    {
        const double v = std::isnan (db) ? 0.0 : std::clamp (db, -120.0, 24.0);
        thresholdDb.store ((float) v, std::memory_order_relaxed);
    }

    void setAttackMs (double ms) noexcept  { attackMs.store (clampTime (ms, 1.0), std::memory_order_relaxed); }
    void setReleaseMs (double ms) noexcept { releaseMs.store (clampTime (ms, 1.0), std::memory_order_relaxed); }
    void setHoldMs (double ms) noexcept    { holdMs.store (clampTime (ms, 0.0), std::memory_order_relaxed); }

    /** NaN or -inf ducks to silence (-100 dB and below is silence); +inf is no ducking (0 dB). */
    void setDepthDb (double db) noexcept
    {
        const double v = std::isnan (db) ? -100.0 : std::clamp (db, -100.0, 0.0);
        depthDb.store ((float) v, std::memory_order_relaxed);
    }

    void setKeyChannel (int channel) noexcept { keyChannel.store (std::max (channel, 0), std::memory_order_relaxed); }
    void setInputActive (bool active) noexcept { inputActive.store (active, std::memory_order_relaxed); }

    /** Every parameter through its setter. */
    void setParameters (const DuckingParameters& p) noexcept
    {
        setEnabled (p.enabled);
        setThresholdDb (p.thresholdDb);
        setAttackMs (p.attackMs);
        setReleaseMs (p.releaseMs);
        setHoldMs (p.holdMs);
        setDepthDb (p.depthDb);
        setKeyChannel (p.keyChannel);
    }

    /** The parameters as they stand (after the setters' bounds). */
    DuckingParameters getParameters() const noexcept
    {
        constexpr auto r = std::memory_order_relaxed;
        return { enabled.load (r), thresholdDb.load (r), attackMs.load (r), releaseMs.load (r),
                 holdMs.load (r),  depthDb.load (r),     keyChannel.load (r) };
    }

    DuckingLevels getLevels() const noexcept
    {
        constexpr auto r = std::memory_order_relaxed;
        return { currentGain.load (r), lastKeyLevel.load (r), inputActive.load (r) };
    }

    //==============================================================================
    /** Key-input thread, once per key-device block: the peak of the key channel
        (0 when that channel does not exist), then the counter. */
    void publishKeyBlock (float peak) noexcept
    {
        inputPeak.store (std::isfinite (peak) ? std::abs (peak) : 0.0f, std::memory_order_relaxed);
        inputUpdateCounter.fetch_add (1, std::memory_order_release);
    }

private:
    static float clampTime (double ms, double lowest) noexcept
    {
        if (std::isnan (ms))
            return (float) lowest;
        return (float) std::clamp (ms, lowest, (double) maxTimeMs);
    }
};
} // namespace cue
