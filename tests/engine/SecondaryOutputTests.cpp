#include "engine/SecondaryOutput.h"
#include "engine/SecondaryOutputPlan.h"

#include "support/AllocationGuard.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace cue
{
namespace
{
//==============================================================================
/** What one card of the test device type offers and how its clock runs. */
struct FakeCardInfo
{
    juce::String name;
    int outputs = 2;
    juce::Array<double> rates { 48000.0 };
    juce::Array<int> bufferSizes { 2048 };
    int defaultBuffer = 512;
    double clockFactor = 1.0; ///< true rate = the rate it reports x this (a crystal that is off)
    bool createFails = false;
    bool openFails = false;
};

/** A card of the test type. Its callbacks run either when the test calls pull() (a
    simulated timeline) or on a thread of its own at the card's true rate. It records
    the first two channels of what it plays, up to a fixed length. */
class FakeCardDevice : public juce::AudioIODevice
{
public:
    explicit FakeCardDevice (const FakeCardInfo& i) : juce::AudioIODevice (i.name, "FakeCards"), info (i) {}
    ~FakeCardDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray s;
        for (int c = 0; c < info.outputs; ++c)
            s.add ("Out " + juce::String (c + 1));
        return s;
    }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return info.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return info.bufferSizes; }
    int getDefaultBufferSize() override { return info.defaultBuffer; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outs, double r, int b) override
    {
        if (info.openFails)
            return "The card refuses";
        openedOutputs = outs;
        rate = r;
        bufferSize = b;
        scratch.setSize (std::max (outs.getHighestBit() + 1, 1), b);
        isOpenFlag = true;
        return {};
    }
    void close() override
    {
        stop();
        isOpenFlag = false;
    }
    bool isOpen() override { return isOpenFlag; }

    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb == nullptr || ! isOpenFlag)
            return;
        cb->audioDeviceAboutToStart (this);
        callback.store (cb);
        playing = true;
        if (threaded)
            thread = std::thread ([this] { runClock(); });
    }
    void stop() override
    {
        stopThread = true;
        if (thread.joinable())
            thread.join();
        stopThread = false;
        if (auto* cb = callback.exchange (nullptr))
        {
            acceptingAtStop = acceptingProbe ? acceptingProbe() : false;
            cb->audioDeviceStopped();
        }
        playing = false;
    }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return openedOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** The device tells its callback of an error, as a driver does on its own thread. */
    void reportError (const juce::String& message)
    {
        if (auto* cb = callback.load())
            cb->audioDeviceError (message);
    }

    /** One card period (test thread or the card's own thread). */
    void pull()
    {
        auto* cb = callback.load();
        if (cb == nullptr)
            return;
        const juce::AudioIODeviceCallbackContext context;
        cb->audioDeviceIOCallbackWithContext (nullptr, 0, scratch.getArrayOfWritePointers(), scratch.getNumChannels(),
                                              bufferSize, context);
        for (int c = 0; c < 2; ++c)
        {
            auto& rec = recorded[(size_t) c];
            const int room = (int) (rec.capacity() - rec.size());
            const int n = std::min (room, bufferSize);
            if (c < scratch.getNumChannels())
                rec.insert (rec.end(), scratch.getReadPointer (c), scratch.getReadPointer (c) + n);
        }
        ++pulls;
    }

    void reserveRecording (int frames)
    {
        for (auto& r : recorded)
            r.reserve ((size_t) frames);
    }

    FakeCardInfo info;
    juce::BigInteger openedOutputs;
    double rate = 0.0;
    int bufferSize = 0;
    bool threaded = false;
    std::function<bool()> acceptingProbe;
    bool acceptingAtStop = true;
    std::array<std::vector<float>, 2> recorded;
    std::atomic<int> pulls { 0 };

private:
    void runClock()
    {
        const double period = bufferSize / (rate * info.clockFactor);
        const auto t0 = std::chrono::steady_clock::now();
        for (long k = 1; ! stopThread; ++k)
        {
            pull();
            std::this_thread::sleep_until (t0 + std::chrono::duration<double> (k * period));
        }
    }

    juce::AudioBuffer<float> scratch;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> stopThread { false };
    std::thread thread;
    bool isOpenFlag = false;
    bool playing = false;
};

class FakeCardType : public juce::AudioIODeviceType
{
public:
    explicit FakeCardType (juce::String typeName = "FakeCards") : juce::AudioIODeviceType (typeName) {}

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names;
        if (! wantInputNames)
            for (auto& c : cards)
                if (c.listed)
                    names.add (c.info.name);
        return names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? getDeviceNames (false).indexOf (d->getName()) : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        for (auto& c : cards)
            if (c.info.name == outputName && ! c.info.createFails)
            {
                auto* d = new FakeCardDevice (c.info);
                d->threaded = threadedDevices;
                d->reserveRecording (recordFrames);
                lastCreated = d;
                return d;
            }
        return nullptr;
    }

    void add (const FakeCardInfo& info) { cards.push_back ({ info, true }); }
    void setListed (const juce::String& name, bool listed)
    {
        for (auto& c : cards)
            if (c.info.name == name)
                c.listed = listed;
    }

    struct Card
    {
        FakeCardInfo info;
        bool listed = true;
    };
    std::vector<Card> cards;
    FakeCardDevice* lastCreated = nullptr;
    bool threadedDevices = false;
    int recordFrames = 48000 * 8; // reserved when a device is made, before it can play
    int scans = 0;
};

FakeCardDevice* cardOf (SecondaryOutput& o)
{
    return dynamic_cast<FakeCardDevice*> (o.getDevice());
}

FakeCardInfo card (const juce::String& name, double clockFactor = 1.0, double rate = 48000.0, int outputs = 2)
{
    FakeCardInfo i;
    i.name = name;
    i.rates = { rate };
    i.outputs = outputs;
    i.clockFactor = clockFactor;
    return i;
}

//==============================================================================
/** A deterministic timeline: the clock writes 1024-frame blocks of a signal into the
    output's sink at 48000 Hz (as the matrix does, only while it accepts), and the card
    pulls its blocks at its true rate, in time order. */
struct Timeline : TimeSource
{
    Timeline (SecondaryOutput& o, FakeCardDevice& c) : output (o), card (c)
    {
        block.setSize (OutputTap::maxChannels, engineBlock);
        output.setTimeSource (this);
    }
    ~Timeline() override { output.setTimeSource (nullptr); }

    std::int64_t nowNanos() const noexcept override { return (std::int64_t) std::llround (now * 1.0e9); }

    /** Sample of channel ch at engine frame i. */
    std::function<float (std::int64_t, int)> signal = [] (std::int64_t, int) { return 0.0f; };

    void run (double seconds)
    {
        const double cardPeriod = card.bufferSize / (card.rate * card.info.clockFactor);
        const double enginePeriod = engineBlock / engineRate;
        const double end = now + seconds;
        while (now < end)
        {
            if (nextEngine <= nextCard)
            {
                now = nextEngine;
                writeBlock();
                nextEngine += enginePeriod;
            }
            else
            {
                now = nextCard;
                pullCard();
                nextCard += cardPeriod;
                afterPull();
            }
        }
    }

    void writeBlock()
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < engineBlock; ++i)
                block.setSample (c, i, signal (written + i, c));
        written += engineBlock;
        auto& sink = output.getSink();
        if (sink.isAccepting())
            sink.write (block.getArrayOfReadPointers(), block.getNumChannels(), engineBlock);
    }

    std::function<void()> pullCard = [this] { card.pull(); };
    std::function<void()> afterPull = [] {};
    SecondaryOutput& output;
    FakeCardDevice& card;
    double engineRate = 48000.0;
    int engineBlock = 1024;
    juce::AudioBuffer<float> block;
    std::int64_t written = 0;
    double now = 0.0, nextEngine = 0.0, nextCard = 0.0005;
};

/** A device manager whose only types are the test's. */
class FakeManager : public juce::AudioDeviceManager
{
public:
    explicit FakeManager (std::vector<FakeCardType*> t) : types (std::move (t))
    {
        // Hand the types over at once, so they are owned even when a test never
        // asks the manager for its list.
        getAvailableDeviceTypes();
    }

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& list) override
    {
        for (auto* t : types)
            list.add (t);
    }

    std::vector<FakeCardType*> types; // owned by the manager once created
};
} // namespace

//==============================================================================
TEST (SecondaryOutputDrift, RatioFollowsTheFill)
{
    struct Case { double fill, engine, device, trim, expected; };
    const Case cases[] = {
        { 4096, 48000, 48000, 0, 1.0 },
        { 8192, 48000, 48000, 0, 1.005 },
        { 20000, 48000, 48000, 0, 1.005 },
        { 0, 48000, 48000, 0, 0.995 },
        { 6144, 48000, 48000, 0, 1.0025 },
        { 4096, 48000, 44100, 0, 48000.0 / 44100.0 },
        { 8192, 48000, 44100, 0, 48000.0 / 44100.0 * 1.005 },
        { 4096, 48000, 48000, 0.003, 1.003 },
        { 8192, 48000, 48000, 0.003, 1.005 },   // the whole correction stays within 0.5 %
        { 0, 48000, 48000, -0.004, 0.995 },
        { 4096, 48000, 0, 0, 1.0 },             // an unknown card rate counts as 48000
    };
    for (const auto& c : cases)
        EXPECT_NEAR (drift::ratio (c.fill, c.engine, c.device, c.trim), c.expected, 1e-12)
            << "fill " << c.fill << " device " << c.device << " trim " << c.trim;

    EXPECT_DOUBLE_EQ (drift::fillSmoothing (2048, 48000), 2048 / 24000.0);
    EXPECT_DOUBLE_EQ (drift::fillSmoothing (64, 48000), 0.01);
    EXPECT_DOUBLE_EQ (drift::fillSmoothing (48000, 48000), 0.5);
}

TEST (SecondaryOutputDrift, TrimIntegratesTheFillErrorWithinTheCorrection)
{
    EXPECT_GT (drift::nextTrim (0.0, 0.5, 2048, 48000), 0.0);
    EXPECT_LT (drift::nextTrim (0.0, -0.5, 2048, 48000), 0.0);
    EXPECT_DOUBLE_EQ (drift::nextTrim (0.001, 0.0, 2048, 48000), 0.001);

    // A full second of full error moves the trim by 1/8 of the correction.
    EXPECT_NEAR (drift::nextTrim (0.0, 1.0, 48000, 48000), drift::maxCorrection / drift::trimSeconds, 1e-12);
    EXPECT_DOUBLE_EQ (drift::nextTrim (0.0049, 1.0, 480000, 48000), drift::maxCorrection);
    EXPECT_DOUBLE_EQ (drift::nextTrim (-0.0049, -1.0, 480000, 48000), -drift::maxCorrection);
}

/** The fill at the card's moment: the plain count less the last block, plus what the
    clock has made since that block (one block at most), plus half a block. */
TEST (SecondaryOutputDrift, TheFillIsEstimatedAtTheCardsMoment)
{
    struct Case { const char* what; int ready, block; double msSinceWrite; double expected; };
    const Case cases[] = {
        { "just written", 5120, 1024, 0.0, 5120 - 1024 + 512 },
        { "half a period later", 5120, 1024, 10.6666667, 5120 - 512 + 512 },
        { "a whole period later", 5120, 1024, 21.3333333, 5120 + 512 },
        { "the clock is late: one block at most", 5120, 1024, 150.0, 5120 + 512 },
        { "a stamp after the card's moment counts as just written", 5120, 1024, -3.0, 5120 - 512 },
        { "a longer block", 6144, 2048, 21.3333333, 6144 - 2048 + 1024 + 1024 },
        { "nothing written since the ring was prepared: the plain count", 300, 0, 5.0, 300 },
    };
    const std::int64_t writtenAt = 7'000'000'000;
    for (const auto& c : cases)
    {
        TapReading r;
        r.ready = c.ready;
        r.lastBlockFrames = c.block;
        r.lastWriteNanos = writtenAt;
        const auto now = writtenAt + (std::int64_t) std::llround (c.msSinceWrite * 1.0e6);
        EXPECT_NEAR (drift::estimateFill (r, now, 48000.0), c.expected, 0.01) << c.what;
    }

    // Between two writes the estimate climbs with the clock and carries on where the next
    // write's count takes over: no step where a plain count jumps by a block.
    TapReading before { 4096, 1024, writtenAt };
    TapReading after { 5120, 1024, writtenAt + 21'333'333 };
    EXPECT_NEAR (drift::estimateFill (before, after.lastWriteNanos, 48000.0),
                 drift::estimateFill (after, after.lastWriteNanos, 48000.0), 0.1);
}

//==============================================================================
/** The sink stamps each write with its time source's time and length, and the card
    reads the count and the stamp together, even while the clock writes beside it. */
TEST (OutputTapReading, TheCountAndTheLastWriteAreReadTogether)
{
    /** Slow to answer, so that a reader has every chance to fall between a write's
        frames and its stamp. */
    struct CountingTime : TimeSource
    {
        std::int64_t nowNanos() const noexcept override
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (slowMicros.load());
            while (std::chrono::steady_clock::now() < until) {}
            return value.load();
        }
        std::atomic<std::int64_t> value { 0 };
        std::atomic<int> slowMicros { 0 };
    };

    OutputTap tap (2, 8192);
    CountingTime time;
    tap.setTimeSource (&time);
    EXPECT_EQ (tap.getReading().lastBlockFrames, 0) << "nothing written yet";

    std::vector<float> block (1024, 0.5f);
    const float* src[] = { block.data(), block.data() };
    time.value = 123;
    tap.write (src, 2, 1000);
    auto r = tap.getReading();
    EXPECT_EQ (r.ready, 1000);
    EXPECT_EQ (r.lastBlockFrames, 1000);
    EXPECT_EQ (r.lastWriteNanos, 123);

    tap.prepare (2, 8192);
    EXPECT_EQ (tap.getReading().lastBlockFrames, 0) << "a prepared ring forgets the last write";

    // The writer's "time" is the total it will have written once the block is in, so a
    // reading that belongs together always holds ready == stamp - frames read so far.
    time.slowMicros = 20;
    std::atomic<bool> stop { false };
    std::atomic<std::int64_t> totalRead { 0 };
    std::thread writer ([&]
    {
        std::int64_t written = 0;
        while (! stop.load())
        {
            if (written - totalRead.load() <= 8191 - 1024)
            {
                time.value = written + 1024;
                tap.write (src, 2, 1024);
                written += 1024;
            }
            else
            {
                std::this_thread::yield();
            }
        }
    });

    int checked = 0, mismatched = 0;
    juce::AudioBuffer<float> dest (2, 8192);
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (checked < 5000 && juce::Time::getMillisecondCounter() < deadline)
    {
        const auto reading = tap.getReading();
        if (reading.lastBlockFrames > 0)
        {
            ++checked;
            if (reading.ready != reading.lastWriteNanos - totalRead.load())
                ++mismatched;
        }
        const int n = tap.read (dest, 700);
        totalRead += n;
    }
    stop = true;
    writer.join();

    EXPECT_GT (checked, 100);
    EXPECT_EQ (mismatched, 0);
}

//==============================================================================
TEST (SecondaryOutputChoices, RatesBufferSizesAndChannels)
{
    struct RateCase { juce::Array<double> available; double expected; };
    const RateCase rates[] = {
        { { 44100.0, 47999.5, 96000.0 }, 47999.5 },
        { { 44100.0, 96000.0 }, 44100.0 },
        { { 32000.0, 64000.0 }, 32000.0 }, // a tie takes the earlier
        { { 96000.0, 48000.5, 48000.0 }, 48000.5 },
        { {}, 48000.0 },
    };
    for (const auto& c : rates)
        EXPECT_DOUBLE_EQ (chooseSampleRate (c.available, 48000.0), c.expected);

    struct SizeCase { juce::Array<int> available; int defaultSize; int expected; };
    const SizeCase sizes[] = {
        { { 64, 128, 4096, 2048 }, 256, 2048 },
        { { 64, 480 }, 256, 480 },
        { {}, 256, 256 },
        { {}, 0, 512 },
        { { 0, -5 }, 300, 300 },
        { { 8192, 3000 }, 256, 3000 },
    };
    for (const auto& c : sizes)
        EXPECT_EQ (chooseBufferSize (c.available, c.defaultSize), c.expected);

    struct ChannelCase { int names, wanted, deviceChannels, opened; };
    const ChannelCase channels[] = {
        { 1, 2, 2, 2 }, { 0, 2, 2, 2 }, { 16, 12, 16, 8 }, { 16, 1, 16, 2 },
        { 4, 8, 4, 4 }, { 6, 3, 6, 3 }, { 2, -4, 2, 2 },
    };
    for (const auto& c : channels)
    {
        EXPECT_EQ (countDeviceChannels (c.names), c.deviceChannels);
        EXPECT_EQ (chooseOutputChannels (countDeviceChannels (c.names), c.wanted), c.opened)
            << c.names << " names, " << c.wanted << " wanted";
    }
}

TEST (SecondaryOutputOpen, OpensTheChosenChannelsRateAndBufferOnTheCard)
{
    struct Case { int outputs, wanted; juce::Array<double> rates; juce::Array<int> sizes; int defaultSize;
                  int channels, deviceChannels; double rate; int buffer; };
    const Case cases[] = {
        { 1, 2, { 48000.0 }, { 2048 }, 512, 2, 2, 48000.0, 2048 },
        { 16, 12, { 44100.0, 47999.5, 96000.0 }, { 64, 128, 4096, 2048 }, 512, 8, 16, 47999.5, 2048 },
        { 16, 1, { 44100.0, 96000.0 }, { 64, 480 }, 512, 2, 16, 44100.0, 480 },
        { 4, 8, {}, {}, 1024, 4, 4, 48000.0, 1024 },
    };
    FakeCardType type;
    for (const auto& c : cases)
    {
        FakeCardInfo info;
        info.name = "Card " + juce::String ((int) type.cards.size());
        info.outputs = c.outputs;
        info.rates = c.rates;
        info.bufferSizes = c.sizes;
        info.defaultBuffer = c.defaultSize;
        type.add (info);

        SecondaryOutput out;
        ASSERT_TRUE (out.open (type, info.name, 48000.0, c.wanted));
        auto* dev = cardOf (out);
        ASSERT_NE (dev, nullptr);
        EXPECT_EQ (out.getChannels(), c.channels);
        EXPECT_EQ (out.getDeviceChannels(), c.deviceChannels);
        EXPECT_EQ (dev->openedOutputs.countNumberOfSetBits(), c.channels);
        EXPECT_EQ (dev->openedOutputs.getHighestBit(), c.channels - 1);
        EXPECT_DOUBLE_EQ (dev->rate, c.rate);
        EXPECT_DOUBLE_EQ (out.getDeviceRate(), c.rate);
        EXPECT_EQ (dev->bufferSize, c.buffer);
        EXPECT_EQ (out.getChannelNames().size(), std::max (c.outputs, 0));
        EXPECT_EQ (out.getDeviceName(), info.name);
        EXPECT_EQ (out.getSink().getNumChannels(), c.channels);
        EXPECT_EQ (out.getSink().getCapacity(), drift::fifoFrames - 1);
        EXPECT_TRUE (out.isPlaying());
        EXPECT_TRUE (out.getSink().isAccepting());
        EXPECT_EQ (out.getTap().channels, c.channels);
        EXPECT_EQ (out.getTap().output, &out.getSink());
    }
}

TEST (SecondaryOutputOpen, AFailedOpenHoldsNoDeviceAndAcceptsNothing)
{
    FakeCardType type;
    auto refusing = card ("Refusing");
    refusing.openFails = true;
    type.add (refusing);
    auto absent = card ("Absent");
    absent.createFails = true;
    type.add (absent);
    type.add (card ("Good"));

    for (auto name : { "Refusing", "Absent", "Nobody" })
    {
        SecondaryOutput out;
        EXPECT_FALSE (out.open (type, name, 48000.0, 2)) << name;
        EXPECT_FALSE (out.holdsDevice());
        EXPECT_FALSE (out.getSink().isAccepting());
    }

    // A good card, then a failing reopen: the old device is gone too.
    SecondaryOutput out;
    ASSERT_TRUE (out.open (type, "Good", 0.0, 2));
    EXPECT_DOUBLE_EQ (out.getEngineRate(), 48000.0); // a rate of 0 counts as 48000
    EXPECT_FALSE (out.open (type, "Refusing", 48000.0, 2));
    EXPECT_FALSE (out.holdsDevice());
    EXPECT_FALSE (out.getSink().isAccepting());
}

TEST (SecondaryOutputOpen, TheMatrixIsShutOutBeforeTheDeviceIsReleased)
{
    FakeCardType type;
    type.add (card ("A"));
    SecondaryOutput out;
    ASSERT_TRUE (out.open (type, "A", 48000.0, 2));
    auto* dev = cardOf (out);
    dev->acceptingProbe = [&out] { return out.getSink().isAccepting(); };

    out.release();
    EXPECT_FALSE (dev == nullptr);
    EXPECT_FALSE (out.holdsDevice());
    EXPECT_FALSE (out.getSink().isAccepting());
    // The card stopped only after the sink had stopped accepting: the matrix, which
    // reads only that flag, never feeds a card whose device is going away.
    EXPECT_EQ (type.lastCreated, dev);
}

TEST (SecondaryOutputOpen, AcceptingIsLoweredWhenTheCardStops)
{
    FakeCardType type;
    type.add (card ("A"));
    bool acceptingWhenStopped = true;
    {
        SecondaryOutput out;
        ASSERT_TRUE (out.open (type, "A", 48000.0, 2));
        cardOf (out)->acceptingProbe = [&out, &acceptingWhenStopped]
        {
            acceptingWhenStopped = out.getSink().isAccepting();
            return acceptingWhenStopped;
        };
    } // the destructor releases
    EXPECT_FALSE (acceptingWhenStopped);
}

/** An error from the card's driver, on a thread of its own: the output is lost at
    once, no longer fits its spec (so a rebuild replaces it), and the message thread
    hears of it once per error. Lost by the owner's own mark, it says nothing. */
TEST (SecondaryOutputOpen, ACardThatReportsAnErrorIsLostAndSaysSoOnTheMessageThread)
{
    FakeCardType type;
    type.add (card ("A"));
    SecondaryOutput out;
    ASSERT_TRUE (out.open (type, "A", 48000.0, 2));
    const SecondaryOutputSpec spec { "FakeCards", "A", 2 };
    ASSERT_TRUE (out.fits (spec));

    int notices = 0;
    bool onMessageThread = false;
    out.setLostCallback ([&]
    {
        ++notices;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    });

    std::thread driver ([&] { cardOf (out)->reportError ("The device was disconnected"); });
    driver.join();
    EXPECT_TRUE (out.isLost());
    EXPECT_FALSE (out.fits (spec));
    EXPECT_TRUE (planSecondaryOutputs ({ &out }, { spec }).conflict);

    ASSERT_TRUE (test::pumpUntil ([&] { return notices > 0; }));
    test::pumpMessages (200);
    EXPECT_EQ (notices, 1);
    EXPECT_TRUE (onMessageThread);

    // Reopened, it is whole again; a mark by the owner (a vanished card) is not an error.
    ASSERT_TRUE (out.open (type, "A", 48000.0, 2));
    EXPECT_FALSE (out.isLost());
    out.markLost();
    test::pumpMessages (200);
    EXPECT_EQ (notices, 1);
}

/** A card whose driver stops it (a JACK server that shuts down stops its clients'
    devices from a thread of its own, with no error): it is lost like one that reports
    an error. Stopped by the output itself (a release, a reopen), nothing is said. */
TEST (SecondaryOutputOpen, ACardStoppedByItsDriverIsLostButOneReleasedIsNot)
{
    FakeCardType type;
    type.add (card ("A"));
    SecondaryOutput out;
    ASSERT_TRUE (out.open (type, "A", 48000.0, 2));
    int notices = 0;
    out.setLostCallback ([&] { ++notices; });

    auto* device = cardOf (out);
    ASSERT_NE (device, nullptr);
    std::thread driver ([device] { device->stop(); }); // the driver's own thread stops it
    driver.join();
    EXPECT_TRUE (out.isLost());
    EXPECT_FALSE (out.fits ({ "FakeCards", "A", 2 }));
    ASSERT_TRUE (test::pumpUntil ([&] { return notices > 0; }));
    test::pumpMessages (200);
    EXPECT_EQ (notices, 1);

    ASSERT_TRUE (out.open (type, "A", 48000.0, 2)); // releases the stopped device first
    ASSERT_TRUE (out.open (type, "A", 48000.0, 2)); // and a playing one
    out.release();
    test::pumpMessages (200);
    EXPECT_EQ (notices, 1);
    EXPECT_FALSE (out.isLost());
}

//==============================================================================
TEST (SecondaryOutputPlayback, SilentUntilPrimedAndAgainAfterARestart)
{
    FakeCardType type;
    type.add (card ("A"));
    SecondaryOutput out;
    ASSERT_TRUE (out.open (type, "A", 48000.0, 2));
    auto& dev = *cardOf (out);
    Timeline t (out, dev);
    t.signal = [] (std::int64_t, int) { return 0.25f; };

    // Until 4096 frames wait the card plays silence; then it plays the signal.
    int firstSoundAt = -1;
    t.afterPull = [&]
    {
        if (firstSoundAt < 0 && ! dev.recorded[0].empty() && std::abs (dev.recorded[0].back()) > 0.1f)
            firstSoundAt = (int) dev.recorded[0].size();
    };
    t.run (1.0);
    ASSERT_GT (firstSoundAt, 0);
    EXPECT_TRUE (out.isPrimed());
    EXPECT_GE (t.written - firstSoundAt, drift::primeFrames - 2048); // waited for half the buffer
    EXPECT_EQ (out.getUnderruns(), 0);

    // A restart of the card's device drops what waits and primes again.
    dev.stop();
    dev.start (&out);
    dev.pull();
    EXPECT_FALSE (out.isPrimed());
    EXPECT_EQ (out.getSink().getNumReady(), 0);
    for (size_t s = dev.recorded[0].size() - 2048; s < dev.recorded[0].size(); ++s)
        ASSERT_EQ (dev.recorded[0][s], 0.0f);

    firstSoundAt = -1;
    const auto before = dev.recorded[0].size();
    t.run (1.0);
    ASSERT_GT (firstSoundAt, (int) before);
    EXPECT_TRUE (out.isPrimed());
}

/** Card clocks and rates that drift correction must hold for a minute: no underrun and
    no overflow after priming, the buffer back near half full. */
TEST (SecondaryOutputPlayback, HoldsDriftingCardsForAMinute)
{
    struct Case { double rate, factor; };
    const Case cases[] = { { 48000, 1.0 }, { 48000, 1.003 }, { 48000, 0.997 }, { 44100, 1.0 }, { 44100, 1.003 }, { 44100, 0.997 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz x " << c.factor);
        FakeCardType type;
        type.add (card ("Drift", c.factor, c.rate));
        SecondaryOutput out;
        ASSERT_TRUE (out.open (type, "Drift", 48000.0, 2));
        auto& dev = *cardOf (out);
        Timeline t (out, dev);
        t.signal = [] (std::int64_t i, int ch) { return 0.3f * (float) std::sin (0.01 * (double) i + ch); };

        double lowest = 1e9, highest = 0;
        t.afterPull = [&]
        {
            if (out.isPrimed() && t.now > 5.0)
            {
                lowest = std::min (lowest, (double) out.getSink().getNumReady());
                highest = std::max (highest, (double) out.getSink().getNumReady());
            }
        };
        t.run (60.0);

        EXPECT_EQ (out.getUnderruns(), 0);
        EXPECT_EQ (out.getOverflows(), 0);
        EXPECT_TRUE (out.isPrimed());
        EXPECT_NEAR (out.getSmoothedFill(), 4096.0, 1200.0);
        EXPECT_GT (lowest, 0.0);
        EXPECT_LT (highest, 8191.0);
        // The trim has learnt the crystal's error (the engine's clock against the card's).
        EXPECT_NEAR (out.getTrim(), 1.0 / c.factor - 1.0, 0.0015);
    }
}

/** A machine pause: the card's clock stops for 60 ms once and drops the time it lost
    (as a card driven by a timer does), so 60 ms more wait in the buffer than before.
    No glitch, and the fill is back near its target within two minutes. */
TEST (SecondaryOutputPlayback, ACardThatLoses60MsOnceRecoversWithoutAGlitch)
{
    struct Case { double rate, factor; };
    const Case cases[] = { { 48000, 1.0 }, { 48000, 1.0001 }, { 48000, 0.9999 }, { 44100, 1.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz x " << c.factor);
        FakeCardType type;
        type.recordFrames = 0;
        type.add (card ("Paused", c.factor, c.rate));
        SecondaryOutput out;
        ASSERT_TRUE (out.open (type, "Paused", 48000.0, 2));
        Timeline t (out, *cardOf (out));
        t.run (30.0);
        ASSERT_TRUE (out.isPrimed());

        t.nextCard += 0.060;

        double highest = 0.0, worst = 0.0;
        t.afterPull = [&]
        {
            highest = std::max (highest, out.getSmoothedFill());
            if (t.now > 150.0)
                worst = std::max (worst, std::abs (out.getSmoothedFill() - drift::primeFrames));
        };
        t.run (150.0);
        t.run (30.0);

        EXPECT_GT (highest, drift::primeFrames + 2000.0) << "the pause left the buffer fuller";

        EXPECT_EQ (out.getUnderruns(), 0);
        EXPECT_EQ (out.getOverflows(), 0);
        EXPECT_TRUE (out.isPrimed());
        EXPECT_LE (worst, 1024.0) << "the fill settles within a block of its target from 120 s on";
    }
}

/** A 48 kHz card with 2048-frame periods is fed 1024-frame blocks: twice as many
    writes as reads, so the moments of the two cross only slowly as the clocks drift.
    A fill read as the plain count jumps by a block at each crossing and the ratio
    swings by some 2,000 ppm; read at the card's moment it follows the drift. */
TEST (SecondaryOutputPlayback, TheRatioHoldsTheNeededCorrectionWhereClockAndCardPeriodsCross)
{
    for (const double factor : { 1.0001, 0.9999 })
    {
        SCOPED_TRACE (testing::Message() << "card x " << factor);
        FakeCardType type;
        type.recordFrames = 0;
        type.add (card ("Crossing", factor));
        SecondaryOutput out;
        ASSERT_TRUE (out.open (type, "Crossing", 48000.0, 2));
        Timeline t (out, *cardOf (out));
        t.run (200.0);

        const double needed = 1.0 / factor; // input frames per output frame
        double worst = 0.0;
        t.afterPull = [&] { worst = std::max (worst, std::abs (out.getLastRatio() - needed)); };
        t.run (200.0);

        EXPECT_LT (worst, 300e-6);
        EXPECT_EQ (out.getUnderruns(), 0);
        EXPECT_EQ (out.getOverflows(), 0);
    }
}

TEST (SecondaryOutputPlayback, ACardOnePercentOffIsBeyondTheCorrection)
{
    struct Case { double factor; bool underruns, overflows; };
    // Fast: it consumes 0.5 % more than any correction gives. Slow: the excess piles up.
    const Case cases[] = { { 1.01, true, false }, { 0.99, false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.factor);
        FakeCardType type;
        type.add (card ("Off", c.factor));
        SecondaryOutput out;
        ASSERT_TRUE (out.open (type, "Off", 48000.0, 2));
        Timeline t (out, *cardOf (out));
        t.run (60.0);
        EXPECT_EQ (out.getUnderruns() > 0, c.underruns);
        EXPECT_EQ (out.getOverflows() > 0, c.overflows);
    }
}

TEST (SecondaryOutputPlayback, ASineThroughA44kCardKeepsItsPitchChannelsAndContinuity)
{
    FakeCardType type;
    type.add (card ("CD", 1.0, 44100.0));
    SecondaryOutput out;
    ASSERT_TRUE (out.open (type, "CD", 48000.0, 2));
    auto& dev = *cardOf (out);

    Timeline t (out, dev);
    const double w = 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0;
    t.signal = [w] (std::int64_t i, int ch) { return (float) ((ch == 0 ? 0.5 : -0.25) * std::sin (w * (double) i)); };
    t.run (6.0);
    ASSERT_EQ (out.getUnderruns(), 0);

    // From one second in (well past priming): 1 kHz at 44.1 kHz.
    const auto& left = dev.recorded[0];
    const auto& right = dev.recorded[1];
    const size_t from = 44100, to = left.size();
    ASSERT_GT (to, from + 44100 * 4);

    int crossings = 0;
    size_t first = 0, last = 0;
    float maxStep = 0.0f, peak = 0.0f, worstMirror = 0.0f;
    for (size_t i = from; i < to; ++i)
    {
        if (left[i - 1] < 0.0f && left[i] >= 0.0f)
        {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
        maxStep = std::max (maxStep, std::abs (left[i] - left[i - 1]));
        peak = std::max (peak, std::abs (left[i]));
        worstMirror = std::max (worstMirror, std::abs (right[i] + 0.5f * left[i]));
    }
    const double hz = (crossings - 1) * 44100.0 / (double) (last - first);
    // Drift correction bends the pitch by at most 0.5 %; an inverted ratio misses by 15 %.
    EXPECT_NEAR (hz, 1000.0, 5.0);
    EXPECT_NEAR (peak, 0.5f, 0.01f);
    const float sineStep = (float) (0.5 * 2.0 * juce::MathConstants<double>::pi * 1000.0 / 44100.0);
    EXPECT_LT (maxStep, sineStep * 1.02f);               // no click at a wrap or a block edge
    EXPECT_LT (worstMirror, 0.01f);                      // channels neither swapped nor mixed
}

TEST (SecondaryOutputPlayback, TheCardCallbackAllocatesNothing)
{
    FakeCardType type;
    type.add (card ("A", 1.002));
    auto eight = card ("Eight", 0.998, 44100.0, 8);
    type.add (eight);

    for (auto name : { "A", "Eight" })
    {
        SecondaryOutput out;
        ASSERT_TRUE (out.open (type, name, 48000.0, 8));
        auto& dev = *cardOf (out);
        Timeline t (out, dev);
        t.signal = [] (std::int64_t i, int) { return (float) std::sin (0.02 * (double) i); };
        t.run (0.5); // primed and playing

        std::int64_t allocations = -1;
        t.pullCard = [&]
        {
            test::AllocationGuard guard;
            dev.pull();
            allocations = std::max (allocations, guard.allocations());
        };
        t.run (2.0);
        EXPECT_EQ (allocations, 0) << name;
        EXPECT_TRUE (out.isPrimed());
    }
}

TEST (SecondaryOutputPlayback, ChannelsBeyondTheOpenedOnesStaySilent)
{
    SecondaryOutput out;
    out.openDetached (2, 48000.0, 48000.0);
    std::vector<float> ones (1024, 1.0f);
    const float* src[] = { ones.data(), ones.data() };
    for (int i = 0; i < 6; ++i)
        out.getSink().write (src, 2, 1024);

    juce::AudioBuffer<float> card (4, 512);
    card.clear();
    for (int c = 0; c < 4; ++c)
        card.setSample (c, 10, 9.0f); // stale contents must be cleared
    const juce::AudioIODeviceCallbackContext context;
    out.audioDeviceIOCallbackWithContext (nullptr, 0, card.getArrayOfWritePointers(), 4, 512, context);

    EXPECT_GT (card.getMagnitude (0, 100, 400), 0.9f);
    EXPECT_GT (card.getMagnitude (1, 100, 400), 0.9f);
    EXPECT_EQ (card.getMagnitude (2, 0, 512), 0.0f);
    EXPECT_EQ (card.getMagnitude (3, 0, 512), 0.0f);
}

/** The card's own thread at its true rate, fed by a clock thread of the test: it plays
    what the clock writes and stops by itself. Loose on timing: the machine may be loaded
    (or pause), so an underrun may come between. */
TEST (SecondaryOutputPlayback, ARealCardThreadPlaysWhatTheClockWrites)
{
    FakeCardType type;
    type.threadedDevices = true;
    type.add (card ("Threaded", 1.003));
    SecondaryOutput out;
    ASSERT_TRUE (out.open (type, "Threaded", 48000.0, 2));
    auto& dev = *cardOf (out);

    std::atomic<bool> stop { false };
    std::thread clock ([&]
    {
        std::vector<float> block (1024, 0.2f);
        const float* src[] = { block.data(), block.data() };
        const auto t0 = std::chrono::steady_clock::now();
        for (long k = 1; ! stop; ++k)
        {
            if (out.getSink().isAccepting())
                out.getSink().write (src, 2, 1024);
            std::this_thread::sleep_until (t0 + std::chrono::duration<double> (k * 1024 / 48000.0));
        }
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < deadline && dev.pulls.load() < 40)
        juce::Thread::sleep (20);
    dev.stop(); // joins the card's thread
    stop = true;
    clock.join();

    // On a loaded machine the clock thread may come late and the card underrun: the
    // level then steps to silence (the interpolator rings a little at the step) and
    // back once primed. What it plays in between is the clock's level.
    EXPECT_GE (dev.pulls.load(), 40);
    std::vector<float> sounding;
    for (auto s : dev.recorded[0])
        if (std::abs (s) > 0.01f)
            sounding.push_back (s);
    ASSERT_FALSE (sounding.empty());
    std::nth_element (sounding.begin(), sounding.begin() + (long) sounding.size() / 2, sounding.end());
    EXPECT_NEAR (sounding[sounding.size() / 2], 0.2f, 0.001f);
    EXPECT_LT (*std::max_element (sounding.begin(), sounding.end()), 0.25f);
    out.release();
    EXPECT_FALSE (out.holdsDevice());
}

//==============================================================================
class SecondaryOutputPlanTest : public testing::Test
{
protected:
    SecondaryOutputPlanTest()
    {
        type->add (card ("A"));
        type->add (card ("B"));
        auto eight = card ("Eight", 1.0, 48000.0, 8);
        type->add (eight);
        type->add (card ("C"));
        type->add (card ("D"));
        type->add (card ("E"));
        other->add (card ("Other"));
    }

    std::unique_ptr<SecondaryOutput> make (const juce::String& name, int channels = 2)
    {
        auto o = std::make_unique<SecondaryOutput>();
        EXPECT_TRUE (o->open (*type, name, 48000.0, channels));
        return o;
    }

    static std::vector<const SecondaryOutput*> view (const std::vector<std::unique_ptr<SecondaryOutput>>& list)
    {
        std::vector<const SecondaryOutput*> v;
        for (auto& o : list)
            v.push_back (o.get());
        return v;
    }

    static SecondaryOutputSpec spec (const juce::String& name, int channels = 2, const juce::String& typeName = "FakeCards")
    {
        return { typeName, name, channels };
    }

    FakeCardType* type = new FakeCardType();
    FakeCardType* other = new FakeCardType ("OtherCards");
    FakeManager manager { { type, other } };
};

TEST_F (SecondaryOutputPlanTest, TheSameSpecsReuseEveryOutputWithoutAConflict)
{
    std::vector<std::unique_ptr<SecondaryOutput>> outs;
    outs.push_back (make ("A"));
    outs.push_back (make ("B"));

    const auto plan = planSecondaryOutputs (view (outs), { spec ("A"), spec ("B") });
    EXPECT_FALSE (plan.conflict);
    EXPECT_EQ (plan.reuse, (std::vector<int> { 0, 1 }));
    EXPECT_TRUE (plan.leftovers.empty());

    // Swapped order: still reused, in the new order.
    const auto swapped = planSecondaryOutputs (view (outs), { spec ("B"), spec ("A", 2, "Another type") });
    EXPECT_FALSE (swapped.conflict);
    EXPECT_EQ (swapped.reuse, (std::vector<int> { 1, 0 }));
}

TEST_F (SecondaryOutputPlanTest, OutputsThatNoLongerFitConflict)
{
    struct Case { const char* what; std::function<void (std::vector<std::unique_ptr<SecondaryOutput>>&)> change;
                  std::vector<SecondaryOutputSpec> specs; std::vector<int> conflicting; std::vector<int> reuse; std::vector<int> leftovers; };
    const Case cases[] = {
        { "more channels wanted", {}, { spec ("A"), spec ("Eight", 6) }, { 1 }, { 0, -1 }, {} },
        { "fewer channels wanted", {}, { spec ("A"), spec ("Eight", 1) }, {}, { 0, 1 }, {} },
        { "lost", [] (auto& o) { o[0]->markLost(); }, { spec ("A"), spec ("Eight", 2) }, { 0 }, { -1, 1 }, {} },
        { "stopped", [] (auto& o) { o[1]->getDevice()->stop(); }, { spec ("A"), spec ("Eight", 2) }, { 1 }, { 0, -1 }, {} },
        { "released", [] (auto& o) { o[0]->release(); }, { spec ("A") }, { 0 }, { -1 }, { 1 } },
        { "lost, no spec names it", [] (auto& o) { o[0]->markLost(); }, { spec ("Eight", 2) }, {}, { 1 }, { 0 } },
        { "one name twice, once too wide", {}, { spec ("A"), spec ("A", 8) }, {}, { 0, -1 }, { 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::unique_ptr<SecondaryOutput>> outs;
        outs.push_back (make ("A"));
        outs.push_back (make ("Eight", 2));
        if (c.change)
            c.change (outs);

        const auto plan = planSecondaryOutputs (view (outs), c.specs);
        EXPECT_EQ (plan.conflict, ! c.conflicting.empty());
        EXPECT_EQ (plan.conflicting, c.conflicting);
        EXPECT_EQ (plan.reuse, c.reuse);
        EXPECT_EQ (plan.leftovers, c.leftovers);
    }
}

TEST_F (SecondaryOutputPlanTest, FiveSpecsGiveFourAndLeftoversGoLastFirst)
{
    std::vector<std::unique_ptr<SecondaryOutput>> outs;
    outs.push_back (make ("A"));
    outs.push_back (make ("B"));
    outs.push_back (make ("C"));

    const auto plan = planSecondaryOutputs (view (outs), { spec ("D"), spec ("E"), spec ("B"), spec ("C"), spec ("A") });
    EXPECT_EQ (plan.specs.size(), 4u);
    EXPECT_EQ (plan.reuse, (std::vector<int> { -1, -1, 1, 2 }));
    EXPECT_EQ (plan.leftovers, (std::vector<int> { 0 }));

    const auto none = planSecondaryOutputs (view (outs), {});
    EXPECT_EQ (none.leftovers, (std::vector<int> { 2, 1, 0 }));
    EXPECT_FALSE (none.conflict);
}

TEST_F (SecondaryOutputPlanTest, NewOutputsOpenOnlyWhereTheirTypeListsThem)
{
    const double rate = secondaryEngineRate (manager); // no current device
    EXPECT_DOUBLE_EQ (rate, 48000.0);

    const std::vector<SecondaryOutputSpec> specs = {
        spec ("A"),
        spec ("Other", 2, "OtherCards"),
        spec ("A", 2, "Windows Audio"), // a type this system does not have opens nothing
        spec ("B", 2, ""),              // empty: the first type
    };
    type->setListed ("C", false);

    std::vector<std::unique_ptr<SecondaryOutput>> owned;
    std::vector<SecondaryOutput*> outs;
    for (const auto& s : specs)
    {
        owned.push_back (openSecondaryOutput (manager, s, rate));
        outs.push_back (owned.back().get());
    }
    owned.push_back (openSecondaryOutput (manager, spec ("C"), rate)); // not listed: not even tried
    EXPECT_FALSE (owned.back()->holdsDevice());

    EXPECT_TRUE (outs[0]->holdsDevice());
    EXPECT_TRUE (outs[1]->holdsDevice());
    EXPECT_FALSE (outs[2]->holdsDevice());
    EXPECT_TRUE (outs[3]->holdsDevice());
    EXPECT_GT (type->scans, 0);
    EXPECT_EQ (findSpecDeviceType (manager, ""), type);
    EXPECT_EQ (findSpecDeviceType (manager, "OtherCards"), other);
    EXPECT_EQ (findSpecDeviceType (manager, "ASIO"), nullptr);

    EXPECT_EQ (missingSecondaryDevices (specs, outs), juce::StringArray ("A"));

    const auto taps = tapsFor (outs);
    ASSERT_EQ (taps.size(), 4u);
    EXPECT_EQ (taps[1].output, &outs[1]->getSink());
    EXPECT_EQ (taps[1].channels, 2);
}

TEST_F (SecondaryOutputPlanTest, NeutralRoutingReachesNoCard)
{
    const auto routes = neutralRoutes();
    ASSERT_EQ (routes.size(), 1u);
    EXPECT_EQ (routes[0].zone, juce::Uuid ("00000000000000000000000000000002"));
    EXPECT_EQ (routes[0].channel, 0);
    EXPECT_FALSE (routes[0].stereo);
    EXPECT_FALSE (routes[0].enabled);
    EXPECT_EQ (routes[0].gain, 1.0f);
    EXPECT_EQ (routes[0].deviceIndex, 0);
    EXPECT_EQ (routes[0].source, -1);
}

TEST_F (SecondaryOutputPlanTest, AVanishedCardIsMarkedLostAndAReturningOneAsksForARebuild)
{
    auto a = make ("A");
    auto b = make ("B");
    std::vector<SecondaryOutput*> outs { a.get(), b.get() };

    EXPECT_FALSE (markVanishedOutputs (outs, listRealDeviceNames (manager, false)));
    EXPECT_FALSE (a->isLost());

    type->setListed ("B", false);
    EXPECT_TRUE (markVanishedOutputs (outs, listRealDeviceNames (manager, false)));
    EXPECT_TRUE (b->isLost());
    EXPECT_FALSE (a->isLost());

    // The rebuild replaces it by an output without a device, listed as missing.
    const std::vector<SecondaryOutputSpec> specs { spec ("A"), spec ("B") };
    const auto plan = planSecondaryOutputs ({ a.get(), b.get() }, specs);
    EXPECT_EQ (plan.conflicting, (std::vector<int> { 1 }));
    auto replacement = openSecondaryOutput (manager, specs[1], 48000.0);
    EXPECT_FALSE (replacement->holdsDevice());
    const auto missing = missingSecondaryDevices (specs, { a.get(), replacement.get() });
    EXPECT_EQ (missing, juce::StringArray ("B"));

    EXPECT_FALSE (anyMissingDeviceListed (missing, listRealDeviceNames (manager, false)));
    type->setListed ("B", true);
    EXPECT_TRUE (anyMissingDeviceListed (missing, listRealDeviceNames (manager, false)));
}
} // namespace cue
