/*
 * Mixes the program (this processor's input) and jingle players into the engine's own output
 * channels and into secondary tap outputs. The message side publishes routing into one of several
 * snapshots and starts or stops jingles through JingleSlot atomics. Each block, the clock thread
 * takes the latest snapshot, renders every active slot into its own buffer and mixes every route.
 * Program routes ramp their gain over 30 ms on states matched by zone. Per-route peaks carry a
 * serial so the message side reads them only against the routing that produced them. Ended slots
 * are freed only after the block is mixed.
 */
#include "engine/MatrixProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace cue
{
namespace
{
    constexpr std::memory_order relaxed = std::memory_order_relaxed;

    /** Zone ids compared as two 64-bit words: the clock thread matches up to 256 x 256
        of them when the routing changes. */
    bool sameZone (const juce::Uuid& a, const juce::Uuid& b) noexcept
    {
        std::uint64_t x[2], y[2];
        // memcpy reads the 16 raw bytes without assuming their alignment.
        std::memcpy (x, a.getRawData(), sizeof (x));
        std::memcpy (y, b.getRawData(), sizeof (y));
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }

    /** NaN and -inf are silence, +inf and anything beyond the bound is the bound. */
    float boundedGain (float g, float bound) noexcept
    {
        // +inf becomes the bound and -inf becomes 0 rather than the negative bound; a finite
        // negative gain keeps its sign down to -bound.
        if (std::isnan (g))
            return 0.0f;
        if (std::isinf (g))
            return g > 0 ? bound : 0.0f;
        return std::clamp (g, -bound, bound);
    }

    float nonNegativeSeconds (float s) noexcept
    {
        // NaN, infinite and negative times become 0, which renderSlot treats as no fade.
        return std::isfinite (s) && s > 0.0f ? s : 0.0f;
    }

    float magnitude (const float* data, int n) noexcept
    {
        // Largest absolute sample, taken from the block's minimum and maximum.
        const auto r = juce::FloatVectorOperations::findMinAndMax (data, n);
        return std::max (std::abs (r.getStart()), std::abs (r.getEnd()));
    }

    /** A peak that never reads NaN: the meters and the duck key take it as a level. */
    float finiteLevel (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
} // namespace

//==============================================================================
bool JingleSlot::tryStart (const Start& p) noexcept
{
    // Refuses a source with no left channel or no frames, and any slot that is not free.
    if (p.left == nullptr || p.length < 1)
        return false;
    if (state.load (std::memory_order_acquire) != State::free)
        return false;

    // The start is clamped into [0, length], and an end outside 1..length means the full length.
    // Example: length 1000, start 1200 and end 0 give s = 1000 and e = 1000, and that empty range
    // falls back to the whole 0..1000.
    int s = std::clamp (p.start, 0, p.length);
    int e = (p.end >= 1 && p.end <= p.length) ? p.end : p.length;
    if (e <= s)
    {
        s = 0;
        e = p.length;
    }

    left.store (p.left, relaxed);
    right.store (p.right, relaxed);
    length.store (p.length, relaxed);
    start.store (s, relaxed);
    end.store (e, relaxed);
    gain.store (boundedGain (p.gain, MatrixProcessor::maxRouteGain), relaxed);
    envelope.store (0.0f, relaxed);
    fadeInDone.store (false, relaxed);
    fadeInSec.store (nonNegativeSeconds (p.fadeInSec), relaxed);
    fadeOutSec.store (nonNegativeSeconds (p.fadeOutSec), relaxed);
    position.store (s, relaxed);
    seekRequest.store (-1, relaxed);
    duck.store (p.duck, relaxed);
    loop.store (p.loop, relaxed);
    hold.store (false, relaxed);
    peak.store (0.0f, relaxed);
    // Every field is written before this release, so a renderer that acquires playing sees them
    // all.
    state.store (State::playing, std::memory_order_release);
    return true;
}

bool JingleSlot::requestStop() noexcept
{
    auto expected = State::playing;
    // Succeeds only from playing; a free slot or one already stopping returns false. renderSlot
    // then fades the slot out over fadeOutSec, and freeEndedSlots frees it once silent.
    return state.compare_exchange_strong (expected, State::stopRequested);
}

//==============================================================================
MatrixProcessor::MatrixProcessor()
    : EngineProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    for (auto& p : routePeakLeft)
        p.store (0.0f, relaxed);
    for (auto& p : routePeakRight)
        p.store (0.0f, relaxed);
    for (auto& z : publishedZones)
        z = juce::Uuid::null();

    // The buffers exist before prepareToPlay, so a block rendered first still has room; longer
    // blocks are sliced.
    ensureCapacity (1024);
}

MatrixProcessor::~MatrixProcessor() = default;

bool MatrixProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.inputBuses.isEmpty() || layouts.getMainInputChannels() <= 2;
}

// Only grows, and every working buffer gets the same frame count. It allocates, so it is called
// from the constructor and prepareToPlay, never from processBlock.
void MatrixProcessor::ensureCapacity (int numFrames)
{
    const int b = std::max (numFrames, 1);
    if (capacity >= b)
        return;

    capacity = b;

    programLeft.setSize (1, b);
    programRight.setSize (1, b);
    programMono.setSize (1, b);
    rampGains.setSize (1, b);
    rampScratch.setSize (1, b);
    for (auto& t : tapBuffers)
    {
        t.setSize (tapChannels, b);
        // setNotClear makes the following clear() zero the samples even when the buffer is already
        // flagged as cleared.
        t.setNotClear();
        t.clear();
    }
    for (auto& j : jingleBuffers)
    {
        j.setSize (2, b);
        j.setNotClear();
        j.clear();
    }
    for (auto& j : jingleMono)
        j.setSize (1, b);
}

void MatrixProcessor::prepareToPlay (double rate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    ensureCapacity (maximumExpectedSamplesPerBlock);

    // Example: 0.03 · 48000 = 1440 steps per gain change.
    const int steps = (int) std::floor (sampleRate * 0.03);
    for (auto& s : routeStates)
    {
        s.active = false;
        s.silence();
        s.rampSteps = steps;
    }
    // Every state was just deactivated, so this forces followRouting on the next block.
    routingDirty = true;
}

//==============================================================================
void MatrixProcessor::publishRouting (const std::vector<MatrixRoute>& routes, const std::vector<SecondaryTap>& taps)
{
    // Picks the first snapshot that is neither the latest published nor the one the clock thread
    // has announced as in use, so the clock thread never reads a snapshot while it is being
    // written.
    const int latest = latestIndex.load();
    const int inUse = inUseIndex.load();
    int i = 0;
    while (i == latest || i == inUse)
        ++i;

    auto& s = snapshots[(size_t) i];

    int count = 0;
    for (const auto& route : routes)
    {
        // Routes beyond maxRoutes are dropped.
        if (count >= RoutingSnapshot::maxRoutes)
            break;

        auto& r = s.routes[(size_t) count];
        r = route;
        r.gain = boundedGain (route.gain, maxRouteGain);
        // Kept on the message side for getZonePeaks, indexed like the snapshot's routes.
        publishedZones[(size_t) count] = route.zone;
        publishedIsProgram[(size_t) count] = route.source < 0;
        ++count;
    }
    s.routeCount = count;

    s.tapCount = std::min ((int) taps.size(), RoutingSnapshot::maxTaps);
    for (int t = 0; t < s.tapCount; ++t)
    {
        s.taps[(size_t) t].output = taps[(size_t) t].output;
        s.taps[(size_t) t].channels = std::clamp (taps[(size_t) t].channels, 0, (int) tapChannels);
    }

    // The serial skips 0 when it wraps, so a published serial is never 0.
    if (++publishSerial == 0)
        publishSerial = 1;
    s.serial = publishSerial;
    publishedCount = count;

    // The exchange publishes the filled snapshot, and acquireSnapshot picks it up from the next
    // block.
    latestIndex.exchange (i);
}

bool MatrixProcessor::getZonePeaks (const juce::Uuid& zone, float& left, float& right) const noexcept
{
    left = 0.0f;
    right = 0.0f;

    // Peaks are indexed by route and match publishedZones only once the clock thread has mixed a
    // block with the latest published routing, which peakSerial records.
    if (peakSerial.load (std::memory_order_acquire) != publishSerial)
        return false;

    // The first program route of the zone supplies its peaks.
    for (int i = 0; i < publishedCount; ++i)
    {
        if (publishedIsProgram[(size_t) i] && sameZone (publishedZones[(size_t) i], zone))
        {
            left = routePeakLeft[(size_t) i].load (relaxed);
            right = routePeakRight[(size_t) i].load (relaxed);
            return true;
        }
    }
    return false;
}

const RoutingSnapshot& MatrixProcessor::acquireSnapshot() noexcept
{
    // Announces k as in use, then checks that k is still the latest. If a publish came in between,
    // k may already be chosen for rewriting, so the loop retries with the new latest. Once the
    // check holds, publishRouting cannot pick k.
    int k = latestIndex.load();
    for (;;)
    {
        inUseIndex.exchange (k);
        const int now = latestIndex.load();
        if (now == k)
            break;
        k = now;
    }
    return snapshots[(size_t) k];
}

//==============================================================================
void MatrixProcessor::followRouting (const RoutingSnapshot& snap) noexcept
{
    // Each program route ramps on its own state, known by its zone and its place among
    // the zone's program routes (0 for the first). A state whose route is gone from the
    // new routing is dropped: that route stops at once and fades in from silence should
    // it come back. An empty routing drops them all.
    for (int r = 0; r < snap.routeCount; ++r)
    {
        const auto& route = snap.routes[(size_t) r];
        zoneOrdinalOfRoute[(size_t) r] = -1;
        if (route.source >= 0)
            continue;

        // Example: program routes of zone A at indexes 2 and 5 get ordinals 0 and 1, while jingle
        // routes keep -1.
        int ordinal = 0;
        for (int earlier = 0; earlier < r; ++earlier)
            if (snap.routes[(size_t) earlier].source < 0 && sameZone (snap.routes[(size_t) earlier].zone, route.zone))
                ++ordinal;
        zoneOrdinalOfRoute[(size_t) r] = ordinal;
    }

    // Runs before the matching below, so the states freed here can serve new routes in the same
    // call.
    for (auto& st : routeStates)
    {
        if (! st.active)
            continue;

        bool present = false;
        for (int r = 0; r < snap.routeCount && ! present; ++r)
            present = zoneOrdinalOfRoute[(size_t) r] == st.zoneOrdinal && sameZone (snap.routes[(size_t) r].zone, st.zone);
        st.active = present;
    }

    for (int r = 0; r < snap.routeCount; ++r)
    {
        const auto& route = snap.routes[(size_t) r];
        const int ordinal = zoneOrdinalOfRoute[(size_t) r];
        stateOfRoute[(size_t) r] = -1;
        if (ordinal < 0)
            continue;

        // A matching active state keeps its current gain and ramp; without one, the first free
        // state is taken.
        int found = -1, firstFree = -1;
        for (int s = 0; s < (int) routeStates.size(); ++s)
        {
            const auto& st = routeStates[(size_t) s];
            if (st.active)
            {
                if (st.zoneOrdinal == ordinal && sameZone (st.zone, route.zone))
                {
                    found = s;
                    break;
                }
            }
            else if (firstFree < 0)
            {
                firstFree = s;
            }
        }

        if (found < 0 && firstFree >= 0)
        {
            auto& st = routeStates[(size_t) firstFree];
            st.zone = route.zone;
            st.zoneOrdinal = ordinal;
            // A new state starts silent, so its route ramps up from 0.
            st.silence();
            st.active = true;
            found = firstFree;
        }
        // When every state is taken, the route keeps -1 and rampAndMix skips it.
        stateOfRoute[(size_t) r] = found;
    }

    followedSerial = snap.serial;
    routingDirty = false;
}

MatrixProcessor::Destination MatrixProcessor::findDestination (const MatrixRoute& route, const RoutingSnapshot& snap,
                                                                 juce::AudioBuffer<float>& output) noexcept
{
    // A deviceIndex of 0 or below writes to the engine's output, and deviceIndex t + 1 writes to
    // tap t with the channel count the tap declared. A route to a tap missing from the snapshot
    // gets no destination.
    juce::AudioBuffer<float>* target = &output;
    int channels = output.getNumChannels();

    if (route.deviceIndex >= 1)
    {
        const int t = route.deviceIndex - 1;
        if (t >= snap.tapCount)
            return {};
        target = &tapBuffers[(size_t) t];
        channels = std::min (snap.taps[(size_t) t].channels, (int) tapChannels);
    }

    const auto valid = [channels] (int c) { return c >= 0 && c < channels; };

    Destination d;
    if (valid (route.channel))
        d.left = target->getWritePointer (route.channel);
    // The max test keeps channel + 1 from overflowing.
    if (route.stereo && route.channel < std::numeric_limits<int>::max() && valid (route.channel + 1))
        d.right = target->getWritePointer (route.channel + 1);
    return d;
}

void MatrixProcessor::rampAndMix (int r, const RoutingSnapshot& snap, juce::AudioBuffer<float>& output, int n) noexcept
{
    const int stateIndex = stateOfRoute[(size_t) r];
    if (stateIndex < 0)
        return;

    auto& st = routeStates[(size_t) stateIndex];
    const auto& route = snap.routes[(size_t) r];

    // A disabled route ramps down to 0 rather than stopping at once.
    const float target = route.enabled ? route.gain : 0.0f;
    // A new ramp starts whenever the target moves by more than 1e-6, from wherever the gain is
    // now. Example: going from 0 to 1 over 1440 steps adds about 0.000694 per frame.
    if (std::abs (target - st.target) > 1.0e-6f)
    {
        st.target = target;
        if (st.rampSteps > 0)
        {
            st.countdown = st.rampSteps;
            st.step = (st.target - st.current) / (float) st.rampSteps;
        }
        else
        {
            st.current = st.target;
            st.countdown = 0;
        }
    }

    const auto d = findDestination (route, snap, output);
    if (d.left == nullptr && d.right == nullptr)
    {
        // With nowhere to write, the ramp still advances by n frames so it keeps time with the
        // audio, and its peaks read 0.
        if (n < st.countdown)
        {
            st.current += (float) n * st.step;
            st.countdown -= n;
        }
        else
        {
            st.current = st.target;
            st.countdown = 0;
        }
        routePeakLeft[(size_t) r].store (0.0f, relaxed);
        routePeakRight[(size_t) r].store (0.0f, relaxed);
        return;
    }

    // Ramping: the block's gains (the last step lands exactly on the target). Steady: one
    // factor.
    const float* gains = nullptr;
    if (st.countdown > 0)
    {
        float* g = rampGains.getWritePointer (0);
        const int rampLength = std::min (n, st.countdown);
        const float from = st.current;
        for (int i = 0; i < rampLength; ++i)
            g[i] = from + (float) (i + 1) * st.step;
        // Example: with n = 512 and 100 steps left, frames 0..99 ramp, frame 99 is set exactly to
        // the target and frames 100..511 hold it.
        if (rampLength == st.countdown)
            g[rampLength - 1] = st.target;
        juce::FloatVectorOperations::fill (g + rampLength, st.target, n - rampLength);

        st.countdown -= rampLength;
        // When the ramp outlasts the block, g[n-1] is its latest value, and the next block
        // continues from it.
        st.current = g[n - 1];
        gains = g;
    }

    mixProgramRoute (r, route, d, gains, st.current, n);
}

void MatrixProcessor::mixProgramRoute (int r, const MatrixRoute& route, const Destination& d, const float* gains,
                                       float steadyGain, int n) noexcept
{
    auto& peakL = routePeakLeft[(size_t) r];
    auto& peakR = routePeakRight[(size_t) r];

    const float* pl = programLeft.getReadPointer (0);
    const float* pr = programRight.getReadPointer (0);
    const float* pm = programMono.getReadPointer (0);
    // A mono route takes (L + R)/2 to its one channel; a stereo route takes left and right.
    const float* leftSource = route.stereo ? pl : pm;

    if (gains == nullptr)
    {
        // Steady gain: one vector operation per channel, peaks from the block's program peaks.
        const float f = steadyGain;
        if (d.left != nullptr)
            juce::FloatVectorOperations::addWithMultiply (d.left, leftSource, f, n);
        if (d.right != nullptr)
            juce::FloatVectorOperations::addWithMultiply (d.right, pr, f, n);

        const float g = std::abs (f);
        // The peaks come from the block's program peaks with no extra pass: |gain| times the
        // source's peak.
        peakL.store (d.left != nullptr ? g * (route.stereo ? programPeakLeft : programPeakMono) : 0.0f, relaxed);
        peakR.store (d.right != nullptr ? g * programPeakRight : 0.0f, relaxed);
        return;
    }

    // Ramping: one multiply and one add per channel.
    float* scaled = rampScratch.getWritePointer (0);
    const auto addScaled = [&] (float* dest, const float* source, std::atomic<float>& peak) {
        if (dest == nullptr)
        {
            peak.store (0.0f, relaxed);
            return;
        }
        // Scaled into scratch first so that the peak is measured on exactly what is then added to
        // the destination.
        juce::FloatVectorOperations::multiply (scaled, source, gains, n);
        peak.store (finiteLevel (magnitude (scaled, n)), relaxed);
        juce::FloatVectorOperations::add (dest, scaled, n);
    };
    addScaled (d.left, leftSource, peakL);
    addScaled (d.right, pr, peakR);
}

void MatrixProcessor::mixJingleRoute (const MatrixRoute& route, const Destination& d, int n) noexcept
{
    // Jingle routes apply their gain directly, with no ramp; jingle fades come from the slot's
    // envelope.
    const auto& block = jingleBuffers[(size_t) route.source];
    const float* jl = block.getReadPointer (0);
    const float* jr = block.getReadPointer (1);

    if (route.stereo)
    {
        if (d.left != nullptr)
            juce::FloatVectorOperations::addWithMultiply (d.left, jl, route.gain, n);
        if (d.right != nullptr)
            juce::FloatVectorOperations::addWithMultiply (d.right, jr, route.gain, n);
    }
    else if (d.left != nullptr)
    {
        // The slot's (L + R) sum is made once per block, for all its mono routes.
        auto& sum = jingleMono[(size_t) route.source];
        // renderBlock resets jingleMonoReady each block, so each slot's sum is built at most once
        // per block.
        if (! jingleMonoReady[(size_t) route.source])
        {
            juce::FloatVectorOperations::add (sum.getWritePointer (0), jl, jr, n);
            jingleMonoReady[(size_t) route.source] = true;
        }
        // The halving is folded into the gain: (L + R) · gain · 0.5.
        juce::FloatVectorOperations::addWithMultiply (d.left, sum.getReadPointer (0), route.gain * 0.5f, n);
    }
}

//==============================================================================
void MatrixProcessor::renderSlot (int index, int n) noexcept
{
    // Fills the slot's buffer with n frames from its source, applying gain and an envelope, and
    // records whether the slot ended. Position, envelope and fade state stay in the slot between
    // blocks.
    auto& slot = jingleSlots[(size_t) index];
    const auto st = slot.state.load (std::memory_order_acquire);
    slotActive[(size_t) index] = st != JingleSlot::State::free;
    slotEnded[(size_t) index] = false;
    if (st == JingleSlot::State::free)
        return;

    auto& block = jingleBuffers[(size_t) index];
    float* outL = block.getWritePointer (0);
    float* outR = block.getWritePointer (1);

    const float* srcL = slot.left.load (relaxed);
    const float* srcR = slot.right.load (relaxed);
    // A source without a right channel plays its left on both sides.
    if (srcR == nullptr)
        srcR = srcL;

    // The fields as they are at the start of the block, held to the buffer so that no
    // write of the message side can make the render read outside it.
    const int length = std::max (slot.length.load (relaxed), 0);
    const int end = std::clamp (slot.end.load (relaxed), 0, length);
    const int start = std::clamp (slot.start.load (relaxed), 0, end);
    int position = std::clamp (slot.position.load (relaxed), start, end);

    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Fixed 5 ms declick: at 48000 Hz the envelope moves 1/240 per frame.
    const double declickStep = 1.0 / std::max (rate * 0.005, 1.0);
    const auto fadeStep = [rate] (float seconds) {
        // A 2 s fade at 48000 Hz steps 1/96000 per frame; a zero or invalid time steps 1, which is
        // a jump.
        return std::isfinite (seconds) && seconds > 0.0f ? 1.0 / std::max ((double) seconds * rate, 1.0) : 1.0;
    };
    const double inStep = fadeStep (slot.fadeInSec.load (relaxed));
    const double outStep = fadeStep (slot.fadeOutSec.load (relaxed));

    // The exchange consumes the request, so each seek applies once; the target is clamped into
    // [start, end].
    const int seek = slot.seekRequest.exchange (-1, std::memory_order_relaxed);
    if (seek >= 0)
        position = seek < start ? start : std::min (seek, end);

    const bool loop = slot.loop.load (relaxed);
    // Hold pauses only a playing slot; a stop request overrides it.
    const bool paused = slot.hold.load (relaxed) && st == JingleSlot::State::playing;
    const bool stopping = st == JingleSlot::State::stopRequested;
    float gain = slot.gain.load (relaxed);
    if (! std::isfinite (gain))
        gain = 0.0f;

    double env = std::clamp ((double) slot.envelope.load (relaxed), 0.0, 1.0);
    bool fadeInDone = slot.fadeInDone.load (relaxed);
    // A slot with no left source ends within this block.
    bool done = srcL == nullptr;
    float blockPeak = 0.0f;

    // Accumulated rounding never shifts where a fade ends: a level within half a step
    // of its goal counts as there.
    for (int j = 0; j < n; ++j)
    {
        if (! done && position >= end)
        {
            // At the end, a playing looping slot wraps to start; a stopping slot never loops and
            // ends there.
            if (loop && st == JingleSlot::State::playing && start < end)
                position = start;
            else
                done = true;
        }

        if (! done && stopping)
        {
            // Stopping lowers env by outStep per frame, and the slot is done at 0 even before its
            // end.
            env -= outStep;
            if (env <= outStep * 0.5)
            {
                env = 0.0;
                done = true;
            }
        }
        else if (! done && paused)
        {
            // Once silent, a paused slot outputs zeros and keeps its position.
            if (env <= 0.0)
            {
                outL[j] = 0.0f;
                outR[j] = 0.0f;
                continue;
            }
            env -= declickStep;
            if (env <= declickStep * 0.5)
                env = 0.0;
        }
        else if (! done && env < 1.0)
        {
            // The first rise follows fadeInSec; after a pause the slot comes back over the 5 ms
            // declick.
            const double rise = fadeInDone ? declickStep : inStep;
            env += rise;
            if (env >= 1.0 - rise * 0.5)
            {
                env = 1.0;
                fadeInDone = true;
            }
        }

        if (done)
        {
            outL[j] = 0.0f;
            outR[j] = 0.0f;
            continue;
        }

        const float e = (float) env;
        const float l = gain * srcL[position] * e;
        const float r = gain * srcR[position] * e;
        outL[j] = l;
        outR[j] = r;
        blockPeak = std::max (blockPeak, std::max (std::abs (l), std::abs (r)));
        ++position;
    }

    // Written back for the next block; the peak also feeds the duck key in renderJingles.
    slot.position.store (position, relaxed);
    slot.envelope.store ((float) env, relaxed);
    slot.fadeInDone.store (fadeInDone, relaxed);
    slot.peak.store (finiteLevel (blockPeak), relaxed);

    // The slot is freed only after the mix, by freeEndedSlots.
    slotEnded[(size_t) index] = done;
}

void MatrixProcessor::freeEndedSlots() noexcept
{
    for (int i = 0; i < numJingleSlots; ++i)
    {
        // The exchange clears the flag as it reads it, so each ended slot is freed once.
        if (! std::exchange (slotEnded[(size_t) i], false))
            continue;
        // Release pairs with the acquire in tryStart, so the message side refills the slot only
        // after the clock thread has finished with it.
        jingleSlots[(size_t) i].state.store (JingleSlot::State::free, std::memory_order_release);
        slotFreed (i);
    }
}

// Does nothing here.
void MatrixProcessor::slotFreed (int) noexcept {}

void MatrixProcessor::renderJingles (int n) noexcept
{
    // The loudest peak among active duck-flagged slots becomes jingleKeyLevel, which
    // MasterGainProcessor::runDetector folds into its key; it is 0 when none plays.
    float key = 0.0f;
    for (int i = 0; i < numJingleSlots; ++i)
    {
        // Read with the slot's other fields, before its render.
        const bool ducks = jingleSlots[(size_t) i].duck.load (relaxed);
        renderSlot (i, n);
        if (slotActive[(size_t) i] && ducks)
            key = std::max (key, jingleSlots[(size_t) i].peak.load (relaxed));
    }

    if (auto* d = ducking.load (std::memory_order_acquire))
        d->jingleKeyLevel.store (key, relaxed);
}

//==============================================================================
void MatrixProcessor::feedTaps (const RoutingSnapshot& snap, int n) noexcept
{
    for (int t = 0; t < snap.tapCount; ++t)
    {
        auto* out = snap.taps[(size_t) t].output;
        // Taps with no output, or whose output is not accepting, are skipped; each other tap gets
        // tapChannels channels of n frames.
        if (out == nullptr || ! out->isAccepting())
            continue;

        out->write (tapBuffers[(size_t) t].getArrayOfReadPointers(), tapChannels, n);
    }
}

void MatrixProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int total = buffer.getNumSamples();
    const int numIn = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const bool silentInput = numIn <= 0 || buffer.hasBeenCleared();

    if (total <= capacity)
    {
        renderBlock (buffer, numIn, silentInput);
        return;
    }

    // Longer than prepared for: slices of the prepared length, each rendered as a block
    // of its own over the same channels (a buffer that refers to them allocates nothing).
    auto* const* channels = buffer.getArrayOfWritePointers();
    // Example: with capacity 1024, a 2500-frame block renders as 1024, 1024 and 452 frames;
    // silentInput is judged once for the whole buffer.
    for (int offset = 0; offset < total; offset += capacity)
    {
        juce::AudioBuffer<float> slice (channels, buffer.getNumChannels(), offset, std::min (capacity, total - offset));
        renderBlock (slice, numIn, silentInput);
    }
}

void MatrixProcessor::renderBlock (juce::AudioBuffer<float>& buffer, int numIn, bool silentInput) noexcept
{
    const int n = buffer.getNumSamples();
    const int numOut = buffer.getNumChannels();

    // The program, before the output is cleared (the buffer is shared in place).
    if (silentInput)
    {
        programLeft.clear (0, 0, std::max (n, 1));
        programRight.clear (0, 0, std::max (n, 1));
    }
    else
    {
        programLeft.copyFrom (0, 0, buffer, 0, 0, n);
        // A single input channel feeds both sides of the program.
        programRight.copyFrom (0, 0, buffer, numIn > 1 ? 1 : 0, 0, n);
    }

    // Cleared because every route adds into the output.
    if (numOut > 0)
        buffer.clear();

    // The slots before the routing: the message side publishes a jingle's routes before
    // it marks the slot playing, so a slot seen playing here has its routes in the
    // snapshot taken after it. A slot that finishes here is freed only at the end of the
    // block (freeEndedSlots), so the message side can neither refill it nor publish
    // without its routes before its last frames went out through this snapshot.
    if (n > 0)
        renderJingles (n);
    // Resets which slots have a mono sum for this block.
    jingleMonoReady.fill (false);

    const auto& snap = acquireSnapshot();
    // After prepareToPlay (routingDirty) or on a new serial, the route states are rebuilt.
    if (routingDirty || snap.serial != followedSerial)
        followRouting (snap);

    // Only the snapshot's taps are cleared and later fed.
    for (int t = 0; t < snap.tapCount; ++t)
        tapBuffers[(size_t) t].clear();

    if (n > 0 && snap.routeCount == 0)
    {
        // No routing: the program goes straight to the engine's own channels; no
        // jingle is heard and the cards get silence.
        if (numOut > 0)
            buffer.copyFrom (0, 0, programLeft, 0, 0, n);
        if (numOut > 1)
            buffer.copyFrom (1, 0, programRight, 0, 0, n);
    }
    else if (n > 0)
    {
        const float* pl = programLeft.getReadPointer (0);
        const float* pr = programRight.getReadPointer (0);
        float* pm = programMono.getWritePointer (0);
        // programMono = (L + R)/2.
        juce::FloatVectorOperations::add (pm, pl, pr, n);
        juce::FloatVectorOperations::multiply (pm, 0.5f, n);
        programPeakLeft = magnitude (pl, n);
        programPeakRight = magnitude (pr, n);
        programPeakMono = magnitude (pm, n);

        for (int r = 0; r < snap.routeCount; ++r)
        {
            const auto& route = snap.routes[(size_t) r];
            if (route.source >= 0)
            {
                // A jingle route plays only while its slot is active and the route itself is
                // enabled.
                if (route.source < numJingleSlots && slotActive[(size_t) route.source] && route.enabled)
                {
                    const auto d = findDestination (route, snap, buffer);
                    if (d.left != nullptr || d.right != nullptr)
                        mixJingleRoute (route, d, n);
                }
                continue;
            }

            rampAndMix (r, snap, buffer, n);
        }
        // Stored after every route's peaks; the release pairs with the acquire in getZonePeaks.
        peakSerial.store (snap.serial, std::memory_order_release);
    }

    if (n > 0)
        feedTaps (snap, n);

    freeEndedSlots();
    // Counts every rendered block, including empty ones.
    blockCounter.fetch_add (1, std::memory_order_acq_rel);
}
} // namespace cue
