#include "engine/VirtualDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cue
{
namespace
{
    /** Counts blocks of the clock until the engine takes over the device. */
    class ClockCounter : public juce::AudioIODeviceCallback
    {
    public:
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[ch], numSamples);
            blocks.fetch_add (1, std::memory_order_relaxed);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<std::int64_t> blocks { 0 };
    };

    class EmptyWindow : public juce::DocumentWindow
    {
    public:
        EmptyWindow()
            : juce::DocumentWindow ("Ferrolin", juce::Colour (0xff23252e), juce::DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            setResizable (true, false);
            centreWithSize (1160, 680);
            setVisible (true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
    };
} // namespace

class FerrolinApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Ferrolin"; }
    const juce::String getApplicationVersion() override { return FERROLIN_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        deviceManager.initialise (0, 2, nullptr, false);
        deviceManager.setCurrentAudioDeviceType (VirtualAudioIODevice::typeName, true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = VirtualAudioIODevice::deviceName;
        setup.sampleRate = 48000.0;
        setup.bufferSize = 1024;
        setup.useDefaultOutputChannels = true;
        setup.useDefaultInputChannels = false;
        const auto error = deviceManager.setAudioDeviceSetup (setup, true);
        if (error.isNotEmpty())
            DBG ("clock device: " << error);
        deviceManager.addAudioCallback (&counter);
        window = std::make_unique<EmptyWindow>();
    }

    void shutdown() override
    {
        window.reset();
        deviceManager.removeAudioCallback (&counter);
        deviceManager.closeAudioDevice();
    }

    void systemRequestedQuit() override { quit(); }

private:
    SafeAudioDeviceManager deviceManager;
    ClockCounter counter;
    std::unique_ptr<EmptyWindow> window;
};
} // namespace cue

START_JUCE_APPLICATION (cue::FerrolinApplication)
