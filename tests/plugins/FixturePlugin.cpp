// A VST3 fixture built five times: a plain working effect, the same effect with an editor
// of its own, the same effect slow to create (longer than the worker connection's own
// ping time-out), and two broken ones whose creation aborts the process or never
// returns, as badly written plug-ins do.

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
#if FERROLIN_FIXTURE_EDITOR
/** A plain editor of a size no generic editor has, so a test can tell it apart. */
class FixtureEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int width = 412, height = 236;

    explicit FixtureEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (width, height); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2a7f62)); }
};
#endif

/** Stereo effect that halves its input: easy to recognise in a test. */
class HalfGainProcessor final : public juce::AudioProcessor
{
public:
    HalfGainProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
            && layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet();
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (0.5f);
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
#if FERROLIN_FIXTURE_EDITOR
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new FixtureEditor (*this); }
#else
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
#endif
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
#if FERROLIN_FIXTURE_CRASH
    std::abort();
#elif FERROLIN_FIXTURE_HANG
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
#else
 #if FERROLIN_FIXTURE_SLOW
    std::this_thread::sleep_for (std::chrono::seconds (10));
 #endif
    return new HalfGainProcessor();
#endif
}
