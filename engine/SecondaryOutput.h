#pragma once

#include "engine/OutputTap.h"
#include "engine/RoutingSnapshot.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace cue
{
/** One wanted sound card, in tap order (built by the audio configuration). */
struct SecondaryOutputSpec
{
    juce::String typeName;   ///< device type; empty = the device manager's first type
    juce::String deviceName; ///< output device within that type
    int channels = 2;        ///< wanted; 2..8 are opened
};

//==============================================================================
/** The drift law shared by the card callback, its tests and the benchmark. */
namespace drift
{
    constexpr int fifoFrames = OutputTap::defaultCapacity; ///< 8192
    constexpr int primeFrames = 4096;                      ///< half the buffer
    constexpr double maxCorrection = 0.005;                ///< +-0.5 %
    /** Seconds in which a steady fill error of the whole half buffer moves the trim
        by the full correction: slow enough to stay out of the way of the fill term,
        quick enough to take a few thousand ppm of drift within a minute. */
    constexpr double trimSeconds = 8.0;

    /** Weight of a new fill reading for a block of n frames: n / (deviceRate x 0.5),
        held to 0.01 .. 0.5. */
    double fillSmoothing (int numFrames, double deviceRate) noexcept;

    /** The fill at the card's moment nowNanos. The frames waiting rise by a whole block
        at each write of the clock, so a plain count jumps by a block whenever the
        clock's writes and the card's periods cross. Instead: the frames waiting, less
        the last block, plus the frames the clock has produced at engineRate since that
        block was written (0 .. one block), plus half a block, which keeps the mean of
        the plain count. Without a stamped write, the plain count. */
    double estimateFill (const TapReading& reading, std::int64_t nowNanos, double engineRate) noexcept;

    /** Normalised fill error: (fill - 4096) / 4096 held to -1 .. 1. */
    double fillError (double smoothedFill) noexcept;

    /** Input frames per output frame: engineRate / deviceRate x (1 + correction), where
        correction = 0.005 x fillError + trim, held to +-0.5 %. With no trim a half
        buffer reads at the nominal ratio, a full one 0.5 % faster, an empty one 0.5 %
        slower. */
    double ratio (double smoothedFill, double engineRate, double deviceRate, double trim = 0.0) noexcept;

    /** The trim after a block of n frames at a fill error e: it integrates the error so
        that a card whose crystal is off settles at a half-full buffer instead of at an
        offset that grows with its drift. Held to +-0.5 %. */
    double nextTrim (double trim, double fillError, int numFrames, double deviceRate) noexcept;
} // namespace drift

//==============================================================================
/** Rate and buffer choices for opening a card (shared with the key input). */

/** The first available rate within 1 Hz of wanted; else the closest (the earlier on a
    tie); wanted itself when none is listed. */
double chooseSampleRate (const juce::Array<double>& available, double wanted);

/** The smallest available size of at least 2048; else the largest available; when that
    is not above 0 (or none is listed) the default size, or 512 when that is below 1. */
int chooseBufferSize (const juce::Array<int>& available, int defaultSize);
int chooseBufferSize (juce::AudioIODevice& device);

/** Channels counted for a device with this many output channel names: 2 when below 3. */
int countDeviceChannels (int numChannelNames) noexcept;

/** Channels to open: min(deviceChannels, 8, max(2, wanted)). */
int chooseOutputChannels (int deviceChannels, int wanted) noexcept;

//==============================================================================
/** A real sound card fed by the output matrix.

    The matrix (clock thread) writes one block of the card's channels per clock period
    into `sink`, but only while the sink's atomic accepting flag is raised; the card's
    own device thread reads from it, resampling by a ratio that follows the buffer's
    fill so that the two clocks may drift apart for as long as the show runs. The fill
    the ratio follows is estimated at the moment of each card period from the sink's
    stamped writes (drift::estimateFill), so that it moves smoothly with the drift.

    The message thread opens, releases and describes the output. The accepting flag is
    raised only after the buffers are sized and the card started, and lowered before
    the device is released, so the matrix never looks at the device itself. The
    buffers stay until the output is destroyed, which the owner does only once the
    matrix is known to hold no tap to it any more.

    A card that reports an error (audioDeviceError, on whatever thread the device
    uses) or stops while this output did not stop it (audioDeviceStopped outside
    release()) is marked lost with atomic stores only; a timer on the message thread
    sees the mark and calls the lost callback there. */
class SecondaryOutput : public juce::AudioIODeviceCallback
{
public:
    static constexpr int maxChannels = OutputTap::maxChannels;

    SecondaryOutput();
    ~SecondaryOutput() override;

    //==============================================================================
    // Message thread.

    /** Opens the named output device of this type (see the choices above) and starts
        it with this output as its callback. Releases any device first. Call only while
        no published routing holds this output's sink. False when the device cannot be
        created or opened (no device is then held). */
    bool open (juce::AudioIODeviceType& type, const juce::String& name, double engineRate, int wantedChannels);

    /** Sizes the buffers as a successful open does and accepts frames, without any
        device: the caller drives the card side itself by calling the device callback
        (simulated timelines, benchmarks). */
    void openDetached (int numChannels, double engineRate, double deviceRate);

    /** Stops accepting frames, then stops, closes and deletes the device. Buffers stay. */
    void release();

    bool holdsDevice() const noexcept { return device != nullptr; }
    bool isPlaying() const;
    juce::AudioIODevice* getDevice() const noexcept { return device.get(); }

    /** Holds a playing device of the wanted name, not lost, with enough channels. */
    bool fits (const SecondaryOutputSpec& spec) const;

    void markLost() noexcept { lost.store (true, std::memory_order_relaxed); }
    bool isLost() const noexcept { return lost.load (std::memory_order_relaxed); }

    /** Called on the message thread once the card has reported an error and been
        marked lost (not when the owner marks it lost itself). */
    void setLostCallback (std::function<void()> callback);

    /** The clock that stamps the sink's writes and that the card callback reads; null =
        the monotonic clock. A simulated timeline sets its own before it runs. */
    void setTimeSource (const TimeSource* source) noexcept { sink.setTimeSource (source); }

    /** A reused output follows the engine's current rate. */
    void setEngineRate (double rate) noexcept;

    /** What the matrix is given for this output: its sink and opened channel count. */
    SecondaryTap getTap() noexcept { return { &sink, getChannels() }; }
    OutputTap& getSink() noexcept { return sink; }

    const juce::String& getDeviceName() const noexcept { return deviceName; }
    const juce::StringArray& getChannelNames() const noexcept { return channelNames; }
    int getChannels() const noexcept       { return channels.load (std::memory_order_relaxed); }
    int getDeviceChannels() const noexcept { return deviceChannels.load (std::memory_order_relaxed); }
    double getEngineRate() const noexcept  { return engineRate.load (std::memory_order_relaxed); }
    double getDeviceRate() const noexcept  { return deviceRate.load (std::memory_order_relaxed); }

    // Statistics (any thread).
    int getUnderruns() const noexcept      { return underruns.load (std::memory_order_relaxed); }
    int getOverflows() const noexcept      { return sink.getOverflows(); }
    bool isPrimed() const noexcept         { return primed.load (std::memory_order_relaxed); }
    double getSmoothedFill() const noexcept { return smoothedFill.load (std::memory_order_relaxed); }
    double getLastRatio() const noexcept   { return lastRatio.load (std::memory_order_relaxed); }
    double getTrim() const noexcept        { return trim.load (std::memory_order_relaxed); }

    //==============================================================================
    // juce::AudioIODeviceCallback (the card's thread).
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numFrames,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    /** A card that stops without being asked (a sound server that went away stops its
        devices rather than reporting an error) is lost like one that reports an error.
        The next start resets through audioDeviceAboutToStart. */
    void audioDeviceStopped() override;
    /** Marks the card lost and leaves a notice for the message thread. */
    void audioDeviceError (const juce::String& message) override;

private:
    /** Message thread: hands a card's error notice to the lost callback. */
    class LostNotice : private juce::Timer
    {
    public:
        explicit LostNotice (SecondaryOutput& o) : owner (o) {}
        ~LostNotice() override { stopTimer(); }

        void watch (bool shouldWatch);

    private:
        void timerCallback() override;
        SecondaryOutput& owner;
    };

    void prepareBuffers (int numChannels);
    void render (float* const* outputs, int numOutputs, int numFrames) noexcept;

    std::unique_ptr<juce::AudioIODevice> device;
    juce::String deviceName;
    juce::StringArray channelNames;
    std::atomic<int> channels { 2 };
    std::atomic<int> deviceChannels { 2 };
    std::atomic<bool> lost { false };
    std::atomic<double> engineRate { 48000.0 };
    std::atomic<double> deviceRate { 48000.0 };

    OutputTap sink { 2, drift::fifoFrames };   // the FIFO, its storage and the overflow count
    juce::AudioBuffer<float> readBuffer;       // the card thread's copy of the frames it takes
    std::array<juce::LagrangeInterpolator, maxChannels> interpolators;

    // Card thread state; atomics so that statistics may be read anywhere.
    std::atomic<double> smoothedFill { -1.0 };
    std::atomic<double> trim { 0.0 };
    std::atomic<double> lastRatio { 1.0 };
    std::atomic<bool> primed { false };
    std::atomic<bool> resetRequest { false };
    std::atomic<int> underruns { 0 };

    // Set by audioDeviceError (any thread), taken by the notice on the message thread.
    std::atomic<bool> errorReported { false };
    /** Raised by release() around its own stop of the device (message thread), read by
        audioDeviceStopped on whatever thread the device stops from. */
    std::atomic<bool> releasing { false };
    std::function<void()> lostCallback;
    LostNotice lostNotice { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SecondaryOutput)
};
} // namespace cue
