/*
 * Holds a fixed pool of voices, one read-ahead thread and one format manager that every voice
 * loads with. Message-thread calls pick voices by state, cue id or start stamp and forward
 * requests to them; processBlock hands every voice the cleared output block. startStamps records,
 * per slot, the value of startCounter at that voice's start, so the most recent voice is the
 * active one with the highest stamp. The 15 Hz timer starts on a successful start and stops once
 * purgeFinished finds every voice idle.
 */
#include "engine/PlaybackProcessor.h"

#include "engine/AudioFileReader.h"

namespace cue
{
PlaybackProcessor::PlaybackProcessor()
    : EngineProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Started before any voice exists, because each voice loads with this thread.
    readAheadThread.startThread (juce::Thread::Priority::high);

    for (int i = 0; i < numVoices; ++i)
        voices.add (new Voice());

    registerAudioFormats (formatManager);
}

PlaybackProcessor::~PlaybackProcessor()
{
    // Stopped first so that no purge runs while the pool is torn down.
    stopTimer();

    // The voices are reset and freed before the format manager is cleared and the read-ahead
    // thread is stopped, since they were loaded with both.
    for (int i = voices.size(); --i >= 0;)
        voices.getUnchecked (i)->reset();

    voices.clear();
    formatManager.clearFormats();
    // Waits up to 2000 ms for the thread to end.
    readAheadThread.stopThread (2000);
}

//==============================================================================
bool PlaybackProcessor::startVoice (const VoiceRequest& request)
{
    for (int i = 0; i < voices.size(); ++i)
    {
        auto* voice = voices.getUnchecked (i);

        // Finished voices are not idle until the next purge, so they are skipped here.
        if (voice->getState() != Voice::idle)
            continue;

        // The search ends at the first idle voice: a load failure returns false without trying the
        // others.
        if (! voice->load (formatManager, request, readAheadThread))
            return false;

        // Higher stamps mark later starts, which getMostRecentVoiceIndex relies on.
        startStamps[(size_t) i] = ++startCounter;
        if (! isTimerRunning())
            startTimerHz (15);
        return true;
    }

    return false;
}

int PlaybackProcessor::getNumActiveVoices() const
{
    int count = 0;
    for (auto* voice : voices)
        if (voice->isActive())
            ++count;
    return count;
}

int PlaybackProcessor::getMostRecentVoiceIndex() const
{
    int best = -1;
    for (int i = 0; i < voices.size(); ++i)
        if (voices.getUnchecked (i)->isActive() && (best < 0 || startStamps[(size_t) i] > startStamps[(size_t) best]))
            best = i;
    return best;
}

NowPlayingInfo PlaybackProcessor::getNowPlaying() const
{
    NowPlayingInfo info;
    const int index = getMostRecentVoiceIndex();

    if (index < 0)
    {
        // A random id, so a comparison against any real cue's id fails.
        info.cueId = juce::Uuid(); // random: matches no cue
        return info;
    }

    const auto& voice = *voices.getUnchecked (index);
    const double rate = sampleRate.load (std::memory_order_relaxed);
    info.active = true;
    info.cueId = voice.getCueId();
    // Frames over rate give seconds; 88200 played frames at 44100 Hz gives 2000 ms. A rate of 0
    // gives 0.
    info.positionMs = rate > 0.0 ? (double) voice.getPlayedFrames() / rate * 1000.0 : 0.0;
    info.lengthMs = rate > 0.0 ? (double) voice.getTotalFrames() / rate * 1000.0 : 0.0;
    return info;
}

void PlaybackProcessor::fadeOutMostRecent (double fadeMs)
{
    if (const int index = getMostRecentVoiceIndex(); index >= 0)
        voices.getUnchecked (index)->requestFadeOut (fadeMs);
}

void PlaybackProcessor::seekMostRecent (double ms)
{
    if (const int index = getMostRecentVoiceIndex(); index >= 0)
        voices.getUnchecked (index)->requestSeek (ms);
}

bool PlaybackProcessor::seekMostRecentIfCue (const juce::Uuid& cueId, double ms)
{
    const int index = getMostRecentVoiceIndex();
    // False also when the most recent voice belongs to another cue, even if this cue still plays
    // on an older voice.
    if (index < 0 || voices.getUnchecked (index)->getCueId() != cueId)
        return false;
    voices.getUnchecked (index)->requestSeek (ms);
    return true;
}

void PlaybackProcessor::fadeOutAll (double fadeMs)
{
    for (auto* voice : voices)
        if (voice->isActive())
            voice->requestFadeOut (fadeMs);
}

void PlaybackProcessor::fadeOutCue (const juce::Uuid& cueId, double fadeMs)
{
    for (auto* voice : voices)
        if (voice->isActive() && voice->getCueId() == cueId)
            voice->requestFadeOut (fadeMs);
}

void PlaybackProcessor::updateCueVoices (const juce::Uuid& cueId, const VoiceUpdate& update)
{
    for (auto* voice : voices)
        if (voice->isActive() && voice->getCueId() == cueId)
            voice->requestUpdate (update);
}

void PlaybackProcessor::purgeFinished()
{
    bool anyLoaded = false;
    for (auto* voice : voices)
    {
        if (voice->getState() == Voice::finished)
            voice->reset();
        // Read after the reset, so a voice that just finished counts as idle.
        anyLoaded = anyLoaded || voice->getState() != Voice::idle;
    }

    // The timer runs only while a voice is loaded: an idle player wakes nobody.
    if (! anyLoaded)
        stopTimer();
}

std::int64_t PlaybackProcessor::getReadAheadMisses() const
{
    std::int64_t total = 0;
    for (auto* voice : voices)
        total += voice->getReadAheadMisses();
    return total;
}

bool PlaybackProcessor::waitForReadAhead (int timeoutMs)
{
    // Millisecond counter plus the timeout; the loop polls until every active voice is settled or
    // the deadline passes.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        bool settled = true;
        for (auto* voice : voices)
            if (voice->isActive() && ! voice->isReadAheadSettled())
                settled = false;

        if (settled)
            return true;
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        // Sleeps 1 ms between polls.
        juce::Thread::sleep (1);
    }
}

//==============================================================================
void PlaybackProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // Atomic because getNowPlaying reads the rate on the message thread.
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    blockSize.store (maximumExpectedSamplesPerBlock, std::memory_order_relaxed);

    for (auto* voice : voices)
        voice->prepare (newSampleRate, maximumExpectedSamplesPerBlock);
}

void PlaybackProcessor::releaseResources()
{
    for (auto* voice : voices)
        voice->releaseResources();
}

void PlaybackProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The buffer is cleared only when it is not already flagged clear, so the voices start from
    // silence.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    const int n = buffer.getNumSamples();
    // Every voice, idle ones included, is given the whole block from sample 0.
    for (auto* voice : voices)
        voice->render (buffer, 0, n);
}

bool PlaybackProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Accepts only a layout with no input and a single stereo output bus.
    return layouts.inputBuses.isEmpty() && layouts.outputBuses.size() == 1
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}
} // namespace cue
