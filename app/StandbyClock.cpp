/*
 * Drives the virtual clock device through the device manager with a callback that writes silence
 * and counts blocks. The running flag makes repeated start or stop calls do nothing, and the
 * destructor stops, so the callback is removed before the manager goes.
 */
#include "app/StandbyClock.h"

namespace cue
{
StandbyClock::~StandbyClock()
{
    stop();
}

juce::String StandbyClock::start()
{
    if (running)
        return {};

    // The first device type's default card may be missing; the clock device below
    // is what counts.
    deviceManager.initialise (0, 2, nullptr, false);
    deviceManager.setCurrentAudioDeviceType (VirtualAudioIODevice::typeName, true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = VirtualAudioIODevice::deviceName;
    setup.sampleRate = 48000.0;
    setup.bufferSize = 1024;
    setup.useDefaultOutputChannels = true;
    setup.useDefaultInputChannels = false;
    // An error returns before the callback is added, so running stays false and a later start
    // tries again.
    if (const auto setupError = deviceManager.setAudioDeviceSetup (setup, true); setupError.isNotEmpty())
        return setupError;

    deviceManager.addAudioCallback (this);
    running = true;
    return {};
}

void StandbyClock::stop()
{
    if (! running)
        return;
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
    running = false;
}

// Clears each output channel the device passes, then counts the block; relaxed order suffices
// because the count is read on its own.
void StandbyClock::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                     int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
    blocks.fetch_add (1, std::memory_order_relaxed);
}
} // namespace cue
