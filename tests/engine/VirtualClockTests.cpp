/*
 * Runs the deadline-driven clock loop and the virtual audio device built on it through tests. The
 * loop runs on FakeClock, a scripted time source whose now, waitUntil, shouldExit, tick and late
 * calls the loop drives, so deadlines, catch-up and resynchronisation can be checked exactly.
 * computeClockPeriod is checked against a table of block sizes, rates and tick units. The device
 * tests open, start and stop VirtualAudioIODevice with a RecordingCallback, directly, through its
 * device type and through SafeAudioDeviceManager. There real threads make timing loose, so only
 * counts and block shapes are asserted.
 */
#include "engine/ClockLoop.h"
#include "engine/VirtualDevice.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace cue
{
namespace
{
    /** Fake time for the clock loop: time moves only when the loop waits or a tick
        takes time; the script says how long each tick takes. */
    struct FakeClock
    {
        std::int64_t time = 1'000'000;
        std::vector<std::int64_t> tickCosts; // cost of tick i (0 when beyond the list)
        // Start time of each tick; its size is the tick count that shouldExit compares with
        // maxTicks.
        std::vector<std::int64_t> tickTimes;
        std::vector<std::int64_t> waits;     // deadlines waited for
        int lates = 0;
        size_t maxTicks = 20;

        std::int64_t now() const { return time; }
        // Records the deadline and moves time forward to it, never back. A deadline that has
        // already passed leaves time as it is, which is how lateness reaches the loop.
        void waitUntil (std::int64_t deadline)
        {
            waits.push_back (deadline);
            time = std::max (time, deadline);
        }
        bool shouldExit() const { return tickTimes.size() >= maxTicks; }
        // Stamps the tick's start time, then charges that tick's scripted cost, so the loop sees
        // time run past its next deadline.
        void tick()
        {
            tickTimes.push_back (time);
            const auto i = tickTimes.size() - 1;
            time += i < tickCosts.size() ? tickCosts[i] : 0;
        }
        void late() { ++lates; }
    };

    // One block of 1024 frames at 48 kHz in nanosecond ticks, the same value as the first row of
    // the period table.
    constexpr std::int64_t period = 21'333'333;
} // namespace

TEST (ClockLoop, OnTimeTicksFollowTheDeadlineGrid)
{
    FakeClock c;
    const auto start = c.time;
    // With no tick costs each wait lands exactly on its deadline, so tick i starts at start +
    // (i+1)·period; the first tick waits a full period.
    runClockLoop (c, period);
    ASSERT_EQ (c.tickTimes.size(), 20u);
    for (size_t i = 0; i < c.tickTimes.size(); ++i)
        EXPECT_EQ (c.tickTimes[i], start + (std::int64_t) (i + 1) * period) << i;
    EXPECT_EQ (c.lates, 0);
}

TEST (ClockLoop, LateTicksRunBackToBackUntilCaughtUpWithoutResync)
{
    struct Case
    {
        double periodsLate;
        int expectedLates;
    };
    // The stall happens inside tick 0; the lateness is measured from the next deadline.
    for (auto [periodsLate, expectedLates] : { Case { 3.0, 0 }, Case { 8.0, 0 }, Case { 8.5, 1 } })
    {
        FakeClock c;
        const auto start = c.time;
        const auto nextDeadline = start + 2 * period;
        // Tick 0 starts at start + period, and this cost makes it end periodsLate periods past the
        // next deadline. For example, 3.0 gives a cost of 4·period and an end at start + 5·period.
        c.tickCosts = { nextDeadline + (std::int64_t) (periodsLate * (double) period) - (start + period) };
        runClockLoop (c, period);

        EXPECT_EQ (c.lates, expectedLates) << periodsLate;
        if (expectedLates == 0)
        {
            // Ticks 1.. come back to back (no wait) until the deadline is ahead again;
            // the grid is kept, so later ticks sit exactly on it.
            const auto backToBack = (size_t) periodsLate + 1;
            // For 3.0, ticks 1 to 4 own the deadlines start + 2·period to start + 5·period, all
            // reached by start + 5·period, so they run together; tick 5 then waits for start +
            // 6·period.
            for (size_t i = 1; i <= backToBack; ++i)
                EXPECT_EQ (c.tickTimes[i], c.tickTimes[1]) << periodsLate << " tick " << i;
            EXPECT_EQ (c.tickTimes[backToBack + 1], start + (std::int64_t) (backToBack + 2) * period);
        }
        else
        {
            // One tick at once, then a fresh grid from the resynchronisation.
            const auto resyncAt = c.tickTimes[1];
            // At 8.5 periods the loop stops catching up: it reports one late, runs tick 1 at once
            // and restarts the grid from that moment. At 8.0 periods it still catches up, so the
            // limit lies between the two.
            EXPECT_EQ (resyncAt, nextDeadline + (std::int64_t) (periodsLate * (double) period));
            EXPECT_EQ (c.tickTimes[2], resyncAt + period);
            EXPECT_EQ (c.tickTimes[3], resyncAt + 2 * period);
        }
    }
}

TEST (ClockLoop, ExitBeforeFirstTickCallsNothing)
{
    FakeClock c;
    c.maxTicks = 0;
    // shouldExit is true from the start, so the loop must return before waiting or ticking.
    runClockLoop (c, period);
    EXPECT_TRUE (c.tickTimes.empty());
    EXPECT_TRUE (c.waits.empty());
}

TEST (ClockPeriod, Table)
{
    struct Case
    {
        int size;
        double rate;
        std::int64_t ticksPerSecond;
        std::int64_t expected;
    };
    const Case cases[] = {
        { 1024, 48000.0, 1'000'000'000, 21'333'333 },
        { 1024, 48000.0, 10'000'000, 213'333 },
        { 1024, 48000.0, 3'000'000, 64'000 },
        { 512, 48000.0, 1'000'000'000, 10'666'667 },
        { 1024, 44100.0, 1'000'000'000, 23'219'955 },
        { 128, 96000.0, 1'000'000'000, 1'333'333 },
    };
    // Each expected value is size / rate × ticksPerSecond rounded to nearest. For example, 512 /
    // 48000 × 1e9 = 10,666,666.67 gives 10,666,667, and 1024 at 44100 gives 23,219,954.65, so
    // 23,219,955.
    for (auto c : cases)
        EXPECT_EQ (computeClockPeriod (c.size, c.rate, c.ticksPerSecond), c.expected) << c.size << " @ " << c.rate;
}

namespace
{
    // Counts and describes the blocks the device delivers. Fields written from the device's
    // callback thread are atomics because the test thread polls them while the device runs.
    class RecordingCallback : public juce::AudioIODeviceCallback
    {
    public:
        void audioDeviceIOCallbackWithContext (const float* const* ins, int numIns, float* const* outs, int numOuts,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            lastInputs = numIns;
            lastOutputs = numOuts;
            lastFrames = numSamples;
            // Any block that arrives after audioDeviceStopped sets this flag, which the stop test
            // requires to stay false.
            if (stopped.load())
                tickAfterStop.store (true);
            blocks.fetch_add (1);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice* d) override
        {
            ++aboutToStart;
            device = d;
        }
        void audioDeviceStopped() override
        {
            ++stoppedCalls;
            stopped.store (true);
        }

        std::atomic<int> blocks { 0 };
        std::atomic<int> lastInputs { -1 }, lastOutputs { -1 }, lastFrames { -1 };
        std::atomic<bool> stopped { false }, tickAfterStop { false };
        int aboutToStart = 0;
        int stoppedCalls = 0;
        juce::AudioIODevice* device = nullptr;
    };
} // namespace

TEST (VirtualDevice, OpenTable)
{
    struct Case
    {
        double rate;
        int size;
        std::vector<int> outputs; // requested output channel bits
        double expectedRate;
        int expectedSize;
        std::vector<int> expectedActive;
    };
    // Rates or sizes of zero or below fall back to 48000 and 512. Requested outputs keep only bits
    // 0 and 1, and when neither is asked for, as with bit 5 alone or no bits, both are active.
    const Case cases[] = {
        { 0.0, 0, {}, 48000.0, 512, { 0, 1 } },
        { 44100.0, 1024, {}, 44100.0, 1024, { 0, 1 } },
        { 22050.0, 333, {}, 22050.0, 333, { 0, 1 } }, // any rate and size are taken
        { -5.0, -1, {}, 48000.0, 512, { 0, 1 } },
        { 48000.0, 1024, { 5 }, 48000.0, 1024, { 0, 1 } },
        { 48000.0, 1024, { 1 }, 48000.0, 1024, { 1 } },
        { 48000.0, 1024, { 0 }, 48000.0, 1024, { 0 } },
        { 48000.0, 1024, { 0, 1, 7 }, 48000.0, 1024, { 0, 1 } },
    };
    for (const auto& c : cases)
    {
        VirtualAudioIODevice device;
        juce::BigInteger outs;
        for (int bit : c.outputs)
            outs.setBit (bit);
        // An empty string from open means success, and every case expects it.
        EXPECT_EQ (device.open ({}, outs, c.rate, c.size), juce::String());
        EXPECT_TRUE (device.isOpen());
        EXPECT_EQ (device.getCurrentSampleRate(), c.expectedRate);
        EXPECT_EQ (device.getCurrentBufferSizeSamples(), c.expectedSize);
        juce::BigInteger expected;
        for (int bit : c.expectedActive)
            expected.setBit (bit);
        EXPECT_EQ (device.getActiveOutputChannels(), expected) << c.rate << "/" << c.size;
        EXPECT_TRUE (device.getActiveInputChannels().isZero());
    }
}

TEST (VirtualDevice, FixedAnswers)
{
    VirtualAudioIODevice device;
    EXPECT_EQ (device.getName(), "Ferrolin Clock");
    EXPECT_EQ (device.getTypeName(), "Virtual");
    const auto names = device.getOutputChannelNames();
    ASSERT_EQ (names.size(), 2);
    EXPECT_EQ (names[0], juce::String (juce::CharPointer_UTF8 ("Sb\xc4\x9b" "rnice L")));
    EXPECT_EQ (names[1], juce::String (juce::CharPointer_UTF8 ("Sb\xc4\x9b" "rnice R")));
    EXPECT_TRUE (device.getInputChannelNames().isEmpty());
    // These are the offered lists, although open also accepts other values such as 22050 Hz and
    // 333 frames.
    EXPECT_EQ (device.getAvailableSampleRates(), (juce::Array<double> { 44100.0, 48000.0, 88200.0, 96000.0 }));
    EXPECT_EQ (device.getAvailableBufferSizes(), (juce::Array<int> { 128, 256, 512, 1024, 2048 }));
    EXPECT_EQ (device.getDefaultBufferSize(), 512);
    EXPECT_EQ (device.getCurrentBitDepth(), 32);
    EXPECT_EQ (device.getOutputLatencyInSamples(), 0);
    EXPECT_FALSE (device.hasControlPanel());
    EXPECT_EQ (device.getXRunCount(), -1);
}

TEST (VirtualDevice, StartWhileClosedOrWithoutCallbackDoesNothing)
{
    VirtualAudioIODevice device;
    RecordingCallback cb;
    // start on a closed device must neither play nor call audioDeviceAboutToStart.
    device.start (&cb);
    EXPECT_FALSE (device.isPlaying());
    EXPECT_EQ (cb.aboutToStart, 0);

    device.open ({}, {}, 48000.0, 1024);
    device.start (nullptr);
    EXPECT_FALSE (device.isPlaying());

    device.stop(); // stop when not playing: nothing
    EXPECT_EQ (cb.stoppedCalls, 0);
}

/** The real clock thread calls back block after block with the opened shape and stops
    cleanly. Its rate and jitter against the wall clock are the virtual_clock benchmark's
    figures: a loaded or pausing machine moves them, so they are not asserted here (the
    deadline loop itself is tested on fake time above). */
TEST (VirtualDevice, RealClockTicksBlocksOfTheOpenedShapeAndStopsCleanly)
{
    VirtualAudioIODevice device;
    device.open ({}, {}, 48000.0, 1024);
    RecordingCallback cb;
    device.start (&cb);
    ASSERT_TRUE (device.isPlaying());
    EXPECT_EQ (cb.aboutToStart, 1);
    EXPECT_EQ (cb.device, &device);

    // Waits up to ten seconds of wall time for 20 blocks, polling every 5 ms, so a slow machine
    // does not fail on timing alone.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (cb.blocks.load() < 20 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    device.stop();
    const int blocks = cb.blocks.load();

    EXPECT_GE (blocks, 20);
    EXPECT_EQ (cb.stoppedCalls, 1);
    EXPECT_FALSE (device.isPlaying());
    EXPECT_EQ (cb.lastInputs.load(), 0);
    EXPECT_EQ (cb.lastOutputs.load(), 2);
    EXPECT_EQ (cb.lastFrames.load(), 1024);

    // A tenth of a second after stop, no further block may have arrived, and none may have come
    // after audioDeviceStopped.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (cb.blocks.load(), blocks);
    EXPECT_FALSE (cb.tickAfterStop.load());
    // exchange(0) reads the clock's longest tick and resets it; a positive value shows the ticks
    // were timed.
    EXPECT_GT (device.getClock().longestTick.exchange (0), 0);

    // close after stop must not report a second stop.
    device.close();
    EXPECT_FALSE (device.isOpen());
    EXPECT_EQ (cb.stoppedCalls, 1);
}

TEST (VirtualDevice, OpenOnAPlayingDeviceStopsItFirst)
{
    VirtualAudioIODevice device;
    device.open ({}, {}, 48000.0, 1024);
    RecordingCallback cb;
    device.start (&cb);
    ASSERT_TRUE (device.isPlaying());
    // Reopening while playing stops the callback once before the new rate and size take effect.
    device.open ({}, {}, 44100.0, 256);
    EXPECT_FALSE (device.isPlaying());
    EXPECT_EQ (cb.stoppedCalls, 1);
    EXPECT_EQ (device.getCurrentBufferSizeSamples(), 256);
}

TEST (VirtualDeviceType, ListsOneOutputAndCreatesOnlyTheExactName)
{
    VirtualAudioIODeviceType type;
    EXPECT_EQ (type.getTypeName(), "Virtual");
    type.scanForDevices();
    EXPECT_EQ (type.getDeviceNames (false), juce::StringArray { "Ferrolin Clock" });
    EXPECT_TRUE (type.getDeviceNames (true).isEmpty());
    EXPECT_EQ (type.getDefaultDeviceIndex (false), 0);
    EXPECT_TRUE (type.hasSeparateInputsAndOutputs());

    // The exact listed name creates a device. The index checks show it is found among outputs and
    // not among inputs.
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("Ferrolin Clock", {}));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (type.getIndexOfDevice (device.get(), false), 0);
    EXPECT_EQ (type.getIndexOfDevice (device.get(), true), -1);
    EXPECT_EQ (type.getIndexOfDevice (nullptr, false), -1);

    // Name matching is exact: a different case, a trailing space, an empty name or another name
    // each yields null, even with the right output name passed second.
    for (auto* name : { "ferrolin clock", "Ferrolin Clock ", "", "Other" })
        EXPECT_EQ (std::unique_ptr<juce::AudioIODevice> (type.createDevice (name, "Ferrolin Clock")), nullptr) << name;
}

TEST (SafeDeviceManager, TypeListEndsWithVirtualAndTheClockRunsThroughIt)
{
    SafeAudioDeviceManager manager;
    manager.initialise (0, 2, nullptr, false);
    const auto& types = manager.getAvailableDeviceTypes();
    ASSERT_FALSE (types.isEmpty());
    EXPECT_EQ (types.getLast()->getTypeName(), "Virtual");
    // Apart from the virtual type, only ALSA or JACK may appear in the list.
    for (auto* t : types)
        EXPECT_TRUE (t->getTypeName() == "ALSA" || t->getTypeName() == "JACK" || t->getTypeName() == "Virtual")
            << t->getTypeName();

    manager.setCurrentAudioDeviceType ("Virtual", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Ferrolin Clock";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 1024;
    setup.useDefaultOutputChannels = true;
    setup.useDefaultInputChannels = false;
    // Selecting the virtual type and asking for its device at 48 kHz and 1024 frames must succeed
    // and leave a VirtualAudioIODevice as the current device.
    EXPECT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());

    auto* device = dynamic_cast<VirtualAudioIODevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 1024);

    RecordingCallback cb;
    // Once the callback is added, more than five blocks reaching cb shows the clock's blocks pass
    // through the manager to it.
    manager.addAudioCallback (&cb);
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (cb.blocks.load() <= 5 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    manager.removeAudioCallback (&cb);
    EXPECT_GT (cb.blocks.load(), 5);
    manager.closeAudioDevice();
}
} // namespace cue
