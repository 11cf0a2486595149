#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

// Sound cards for tests and benchmarks: a device type of its own ("FakeCards") whose
// cards can be listed, unplugged and plugged back, refuse to open, and whose callbacks
// run only when the test pulls a period, so the test decides when a card consumes.
// Added beside the engine's own types (see addFakeCards in FakeCardsEngine.h).
//
// Threads: everything on the test's (message) thread; pull() runs the card's callback
// on the calling thread, as a card thread would.

namespace cue::test
{
/** One card of the fake type: its outputs, inputs, and whether it refuses to open. */
struct FakeCard
{
    juce::String name;
    int outputs = 2;
    int inputs = 0;
    bool openFails = false;
    juce::Array<int> bufferSizes { 2048 };
};

/** A device of the fake type. Channel names are "Out 1".."Out n" and "In 1".."In n". */
class FakeCardDevice : public juce::AudioIODevice
{
public:
    static constexpr const char* typeName = "FakeCards";

    FakeCardDevice (const FakeCard& card, bool asInput);
    ~FakeCardDevice() override;

    /** Devices of the fake type alive right now, in the whole process. */
    static std::atomic<int> live;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return info.bufferSizes; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int bufferSize) override;
    void close() override;
    bool isOpen() override { return isOpenFlag; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return openedOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return openedInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** The driver tells the callback of an error. */
    void reportError (const juce::String& message);

    /** One card period, on the calling thread; what the card played stays in lastPeriod(). */
    void pull();
    const juce::AudioBuffer<float>& lastPeriod() const noexcept { return scratch; }

    FakeCard info;
    const bool input;
    juce::BigInteger openedOutputs, openedInputs;
    double rate = 0.0;
    int bufferSize = 0;

private:
    juce::AudioBuffer<float> scratch;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool isOpenFlag = false;
    bool playing = false;
};

/** The fake device type: cards that can be listed or unplugged; a plug or unplug is
    announced to the device manager as a real type does. */
class FakeCardType : public juce::AudioIODeviceType
{
public:
    FakeCardType();

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

    void add (const FakeCard& card) { cards.push_back ({ card, true }); }

    /** Lists (true) or unlists (false) the named card and tells the listeners. */
    void plug (const juce::String& name, bool listed);

    /** The named card's record (null when there is none); edit it to change what later opens find. */
    FakeCard* find (const juce::String& name);

    struct Card
    {
        FakeCard info;
        bool listed = true;
    };
    std::vector<Card> cards;
    int created = 0; ///< devices made so far
};
} // namespace cue::test
