/*
 * Provides an output-only audio device whose callback is driven by a timer thread instead of a
 * sound card, the device type that offers it, and a device manager that lists ALSA, then JACK when
 * a server answers, then this virtual type. VirtualClock::run hands a ThreadClockEnvironment to
 * runClockLoop, which waits on deadlines and calls the clock's tick. VirtualAudioIODevice::start
 * points that tick at onClockTick, which runs the registered callback into a scratch buffer. The
 * clock's settings and tick are written only between stopClock() and startThread().
 * QuietJackReports swaps the JACK library's error and info reporters for a no-op while the JACK
 * type scans.
 */
#include "engine/VirtualDevice.h"

#include "engine/ClockLoop.h"
#include "engine/JackReports.h"
#include "platform/Clock.h"
#include "platform/Text.h"

#include <cstdio>
#include <dlfcn.h>

namespace cue
{
namespace
{
    // Longest single sleep: a stop request is noticed within this time even when the
    // period is long.
    constexpr std::int64_t maxSleepSliceNanos = 50'000'000;

    // The hooks runClockLoop uses: time, waiting, exit checks, ticking and late counting, bound to
    // the monotonic clock and to this VirtualClock's fields.
    struct ThreadClockEnvironment
    {
        VirtualClock& clock;

        std::int64_t now() const noexcept { return platform::monotonicNanos(); }

        void waitUntil (std::int64_t deadline) noexcept
        {
            // Sleeps in slices of at most maxSleepSliceNanos and rechecks the exit flag after
            // each. For example, a deadline 120 ms away takes sleeps of 50, 50 and 20 ms.
            for (;;)
            {
                const auto current = platform::monotonicNanos();
                if (current >= deadline || clock.threadShouldExit())
                    return;
                platform::sleepUntil (std::min (deadline, current + maxSleepSliceNanos));
            }
        }

        bool shouldExit() const { return clock.threadShouldExit(); }

        void tick()
        {
            const auto t0 = platform::monotonicNanos();
            // tick is empty after stopClock(); calling an empty std::function would throw, so it
            // is tested first.
            if (clock.tick)
                clock.tick (clock.bufferSize);
            // d is this tick's duration in nanoseconds; longestTick only ever rises here.
            const auto d = platform::monotonicNanos() - t0;
            if (d > clock.longestTick.load (std::memory_order_relaxed))
                clock.longestTick.store (d, std::memory_order_relaxed);
        }

        void late() noexcept { clock.lateCount.fetch_add (1, std::memory_order_relaxed); }
    };
} // namespace

//==============================================================================
VirtualClock::VirtualClock() : juce::Thread ("CueVirtualClock") {}

VirtualClock::~VirtualClock() { stopClock(); }

std::int64_t VirtualClock::ticksPerSecond() noexcept { return platform::monotonicTicksPerSecond; }

void VirtualClock::stopClock()
{
    // The exit flag is set and the thread woken before the join, and tick is cleared only after
    // it, so the lambda is not replaced while the loop may still call it.
    signalThreadShouldExit();
    notify();
    stopThread (10000);
    tick = nullptr;
}

void VirtualClock::run()
{
    // Real-time scheduling when the system grants it; refused is fine.
    platform::tryRealtimePriority();

    // The whole clock thread runs with denormals flushed to zero, the master plug-ins
    // included: a recursive filter fed with silence would otherwise decay into
    // subnormal numbers that cost many times as much per sample.
    const juce::ScopedNoDenormals noDenormals;

    // Same fallbacks as open(), so an unset rate or size still yields a usable period.
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const int size = bufferSize >= 1 ? bufferSize : 512;
    ThreadClockEnvironment env { *this };
    runClockLoop (env, computeClockPeriod (size, rate, ticksPerSecond()));
}

//==============================================================================
VirtualAudioIODevice::VirtualAudioIODevice() : juce::AudioIODevice (deviceName, typeName) {}

VirtualAudioIODevice::~VirtualAudioIODevice()
{
    // stop() only stops the clock while playing; stopClock() here also joins a clock that was
    // never started or already stopped, before the members are destroyed.
    close();
    clock.stopClock();
}

juce::StringArray VirtualAudioIODevice::getOutputChannelNames()
{
    return { CUE_TR ("Sběrnice L"), CUE_TR ("Sběrnice R") };
}

juce::StringArray VirtualAudioIODevice::getInputChannelNames() { return {}; }
juce::Array<double> VirtualAudioIODevice::getAvailableSampleRates() { return { 44100.0, 48000.0, 88200.0, 96000.0 }; }
juce::Array<int> VirtualAudioIODevice::getAvailableBufferSizes() { return { 128, 256, 512, 1024, 2048 }; }
int VirtualAudioIODevice::getDefaultBufferSize() { return 512; }

juce::String VirtualAudioIODevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels,
                                         double newSampleRate, int newBufferSize)
{
    close();

    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    bufferSize = newBufferSize >= 1 ? newBufferSize : 512;

    activeOutputs.clear();
    // An empty request mask means both outputs. A mask with only bit 1 activates output 1 alone. A
    // mask with only bit 5 selects neither, so the check below falls back to both.
    for (int ch = 0; ch < 2; ++ch)
        if (outputChannels.isZero() || outputChannels[ch])
            activeOutputs.setBit (ch);
    if (activeOutputs.isZero())
        activeOutputs.setRange (0, 2, true);

    // Storage only grows; a reused buffer is cleared.
    scratch.setSize (2, bufferSize, false, true, true);
    scratch.clear();

    lastError = {};
    isOpenFlag = true;
    return {};
}

void VirtualAudioIODevice::close()
{
    stop();
    isOpenFlag = false;
}

bool VirtualAudioIODevice::isOpen() { return isOpenFlag; }

void VirtualAudioIODevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! isOpenFlag || newCallback == nullptr)
        return;

    // Stopping first gives any previous callback its audioDeviceStopped before the new one gets
    // audioDeviceAboutToStart.
    stop();
    callback.store (newCallback, std::memory_order_relaxed);
    newCallback->audioDeviceAboutToStart (this);
    isPlayingFlag = true;

    // The clock fields are written only after the thread has been joined; startThread then orders
    // these writes before the clock thread reads them.
    clock.stopClock();
    clock.sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    clock.bufferSize = bufferSize >= 1 ? bufferSize : 512;
    clock.tick = [this] (int frames) { onClockTick (frames); };
    clock.lateCount.store (0, std::memory_order_relaxed);

    if (! clock.startThread (juce::Thread::Priority::highest))
    {
        lastError = "Virtual clock thread failed to start";
        // stop() sees isPlayingFlag set, so the new callback is told it stopped and is cleared.
        stop();
    }
}

void VirtualAudioIODevice::stop()
{
    if (! isPlayingFlag)
        return;

    clock.stopClock();
    isPlayingFlag = false;

    // exchange makes sure audioDeviceStopped is called at most once per start, even when stop()
    // runs again.
    if (auto* cb = callback.exchange (nullptr, std::memory_order_relaxed))
        cb->audioDeviceStopped();
}

bool VirtualAudioIODevice::isPlaying() { return isPlayingFlag; }
juce::String VirtualAudioIODevice::getLastError() { return lastError; }
int VirtualAudioIODevice::getCurrentBufferSizeSamples() { return bufferSize; }
double VirtualAudioIODevice::getCurrentSampleRate() { return sampleRate; }
int VirtualAudioIODevice::getCurrentBitDepth() { return 32; }
juce::BigInteger VirtualAudioIODevice::getActiveOutputChannels() const { return activeOutputs; }
juce::BigInteger VirtualAudioIODevice::getActiveInputChannels() const { return {}; }
int VirtualAudioIODevice::getOutputLatencyInSamples() { return 0; }
int VirtualAudioIODevice::getInputLatencyInSamples() { return 0; }
bool VirtualAudioIODevice::hasControlPanel() const { return false; }
bool VirtualAudioIODevice::showControlPanel() { return false; }
bool VirtualAudioIODevice::setAudioPreprocessingEnabled (bool) { return false; }

void VirtualAudioIODevice::onClockTick (int numFrames)
{
    // The callback was stored before startThread, and stop() clears it only after the clock has
    // been joined.
    auto* cb = callback.load (std::memory_order_relaxed);
    if (cb == nullptr)
        return;

    float* outs[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
    // Caps the callback at the scratch size. After opening at 512 frames, a 1024-frame tick would
    // give the callback 512 frames.
    const int frames = juce::jmin (numFrames, scratch.getNumSamples());
    // No inputs and two outputs; whatever the callback writes to scratch is discarded.
    cb->audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, frames, {});
}

//==============================================================================
VirtualAudioIODeviceType::VirtualAudioIODeviceType() : juce::AudioIODeviceType (VirtualAudioIODevice::typeName) {}

void VirtualAudioIODeviceType::scanForDevices() {}

juce::StringArray VirtualAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return { VirtualAudioIODevice::deviceName };
}

int VirtualAudioIODeviceType::getDefaultDeviceIndex (bool) const { return 0; }

int VirtualAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Matches by name alone, so any output device named like this one maps to index 0.
    if (! asInput && device != nullptr && device->getName() == VirtualAudioIODevice::deviceName)
        return 0;
    return -1;
}

bool VirtualAudioIODeviceType::hasSeparateInputsAndOutputs() const { return true; }

juce::AudioIODevice* VirtualAudioIODeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    if (outputDeviceName == VirtualAudioIODevice::deviceName)
        return new VirtualAudioIODevice();
    return nullptr;
}

//==============================================================================
QuietJackReports::Setters QuietJackReports::systemSetters()
{
    Setters found;
    // Kept open, as the framework keeps its own handle of the same library.
    if (auto* library = ::dlopen ("libjack.so.0", RTLD_LAZY))
    {
        found.setError = reinterpret_cast<SetReporter> (::dlsym (library, "jack_set_error_function"));
        found.setInfo = reinterpret_cast<SetReporter> (::dlsym (library, "jack_set_info_function"));
    }
    return found;
}

QuietJackReports::QuietJackReports (Setters s) : setters (s)
{
    // Silences both reporters as soon as the object exists.
    setReporters (&drop);
}

void QuietJackReports::giveBack()
{
    setReporters (&writeToStandardError);
}

void QuietJackReports::writeToStandardError (const char* message)
{
    // A null message prints as an empty line.
    std::fprintf (stderr, "%s\n", message != nullptr ? message : "");
}

void QuietJackReports::drop (const char*) {}

void QuietJackReports::setReporters (Reporter reporter)
{
    if (setters.setError != nullptr)
        setters.setError (reporter);
    if (setters.setInfo != nullptr)
        setters.setInfo (reporter);
}

//==============================================================================
SafeAudioDeviceManager::~SafeAudioDeviceManager() = default;

void SafeAudioDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add (alsa);

    // JACK is offered only when a server answers and lists an output.
    if (std::unique_ptr<juce::AudioIODeviceType> jack { juce::AudioIODeviceType::createAudioIODeviceType_JACK() })
    {
        // JACK's reports are dropped for the duration of the scan.
        QuietJackReports quiet;
        jack->scanForDevices();
        // Without an output name, jack is never released, so its unique_ptr deletes it at the end
        // of this block.
        if (! jack->getDeviceNames (false).isEmpty())
        {
            quiet.giveBack();
            types.add (jack.release());
        }
    }

    // The virtual type is always added, so a device exists even with no sound card.
    types.add (new VirtualAudioIODeviceType());
}
} // namespace cue
