#include "engine/Voice.h"

#include "engine/AudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace cue
{
namespace
{
constexpr float halfPi = 1.5707964f;

/** How long a read-ahead client with nothing to do waits before it looks again; this
    bounds how long a seek waits for its first frames. */
constexpr int feederIdleWaitMs = 5;

/** A streamed start gives up waiting for its first part after this long and plays
    (silence and counted misses until the data arrives) rather than hang the window. */
constexpr int prefillTimeoutMs = 5000;

float gainOf (double db) noexcept
{
    return db > -100.0 ? (float) std::pow (10.0, db / 20.0) : 0.0f;
}

std::int64_t msToFrames (double ms, double rate) noexcept
{
    return (std::int64_t) std::llrint (ms / 1000.0 * rate);
}

/** End of the range in file samples: the play-to point, or the end of the file for 0 or
    less, never before the start and never beyond the file. */
std::int64_t rangeEnd (double playToMs, double fileRate, std::int64_t startSample, std::int64_t fileLength) noexcept
{
    const auto end = playToMs > 0.0 ? msToFrames (playToMs, fileRate) : fileLength;
    return std::clamp (end, startSample, fileLength);
}
} // namespace

//==============================================================================
/** The read-ahead side of a streamed voice: a client of the read-ahead thread that
    decodes the range into the voice's ring and wraps at the end of a loop without a gap.

    Repositioning is a generation handshake. The clock thread stores the target and then
    a new requested generation; the feeder takes it, answers with the ring position at
    which the new data begins and then the acknowledged generation. Until the answer has
    arrived the clock thread drops whatever stale frames it finds, so no frame of the old
    position is ever heard after a seek. */
class StreamFeeder : public juce::TimeSliceClient
{
public:
    StreamFeeder (std::unique_ptr<juce::AudioFormatReader> readerToUse, StreamRing& ringToFill, int channels,
                  std::int64_t start, std::int64_t end, bool loops, int chunkFrames)
        : reader (std::move (readerToUse)), ring (ringToFill), numChannels (channels), startSample (start)
    {
        chunk.setSize (numChannels, chunkFrames);
        endSample.store (end, std::memory_order_relaxed);
        loop.store (loops, std::memory_order_relaxed);
        seekTarget.store (start, std::memory_order_relaxed);
        requestedGen.store (wantedGen, std::memory_order_release);
    }

    //==========================================================================
    // Read-ahead thread

    int useTimeSlice() override
    {
        const auto gen = requestedGen.load (std::memory_order_acquire);

        if (gen != producerGen)
        {
            producerGen = gen;
            filePos = seekTarget.load (std::memory_order_relaxed);
            ended = false;
            seenEndGen = endGen.load (std::memory_order_acquire);
            crossIndex.store (-1, std::memory_order_relaxed);
            // Everything from here is read under the current range; a staleness noted
            // for the frames of the old position would only force a second, needless
            // re-read (a silent gap) once the clock thread picks it up.
            staleRange.store (false, std::memory_order_release);
            endedGen.store (0, std::memory_order_relaxed);
            producedTo.store (filePos, std::memory_order_relaxed);
            ackStart.store (ring.getWritePosition(), std::memory_order_relaxed);
            ackGen.store (gen, std::memory_order_release);
        }

        const auto eg = endGen.load (std::memory_order_acquire);

        if (eg != seenEndGen)
        {
            // New range values: a range that had ended may go on (a later play-to point
            // continues exactly where the data stopped).
            seenEndGen = eg;
            if (ended)
            {
                ended = false;
                endedGen.store (0, std::memory_order_release);
            }
        }

        if (ended)
            return feederIdleWaitMs;

        const int space = ring.getFreeFrames();
        if (space < std::min (chunk.getNumSamples(), ring.getCapacity()) / 4)
            return feederIdleWaitMs;

        const auto end = endSample.load (std::memory_order_relaxed);
        const bool loops = loop.load (std::memory_order_relaxed);

        if (filePos >= end)
        {
            if (! loops || end <= startSample)
            {
                ended = true;
                endedGen.store (gen, std::memory_order_release);
                prefillEvent.signal();
                return feederIdleWaitMs;
            }

            // Wrap without a gap; the clock thread keeps its count of frames in step.
            const bool overshot = filePos > end;
            filePos = startSample;
            crossIndex.store (ring.getWritePosition(), std::memory_order_release);
            if (overshot || endGen.load (std::memory_order_acquire) != eg)
                staleRange.store (true, std::memory_order_release);
        }

        const int n = (int) std::min<std::int64_t> ({ (std::int64_t) space, (std::int64_t) chunk.getNumSamples(), end - filePos });

        if (! reader->read (chunk.getArrayOfWritePointers(), numChannels, filePos, n))
        {
            // The file ended early (cut short since it was opened, or a read error): the
            // frames before the end the reader found are played, then the data ends
            // here, as at the end of the file, instead of going on with made-up samples.
            // A failed read leaves the buffer unconverted: the frames before the end are
            // read again, now within the length the reader has found.
            const auto knownEnd = reader->lengthInSamples;
            int valid = knownEnd < filePos + n ? (int) std::clamp<std::int64_t> (knownEnd - filePos, 0, n) : 0;
            if (valid > 0 && ! reader->read (chunk.getArrayOfWritePointers(), numChannels, filePos, valid))
                valid = 0;
            ring.write (chunk.getArrayOfReadPointers(), valid);
            filePos += valid;
            producedTo.store (filePos, std::memory_order_release);
            ended = true;
            endedGen.store (gen, std::memory_order_release);
            prefillEvent.signal();
            return feederIdleWaitMs;
        }

        ring.write (chunk.getArrayOfReadPointers(), n);
        filePos += n;
        producedTo.store (filePos, std::memory_order_release);

        if (endGen.load (std::memory_order_acquire) != eg)
            staleRange.store (true, std::memory_order_release);

        prefillEvent.signal();
        return 0;
    }

    //==========================================================================
    // Message thread

    /** Waits until the ring holds target frames of the first position, or the range ended. */
    void waitForPrefill (juce::TimeSliceThread& thread, int target)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) prefillTimeoutMs;

        while (! hasPrefilled (target) && juce::Time::getMillisecondCounter() < deadline)
        {
            thread.moveToFrontOfQueue (this);
            prefillEvent.wait (5);
        }
    }

    /** True when the read-ahead is acknowledged and has nothing left to do for now. */
    bool isSettled() const noexcept
    {
        const auto gen = requestedGen.load (std::memory_order_acquire);
        if (ackGen.load (std::memory_order_acquire) != gen)
            return false;
        return endedGen.load (std::memory_order_acquire) == gen
            || ring.getFreeFrames() < std::min (chunk.getNumSamples(), ring.getCapacity()) / 4;
    }

    //==========================================================================
    // Clock thread

    /** Asks the read-ahead to continue from fileSample; the ring is stale until sync(). */
    void requestSeek (std::int64_t fileSample) noexcept
    {
        seekTarget.store (fileSample, std::memory_order_relaxed);
        ++wantedGen;
        synced = false;
        requestedGen.store (wantedGen, std::memory_order_release);
    }

    /** True once the ring holds the frames of the latest requested position. */
    bool sync() noexcept
    {
        // The write position is read before the acknowledgement: if the answer has not
        // arrived, nothing up to that position can belong to the new generation.
        const auto written = ring.getPublishedWritePosition();

        if (ackGen.load (std::memory_order_acquire) != wantedGen)
        {
            ring.skipTo (written);
            return false;
        }

        if (! synced)
        {
            ring.skipTo (ackStart.load (std::memory_order_relaxed));
            synced = true;
        }

        return true;
    }

    /** The range of the current position ended: an empty ring is the end, not a miss. */
    bool hasEnded() const noexcept { return endedGen.load (std::memory_order_acquire) == wantedGen; }

    void setRange (std::int64_t end, bool loops) noexcept
    {
        endSample.store (end, std::memory_order_relaxed);
        loop.store (loops, std::memory_order_relaxed);
        endGen.fetch_add (1, std::memory_order_release);
    }

    /** True when frames already in the ring no longer follow the range: a wrap not yet
        heard that was made under the old range, or (looping) frames beyond a new end. */
    bool needsResync (bool loops, std::int64_t end) const noexcept
    {
        return crossIndex.load (std::memory_order_acquire) >= ring.getReadPosition()
            || (loops && producedTo.load (std::memory_order_acquire) > end);
    }

    bool takeStaleRange() noexcept { return staleRange.exchange (false, std::memory_order_acq_rel); }

private:
    bool hasPrefilled (int target) const noexcept
    {
        if (ackGen.load (std::memory_order_acquire) != 1)
            return false;
        return endedGen.load (std::memory_order_acquire) == 1
            || ring.getWritePosition() - ackStart.load (std::memory_order_relaxed) >= target;
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    StreamRing& ring;
    const int numChannels;
    const std::int64_t startSample;
    juce::AudioBuffer<float> chunk;
    juce::WaitableEvent prefillEvent;

    // Read-ahead thread only.
    std::uint32_t producerGen = 0;
    std::uint32_t seenEndGen = 0;
    std::int64_t filePos = 0;
    bool ended = false;

    // Clock thread only (before the voice plays: the message thread in load).
    std::uint32_t wantedGen = 1;
    bool synced = false;

    // Clock thread to read-ahead thread.
    std::atomic<std::int64_t> seekTarget { 0 };
    std::atomic<std::uint32_t> requestedGen { 0 };
    std::atomic<std::int64_t> endSample { 0 };
    std::atomic<bool> loop { false };
    std::atomic<std::uint32_t> endGen { 0 };

    // Read-ahead thread to clock thread.
    std::atomic<std::int64_t> ackStart { 0 };
    std::atomic<std::uint32_t> ackGen { 0 };
    std::atomic<std::uint32_t> endedGen { 0 };
    std::atomic<std::int64_t> crossIndex { -1 };
    std::atomic<std::int64_t> producedTo { 0 };
    std::atomic<bool> staleRange { false };
};

//==============================================================================
/** The resampler's input of a streamed voice: frames from the ring, silence when it runs
    dry (counted as a miss unless the range has ended). Never waits. */
class RingSource : public juce::AudioSource
{
public:
    explicit RingSource (Voice& v) : voice (v) {}

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        auto& buffer = *info.buffer;
        const int got = voice.ring.read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), info.startSample, info.numSamples);

        if (got < info.numSamples)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.clear (c, info.startSample + got, info.numSamples - got);

            if (! voice.feeder->hasEnded())
                missed = true;
        }
    }

    bool takeMiss() noexcept { return std::exchange (missed, false); }

private:
    Voice& voice;
    bool missed = false;
};

//==============================================================================
/** The resampler's input of a loop held in memory: the first `length` frames of the
    buffer, repeated without a gap. Unlike juce::MemoryAudioSource its loop can be
    shortened while it plays and preparing it keeps its position. */
class LoopSource : public juce::AudioSource
{
public:
    explicit LoopSource (const juce::AudioBuffer<float>& data) : buffer (data), length (data.getNumSamples()) {}

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}

    void setLength (std::int64_t newLength) noexcept
    {
        length = std::clamp<std::int64_t> (newLength, 0, buffer.getNumSamples());
        setPosition (pos);
    }

    void setPosition (std::int64_t newPos) noexcept { pos = length > 0 ? ((newPos % length) + length) % length : 0; }

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        auto& dst = *info.buffer;

        if (length <= 0)
        {
            info.clearActiveBufferRegion();
            return;
        }

        const int channels = std::min (dst.getNumChannels(), buffer.getNumChannels());
        int done = 0;

        while (done < info.numSamples)
        {
            const int n = (int) std::min<std::int64_t> (info.numSamples - done, length - pos);
            for (int c = 0; c < channels; ++c)
                dst.copyFrom (c, info.startSample + done, buffer, c, (int) pos, n);
            done += n;
            pos += n;
            if (pos >= length)
                pos = 0;
        }
    }

private:
    const juce::AudioBuffer<float>& buffer;
    std::int64_t length = 0;
    std::int64_t pos = 0;
};

//==============================================================================
Voice::Voice()
{
    scratch.setSize (2, blockSize);
}

Voice::~Voice()
{
    reset();
}

void Voice::prepare (double rate, int block)
{
    const double newRate = rate > 0.0 ? rate : 44100.0;
    const bool rateChanged = newRate != sampleRate;

    sampleRate = newRate;
    blockSize = std::max (block, 32);

    if (scratch.getNumSamples() != blockSize)
        scratch.setSize (2, blockSize);

    gainSmoothing = (float) (1.0 - std::exp (-1.0 / std::max (1.0, 0.015 * sampleRate)));

    if (resampler == nullptr)
        return;

    if (rateChanged && isActive())
    {
        // Its frame counts and fades are at the old rate: let it end here.
        finish();
        return;
    }

    // The device restarted: bring the resampler back at the same place in the file
    // (the sources keep their positions when prepared).
    resampler->prepareToPlay (blockSize, sampleRate);
    resamplerPrepared = true;

    // Preparing dropped what the resampler had read ahead: line the source up with the
    // position again (a streamed voice waits for its read-ahead to move there).
    if (isActive())
    {
        if (inMemory)
            memorySource->setPosition ((std::int64_t) std::llrint ((double) position * ratio));
        else
            resyncStream();
    }
}

void Voice::releaseResources()
{
    if (resampler != nullptr)
        resampler->releaseResources();
    resamplerPrepared = false;
}

bool Voice::load (juce::AudioFormatManager& formats, const VoiceRequest& request, juce::TimeSliceThread& readAhead)
{
    reset();

    // Refuses what is not a regular file; a header's length is held to what the file holds.
    std::unique_ptr<juce::AudioFormatReader> reader (createAudioFileReader (formats, request.file));
    if (reader == nullptr)
        return false;

    readAheadThread = &readAhead;
    fileRate = reader->sampleRate > 0.0 ? reader->sampleRate : sampleRate;
    fileLength = std::max<std::int64_t> (0, reader->lengthInSamples);
    numChannels = std::clamp ((int) reader->numChannels, 1, 2);

    startSample = std::clamp (msToFrames (request.playFromMs, fileRate), (std::int64_t) 0, fileLength);
    endSample = rangeEnd (request.playToMs, fileRate, startSample, fileLength);
    const auto frames = std::max<std::int64_t> (0, endSample - startSample);

    ratio = fileRate / sampleRate;
    if (! (ratio > 0.0))
        ratio = 1.0;

    if (request.loop && frames > 0 && (double) frames / fileRate <= 60.0)
    {
        inMemory = true;
        loopBuffer.setSize (numChannels, (int) frames);
        if (! reader->read (loopBuffer.getArrayOfWritePointers(), numChannels, startSample, (int) frames))
            loopBuffer.clear();
        reader.reset();
        memorySource = std::make_unique<LoopSource> (loopBuffer);
        resampler = std::make_unique<VoiceResampler> (memorySource.get(), numChannels);
    }
    else
    {
        inMemory = false;
        ring.allocate (numChannels, (int) std::max (fileRate * 10.0, 48000.0));
        feeder = std::make_unique<StreamFeeder> (std::move (reader), ring, numChannels, startSample, endSample,
                                                 request.loop, readChunkFrames);
        ringSource = std::make_unique<RingSource> (*this);
        resampler = std::make_unique<VoiceResampler> (ringSource.get(), numChannels);
        readAhead.addTimeSliceClient (feeder.get());
        feeder->waitForPrefill (readAhead, std::min ((int) sampleRate / 4, ring.getCapacity() / 2));
    }

    resampler->setResamplingRatio (ratio);
    resampler->prepareToPlay (blockSize, sampleRate);
    resamplerPrepared = true;

    const auto total = (std::int64_t) std::llrint ((double) frames / ratio);
    totalFrames.store (total, std::memory_order_relaxed);
    position = 0;

    currentGain = targetGain = gainOf (request.gainDb);
    fadeShape = request.fadeShape;
    loop = request.loop;

    const auto cap = [total] (std::int64_t v) { return (int) std::clamp<std::int64_t> (v, 0, total); };
    fadeInSamples = cap (msToFrames (request.fadeInMs, sampleRate));
    fadeOutSamples = loop ? 0 : cap (msToFrames (request.fadeOutMs, sampleRate));
    autoFadeOutStart = std::max<std::int64_t> (0, total - fadeOutSamples);

    fadePhase = fadeInSamples == 0 ? FadePhase::steady : FadePhase::fadingIn;
    envelope = fadeInSamples == 0 ? 1.0f : 0.0f;
    fadeInPos = fadeOutLength = fadeOutPos = 0;
    fadeOutStartGain = 1.0f;
    fadingPastEnd = false;
    streamFlushPending = false;

    cueId = request.cueId;
    fadeRequestMs.store (0.0, std::memory_order_relaxed);
    seekRequestMs.store (0.0, std::memory_order_relaxed);
    fadeRequest.store (false, std::memory_order_relaxed);
    seekRequest.store (false, std::memory_order_relaxed);
    updateRequest.store (false, std::memory_order_relaxed);
    playedFrames.store (0, std::memory_order_relaxed);
    pendingUpdate.gainDb.store (request.gainDb, std::memory_order_relaxed);
    pendingUpdate.playToMs.store (request.playToMs, std::memory_order_relaxed);
    pendingUpdate.fadeOutMs.store (request.fadeOutMs, std::memory_order_relaxed);
    pendingUpdate.loop.store (request.loop, std::memory_order_relaxed);

    state.store (playing, std::memory_order_release);
    return true;
}

void Voice::reset()
{
    if (feeder != nullptr && readAheadThread != nullptr)
        readAheadThread->removeTimeSliceClient (feeder.get()); // waits for a read in progress

    if (resampler != nullptr)
        resampler->releaseResources();

    resampler.reset();
    resamplerPrepared = false;
    memorySource.reset();
    ringSource.reset();
    feeder.reset();
    loopBuffer.setSize (0, 0);

    inMemory = false;
    position = 0;
    totalFrames.store (0, std::memory_order_relaxed);
    envelope = 1.0f;
    fadePhase = FadePhase::steady;
    loop = false;
    fadingPastEnd = false;
    fadeRequest.store (false, std::memory_order_relaxed);
    seekRequest.store (false, std::memory_order_relaxed);
    updateRequest.store (false, std::memory_order_relaxed);
    playedFrames.store (0, std::memory_order_relaxed);
    state.store (idle, std::memory_order_release);
}

//==============================================================================
void Voice::requestFadeOut (double ms) noexcept
{
    fadeRequestMs.store (ms, std::memory_order_relaxed);
    fadeRequest.store (true, std::memory_order_release);
}

void Voice::requestSeek (double ms) noexcept
{
    seekRequestMs.store (ms, std::memory_order_relaxed);
    seekRequest.store (true, std::memory_order_release);
}

void Voice::requestUpdate (const VoiceUpdate& update) noexcept
{
    pendingUpdate.gainDb.store (update.gainDb, std::memory_order_relaxed);
    pendingUpdate.playToMs.store (update.playToMs, std::memory_order_relaxed);
    pendingUpdate.fadeOutMs.store (update.fadeOutMs, std::memory_order_relaxed);
    pendingUpdate.loop.store (update.loop, std::memory_order_relaxed);
    updateRequest.store (true, std::memory_order_release);
}

bool Voice::isReadAheadSettled() const noexcept
{
    return feeder == nullptr || feeder->isSettled();
}

//==============================================================================
void Voice::finish() noexcept
{
    playedFrames.store (position, std::memory_order_relaxed);
    state.store (finished, std::memory_order_release);
}

void Voice::startFadeOut (int length) noexcept
{
    fadePhase = FadePhase::fadingOut;
    fadeOutPos = 0;
    fadeOutLength = std::max (1, length);
    fadeOutStartGain = envelope;
    state.store (stopping, std::memory_order_release);
}

void Voice::resyncStream() noexcept
{
    const auto at = startSample + (std::int64_t) std::llrint ((double) position * ratio);
    feeder->requestSeek (std::clamp (at, startSample, std::max (startSample, endSample)));
    streamFlushPending = true; // what the resampler holds belongs to the old position
}

void Voice::applySeek() noexcept
{
    const auto total = totalFrames.load (std::memory_order_relaxed);
    const auto t = std::clamp (msToFrames (seekRequestMs.load (std::memory_order_relaxed), sampleRate), (std::int64_t) 0, total);
    const auto fileOffset = (std::int64_t) std::llrint ((double) t * ratio);

    if (inMemory)
        memorySource->setPosition (fileOffset);
    else
    {
        feeder->requestSeek (startSample + fileOffset);
        streamFlushPending = true;
    }

    resampler->flushBuffers();
    position = t;

    if (fadePhase != FadePhase::fadingOut)
    {
        fadePhase = FadePhase::steady;
        envelope = 1.0f;
    }

    playedFrames.store (t, std::memory_order_relaxed);
}

void Voice::applyUpdate() noexcept
{
    targetGain = gainOf (pendingUpdate.gainDb.load (std::memory_order_relaxed));

    auto newEnd = rangeEnd (pendingUpdate.playToMs.load (std::memory_order_relaxed), fileRate, startSample, fileLength);
    if (inMemory)
        newEnd = std::min (newEnd, startSample + (std::int64_t) loopBuffer.getNumSamples()); // only what was loaded

    const bool newLoop = pendingUpdate.loop.load (std::memory_order_relaxed);
    const bool rangeChanged = newEnd != endSample || newLoop != loop;

    endSample = newEnd;
    loop = newLoop;

    const auto total = (std::int64_t) std::llrint ((double) std::max<std::int64_t> (0, endSample - startSample) / ratio);
    totalFrames.store (total, std::memory_order_relaxed);

    fadeOutSamples = loop ? 0
                          : (int) std::min (std::max<std::int64_t> (0, msToFrames (pendingUpdate.fadeOutMs.load (std::memory_order_relaxed), sampleRate)),
                                            total);
    autoFadeOutStart = std::max<std::int64_t> (0, total - fadeOutSamples);

    if (inMemory)
    {
        if (rangeChanged)
        {
            // The loop of the held range follows the new end, and the audio the position.
            memorySource->setLength (endSample - startSample);
            if (loop && total > 0)
                position %= total;
            memorySource->setPosition ((std::int64_t) std::llrint ((double) position * ratio));
            resampler->flushBuffers();
        }
    }
    else if (rangeChanged)
    {
        feeder->setRange (endSample, loop);
        if (feeder->needsResync (loop, endSample))
            resyncStream();
    }

    if (! loop && fadePhase != FadePhase::fadingOut && total > 0 && position >= total)
    {
        // The new end lies behind the position: fade out from here.
        startFadeOut ((int) std::max<std::int64_t> (fadeOutSamples, std::llrint (0.01 * sampleRate)));
        fadingPastEnd = true;
    }
}

bool Voice::streamReady() noexcept
{
    if (feeder->takeStaleRange() && feeder->needsResync (loop, endSample))
        resyncStream();

    if (! feeder->sync())
        return false;

    if (streamFlushPending)
    {
        // The resampler pulled silence while waiting: start clean on the new frames.
        resampler->flushBuffers();
        streamFlushPending = false;
    }

    return true;
}

void Voice::render (juce::AudioBuffer<float>& out, int start, int n) noexcept
{
    const int s = state.load (std::memory_order_acquire);
    if (s != playing && s != stopping)
        return;

    if (resampler == nullptr || ! resamplerPrepared || totalFrames.load (std::memory_order_relaxed) <= 0)
    {
        finish();
        return;
    }

    if (fadePhase != FadePhase::fadingOut && fadeRequest.load (std::memory_order_acquire))
        startFadeOut ((int) std::max<std::int64_t> (0, msToFrames (fadeRequestMs.load (std::memory_order_relaxed), sampleRate)));

    if (seekRequest.exchange (false, std::memory_order_acq_rel))
        applySeek();

    if (updateRequest.exchange (false, std::memory_order_acq_rel))
        applyUpdate();

    const auto total = totalFrames.load (std::memory_order_relaxed);
    if (total <= 0)
    {
        finish();
        return;
    }

    if (feeder != nullptr && ! streamReady())
    {
        // Waiting for the frames of a new position: silence, and the voice's time stands
        // still, except that a fade-out in progress runs on so that a stop always ends.
        if (fadePhase == FadePhase::fadingOut)
        {
            fadeOutPos += n;
            if (fadeOutPos >= fadeOutLength)
                finish();
        }
        return;
    }

    if (n <= 0)
        return;

    if (scratch.getNumSamples() < n)
        scratch.setSize (2, n, false, false, true); // only for a block longer than any before

    resampler->getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, n));

    if (ringSource != nullptr && ringSource->takeMiss())
        readAheadMisses.store (readAheadMisses.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);

    auto* outL = out.getWritePointer (0);
    auto* outR = out.getNumChannels() > 1 ? out.getWritePointer (1) : nullptr;
    const float* srcL = scratch.getReadPointer (0);
    const float* srcR = numChannels == 2 ? scratch.getReadPointer (1) : srcL;

    for (int i = 0; i < n; ++i)
    {
        if (fadePhase != FadePhase::fadingOut && fadeOutSamples > 0 && position >= autoFadeOutStart)
            startFadeOut (fadeOutSamples);

        float g = 1.0f;

        if (fadePhase == FadePhase::fadingIn)
        {
            g = std::clamp ((float) fadeInPos / (float) std::max (1, fadeInSamples), 0.0f, 1.0f);
            if (fadeShape == FadeShape::equalPower)
                g = std::sin (g * halfPi);
            if (++fadeInPos >= fadeInSamples)
                fadePhase = FadePhase::steady;
        }
        else if (fadePhase == FadePhase::fadingOut)
        {
            g = std::clamp (1.0f - (float) fadeOutPos / (float) std::max (1, fadeOutLength), 0.0f, 1.0f);
            if (fadeShape == FadeShape::equalPower)
                g = std::sin (g * halfPi);
            g *= fadeOutStartGain;
            ++fadeOutPos;
        }

        envelope = g;
        currentGain += (targetGain - currentGain) * gainSmoothing;
        outL[start + i] += currentGain * g * srcL[i];
        if (outR != nullptr)
            outR[start + i] += currentGain * g * srcR[i];

        ++position;

        if ((fadePhase == FadePhase::fadingOut && fadeOutPos >= fadeOutLength)
            || (position >= total && ! loop && ! fadingPastEnd))
        {
            finish();
            return;
        }
    }

    // The sources wrap by themselves without a gap; keep the count of frames in step.
    if (loop && position >= total)
        position %= total;

    playedFrames.store (position, std::memory_order_relaxed);
}
} // namespace cue
