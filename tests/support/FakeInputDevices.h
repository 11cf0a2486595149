/*
 * Defines an input-only device and its type, so a test controls when and what an input card
 * delivers. The type lists only listed cards, and only when input names are asked for. It creates
 * devices by input name and remembers the newest one in last, through which a test reaches it to
 * call pull(). The device records what open() asked for, and start() merely stores the callback.
 * pull() builds a ramp block and feeds it to that callback as input, with no output channels.
 */
#pragma once

// An input card type for tests of the key input: cards of a name, a channel count, an
// open that can fail and a listing that can be switched off; a card's callback runs
// when the test hands it a block.

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace cue::test
{
/** An input card of the test type; its callback runs when the test calls pull() with
    the block the card "records". */
class FakeInputDevice : public juce::AudioIODevice
{
public:
    // With fails set, every open returns an error, which lets a test see how an unopenable card is
    // handled.
    FakeInputDevice (const juce::String& name, int inputs, bool fails)
        : juce::AudioIODevice (name, "FakeInputs"), numInputs (inputs), openFails (fails) {}
    // close() clears the callback, so a device destroyed while started stops calling it.
    ~FakeInputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {}; }
    // Channel names run "In 1" to "In n"; with zero inputs the list is empty.
    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray s;
        for (int c = 0; c < numInputs; ++c)
            s.add ("In " + juce::String (c + 1));
        return s;
    }
    // Two rates and two sizes give the manager a choice, and the default size of 256 matches
    // pull()'s default block length.
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 2048 }; }
    int getDefaultBufferSize() override { return 256; }

    // The output mask is ignored. On failure the device stays closed and keeps its earlier
    // settings.
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger&, double r, int b) override
    {
        if (openFails)
            return "busy";
        openedInputs = ins;
        rate = r;
        bufferSize = b;
        opened = true;
        return {};
    }
    void close() override { stop(); opened = false; }
    bool isOpen() override { return opened; }
    // Starting only stores the callback: audioDeviceAboutToStart is not called, and the device
    // counts as playing exactly while a callback is stored.
    void start (juce::AudioIODeviceCallback* cb) override { callback = cb; }
    // Stopping only drops the callback; audioDeviceStopped is not called.
    void stop() override { callback = nullptr; }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return openedInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** One block: channel c holds a ramp up to peaks[c] (negative peaks count by size). */
    void pull (const std::vector<float>& peaks, int frames = 256)
    {
        // The block has one channel per peak, whatever numInputs or openedInputs say.
        juce::AudioBuffer<float> in ((int) peaks.size(), frames);
        for (int c = 0; c < (int) peaks.size(); ++c)
            for (int i = 0; i < frames; ++i)
                in.setSample (c, i, peaks[(size_t) c] * (float) i / (float) (frames - 1));
        const juce::AudioIODeviceCallbackContext context;
        // Without a started callback, the block is built and then dropped.
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), in.getNumChannels(), nullptr, 0,
                                                        frames, context);
    }

    int numInputs;
    bool openFails;
    juce::BigInteger openedInputs;
    double rate = 0.0;
    int bufferSize = 0;
    bool opened = false;
    // Set by start and cleared by stop and close.
    juce::AudioIODeviceCallback* callback = nullptr;
};

class FakeInputType : public juce::AudioIODeviceType
{
public:
    // separate decides what hasSeparateInputsAndOutputs reports, so the same cards can be offered
    // with or without a separate input list.
    explicit FakeInputType (const juce::String& name = "FakeInputs", bool separate = true)
        : juce::AudioIODeviceType (name), separateIO (separate) {}

    void scanForDevices() override {}
    // Output names are always empty, so these cards are offered only as inputs; unlisted cards are
    // left out.
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names;
        if (wantInputNames)
            for (auto& c : cards)
                if (c.listed)
                    names.add (c.name);
        return names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // Always -1: the type never places an open device in its listing.
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return separateIO; }
    // The output name is ignored. An unlisted card can still be created by name, and a name with
    // no card yields null.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& inputName) override
    {
        for (auto& c : cards)
            if (c.name == inputName)
                return last = new FakeInputDevice (c.name, c.inputs, c.openFails);
        return nullptr;
    }

    struct Card
    {
        juce::String name;
        int inputs = 2;
        bool openFails = false;
        bool listed = true;
    };
    // Tests edit these records directly; a change to inputs or openFails reaches only devices made
    // after it, since each device copies both.
    std::vector<Card> cards;
    FakeInputDevice* last = nullptr;
    bool separateIO;
};
} // namespace cue::test
