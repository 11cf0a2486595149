#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace cue
{
/** The show clock: a thread that wakes once per block on absolute deadlines and
    runs the whole processing graph, whether or not any sound card is present. */
class VirtualClock : public juce::Thread
{
public:
    VirtualClock();
    ~VirtualClock() override;

    void run() override;

    // Written only while the thread is stopped; starting and joining the thread
    // orders them with the clock thread's reads.
    double sampleRate = 48000.0;
    int bufferSize = 512;
    std::function<void (int)> tick;

    /** Resynchronisations since the last start (clock thread adds, engine reads). */
    std::atomic<int> lateCount { 0 };

    /** Longest tick in counter ticks (nanoseconds) since the engine last took it. */
    std::atomic<std::int64_t> longestTick { 0 };

    /** Counter ticks per second of lateCount/longestTick figures. */
    static std::int64_t ticksPerSecond() noexcept;

    /** Stops the thread (it wakes within one sleep slice) and clears the tick. */
    void stopClock();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualClock)
};

/** Output-only device "Ferrolin Clock" of type "Virtual": its callback is driven by
    the VirtualClock into a scratch buffer that nobody listens to. */
class VirtualAudioIODevice : public juce::AudioIODevice
{
public:
    static constexpr const char* deviceName = "Ferrolin Clock";
    static constexpr const char* typeName = "Virtual";

    VirtualAudioIODevice();
    ~VirtualAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    bool hasControlPanel() const override;
    bool showControlPanel() override;
    bool setAudioPreprocessingEnabled (bool) override;

    /** The clock, for the engine's statistics (late count, longest tick). */
    VirtualClock& getClock() noexcept { return clock; }

    /** One period of audio: runs the callback into the scratch buffer. Clock thread. */
    void onClockTick (int numFrames);

private:
    VirtualClock clock;
    juce::AudioBuffer<float> scratch;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    juce::String lastError;
    juce::BigInteger activeOutputs;
    double sampleRate = 48000.0;
    int bufferSize = 512;
    bool isOpenFlag = false;
    bool isPlayingFlag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualAudioIODevice)
};

class VirtualAudioIODeviceType : public juce::AudioIODeviceType
{
public:
    VirtualAudioIODeviceType();

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualAudioIODeviceType)
};

/** The engine's device manager. Its only change to the framework's is the list of
    device types: ALSA, JACK when a JACK server answers, and "Virtual" always last. */
class SafeAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    SafeAudioDeviceManager() = default;
    ~SafeAudioDeviceManager() override;

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};
} // namespace cue
