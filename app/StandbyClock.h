#pragma once

#include "engine/VirtualDevice.h"

#include <atomic>
#include <cstdint>

namespace cue
{
/** Runs the virtual clock device ("Virtual", "Ferrolin Clock", 48,000 Hz, 1,024
    frames) through the device manager with a silent callback that counts blocks, so
    the show clock runs from start-up on without any sound card. The audio engine
    takes this place once it exists. */
class StandbyClock : private juce::AudioIODeviceCallback
{
public:
    StandbyClock() = default;
    ~StandbyClock() override;

    /** Opens the virtual device and starts the clock; returns the device error, if any. */
    juce::String start();
    void stop();

    /** Blocks rendered since start (any thread). */
    std::int64_t getBlockCount() const noexcept { return blocks.load (std::memory_order_relaxed); }

    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }

private:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    SafeAudioDeviceManager deviceManager;
    std::atomic<std::int64_t> blocks { 0 };
    bool running = false;
};
} // namespace cue
