#pragma once

#include "engine/DuckingState.h"
#include "platform/MicrophonePermission.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

namespace cue
{
/** The ducking key input: one input device whose thread measures the peak of the key
    channel per block and leaves it, with a raised counter, in the engine's
    DuckingState.

    open, stop and the getters run on the message thread; the callback on the key
    card's thread, which reads only the atomic ducking pointer (set before the device
    starts) and the key channel. */
class SecondaryInput : public juce::AudioIODeviceCallback
{
public:
    static constexpr int maxChannels = 16;

    SecondaryInput();
    ~SecondaryInput() override;

    /** Opens the named input device of this type (channels 0 .. min(n, 16) - 1, the rate
        nearest 48000, the card buffer rule) and starts it. Releases any device first.
        False when it cannot be created, has no input channel or fails to open. */
    bool open (juce::AudioIODeviceType& type, const juce::String& name, DuckingState* ducking);

    /** Stops, closes and deletes the device; the key input turns inactive with a peak of
        0. The name is kept. */
    void stop();

    bool holdsDevice() const noexcept { return device != nullptr; }
    bool isPlaying() const;
    juce::AudioIODevice* getDevice() const noexcept { return device.get(); }
    const juce::String& getDeviceName() const noexcept { return deviceName; }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numFrames,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    void audioDeviceError (const juce::String&) override {}

    /** The peak of input channel k over the block: 0 when k is outside the inputs, the
        channel is null or the block is empty. */
    static float keyPeak (const float* const* inputs, int numInputs, int channel, int numFrames) noexcept;

private:
    void releaseDevice();

    std::unique_ptr<juce::AudioIODevice> device;
    juce::String deviceName;
    std::atomic<DuckingState*> duckingState { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SecondaryInput)
};

//==============================================================================
/** What AudioEngine::openKeyInput does for the wanted name. */
enum class KeyInputStep
{
    close,         ///< nothing wanted: stop the key input, clear the denied flag
    keep,          ///< the wanted device already plays
    open,          ///< permission granted: release, clear the denied flag, open on the first type that lists it
    askPermission, ///< not yet asked: release, clear the denied flag, mark pending and ask
    waitForAnswer, ///< not yet asked, a question already out: release, clear the denied flag
    denied         ///< release and set the denied flag
};

KeyInputStep planKeyInputOpen (const juce::String& wantedName, const SecondaryInput& input,
                               platform::MicrophoneAccess access, bool permissionPending);

/** Tries each device type except "Virtual" and those without separate inputs and
    outputs, in the manager's order: the first whose scanned input list holds the name
    and opens it wins. False when none did. */
bool openKeyInputOnAnyType (SecondaryInput& input, juce::AudioDeviceManager& manager,
                            const juce::String& name, DuckingState* ducking);

/** The key input holds a device that no input list (same types as above) names any more. */
bool keyInputVanished (const SecondaryInput& input, juce::AudioDeviceManager& manager);
} // namespace cue
