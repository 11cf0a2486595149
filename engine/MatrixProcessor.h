#pragma once

#include "engine/DuckingState.h"
#include "engine/MasterGainProcessor.h"
#include "engine/OutputTap.h"
#include "engine/RoutingSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace cue
{
/** One of the four jingle players mixed after the master stage.

    Hand-off: the message thread fills only a free slot and stores the state last
    (release); the clock thread reads the state first (acquire), then the fields. A stop
    is a compare-and-swap from playing to stopRequested; a seek is taken by an exchange
    with -1. Only the clock thread frees a busy slot.
    The order in one block of the clock thread: it renders the slots, then takes the
    block's routing, mixes the slots through it, and only then stores free (release) in
    each slot that finished in the block, after all its writes. The routes that carry a
    slot are published before it is filled, so a slot seen playing is never mixed
    through the routes of its previous occupant; and a slot reads free only once its
    last, partial block went out through the routing taken for it, so neither a start
    nor another publication that follows the free can move that block to other zones
    or drop it.
    Every field is atomic so that none is ever torn; all but the state are relaxed. */
struct JingleSlot
{
    /** The state word. */
    enum class State : int
    {
        free = 0,
        playing = 1,
        stopRequested = 2
    };

    std::atomic<State> state { State::free };
    std::atomic<const float*> left { nullptr };
    std::atomic<const float*> right { nullptr }; ///< null for a one-channel buffer
    std::atomic<int> length { 0 };
    std::atomic<int> start { 0 };
    std::atomic<int> end { 0 };                  ///< exclusive
    std::atomic<float> gain { 1.0f };
    std::atomic<float> envelope { 0.0f };
    std::atomic<float> fadeInSec { 0.005f };
    std::atomic<float> fadeOutSec { 0.15f };
    std::atomic<bool> fadeInDone { false };
    std::atomic<int> position { 0 };
    std::atomic<int> seekRequest { -1 };
    std::atomic<bool> duck { false };
    std::atomic<bool> loop { false };
    std::atomic<bool> hold { false };
    std::atomic<float> peak { 0.0f };

    /** What a start puts into a free slot. */
    struct Start
    {
        const float* left = nullptr;
        const float* right = nullptr;
        int length = 0;
        int start = 0;
        int end = 0;            ///< 0 or beyond length: to the end
        float gain = 1.0f;
        float fadeInSec = 0.005f;
        float fadeOutSec = 0.15f;
        bool duck = false;
        bool loop = false;
    };

    //==============================================================================
    // Message thread.

    /** Fills the slot when it is free and marks it playing. The range is clamped to the
        buffer (an empty or inverted range plays the whole buffer), a non-finite gain is
        silence, a negative or non-finite fade is none. False when the slot is busy or
        the buffer is empty. */
    bool tryStart (const Start& params) noexcept;

    /** Compare-and-swap 1 -> 2: never revives a finished slot. True when it asked. */
    bool requestStop() noexcept;

    /** A target sample, taken once by the clock thread and clamped to [start, end]. */
    void requestSeek (int sample) noexcept   { seekRequest.store (std::max (sample, 0), std::memory_order_relaxed); }

    void setHold (bool shouldHold) noexcept  { hold.store (shouldHold, std::memory_order_relaxed); }
    void setLoop (bool shouldLoop) noexcept  { loop.store (shouldLoop, std::memory_order_relaxed); }
    void setDuck (bool shouldDuck) noexcept  { duck.store (shouldDuck, std::memory_order_relaxed); }

    State getState() const noexcept          { return state.load (std::memory_order_acquire); }
    bool isBusy() const noexcept             { return getState() != State::free; }
};

/** The gain memory of one program route, kept on the clock thread. A route is known by
    its zone and its place among that zone's program routes (0 for the first), so each
    route of a zone ramps to its own gain. */
struct RouteState
{
    juce::Uuid zone { juce::Uuid::null() };
    int zoneOrdinal = 0;
    float current = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;
    int rampSteps = 0;
    bool active = false;

    /** Silent and at rest, as a new route starts (keeps zone, zoneOrdinal, rampSteps and active). */
    void silence() noexcept
    {
        current = 0.0f;
        target = 0.0f;
        countdown = 0;
        step = 0.0f;
    }
};

/** The output matrix ("CueMatrix"), the last node of the graph: it takes the program
    after the master stage, renders the four jingle slots, mixes both into the zones'
    channels of the engine's own device and of up to four secondary outputs (taps),
    feeds each tap's sink and counts the block.

    Threads: processBlock on the clock thread; publishRouting, the jingle slots' message
    side and getZonePeaks on the message thread. The clock thread never locks and never
    allocates: the buffers are sized when the processor is prepared, and a block longer
    than that is rendered in slices of the prepared length, each counted as a block. */
class MatrixProcessor : public EngineProcessor
{
public:
    static constexpr int numJingleSlots = 4;
    static constexpr int tapChannels = OutputTap::maxChannels;
    /** Largest route gain accepted at publication (+24 dB). */
    static constexpr float maxRouteGain = 15.848932f;

    MatrixProcessor();
    ~MatrixProcessor() override;

    //==============================================================================
    // Message thread.

    /** Publishes a routing: the first 256 routes and 4 taps. Every program route ramps
        to its own gain, also where a zone has several; a non-finite gain becomes silence
        or the bound; a tap's channel count is held to 0..8. The buffer filled is neither the newest nor the one in use; the newest
        index is then exchanged. */
    void publishRouting (const std::vector<MatrixRoute>& routes, const std::vector<SecondaryTap>& taps);

    /** Peaks (largest magnitude of the last block) of the program route of a zone of
        the routing most recently published. False, with 0 and 0, when the zone has no
        program route there or the clock thread has not rendered that routing yet. */
    bool getZonePeaks (const juce::Uuid& zone, float& peakLeft, float& peakRight) const noexcept;

    /** Blocks rendered so far (wraps; compare by unsigned difference). */
    int getBlockCounter() const noexcept { return blockCounter.load (std::memory_order_acquire); }

    JingleSlot& getJingleSlot (int index) noexcept             { return jingleSlots[(size_t) index]; }
    const JingleSlot& getJingleSlot (int index) const noexcept { return jingleSlots[(size_t) index]; }

    /** The engine's ducking record, for the jingle key level (set once before the graph runs). */
    void setDucking (DuckingState* state) noexcept { ducking.store (state, std::memory_order_release); }

    int getLatestIndex() const noexcept { return latestIndex.load(); }
    int getInUseIndex() const noexcept  { return inUseIndex.load(); }

    //==============================================================================
    // Clock thread.

    /** Takes the newest snapshot and marks it in use (the reader side of the hand-off);
        the block reads that snapshot throughout. Called by processBlock. */
    const RoutingSnapshot& acquireSnapshot() noexcept;

    //==============================================================================
    // juce::AudioProcessor
    const juce::String getName() const override { return "CueMatrix"; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double rate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

protected:
    /** Clock thread, the moment slot `index` has freed itself (at the end of the block
        in which it finished): from here on the message side may fill it again. Does
        nothing; a test steps a start into this moment. Neither locks nor allocates. */
    virtual void slotFreed (int index) noexcept;

private:
    struct Destination
    {
        float* left = nullptr;
        float* right = nullptr;
    };

    /** Sizes every buffer for blocks of up to numFrames; message thread (construction
        and prepareToPlay) only. */
    void ensureCapacity (int numFrames);
    /** One block of at most `capacity` frames. */
    void renderBlock (juce::AudioBuffer<float>& buffer, int numIn, bool silentInput) noexcept;
    void followRouting (const RoutingSnapshot& snapshot) noexcept;
    void renderJingles (int numFrames) noexcept;
    void renderSlot (int index, int numFrames) noexcept;
    /** Frees the slots that finished in this block; called once the block was mixed. */
    void freeEndedSlots() noexcept;
    Destination findDestination (const MatrixRoute& route, const RoutingSnapshot& snapshot,
                                 juce::AudioBuffer<float>& output) noexcept;
    /** One program route: its ramp advances by the block, and it is mixed at that gain. */
    void rampAndMix (int routeIndex, const RoutingSnapshot& snapshot, juce::AudioBuffer<float>& output, int numFrames) noexcept;
    /** gains: the block's ramp, or null for the steady gain. */
    void mixProgramRoute (int routeIndex, const MatrixRoute& route, const Destination& dest, const float* gains,
                          float steadyGain, int numFrames) noexcept;
    void mixJingleRoute (const MatrixRoute& route, const Destination& dest, int numFrames) noexcept;
    void feedTaps (const RoutingSnapshot& snapshot, int numFrames) noexcept;

    double sampleRate = 44100.0;
    int capacity = 0; // frames every block buffer holds; a longer block is rendered in slices
    juce::AudioBuffer<float> programLeft, programRight, programMono;
    juce::AudioBuffer<float> rampGains, rampScratch; // one program route's gains and scaled signal
    std::array<RoutingSnapshot, 3> snapshots;
    std::atomic<int> latestIndex { 0 };
    std::atomic<int> inUseIndex { 0 };
    std::array<RouteState, RoutingSnapshot::maxRoutes> routeStates;
    std::array<juce::AudioBuffer<float>, RoutingSnapshot::maxTaps> tapBuffers;
    std::array<JingleSlot, numJingleSlots> jingleSlots;
    std::array<juce::AudioBuffer<float>, numJingleSlots> jingleBuffers;
    std::array<bool, numJingleSlots> slotActive {};
    std::array<bool, numJingleSlots> slotEnded {}; // finished in this block, freed at its end
    std::array<juce::AudioBuffer<float>, numJingleSlots> jingleMono; // (L + R) per slot, made on first use in a block
    std::array<bool, numJingleSlots> jingleMonoReady {};
    std::atomic<DuckingState*> ducking { nullptr };
    std::atomic<int> blockCounter { 0 };

    // Clock thread: the routing followed last and the route state of each of its routes.
    std::uint32_t followedSerial = 0;
    bool routingDirty = true;
    std::array<int, RoutingSnapshot::maxRoutes> stateOfRoute {};
    std::array<int, RoutingSnapshot::maxRoutes> zoneOrdinalOfRoute {}; // place among its zone's program routes; -1 for a jingle route
    float programPeakLeft = 0.0f, programPeakRight = 0.0f, programPeakMono = 0.0f;

    // Meters: peaks per route index of the routing with serial peakSerial.
    std::array<std::atomic<float>, RoutingSnapshot::maxRoutes> routePeakLeft {};
    std::array<std::atomic<float>, RoutingSnapshot::maxRoutes> routePeakRight {};
    std::atomic<std::uint32_t> peakSerial { 0 };

    // Message thread: what was published last, for the meters.
    std::uint32_t publishSerial = 0;
    int publishedCount = 0;
    std::array<juce::Uuid, RoutingSnapshot::maxRoutes> publishedZones;
    std::array<bool, RoutingSnapshot::maxRoutes> publishedIsProgram {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatrixProcessor)
};
} // namespace cue
