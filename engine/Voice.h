#pragma once

#include "engine/StreamRing.h"
#include "engine/VoiceResampler.h"
#include "engine/VoiceTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace cue
{
class StreamFeeder;
class RingSource;
class LoopSource;

/** One cue voice: a range of one audio file, resampled to the graph rate, with gain,
    fades, loop, seek and live updates.

    Threads: the message thread calls load() only while the voice is idle and reset()
    only while it is idle or finished; the clock thread calls render() only while it is
    playing or stopping. load() writes every field first and the state last (release);
    render() reads the state first (acquire), and finishing is its last write. Requests
    from the message thread store their values first and their flag last.

    A streamed voice is fed through a lock-free ring filled on the read-ahead thread, so
    the clock thread never waits on a decoder or the disk; a loop of at most 60 s is held
    in memory. */
class Voice
{
public:
    enum State
    {
        idle = 0,
        playing = 1,
        stopping = 2,
        finished = 3,
    };

    Voice();
    ~Voice();

    Voice (const Voice&) = delete;
    Voice& operator= (const Voice&) = delete;

    /** Graph rate and block size. For an active voice (only while the clock does not run)
        its sources are prepared again at the same position; a voice that cannot continue
        at a new rate is finished. */
    void prepare (double rate, int block);

    /** Opens the request's file and makes the voice play it (message thread, idle voice).
        The file is opened through createAudioFileReader: what is not a regular file is
        refused at once, and the range ends where the file's audio ends, whatever its
        header claims; a file cut short while it plays ends its data there. A streamed
        voice returns once its read-ahead holds its first part. */
    bool load (juce::AudioFormatManager& formats, const VoiceRequest& request, juce::TimeSliceThread& readAhead);

    /** Tears the voice down to idle and frees its sources (message thread; idle or finished). */
    void reset();

    /** Releases the resampler's buffers (the device stopped); prepare() brings them back. */
    void releaseResources();

    /** Adds n frames of this voice into out from start on (clock thread). */
    void render (juce::AudioBuffer<float>& out, int start, int n) noexcept;

    // Requests (message thread): value first, flag last.
    void requestFadeOut (double ms) noexcept;
    void requestSeek (double ms) noexcept;
    void requestUpdate (const VoiceUpdate& update) noexcept;

    int getState() const noexcept { return state.load (std::memory_order_acquire); }
    bool isActive() const noexcept
    {
        const auto s = getState();
        return s == playing || s == stopping;
    }

    const juce::Uuid& getCueId() const noexcept { return cueId; }
    std::int64_t getPlayedFrames() const noexcept { return playedFrames.load (std::memory_order_relaxed); }
    std::int64_t getTotalFrames() const noexcept { return totalFrames.load (std::memory_order_relaxed); }
    bool isInMemory() const noexcept { return inMemory; }

    /** Fade envelope of the last rendered sample (read on the rendering thread). */
    float getEnvelope() const noexcept { return envelope; }

    /** Blocks in which a streamed voice found its read-ahead ring empty. */
    std::int64_t getReadAheadMisses() const noexcept { return readAheadMisses.load (std::memory_order_relaxed); }

    /** True when the read-ahead has nothing left to do for now: its ring is full, or it
        reached the end of a range that does not loop (in-memory voices: always). */
    bool isReadAheadSettled() const noexcept;

private:
    friend class RingSource;

    /** Where the voice's fade envelope stands (clock thread only). */
    enum class FadePhase
    {
        fadingIn,
        steady,
        fadingOut
    };

    void startFadeOut (int length) noexcept;
    void applySeek() noexcept;
    void applyUpdate() noexcept;
    bool streamReady() noexcept;
    void resyncStream() noexcept;
    void finish() noexcept;

    static constexpr int readChunkFrames = 4096;

    juce::TimeSliceThread* readAheadThread = nullptr;

    double sampleRate = 44100.0;
    int blockSize = 512;
    float gainSmoothing = 1.0f;

    std::unique_ptr<StreamFeeder> feeder;      // streamed: reader and producer side of the ring
    std::unique_ptr<RingSource> ringSource;    // streamed: consumer side, read by the resampler
    StreamRing ring;                           // kept between loads (its storage is reused)
    juce::AudioBuffer<float> loopBuffer;       // in memory: the whole range of a short loop
    std::unique_ptr<LoopSource> memorySource;  // in memory: loops over loopBuffer
    bool inMemory = false;
    std::unique_ptr<VoiceResampler> resampler;
    bool resamplerPrepared = false;
    juce::AudioBuffer<float> scratch;

    int numChannels = 2;
    bool loop = false;
    std::int64_t startSample = 0;
    double ratio = 1.0;
    double fileRate = 44100.0;
    std::int64_t fileLength = 0;
    std::int64_t endSample = 0;  // current end of the range in file samples
    std::atomic<std::int64_t> totalFrames { 0 };
    std::int64_t position = 0;
    int fadeInSamples = 0;
    int fadeOutSamples = 0;
    std::int64_t autoFadeOutStart = 0;
    FadePhase fadePhase = FadePhase::steady;
    int fadeInPos = 0;
    int fadeOutLength = 0;
    int fadeOutPos = 0;
    float fadeOutStartGain = 1.0f;
    float envelope = 1.0f;
    float currentGain = 1.0f;
    float targetGain = 1.0f;
    FadeShape fadeShape = FadeShape::equalPower;
    bool fadingPastEnd = false;       // a fade started because an update put the end behind the position
    bool streamFlushPending = false;
    juce::Uuid cueId;

    std::atomic<int> state { idle };
    std::atomic<bool> fadeRequest { false };
    std::atomic<double> fadeRequestMs { 0.0 };
    std::atomic<bool> seekRequest { false };
    std::atomic<double> seekRequestMs { 0.0 };
    std::atomic<bool> updateRequest { false };
    struct PendingUpdate
    {
        std::atomic<double> gainDb { 0.0 };
        std::atomic<double> playToMs { 0.0 };
        std::atomic<double> fadeOutMs { 0.0 };
        std::atomic<bool> loop { false };
    } pendingUpdate;
    std::atomic<std::int64_t> playedFrames { 0 };
    std::atomic<std::int64_t> readAheadMisses { 0 };
};
} // namespace cue
