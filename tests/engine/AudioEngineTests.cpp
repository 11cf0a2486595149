/*
 * Unit tests for AudioEngine and CardListWatcher, run against fake device types and devices that
 * stand in for real hardware. FakeDeviceType and FakeTypesManager set the list of types and
 * outputs a device manager sees, so the default-output search and card-change handling can be
 * driven step by step. HandClockType and HandClockDevice replace the virtual clock with one whose
 * periods the test runs on its own threads, and HeldCallback keeps such a period open. Most tests
 * pump the message thread through test::pumpMessages or test::pumpUntil so that timers and change
 * notices queued by the engine get delivered before the checks.
 */
#include "engine/AudioEngine.h"

#include "support/AudioEngineTestAccess.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

namespace cue
{
namespace
{
    using Clock = std::chrono::steady_clock;

    // Milliseconds since t0, as a fractional value from the steady clock, so wall-clock changes
    // cannot make the result negative.
    double msSince (Clock::time_point t0)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
    }

    //==========================================================================
    // A device type whose output list the test sets; it lists only after a scan, so a
    // caller that forgets scanForDevices sees nothing.
    class FakeDeviceType : public juce::AudioIODeviceType
    {
    public:
        // defaultIndex is returned as given, even when it is negative or past the end of the list,
        // so the engine's clamping can be tested.
        FakeDeviceType (const juce::String& name, juce::StringArray outs, int defaultIndex = 0)
            : juce::AudioIODeviceType (name), outputs (std::move (outs)), defaultOutput (defaultIndex) {}

        // Copies the test's list into the visible one and counts the call, which lets tests check
        // whether the engine rescanned.
        void scanForDevices() override { scanned = outputs; ++scans; }
        juce::StringArray getDeviceNames (bool wantInputNames) const override
        {
            // Inputs are always empty; only the scanned outputs are reported.
            return wantInputNames ? juce::StringArray() : scanned;
        }
        int getDefaultDeviceIndex (bool) const override { return defaultOutput; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
        bool hasSeparateInputsAndOutputs() const override { return true; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }

        /** The card list changed (plug, unplug, or a notice raised by our own opening). */
        void announce (juce::StringArray newOutputs)
        {
            outputs = std::move (newOutputs);
            // Sends the change notice at once, on the calling thread, to every listener registered
            // on this type.
            callDeviceChangeListeners();
        }

        // outputs is what a scan would find; scanned is what getDeviceNames reports, and it only
        // catches up on scanForDevices.
        juce::StringArray outputs, scanned;
        int defaultOutput = 0;
        // Number of scanForDevices calls so far.
        int scans = 0;
    };

    class FakeTypesManager : public juce::AudioDeviceManager
    {
    public:
        // f fills the type list whenever the base manager asks for its device types.
        explicit FakeTypesManager (std::function<void (juce::OwnedArray<juce::AudioIODeviceType>&)> f)
            : make (std::move (f)) {}

        // Replaces the platform's types with whatever the test's function adds; the OwnedArray
        // takes ownership of each added type.
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override { make (types); }

        std::function<void (juce::OwnedArray<juce::AudioIODeviceType>&)> make;
    };

    /** A jingle buffer of ten seconds of a steady level in slot 0. */
    struct PlayingJingle
    {
        // 480000 samples at the engine's 48000 Hz rate is ten seconds, long enough that the slot
        // is still busy whenever a test stops it.
        std::vector<float> samples = std::vector<float> (480000, 0.25f);

        // Only the left pointer and length are set; the buffer must outlive the slot's use of it,
        // so the struct is kept alive until the stop is seen to finish.
        void start (AudioEngine& engine)
        {
            JingleSlot::Start s;
            s.left = samples.data();
            s.length = (int) samples.size();
            // ASSERT inside a void helper only returns from start; the calling test goes on even
            // when the slot refuses.
            ASSERT_TRUE (engine.getJingleSlot (0).tryStart (s));
        }
    };

    //==========================================================================
    // A clock device driven by hand: the test runs its callbacks on a thread of its
    // own and says whether it plays. Stands in for "Virtual" when added first.
    class HandClockDevice : public juce::AudioIODevice
    {
    public:
        // An empty openError makes open succeed; any other text makes it fail with that text.
        explicit HandClockDevice (juce::String openError) : juce::AudioIODevice ("Hand Clock", "Virtual"), error (std::move (openError)) {}

        juce::StringArray getOutputChannelNames() override  { return { "L", "R" }; }
        juce::StringArray getInputChannelNames() override   { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 1024 }; }
        int getDefaultBufferSize() override                 { return 1024; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
        {
            // The device counts as open only when no error was configured, so a failing clock
            // never reports isOpen.
            opened = error.isEmpty();
            return error;
        }
        void close() override                               { opened = false; }
        bool isOpen() override                              { return opened; }
        void start (juce::AudioIODeviceCallback* cb) override
        {
            // aboutToStart runs before the callback pointer is published, so a period run on
            // another thread cannot reach a callback that was not yet prepared.
            cb->audioDeviceAboutToStart (this);
            callback.store (cb);
            playing.store (true);
        }
        void stop() override
        {
            // playing is cleared first, then the pointer is taken atomically, so
            // audioDeviceStopped runs at most once even if stop is called twice.
            playing.store (false);
            if (auto* cb = callback.exchange (nullptr))
                cb->audioDeviceStopped();
        }
        bool isPlaying() override                           { return playing.load(); }
        juce::String getLastError() override                { return error; }
        int getCurrentBufferSizeSamples() override          { return 1024; }
        double getCurrentSampleRate() override              { return 48000.0; }
        int getCurrentBitDepth() override                   { return 32; }
        // Bits 0 and 1 set (3), matching the two output channel names.
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override  { return 0; }
        int getOutputLatencyInSamples() override            { return 0; }
        int getInputLatencyInSamples() override             { return 0; }

        /** One period, on the calling thread. */
        void runCallback()
        {
            // Does nothing until start has stored a callback or after stop has cleared it.
            if (auto* cb = callback.load())
            {
                float* outs[] = { left.data(), right.data() };
                // Two output buffers of 1024 samples, with no inputs, as one period of the
                // device's fixed buffer size.
                cb->audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 1024, {});
            }
        }

        /** Says it stopped while a callback may still be running (a device on its way down). */
        void reportStopped() { playing.store (false); }

    private:
        juce::String error;
        bool opened = false;
        std::atomic<bool> playing { false };
        std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
        // Output buffers reused by every runCallback call; they are only written by the engine's
        // callback.
        std::vector<float> left = std::vector<float> (1024), right = std::vector<float> (1024);
    };

    class HandClockType : public juce::AudioIODeviceType
    {
    public:
        // Named "Virtual" so a manager that picks types by name finds this one before the engine's
        // own clock type when it was added first.
        explicit HandClockType (juce::String openError = {}) : juce::AudioIODeviceType ("Virtual"), error (std::move (openError)) {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool wantInputNames) const override
        {
            // Lists only the engine's clock device name, so initialise opens a HandClockDevice.
            return wantInputNames ? juce::StringArray() : juce::StringArray { AudioEngine::clockDeviceName };
        }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override { return asInput ? -1 : 0; }
        bool hasSeparateInputsAndOutputs() const override { return true; }
        juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
        {
            // Any other name gives no device; each created device carries the type's open error.
            return output == AudioEngine::clockDeviceName ? new HandClockDevice (error) : nullptr;
        }

    private:
        juce::String error;
    };

    /** A callback beside the graph that holds its period open until released. */
    struct HeldCallback : juce::AudioIODeviceCallback
    {
        // inside is set once a period has entered, release lets it end, finished is set after
        // atEnd has run.
        std::atomic<bool> inside { false }, release { false }, finished { false };
        // Runs inside the held period just before it ends, so a test can read engine state while
        // the period is still under way.
        std::function<void()> atEnd;

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            inside.store (true);
            // Polls every millisecond until another thread sets release; the device's period
            // blocks here meanwhile.
            while (! release.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            if (atEnd)
                atEnd();
            finished.store (true);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    // True once at least count more blocks have run, false if the 10000 limit of pumpUntil passes
    // first.
    bool waitForBlocks (AudioEngine& engine, int count)
    {
        const auto start = engine.getBlockCount();
        return test::pumpUntil ([&] {
            // Unsigned subtraction still gives the right difference if the block counter wraps
            // between the two reads.
            return engine.getBlockCount() - start >= (std::uint32_t) count;
        }, 10000);
    }
} // namespace

//==============================================================================
TEST (AudioEngine, RunsTheGraphOnTheVirtualClockAndStopsCleanly)
{
    // A fresh engine has no device open, so it lists no output channels.
    AudioEngine engine;
    EXPECT_FALSE (engine.isInitialised());
    EXPECT_TRUE (engine.getOutputChannelNames().isEmpty());

    engine.initialise();
    // The second call is expected to leave the running device untouched.
    engine.initialise(); // once only
    ASSERT_TRUE (engine.isInitialised());

    // The test access exposes the engine's private device manager; a null cast here means
    // something other than the virtual clock was opened.
    auto* device = dynamic_cast<VirtualAudioIODevice*> (AudioEngineTestAccess::deviceManager (engine).getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 1024);
    EXPECT_EQ (AudioEngineTestAccess::deviceManager (engine).getCurrentAudioDeviceType(), "Virtual");
    EXPECT_EQ (engine.getPreferredOutput(), "Ferrolin Clock");
    EXPECT_EQ (engine.getPreferredOutputType(), "Virtual");
    EXPECT_EQ (engine.getOutputChannelNames().size(), 2);
    // The master stage detects on the engine's own ducking record.
    DuckingParameters ducking;
    // A distinctive threshold, so reading it back through the master stage shows it is the same
    // record the engine was given.
    ducking.thresholdDb = -41.0;
    engine.setDuckingParameters (ducking);
    const auto* detectorRecord = AudioEngineTestAccess::graph (engine).masterGain->getDucking();
    ASSERT_NE (detectorRecord, nullptr);
    EXPECT_EQ (detectorRecord->getParameters().thresholdDb, -41.0);
    EXPECT_TRUE (AudioEngineTestAccess::isWatchingCards (engine));

    // About 46.9 blocks per second; the clock catches up after short stalls, so the
    // count over a second stays close even on a loaded machine.
    ASSERT_TRUE (waitForBlocks (engine, 2));
    // 48000 / 1024 is about 46.9 blocks per second; the bounds of 30 and 60 leave room for a
    // loaded machine over 1.5 seconds.
    const auto t0 = Clock::now();
    const auto c0 = engine.getBlockCount();
    test::pumpMessages (1500);
    const double seconds = msSince (t0) / 1000.0;
    const double perSecond = (double) (engine.getBlockCount() - c0) / seconds;
    EXPECT_GT (perSecond, 30.0);
    EXPECT_LT (perSecond, 60.0);

    // Tick statistics are only gathered while the clock runs; after shutdown they read back as
    // zero.
    const auto stats = engine.getStats();
    EXPECT_GT (stats.maxTickMs, 0.0);
    EXPECT_LT (stats.maxTickMs, 1000.0);
    EXPECT_EQ (engine.getStats().secondaryUnderruns, 0);

    engine.shutdown();
    EXPECT_FALSE (engine.isInitialised());
    EXPECT_EQ (AudioEngineTestAccess::deviceManager (engine).getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (AudioEngineTestAccess::isWatchingCards (engine));
    // No block may run once shutdown has returned, checked by pumping for a further 200 and
    // comparing counts.
    const auto stopped = engine.getBlockCount();
    test::pumpMessages (200);
    EXPECT_EQ (engine.getBlockCount(), stopped);
    EXPECT_EQ (engine.getStats().virtualClockLateCount, 0);
    EXPECT_EQ (engine.getStats().maxTickMs, 0.0);

    // Shutdown on a stopped engine must be harmless.
    engine.shutdown(); // nothing more to do
}

// The alive flag is shared, so the test can still read it after the engine has been destroyed; the
// destructor is expected to clear it.
TEST (AudioEngine, DestroyedWhileRunningShutsDownFirst)
{
    std::shared_ptr<std::atomic<bool>> alive;
    {
        AudioEngine engine;
        alive = engine.getAliveFlag();
        EXPECT_TRUE (alive->load());
        engine.initialise();
        ASSERT_TRUE (waitForBlocks (engine, 2));
    }
    EXPECT_FALSE (alive->load());
}

// The engine is used through its VoiceEngine base, as the transport would use it.
TEST (AudioEngine, VoiceFacadeReachesThePlayer)
{
    AudioEngine engine;
    VoiceEngine& voices = engine; // the transport's view
    EXPECT_EQ (voices.getNumActiveVoices(), 0);

    VoiceRequest missing;
    missing.file = juce::File ("/nonexistent/cue.wav");
    // A file that does not exist must fail to start and leave nothing playing.
    EXPECT_FALSE (voices.startVoice (missing));
    EXPECT_FALSE (engine.getNowPlaying().active);

    // Nothing active: these do nothing and must not fail.
    voices.fadeOutMostRecent (100.0);
    // These calls reach an empty player; they must return without error.
    voices.fadeOutAll (100.0);
    engine.seekMostRecent (1000.0);
    engine.fadeOutCue (juce::Uuid(), 10.0);

    // -120 dB is expected to map to exact silence rather than a tiny non-zero gain.
    engine.setMasterGainDb (-120.0);
    EXPECT_EQ (engine.getMasterGain(), 0.0f);
    engine.setMono (true);
    EXPECT_TRUE (engine.isMono());
}

//==============================================================================
TEST (EngineStatusSignature, Table)
{
    // One row: a label, the status to encode, and the exact signature text expected.
    struct Case
    {
        const char* what;
        EngineStatus status;
        juce::String expected;
    };

    EngineStatus clock;
    clock.currentOutput = "Ferrolin Clock";
    clock.preferredOutput = "Ferrolin Clock";

    EngineStatus twoMissing = clock;
    twoMissing.missingSecondaryDevices = { "Card A", "Card B" };

    EngineStatus oneMissing = clock;
    oneMissing.missingSecondaryDevices = { "Card A" };

    EngineStatus keyTrouble;
    keyTrouble.preferredOutput = "Ferrolin Clock";
    keyTrouble.preferredOutputMissing = true;
    keyTrouble.wantedKeyInput = "Mic";
    keyTrouble.keyInputMissing = true;
    keyTrouble.keyInputDenied = true;

    EngineStatus keyOpen = clock;
    keyOpen.openKeyInput = "Mic";
    keyOpen.wantedKeyInput = "Mic";

    // Seven newline-terminated fields (current output, preferred output, preferred-missing flag,
    // open key input, wanted key input, key-missing flag, key-denied flag), then the missing cards
    // joined by "|"; for example two missing cards end in "0\n0\nCard A|Card B".
    const std::vector<Case> cases {
        { "empty", EngineStatus(), "\n\n0\n\n\n0\n0\n" },
        { "clock, nothing missing", clock, "Ferrolin Clock\nFerrolin Clock\n0\n\n\n0\n0\n" },
        { "two missing cards", twoMissing, "Ferrolin Clock\nFerrolin Clock\n0\n\n\n0\n0\nCard A|Card B" },
        { "one missing card", oneMissing, "Ferrolin Clock\nFerrolin Clock\n0\n\n\n0\n0\nCard A" },
        { "key input trouble", keyTrouble, "\nFerrolin Clock\n1\n\nMic\n1\n1\n" },
        { "key input open", keyOpen, "Ferrolin Clock\nFerrolin Clock\n0\nMic\nMic\n0\n0\n" },
    };

    // The row label is printed on failure so the failing case is named.
    for (const auto& c : cases)
        EXPECT_EQ (AudioEngine::makeStatusSignature (c.status), c.expected) << c.what;
}

// onStatusChanged counts how many times publishStatus decided the status really changed.
TEST (AudioEngine, StatusFollowsTheDevicesAndFiresOnlyOnChange)
{
    AudioEngine engine;
    int fired = 0;
    engine.onStatusChanged = [&] { ++fired; };

    // Before initialise: nothing open, nothing preferred.
    auto status = engine.getStatus();
    EXPECT_EQ (status.currentOutput, juce::String());
    EXPECT_FALSE (status.preferredOutputMissing);
    EXPECT_FALSE (status.keyInputMissing);

    // The first publish has nothing to compare with, so it always fires; the identical second one
    // must not.
    engine.publishStatus(); // the first one always counts
    EXPECT_EQ (fired, 1);
    engine.publishStatus();
    EXPECT_EQ (fired, 1);

    engine.initialise();
    status = engine.getStatus();
    EXPECT_EQ (status.currentOutput, "Ferrolin Clock");
    EXPECT_EQ (status.preferredOutput, "Ferrolin Clock");
    EXPECT_FALSE (status.preferredOutputMissing);
    EXPECT_EQ (status.openKeyInput, juce::String());
    engine.publishStatus();
    EXPECT_EQ (fired, 2);

    // Changing only the missing-card list changes the signature, so exactly one more notice
    // follows.
    AudioEngineTestAccess::setMissingSecondaryDevices (engine, { "Card A", "Card B" });
    engine.publishStatus();
    EXPECT_EQ (fired, 3);
    EXPECT_EQ (engine.getStatus().missingSecondaryDevices, (juce::StringArray { "Card A", "Card B" }));
    engine.publishStatus();
    EXPECT_EQ (fired, 3);

}

//==============================================================================
TEST (AudioEngine, StopJinglesWithTheDeviceStoppedFreesEverySlotAtOnce)
{
    // With no device running, nothing can be inside a period, so the stop can free the slots at
    // once instead of polling.
    AudioEngine engine; // never initialised: no device
    PlayingJingle jingle;
    jingle.start (engine);
    // A second slot already asked to stop must also end up free.
    engine.getJingleSlot (2).state.store (JingleSlot::State::stopRequested);

    const auto t0 = Clock::now();
    EXPECT_TRUE (engine.stopJinglesAndWait());
    // Ten poll intervals is far below any wait that polls, so a fast return shows no loop ran.
    EXPECT_LT (msSince (t0), (double) AudioEngine::pollMs * 10); // no poll loop ran
    for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
        EXPECT_EQ (engine.getJingleSlot (i).getState(), JingleSlot::State::free) << i;

    EXPECT_TRUE (engine.waitForMatrix());
}

// On a running clock the stop is carried out by the graph, so at least two blocks must pass before
// the slot reads as free.
TEST (AudioEngine, StopJinglesStopsAPlayingSlotOnTheRunningClock)
{
    AudioEngine engine;
    engine.initialise();
    ASSERT_TRUE (waitForBlocks (engine, 2));

    PlayingJingle jingle;
    jingle.start (engine);
    ASSERT_TRUE (waitForBlocks (engine, 2));
    EXPECT_TRUE (engine.getJingleSlot (0).isBusy());

    const auto before = engine.getBlockCount();
    EXPECT_TRUE (engine.stopJinglesAndWait());
    EXPECT_FALSE (engine.getJingleSlot (0).isBusy());
    EXPECT_GE (engine.getBlockCount() - before, 2u);

    EXPECT_TRUE (engine.waitForMatrix());
}

// The stall keeps the device running while the graph stops processing, so neither wait can see
// progress and both time out.
TEST (AudioEngine, StalledGraphMakesTheWaitsGiveUpAndKeepTheBuffer)
{
    AudioEngine engine;
    engine.initialise();
    ASSERT_TRUE (waitForBlocks (engine, 2));

    PlayingJingle jingle;
    jingle.start (engine);

    // The device keeps playing while the graph no longer runs.
    AudioEngineTestAccess::stallGraph (engine);

    auto t0 = Clock::now();
    EXPECT_FALSE (engine.waitForMatrix());
    // The 0.9 factor allows for timer rounding; the wait must take close to matrixPolls polls.
    EXPECT_GE (msSince (t0), AudioEngine::matrixPolls * AudioEngine::pollMs * 0.9);

    t0 = Clock::now();
    EXPECT_FALSE (engine.stopJinglesAndWait());
    // Both the jingle poll and the matrix poll run out in turn, so the time spent is the sum of
    // their limits.
    EXPECT_GE (msSince (t0), (AudioEngine::jinglePolls + AudioEngine::matrixPolls) * AudioEngine::pollMs * 0.9);

    // The slot still holds the buffer, with the stop asked for: the caller keeps it.
    auto& slot = engine.getJingleSlot (0);
    // The slot still points at the test's buffer, so the buffer must not be released while a stop
    // is pending.
    EXPECT_EQ (slot.getState(), JingleSlot::State::stopRequested);
    EXPECT_EQ (slot.left.load(), jingle.samples.data());

    // Once the graph runs again the stop completes.
    AudioEngineTestAccess::resumeGraph (engine);
    // Once processing resumes the pending stop completes within a few blocks, and a later stop
    // succeeds at once.
    EXPECT_TRUE (test::pumpUntil ([&] { return ! slot.isBusy(); }, 10000));
    EXPECT_TRUE (engine.stopJinglesAndWait());
}

// HandClockType is added before initialise so the engine opens a HandClockDevice instead of its
// own clock.
TEST (AudioEngine, StopJinglesWaitsForTheLastCallbackOfAStoppingDevice)
{
    AudioEngine engine;
    AudioEngineTestAccess::deviceManager (engine).addAudioDeviceType (std::make_unique<HandClockType>());
    ASSERT_TRUE (engine.initialise().wasOk());
    auto* device = dynamic_cast<HandClockDevice*> (AudioEngineTestAccess::deviceManager (engine).getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);

    PlayingJingle jingle;
    jingle.start (engine);

    // A period is under way when the device reports that it stopped.
    HeldCallback held;
    // Holds the slot state read inside the held period; -1 means the callback never reached atEnd.
    std::atomic<int> stateInsideTheCallback { -1 };
    held.atEnd = [&] { stateInsideTheCallback.store ((int) engine.getJingleSlot (0).getState()); };
    // The held callback sits beside the engine's graph, so the device's period also runs through
    // it and blocks there.
    AudioEngineTestAccess::deviceManager (engine).addAudioCallback (&held);
    // runCallback runs on this thread and stays blocked inside HeldCallback until release is set.
    std::thread period ([&] { device->runCallback(); });
    while (! held.inside.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // From here the device says it is not playing while a period is still in progress.
    device->reportStopped();

    // The period ends a little later; the slots must not be freed under it.
    std::thread releaser ([&] {
        // The stop call is expected to wait out these 50 ms rather than treat the stopped device
        // as idle.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        held.release.store (true);
    });
    EXPECT_TRUE (engine.stopJinglesAndWait());
    EXPECT_TRUE (held.finished.load()) << "the stop waited for the period in progress";
    // Had the slots been freed while the period ran, atEnd would have read free.
    EXPECT_NE (stateInsideTheCallback.load(), (int) JingleSlot::State::free);
    EXPECT_EQ (engine.getJingleSlot (0).getState(), JingleSlot::State::free);

    // Both threads are joined before the held callback is removed, since the device may still call
    // it.
    releaser.join();
    period.join();
    AudioEngineTestAccess::deviceManager (engine).removeAudioCallback (&held);
}

// HandClockType with an error text makes the clock device refuse to open.
TEST (AudioEngine, AClockDeviceThatDoesNotOpenIsReportedAndTheEngineGoesOn)
{
    AudioEngine engine;
    AudioEngineTestAccess::deviceManager (engine).addAudioDeviceType (std::make_unique<HandClockType> ("clock thread failed to start"));
    int statusChanges = 0;
    engine.onStatusChanged = [&] { ++statusChanges; };

    const auto result = engine.initialise();
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("clock thread failed to start")) << result.getErrorMessage();
    // Initialise reports the failure yet counts as initialised, so shutdown still runs.
    EXPECT_TRUE (engine.isInitialised()) << "shutdown still has everything to undo";
    EXPECT_TRUE (engine.getStatus().clockError.contains ("clock thread failed to start"));
    // The clock error is appended to the status signature after a newline.
    EXPECT_TRUE (AudioEngine::makeStatusSignature (engine.getStatus()).endsWith ("\nclock thread failed to start"));
    engine.publishStatus();
    EXPECT_EQ (statusChanges, 1);

    // Without a clock no block runs; the operations still answer.
    EXPECT_EQ (engine.getBlockCount(), 0u);
    // With no clock, no period can be under way, so both waits are expected to return true at
    // once.
    EXPECT_TRUE (engine.stopJinglesAndWait());
    EXPECT_TRUE (engine.waitForMatrix());
    engine.shutdown();
}

TEST (AudioEngine, TheMasterStageAnswersWithoutADevice)
{
    // The graph's processors exist for the engine's whole life, initialised or not.
    AudioEngine engine;
    // The test tone and peak meters work on an engine that was never initialised.
    engine.setTestTone (true);
    EXPECT_TRUE (engine.isTestToneOn());
    engine.setTestTone (false);
    EXPECT_FALSE (engine.isTestToneOn());
    const auto peaks = engine.takeMasterPeaks();
    EXPECT_EQ (peaks.left, 0.0f);
    EXPECT_EQ (peaks.right, 0.0f);

    DuckingParameters ducking;
    ducking.enabled = true;
    // Each value is out of range on purpose; the engine is expected to clamp them to 1 ms, -100 dB
    // and channel 0.
    ducking.attackMs = 0.0;                                    // below the bound
    ducking.depthDb = std::numeric_limits<double>::quiet_NaN(); // never reaches the audio path
    ducking.keyChannel = -3;
    engine.setDuckingParameters (ducking);
    const auto back = engine.getDuckingParameters();
    EXPECT_TRUE (back.enabled);
    EXPECT_EQ (back.attackMs, 1.0);
    EXPECT_EQ (back.depthDb, -100.0);
    EXPECT_EQ (back.keyChannel, 0);
    // A duck gain of 1 means no reduction, since no key input is open.
    EXPECT_EQ (engine.getDuckingLevels().duckGain, 1.0f);
    EXPECT_FALSE (engine.getDuckingLevels().keyInputActive);
}

//==============================================================================
TEST (AudioEngine, DefaultHardwareOutputTable)
{
    // A row lists device types in order as (name, outputs, default index), then the device and
    // type expected from the search.
    struct Case
    {
        const char* what;
        std::vector<std::tuple<const char*, juce::StringArray, int>> types;
        juce::String device, type;
    };

    // A default index past the end picks the last output, and a negative one picks the first:
    // index 5 of two outputs gives "hw:1", index -1 gives "hw:0".
    const std::vector<Case> cases {
        { "first type lists nothing, the second gives its default",
          { { "ALSA", {}, 0 }, { "JACK", { "system", "other" }, 1 }, { "Virtual", { "Ferrolin Clock" }, 0 } },
          "other", "JACK" },
        { "default index beyond the list: the last",
          { { "ALSA", { "hw:0", "hw:1" }, 5 }, { "Virtual", { "Ferrolin Clock" }, 0 } }, "hw:1", "ALSA" },
        { "negative default index: the first",
          { { "ALSA", { "hw:0", "hw:1" }, -1 }, { "Virtual", { "Ferrolin Clock" }, 0 } }, "hw:0", "ALSA" },
        { "the first listing type wins", { { "ALSA", { "hw:0" }, 0 }, { "JACK", { "system" }, 0 } }, "hw:0", "ALSA" },
        { "Virtual is skipped wherever it stands",
          { { "Virtual", { "Ferrolin Clock" }, 0 }, { "JACK", { "system" }, 0 } }, "system", "JACK" },
        { "nothing but the clock", { { "ALSA", {}, 0 }, { "Virtual", { "Ferrolin Clock" }, 0 } }, "", "" },
    };

    // Each row gets a fresh manager, so the types from one row cannot leak into the next.
    for (const auto& c : cases)
    {
        // The lambda captures the row by reference and builds new fake types each time the manager
        // asks for them.
        FakeTypesManager manager ([&c] (juce::OwnedArray<juce::AudioIODeviceType>& types) {
            for (const auto& [name, outputs, index] : c.types)
                types.add (new FakeDeviceType (name, outputs, index));
        });

        // Starting with "stale" shows the search overwrites both values, even with empty strings
        // when only the clock is found.
        juce::String device = "stale", type = "stale";
        AudioEngine::findDefaultHardwareOutput (manager, device, type);
        EXPECT_EQ (device, c.device) << c.what;
        EXPECT_EQ (type, c.type) << c.what;
    }

    // The engine's own manager ends in the clock type, which never answers.
    AudioEngine engine;
    // Checks only that the engine's own manager never returns the clock type as a hardware output.
    juce::String device, type;
    engine.getDefaultHardwareOutput (device, type);
    EXPECT_NE (type, "Virtual");
}

//==============================================================================
TEST (AudioEngine, AReturningCardRaisesOutputsChangedOnceAndAFailingOneDoesNotLoop)
{
    AudioEngine engine;
    engine.initialise();

    // The manager takes ownership of the type; the raw pointer is kept only to send notices and
    // read scans.
    auto* cards = new FakeDeviceType ("FakeCards", {});
    AudioEngineTestAccess::deviceManager (engine).addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (cards));

    int outputsChanged = 0, statusChanged = 0;
    engine.onOutputsChanged = [&] { ++outputsChanged; };
    engine.onStatusChanged = [&] { ++statusChanged; };

    // A wanted card that failed to open.
    AudioEngineTestAccess::setMissingSecondaryDevices (engine, { "Card A" });

    // Pumps long enough for delayed change handling to run, so a count that should stay put has
    // had the chance to change.
    const auto settle = [] { test::pumpMessages (150); };

    // A notice with only Card B listed updates the status, but the missing Card A is still not
    // listed, so no outputs change is raised.
    cards->announce ({ "Card B" });
    ASSERT_TRUE (test::pumpUntil ([&] { return statusChanged > 0; }));
    settle();
    EXPECT_EQ (outputsChanged, 0) << "Card A is not listed";

    // Card A appearing while it is missing raises exactly one outputs change.
    cards->announce ({ "Card A", "Card B" }); // plugged in again
    EXPECT_TRUE (test::pumpUntil ([&] { return outputsChanged == 1; }));

    // Opening it fails again and our own open and close raise notices: no rebuild loop.
    for (int i = 0; i < 3; ++i)
        cards->announce ({ "Card A", "Card B" });
    // Repeated notices with the same list, like those from opening and closing the card, must not
    // raise another outputs change.
    settle();
    EXPECT_EQ (outputsChanged, 1);

    // Card A vanishing again gives nothing to rebuild, so the count stays at one.
    cards->announce ({ "Card B" }); // unplugged while missing: nothing to rebuild
    settle();
    EXPECT_EQ (outputsChanged, 1);

    // A second return of the missing card counts again, once.
    cards->announce ({ "Card A", "Card B" }); // replugged
    EXPECT_TRUE (test::pumpUntil ([&] { return outputsChanged == 2; }));
    settle();
    EXPECT_EQ (outputsChanged, 2);

    // The main output stays on the clock through all of it.
    EXPECT_EQ (engine.getStatus().currentOutput, "Ferrolin Clock");
    // The engine scanned the fake type at least once, so it read fresh lists rather than stale
    // ones.
    EXPECT_GT (cards->scans, 0);

    // Without a listener for outputs, nothing is asked for; the status is still kept.
    engine.onOutputsChanged = nullptr;
    cards->announce ({ "Card B" });
    cards->announce ({ "Card A" });
    settle();
    EXPECT_EQ (outputsChanged, 2);
    engine.shutdown();
}

/** A card that comes back without any notice (a JACK server started again says nothing
    to the device lists, and the kernel's card list does not change): while a card is
    missing the engine looks at the lists at every poll of its card watcher, and finds
    it; with nothing missing it does not go looking. */
TEST (AudioEngine, AMissingCardThatComesBackUnannouncedIsFound)
{
    // The fake type starts with Card B listed, and the first announce sets the baseline.
    AudioEngine engine;
    engine.initialise();

    auto* cards = new FakeDeviceType ("FakeCards", { "Card B" });
    AudioEngineTestAccess::deviceManager (engine).addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (cards));
    int outputsChanged = 0;
    engine.onOutputsChanged = [&] { ++outputsChanged; };
    cards->announce ({ "Card B" });
    test::pumpMessages (150);

    // Nothing missing: a card listed silently is not looked for.
    cards->outputs = { "Card A", "Card B" };
    const int scansBefore = cards->scans;
    // Two watcher intervals plus a margin gives the watcher at least two polls in which it could
    // have rescanned.
    test::pumpMessages (2 * CardListWatcher::defaultIntervalMs + 500);
    EXPECT_EQ (outputsChanged, 0);
    EXPECT_EQ (cards->scans, scansBefore) << "no card is missing: the lists are left alone";

    // Card A is wanted and missing; it is listed again without a word.
    cards->outputs = { "Card B" };
    AudioEngineTestAccess::setMissingSecondaryDevices (engine, { "Card A" });
    ASSERT_TRUE (test::pumpUntil ([&] { return cards->scans > scansBefore; }, 4 * CardListWatcher::defaultIntervalMs));
    EXPECT_EQ (outputsChanged, 0) << "still not listed";
    // Card A is now listed silently; the next rescan must find it and raise one outputs change.
    cards->outputs = { "Card A", "Card B" };
    EXPECT_TRUE (test::pumpUntil ([&] { return outputsChanged == 1; }, 4 * CardListWatcher::defaultIntervalMs));
    engine.shutdown();
}

// While reselection of the main output is suppressed, card notices still update secondary devices
// and status.
TEST (AudioEngine, WhileTheRoutingDialogIsOpenTheMainOutputIsLeftAlone)
{
    AudioEngine engine;
    engine.initialise();
    auto* cards = new FakeDeviceType ("FakeCards", {});
    AudioEngineTestAccess::deviceManager (engine).addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (cards));

    int statusChanged = 0, outputsChanged = 0;
    engine.onStatusChanged = [&] { ++statusChanged; };
    engine.onOutputsChanged = [&] { ++outputsChanged; };
    AudioEngineTestAccess::setMissingSecondaryDevices (engine, { "Card A" });
    engine.setMainReselectSuppressed (true);

    cards->announce ({ "Card A" });
    // The outputs change shows the card checks still run; the main output check follows.
    EXPECT_TRUE (test::pumpUntil ([&] { return outputsChanged == 1; })); // the cards are still checked
    EXPECT_GE (statusChanged, 1);
    EXPECT_EQ (engine.getStatus().currentOutput, "Ferrolin Clock");
}

//==============================================================================
TEST (CardListWatcher, ReportsEachChangeOfTheListOnceAndEveryPollWhileACardIsMissing)
{
    // Each test writes the card list to a temporary file, which the watcher reads on every poll.
    test::TempFolder temp;
    const auto list = temp.file ("cards");
    // The watcher compares text, so only a change of content matters.
    ASSERT_TRUE (list.replaceWithText (" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"));

    // onChanged fires on each poll that returns true; keepLooking makes a poll report even when
    // the text has not changed.
    CardListWatcher watcher (list);
    int changes = 0;
    watcher.onChanged = [&] { ++changes; };
    bool missing = false;
    watcher.keepLooking = [&] { return missing; };

    struct Step
    {
        const char* what;
        std::function<void()> action;
        bool changed;
    };

    // Steps run in order, each changing the file or the missing flag before one poll; changed is
    // what that poll must return.
    const std::vector<Step> steps {
        { "first reading is the baseline", [] {}, false },
        { "same text", [] {}, false },
        { "a card came", [&] { list.replaceWithText (" 0 [PCH ]: HDA\n 1 [USB ]: USB-Audio\n"); }, true },
        { "nothing more", [] {}, false },
        { "it went", [&] { list.replaceWithText (" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"); }, true },
        { "list gone", [&] { list.deleteFile(); }, true },
        { "still gone", [] {}, false },
        { "back", [&] { list.replaceWithText ("--- no soundcards ---\n"); }, true },
        { "a card is missing: the same text counts", [&] { missing = true; }, true },
        { "and again at the next poll", [] {}, true },
        { "found again: quiet", [&] { missing = false; }, false },
        { "a change is still one", [&] { list.replaceWithText ("one\n"); }, true },
    };

    // expected counts the polls that returned true, which must match the number of onChanged
    // calls.
    int expected = 0;
    for (const auto& s : steps)
    {
        s.action();
        // poll's return value and the onChanged count must agree at every step.
        EXPECT_EQ (watcher.poll(), s.changed) << s.what;
        expected += s.changed ? 1 : 0;
        EXPECT_EQ (changes, expected) << s.what;
    }
}

// start (20) makes the watcher poll every 20 on the message thread, so changes are seen only while
// messages are pumped.
TEST (CardListWatcher, PollsOnTheMessageThreadWhileStarted)
{
    test::TempFolder temp;
    const auto list = temp.file ("cards");
    ASSERT_TRUE (list.replaceWithText ("one\n"));

    CardListWatcher watcher (list);
    int changes = 0;
    watcher.onChanged = [&] { ++changes; };
    // The first timed poll only takes the baseline, so no change is counted during the first 100.
    watcher.start (20);

    test::pumpMessages (100);
    EXPECT_EQ (changes, 0);

    list.replaceWithText ("two\n");
    EXPECT_TRUE (test::pumpUntil ([&] { return changes == 1; }));

    // After stop no further poll runs, so the write of "three" is never reported.
    watcher.stop();
    list.replaceWithText ("three\n");
    test::pumpMessages (100);
    EXPECT_EQ (changes, 1);
}
} // namespace cue
