#pragma once

#include "engine/EngineProcessor.h"
#include "engine/Voice.h"
#include "engine/VoiceTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace cue
{
/** The cue player: the first node of the engine graph, "CuePlayback", with no input and
    one stereo output, holding 16 voices.

    The message thread starts voices and posts requests; the clock thread renders every
    active voice into the output once per block; the shared "CueReadAhead" thread decodes
    streamed files ahead into lock-free rings. A 15 Hz timer returns finished voices to
    idle and frees their sources, so a finished voice is neither active nor free until the
    next tick; it runs from a start until every voice is idle again. No voice is ever
    stolen. */
class PlaybackProcessor : public EngineProcessor,
                          public juce::Timer,
                          public VoiceEngine
{
public:
    static constexpr int numVoices = 16;

    PlaybackProcessor();
    ~PlaybackProcessor() override;

    //==========================================================================
    // Voice operations (message thread)

    /** Loads the request into the first idle voice; false when none is idle or the file
        does not open as audio. A streamed start returns once its read-ahead holds its
        first part. */
    bool startVoice (const VoiceRequest& request) override;

    /** Voices playing or fading out. */
    int getNumActiveVoices() const override;

    /** The most recent voice: active, its cue, position and length; inactive with a
        fresh random id when no voice plays. */
    NowPlayingInfo getNowPlaying() const;

    void fadeOutMostRecent (double fadeMs) override;
    void seekMostRecent (double ms);
    /** Seeks the most recent voice only while it plays the cue; false when it does not
        (another cue started since, or nothing plays). */
    bool seekMostRecentIfCue (const juce::Uuid& cueId, double ms);
    void fadeOutAll (double fadeMs) override;
    void fadeOutCue (const juce::Uuid& cueId, double fadeMs);
    void updateCueVoices (const juce::Uuid& cueId, const VoiceUpdate& update) override;

    /** Returns every finished voice to idle and frees its sources (the 15 Hz timer, which
        stops once every voice is idle). */
    void purgeFinished();

    /** Index of the most recent active voice (highest start stamp), or -1. */
    int getMostRecentVoiceIndex() const;

    //==========================================================================
    // Diagnostics and tests

    /** Blocks, over all voices, in which a streamed voice found its read-ahead empty. */
    std::int64_t getReadAheadMisses() const;

    /** Waits (message thread) until the read-ahead of every active voice has nothing left
        to do for now; false after the timeout. */
    bool waitForReadAhead (int timeoutMs);

    const Voice& getVoice (int index) const { return *voices.getUnchecked (index); }
    juce::AudioFormatManager& getFormatManager() { return formatManager; }

    //==========================================================================
    // juce::AudioProcessor

    const juce::String getName() const override { return "CuePlayback"; }
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==========================================================================
    // juce::Timer

    void timerCallback() override { purgeFinished(); }

private:
    juce::TimeSliceThread readAheadThread { "CueReadAhead" };
    juce::OwnedArray<Voice> voices;
    juce::AudioFormatManager formatManager;
    std::atomic<double> sampleRate { 44100.0 }; // read by the message thread for positions
    std::atomic<int> blockSize { 512 };
    std::uint32_t startCounter = 0;
    std::array<std::uint32_t, numVoices> startStamps {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackProcessor)
};
} // namespace cue
