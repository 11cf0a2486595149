/*
 * Drives a sound card from a FIFO that the output matrix fills, resampling each card period by a
 * ratio that follows how full the FIFO is. On the message thread, open or openDetached first
 * releases any old device, then sizes the sink and read buffer through prepareBuffers, and raises
 * the sink's accepting flag last; release lowers that flag first. On the card thread, render waits
 * until half the FIFO is filled, estimates and smooths the fill, integrates its error into a trim,
 * and feeds one Lagrange interpolator per channel from a peeked copy. Device errors and stops that
 * release did not ask for only set atomics, which a 50 ms timer passes to the lost callback on the
 * message thread.
 */
#include "engine/SecondaryOutput.h"

#include <algorithm>
#include <cmath>

namespace cue
{
namespace
{
    // Guards every rate divisor: NaN, infinity, zero and negative values all give the fallback, so
    // the drift functions never divide by zero.
    double positiveOr (double value, double fallback) noexcept
    {
        return (std::isfinite (value) && value > 0.0) ? value : fallback;
    }
} // namespace

//==============================================================================
namespace drift
{
    double fillSmoothing (int numFrames, double deviceRate) noexcept
    {
        // Example: a 512-frame block at 48000 Hz weighs 512 / 24000 ≈ 0.021; a 120-frame block
        // would give 0.005, raised to 0.01, and blocks of 24000 frames or more stay at 0.5.
        return std::clamp ((double) numFrames / (positiveOr (deviceRate, 48000.0) * 0.5), 0.01, 0.5);
    }

    double estimateFill (const TapReading& reading, std::int64_t nowNanos, double engineRate) noexcept
    {
        // With no stamped block there is nothing to interpolate from, so the plain count is used.
        if (reading.lastBlockFrames <= 0)
            return (double) reading.ready;

        const double block = (double) reading.lastBlockFrames;
        // Elapsed nanoseconds turned into engine frames; for example 5 ms at 48000 Hz is 240
        // frames.
        const double since = (double) (nowNanos - reading.lastWriteNanos) * positiveOr (engineRate, 48000.0) / 1.0e9;
        // Example: ready 4608, block 512, 240 frames since gives 4608 - 512 + 240 + 256 = 4592; a
        // stamp later than now adds nothing, and a long wait adds at most one block.
        return (double) reading.ready - block + std::clamp (since, 0.0, block) + 0.5 * block;
    }

    double fillError (double smoothedFill) noexcept
    {
        // Example: a fill of 6144 gives (6144 - 4096) / 4096 = 0.5; a fill of 0 gives -1 and 8192
        // gives 1.
        return std::clamp ((smoothedFill - primeFrames) / (double) primeFrames, -1.0, 1.0);
    }

    double ratio (double smoothedFill, double engineRate, double deviceRate, double trimValue) noexcept
    {
        // The proportional term and the trim are summed before the clamp, so together they stay
        // within ±0.5 %; fill 6144 with trim 0.001 gives 0.0025 + 0.001 = 0.0035, a ratio of
        // 1.0035 at equal rates.
        const double correction = std::clamp (maxCorrection * fillError (smoothedFill) + trimValue,
                                               -maxCorrection, maxCorrection);
        return positiveOr (engineRate, 48000.0) / positiveOr (deviceRate, 48000.0) * (1.0 + correction);
    }

    double nextTrim (double trimValue, double error, int numFrames, double deviceRate) noexcept
    {
        // A negative frame count counts as no time, so it leaves the trim unchanged.
        const double seconds = (double) std::max (numFrames, 0) / positiveOr (deviceRate, 48000.0);
        // Example: error 1 over a 512-frame block at 48000 Hz adds 0.005 × 0.01067 / 8 ≈ 6.7e-6 to
        // the trim.
        return std::clamp (trimValue + maxCorrection * error * seconds / trimSeconds, -maxCorrection, maxCorrection);
    }
} // namespace drift

//==============================================================================
double chooseSampleRate (const juce::Array<double>& available, double wanted)
{
    // A rate within 1 Hz wins in list order, even when a later entry is closer.
    for (auto r : available)
        if (std::abs (r - wanted) <= 1.0)
            return r;

    if (available.isEmpty())
        return wanted;

    double best = available.getFirst();
    // Strict < keeps the earlier rate on a tie: wanted 46050 with 44100 then 48000, both 1950
    // away, gives 44100.
    for (auto r : available)
        if (std::abs (r - wanted) < std::abs (best - wanted))
            best = r;
    return best;
}

int chooseBufferSize (const juce::Array<int>& available, int defaultSize)
{
    int smallestLarge = 0, largest = 0;
    for (auto s : available)
    {
        // Example: sizes 256, 1024, 4096, 2048 give 2048; sizes 256 and 1024 give 1024 through the
        // largest.
        if (s >= 2048 && (smallestLarge == 0 || s < smallestLarge))
            smallestLarge = s;
        largest = std::max (largest, s);
    }

    if (smallestLarge > 0)
        return smallestLarge;
    if (largest > 0)
        return largest;
    // Reached when the list is empty or holds no positive size.
    return defaultSize >= 1 ? defaultSize : 512;
}

int chooseBufferSize (juce::AudioIODevice& device)
{
    return chooseBufferSize (device.getAvailableBufferSizes(), device.getDefaultBufferSize());
}

int countDeviceChannels (int numChannelNames) noexcept
{
    // A device listing one channel name or none is still treated as stereo.
    return numChannelNames < 3 ? 2 : numChannelNames;
}

int chooseOutputChannels (int deviceChannels, int wanted) noexcept
{
    // Example: a 16-channel card with wanted 1 opens 2 channels.
    return std::min (std::min (deviceChannels, (int) SecondaryOutput::maxChannels), std::max (2, wanted));
}

//==============================================================================
SecondaryOutput::SecondaryOutput()
{
    // Starts stereo at full FIFO length; prepareBuffers resizes it to the opened channel count.
    readBuffer.setSize (2, drift::fifoFrames);
    for (auto& i : interpolators)
        i.reset();
}

SecondaryOutput::~SecondaryOutput()
{
    // Stops the card before the sink and read buffer it reads are destroyed.
    release();
}

bool SecondaryOutput::isPlaying() const
{
    return device != nullptr && device->isPlaying();
}

bool SecondaryOutput::fits (const SecondaryOutputSpec& spec) const
{
    // The channel test ignores the at-least-2 floor that opening applies, so a spec asking for
    // fewer channels than are open still fits.
    return deviceName == spec.deviceName && holdsDevice() && ! isLost() && isPlaying()
           && getChannels() >= std::min (getDeviceChannels(), std::min (spec.channels, (int) maxChannels));
}

void SecondaryOutput::setEngineRate (double rate) noexcept
{
    engineRate.store (positiveOr (rate, 48000.0), std::memory_order_relaxed);
}

void SecondaryOutput::setLostCallback (std::function<void()> callback)
{
    lostCallback = std::move (callback);
}

void SecondaryOutput::release()
{
    // The matrix reads only this flag: lowered first, the device may then go.
    sink.setAccepting (false);
    // The next open clears any error flag left set before the timer watches again.
    lostNotice.watch (false);

    if (device != nullptr)
    {
        // Raised around the stop so that audioDeviceStopped, if the stop calls it on any thread,
        // does not mark this output lost.
        releasing.store (true, std::memory_order_release);
        device->stop();
        device->close();
        device.reset();
        releasing.store (false, std::memory_order_release);
    }
}

void SecondaryOutput::prepareBuffers (int numChannels)
{
    // The sink and read buffer both hold fifoFrames per channel, so one peek never asks for more
    // than the read buffer can take.
    sink.prepare (numChannels, drift::fifoFrames);

    // Reallocates only when the shape changes; otherwise old frames are cleared.
    if (readBuffer.getNumChannels() != numChannels || readBuffer.getNumSamples() != drift::fifoFrames)
        readBuffer.setSize (numChannels, drift::fifoFrames);
    else
        readBuffer.clear();

    for (auto& i : interpolators)
        i.reset();

    // A negative smoothed fill tells render to take the next measured fill unblended.
    smoothedFill.store (-1.0, std::memory_order_relaxed);
    trim.store (0.0, std::memory_order_relaxed);
    primed.store (false, std::memory_order_relaxed);
    resetRequest.store (false, std::memory_order_relaxed);
    underruns.store (0, std::memory_order_relaxed);
    // Clearing lost lets an output that is opened again count as healthy in fits.
    lost.store (false, std::memory_order_relaxed);
}

bool SecondaryOutput::open (juce::AudioIODeviceType& type, const juce::String& name, double rate, int wantedChannels)
{
    release();
    setEngineRate (rate);
    // Read back after setEngineRate, so the rate is already passed through positiveOr.
    const double wantedRate = getEngineRate();

    // The device stays in a local until it opens; an early return deletes it and leaves device
    // null, as release left it.
    std::unique_ptr<juce::AudioIODevice> dev { type.createDevice (name, {}) };
    if (dev == nullptr)
        return false;

    const int devChannels = countDeviceChannels (dev->getOutputChannelNames().size());
    const int numChannels = chooseOutputChannels (devChannels, wantedChannels);

    juce::BigInteger outputBits;
    // Enables output channels 0 to numChannels - 1; no inputs are opened.
    outputBits.setRange (0, numChannels, true);

    const double askedRate = chooseSampleRate (dev->getAvailableSampleRates(), wantedRate);
    const int bufferSize = chooseBufferSize (*dev);

    if (dev->open ({}, outputBits, askedRate, bufferSize).isNotEmpty())
        return false; // the device is deleted here; its error text is not kept

    deviceChannels.store (devChannels, std::memory_order_relaxed);
    channels.store (numChannels, std::memory_order_relaxed);
    // A device that reports no positive rate after opening is taken to run at the rate asked for.
    deviceRate.store (positiveOr (dev->getCurrentSampleRate(), askedRate), std::memory_order_relaxed);
    channelNames = dev->getOutputChannelNames();
    deviceName = name;
    // Buffers are sized while no device is attached and before start, so no card callback reads
    // them mid-resize.
    prepareBuffers (numChannels);

    device = std::move (dev);
    // Cleared before the timer starts, so a notice left by an earlier device does not fire for
    // this one.
    errorReported.store (false, std::memory_order_relaxed);
    lostNotice.watch (true);
    device->start (this);
    sink.setAccepting (true); // last: the buffers are sized and the card runs
    return true;
}

void SecondaryOutput::openDetached (int numChannels, double rate, double cardRate)
{
    release();
    setEngineRate (rate);
    // Without a device, the count is clamped to 2..maxChannels directly.
    const int n = std::clamp (numChannels, 2, (int) maxChannels);
    deviceChannels.store (n, std::memory_order_relaxed);
    channels.store (n, std::memory_order_relaxed);
    deviceRate.store (positiveOr (cardRate, 48000.0), std::memory_order_relaxed);
    prepareBuffers (n);
    sink.setAccepting (true);
}

//==============================================================================
void SecondaryOutput::audioDeviceAboutToStart (juce::AudioIODevice* dev)
{
    // A start at a new rate is taken up here; the reset request makes the next render drop stale
    // frames and prime again.
    if (dev != nullptr && dev->getCurrentSampleRate() > 0.0)
        deviceRate.store (dev->getCurrentSampleRate(), std::memory_order_relaxed);
    resetRequest.store (true, std::memory_order_release);
}

void SecondaryOutput::audioDeviceStopped()
{
    // Any thread: a server's shutdown stops its devices from a thread of its own.
    if (! releasing.load (std::memory_order_acquire))
        audioDeviceError ({});
}

void SecondaryOutput::audioDeviceError (const juce::String&)
{
    // Any thread, possibly the card's own: atomic stores only.
    markLost();
    // The release store pairs with the acquire exchange in timerCallback.
    errorReported.store (true, std::memory_order_release);
}

void SecondaryOutput::LostNotice::watch (bool shouldWatch)
{
    if (shouldWatch)
        startTimer (50);
    else
        stopTimer();
}

void SecondaryOutput::LostNotice::timerCallback()
{
    // The exchange takes the notice once, so one error gives at most one callback; with no
    // callback set, the notice is still taken.
    if (owner.errorReported.exchange (false, std::memory_order_acquire) && owner.lostCallback)
        owner.lostCallback();
}

//==============================================================================
void SecondaryOutput::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                        int numFrames, const juce::AudioIODeviceCallbackContext&)
{
    render (outputs, numOutputs, numFrames);
}

void SecondaryOutput::render (float* const* outputs, int numOutputs, int n) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    constexpr auto relaxed = std::memory_order_relaxed;

    if (outputs == nullptr || n <= 0)
        return;

    // Every output channel is zeroed first, so unopened channels and every early return give
    // silence.
    for (int j = 0; j < numOutputs; ++j)
        if (outputs[j] != nullptr)
            juce::FloatVectorOperations::clear (outputs[j], n);

    if (resetRequest.exchange (false, std::memory_order_acquire))
    {
        // Frames queued before the restart are dropped rather than played.
        sink.discardAll();
        for (auto& i : interpolators)
            i.reset();
        smoothedFill.store (-1.0, relaxed);
        primed.store (false, relaxed);
    }

    const auto reading = sink.getReading();
    const auto now = sink.nowNanos();
    const int ready = reading.ready;
    double fill = smoothedFill.load (relaxed);

    // Once primed, playback runs until an underrun; priming again discards the old smoothed fill,
    // so the first reading after it is used as is.
    if (! primed.load (relaxed))
    {
        if (ready < drift::primeFrames)
            return; // silence until half the buffer waits
        primed.store (true, relaxed);
        fill = -1.0;
    }

    const double devRate = deviceRate.load (relaxed);
    const double engRate = engineRate.load (relaxed);
    const double measured = drift::estimateFill (reading, now, engRate);
    // Exponential smoothing: weight 0.021, old 4000 and measured 4200 give 4000 + 200 × 0.021 ≈
    // 4004.3.
    fill = fill < 0.0 ? measured : fill + (measured - fill) * drift::fillSmoothing (n, devRate);
    smoothedFill.store (fill, relaxed);

    const double error = drift::fillError (fill);
    const double newTrim = drift::nextTrim (trim.load (relaxed), error, n, devRate);
    trim.store (newTrim, relaxed);

    const double r = drift::ratio (fill, engRate, devRate, newTrim);
    lastRatio.store (r, relaxed);

    // Input frames this block consumes: r 1.0035 × 512 = 513.8, rounded up to 514.
    const int needed = (int) std::ceil (r * n);
    // Four frames beyond the need are taken as headroom for the interpolator; each bound keeps the
    // peek inside the FIFO and the read buffer.
    const int take = std::min ({ drift::fifoFrames, ready, needed + 4, readBuffer.getNumSamples() });

    // The short block still plays the frames that were taken.
    if (ready < needed + 4)
    {
        underruns.fetch_add (1, relaxed);
        primed.store (false, relaxed); // plays what there is, then silence until re-primed
    }

    if (take >= 1)
        sink.peek (readBuffer, take);

    const int numChannels = std::min (getChannels(), readBuffer.getNumChannels());
    int used = -1;
    for (int j = 0; j < std::min (numOutputs, numChannels); ++j)
    {
        if (outputs[j] == nullptr)
            continue;
        // All interpolators were reset together and run at the same ratio over the same input, so
        // the first channel's count is taken for all.
        const int u = interpolators[(size_t) j].process (r, readBuffer.getReadPointer (j), outputs[j], n,
                                                          std::max (take, 0), 0);
        if (used < 0)
            used = u;
    }

    // When no channel was processed, the planned need is released so the FIFO still drains; never
    // more than was peeked.
    sink.release (used >= 0 ? std::min (take, used) : std::min (take, needed));
}
} // namespace cue
