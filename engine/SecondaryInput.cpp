/*
 * Runs the ducking key input. open releases any device, opens the named device's first inputs and
 * starts it with this object as the callback. Each block, the callback hands the key channel's
 * peak to the shared DuckingState. releaseDevice is the one teardown path, used by open, stop and
 * the destructor. The free functions choose what to do for a wanted name, find a device type that
 * opens it, and notice when a held device is no longer listed.
 */
#include "engine/SecondaryInput.h"

#include "engine/SecondaryOutput.h"
#include "engine/SecondaryOutputPlan.h"
#include "engine/VirtualDevice.h"

#include <algorithm>
#include <cmath>

namespace cue
{
SecondaryInput::SecondaryInput() = default;

SecondaryInput::~SecondaryInput()
{
    stop();
}

bool SecondaryInput::isPlaying() const
{
    return device != nullptr && device->isPlaying();
}

void SecondaryInput::releaseDevice()
{
    if (device != nullptr)
    {
        device->stop();
        device->close();
        device.reset();
    }

    // Once stopped, the device feeds no more blocks, so the state must not keep counting the input
    // as active or keep its last peak.
    if (auto* d = duckingState.load (std::memory_order_acquire))
    {
        d->setInputActive (false);
        d->inputPeak.store (0.0f, std::memory_order_relaxed);
    }
}

void SecondaryInput::stop()
{
    releaseDevice();
}

bool SecondaryInput::open (juce::AudioIODeviceType& type, const juce::String& name, DuckingState* ducking)
{
    releaseDevice();

    std::unique_ptr<juce::AudioIODevice> dev { type.createDevice ({}, name) };
    if (dev == nullptr)
        return false;

    const int n = dev->getInputChannelNames().size();
    if (n < 1)
        return false;

    juce::BigInteger inputBits;
    // Channels past 16 stay closed: a 24-channel card opens 0..15, and a key channel of 20 then
    // gives a peak of 0 in keyPeak.
    inputBits.setRange (0, std::min (n, maxChannels), true);

    const double rate = chooseSampleRate (dev->getAvailableSampleRates(), 48000.0);
    if (dev->open (inputBits, {}, rate, chooseBufferSize (*dev)).isNotEmpty())
        return false;

    // The pointer is stored and the input marked active before start, so the first callback
    // already publishes to this state.
    duckingState.store (ducking, std::memory_order_release);
    deviceName = name;
    device = std::move (dev);
    if (ducking != nullptr)
        ducking->setInputActive (true);
    device->start (this);
    return true;
}

float SecondaryInput::keyPeak (const float* const* inputs, int numInputs, int channel, int numFrames) noexcept
{
    if (inputs == nullptr || numFrames <= 0 || channel < 0 || channel >= numInputs || inputs[channel] == nullptr)
        return 0.0f;

    // The peak is the larger magnitude of the extremes: a minimum of -0.8 and a maximum of 0.5
    // give 0.8.
    const auto range = juce::FloatVectorOperations::findMinAndMax (inputs[channel], numFrames);
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}

void SecondaryInput::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                       float* const* outputs, int numOutputs, int numFrames,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    juce::ScopedNoDenormals noDenormals;

    // Nothing is played through this device, so any output buffers it passes are silenced.
    for (int j = 0; j < numOutputs; ++j)
        if (outputs != nullptr && outputs[j] != nullptr)
            juce::FloatVectorOperations::clear (outputs[j], numFrames);

    if (auto* d = duckingState.load (std::memory_order_acquire))
        d->publishKeyBlock (keyPeak (inputs, numInputs, d->keyChannel.load (std::memory_order_relaxed), numFrames));
}

//==============================================================================
KeyInputStep planKeyInputOpen (const juce::String& wantedName, const SecondaryInput& input,
                               platform::MicrophoneAccess access, bool permissionPending)
{
    using platform::MicrophoneAccess;

    if (wantedName.isEmpty())
        return KeyInputStep::close;
    // A held device that has stopped playing is not kept; it goes on to be reopened.
    if (input.isPlaying() && input.getDeviceName() == wantedName)
        return KeyInputStep::keep;

    switch (access)
    {
        // While a question is already out, the result is to wait rather than ask a second time.
        case MicrophoneAccess::notYetAsked: return permissionPending ? KeyInputStep::waitForAnswer : KeyInputStep::askPermission;
        case MicrophoneAccess::denied:      return KeyInputStep::denied;
        case MicrophoneAccess::granted:     break;
    }
    return KeyInputStep::open;
}

namespace
{
    bool usableForKeyInput (const juce::AudioIODeviceType& type)
    {
        return type.getTypeName() != VirtualAudioIODevice::typeName && type.hasSeparateInputsAndOutputs();
    }
} // namespace

bool openKeyInputOnAnyType (SecondaryInput& input, juce::AudioDeviceManager& manager,
                            const juce::String& name, DuckingState* ducking)
{
    for (auto* t : manager.getAvailableDeviceTypes())
    {
        if (! usableForKeyInput (*t))
            continue;
        // Rescanning first lets a device plugged in since the last scan be found by name.
        t->scanForDevices();
        if (t->getDeviceNames (true).contains (name) && input.open (*t, name, ducking))
            return true;
    }
    return false;
}

bool keyInputVanished (const SecondaryInput& input, juce::AudioDeviceManager& manager)
{
    // This uses holdsDevice rather than isPlaying, so a held device that stopped still counts
    // until its name leaves the lists.
    return input.holdsDevice() && ! listRealDeviceNames (manager, true).contains (input.getDeviceName());
}
} // namespace cue
