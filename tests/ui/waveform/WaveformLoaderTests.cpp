#include "platform/RegularFile.h"
#include "support/GatedAudioReader.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "ui/waveform/WaveformLoader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace cue::waveform
{
namespace
{
    using namespace cue::test;

    /** Waits until every worker of earlier loaders has ended. */
    bool workersEnded() { return pumpUntil ([] { return Loader::runningWorkers() == 0; }, 30000); }

    class WaveformLoaderTest : public IsolatedTest
    {
    protected:
        ~WaveformLoaderTest() override { EXPECT_TRUE (workersEnded()); }
    };
} // namespace

TEST_F (WaveformLoaderTest, ReadsTheWholeFileInTheBackground)
{
    const auto file = temp.file ("sine.wav");
    WavSpec spec;
    spec.frames = 48000 * 5;
    spec.signal = Signal::sine;
    spec.level = 0.5f;
    spec.frequency = 100.0;
    spec.channelGains = { 1.0f, 0.25f };
    ASSERT_TRUE (writeWav (file, spec));

    Loader loader (file, standardReaderOpener());
    std::vector<LoadState> seen;
    loader.onChange = [&] { seen.push_back (loader.getState()); };
    EXPECT_EQ (loader.getState(), LoadState::opening);
    EXPECT_EQ (loader.getLevels(), nullptr);

    ASSERT_TRUE (pumpUntil ([&] { return loader.getState() == LoadState::complete; }, 30000));
    EXPECT_EQ (seen, (std::vector<LoadState> { LoadState::reading, LoadState::complete }));

    const auto* levels = loader.getLevels();
    ASSERT_NE (levels, nullptr);
    EXPECT_TRUE (levels->isComplete());
    EXPECT_EQ (levels->getNumFrames(), spec.frames);
    EXPECT_EQ (levels->getNumChannels(), 2);
    EXPECT_DOUBLE_EQ (levels->getSampleRate(), 48000.0);
    const auto top = levels->getNumLevels() - 1;
    EXPECT_NEAR (levels->points (top, 0)[0].high, 16384, 2);
    EXPECT_NEAR (levels->points (top, 0)[0].low, -16384, 2);
    EXPECT_NEAR (levels->points (top, 1)[0].high, 4096, 2);
}

TEST_F (WaveformLoaderTest, ADetailHoldsTheSamplesOfTheStretchAskedFor)
{
    const auto file = temp.file ("ramp.wav");
    WavSpec spec;
    spec.frames = 200000;
    spec.signal = Signal::ramp;
    spec.channels = 1;
    ASSERT_TRUE (writeWav (file, spec));

    Loader loader (file, standardReaderOpener());
    loader.requestDetail ({ 100003, 100503, 1 }); // asked for before the file is even open
    ASSERT_TRUE (pumpUntil ([&] { return loader.getDetail() != nullptr; }, 30000));
    const auto* detail = loader.getDetail();
    EXPECT_EQ (detail->startFrame, 100003);
    EXPECT_EQ (detail->numPoints, 500);
    for (std::int64_t p = 0; p < detail->numPoints; p += 37)
    {
        const auto expected = peakFromFloat (expectedSample (spec, 0, 100003 + p));
        EXPECT_EQ (detail->points (0)[p].high, expected) << p;
        EXPECT_EQ (detail->points (0)[p].low, expected) << p;
    }

    // Four frames a point, aligned to its step; a stretch past the end is cut to the file.
    loader.requestDetail ({ 199990, 250000, 4 });
    ASSERT_TRUE (pumpUntil ([&] { return loader.getDetail() != detail; }, 30000));
    detail = loader.getDetail();
    EXPECT_EQ (detail->startFrame, 199988);
    EXPECT_EQ (detail->framesPerPoint, 4);
    EXPECT_EQ (detail->numPoints, 3);
    EXPECT_EQ (detail->points (0)[0].high, peakFromFloat (expectedSample (spec, 0, 199991)));
    EXPECT_EQ (detail->points (0)[0].low, peakFromFloat (expectedSample (spec, 0, 199988)));
}

TEST_F (WaveformLoaderTest, WhatCannotBeReadFailsWithoutBlocking)
{
    const auto fifo = temp.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto garbage = temp.file ("garbage.wav");
    ASSERT_TRUE (garbage.replaceWithText ("RIFF? not really"));
    const auto folder = temp.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_FALSE (platform::isRegularFile (fifo));
    EXPECT_FALSE (platform::isRegularFile (folder));
    EXPECT_TRUE (platform::isRegularFile (garbage));

    // A FIFO without a writer would hold a reader in open() for ever: it is refused
    // before it is opened, so the worker ends.
    for (const auto& file : { fifo, garbage, folder, temp.file ("missing.wav") })
    {
        Loader loader (file, standardReaderOpener());
        EXPECT_TRUE (pumpUntil ([&] { return loader.getState() == LoadState::failed; }, 30000)) << file.getFileName();
        EXPECT_EQ (loader.getLevels(), nullptr);
    }
    EXPECT_TRUE (workersEnded());
}

TEST_F (WaveformLoaderTest, ClosingCancelsAStalledWorkerWithoutWaitingForIt)
{
    const auto file = temp.file ("long.wav");
    WavSpec spec;
    spec.frames = 48000 * 60;
    spec.format = SampleFormat::int16;
    ASSERT_TRUE (writeWav (file, spec));

    auto gate = std::make_shared<ReadGate>();
    gate->close();
    const int before = Loader::runningWorkers();
    {
        Loader loader (file, gatedReaderOpener (gate));
        EXPECT_EQ (Loader::runningWorkers(), before + 1);
        ASSERT_TRUE (pumpUntil ([&] { return gate->readsWaiting() == 1; }, 30000));
        ASSERT_TRUE (pumpUntil ([&] { return loader.getState() == LoadState::reading; }, 30000));
        // The destructor returns while the worker is held in its read: were it waiting
        // for the worker, this test would never get past the end of this scope.
    }
    EXPECT_EQ (gate->readsWaiting(), 1);
    EXPECT_EQ (Loader::runningWorkers(), before + 1);

    gate->open();
    EXPECT_TRUE (workersEnded());
    EXPECT_EQ (gate->readsStarted(), 1); // the held read was the last one
    EXPECT_FALSE (gate->timedOut());
}

TEST_F (WaveformLoaderTest, ALateResultForAGoneLoaderIsDropped)
{
    const auto file = temp.file ("short.wav");
    WavSpec spec;
    spec.frames = 48000;
    ASSERT_TRUE (writeWav (file, spec));

    // The worker finishes and posts while nobody pumps the messages; the loader is gone
    // by the time they run.
    auto gate = std::make_shared<ReadGate>();
    {
        Loader loader (file, gatedReaderOpener (gate));
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        while (gate->readsStarted() < 2 && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (1);
    }
    EXPECT_TRUE (workersEnded());
    pumpMessages (50);
}
} // namespace cue::waveform
