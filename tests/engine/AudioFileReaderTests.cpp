// Files the audio readers must not trust: things that are not regular files, headers
// that claim more than the file holds, files cut short while they are read, and
// silence that would slow the analysis down with subnormal numbers.

#include "engine/AudioFileReader.h"
#include "engine/LoudnessAnalysis.h"
#include "engine/PlaybackProcessor.h"
#include "engine/VirtualDevice.h"
#include "support/FifoFixture.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace cue
{
namespace
{
using test::SampleFormat;
using namespace std::chrono_literals;

struct AudioFileFixture : ::testing::Test
{
    test::TempFolder temp;
    juce::AudioFormatManager formats;

    void SetUp() override { formats.registerBasicFormats(); }

    juce::File write (const juce::String& name, const test::WavSpec& spec)
    {
        const auto file = temp.file (name);
        EXPECT_TRUE (test::writeWav (file, spec));
        return file;
    }

    /** A copy of `file` whose last `cutFrames` frames of data are gone; the header still
        claims them. */
    juce::File truncatedCopy (const juce::File& file, const juce::String& name, std::int64_t frames,
                              int bytesPerFrame, std::int64_t cutFrames, int extraBytes = 0)
    {
        const auto copy = temp.file (name);
        EXPECT_TRUE (file.copyFileTo (copy));
        const auto header = file.getSize() - frames * bytesPerFrame;
        std::filesystem::resize_file (copy.getFullPathName().toStdString(),
                                      (std::uintmax_t) (header + (frames - cutFrames) * bytesPerFrame + extraBytes));
        return copy;
    }

    std::int64_t lengthOf (const juce::File& file)
    {
        const auto reader = createAudioFileReader (formats, file);
        return reader != nullptr ? reader->lengthInSamples : -1;
    }
};

/** An 8-bit mono file of a constant half scale: a zero byte read in its place is -1. */
test::WavSpec halfScale8 (std::int64_t frames)
{
    test::WavSpec spec;
    spec.format = SampleFormat::uint8;
    spec.channels = 1;
    spec.frames = frames;
    spec.signal = test::Signal::dc;
    spec.level = 0.5f;
    return spec;
}

test::WavSpec sine (SampleFormat format, std::int64_t frames, int channels = 1, float level = 0.1f)
{
    test::WavSpec spec;
    spec.format = format;
    spec.frames = frames;
    spec.channels = channels;
    spec.signal = test::Signal::sine;
    spec.level = level;
    spec.frequency = 997.0;
    return spec;
}

//==============================================================================
TEST_F (AudioFileFixture, WhatIsNotARegularFileIsRefusedAtOnce)
{
    const auto fifo = temp.file ("pipe.wav");
    ASSERT_TRUE (test::makeFifo (fifo));
    const auto linkToFifo = temp.file ("link.wav");
    ASSERT_TRUE (fifo.createSymbolicLink (linkToFifo, true));
    const auto folder = temp.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& file : { fifo, linkToFifo, folder, juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (file.getFullPathName());

        LoudnessResult analysed;
        analysed.ok = true;
        EXPECT_TRUE (test::returnsWhileNoWriterOpens (fifo, [&] { analysed = analyseLoudness (formats, file, 0.0, 0.0); }));
        EXPECT_FALSE (analysed.ok);
        EXPECT_EQ (analysed.integratedLufs, -70.0);

        PlaybackProcessor player;
        player.prepareToPlay (48000.0, 512);
        VoiceRequest request;
        request.file = file;
        request.cueId = juce::Uuid();
        bool started = true;
        EXPECT_TRUE (test::returnsWhileNoWriterOpens (fifo, [&] { started = player.startVoice (request); }));
        EXPECT_FALSE (started);
        EXPECT_EQ (player.getVoice (0).getState(), Voice::idle);
    }
}

struct TruncationCase
{
    SampleFormat format;
    int channels;
    int extraBytes; // a partial frame left after the cut
};

class TruncatedPcm : public AudioFileFixture, public ::testing::WithParamInterface<TruncationCase> {};

TEST_P (TruncatedPcm, AnalysesOnlyTheFramesTheFileHolds)
{
    const auto [format, channels, extraBytes] = GetParam();
    constexpr std::int64_t frames = 96000, cut = 40000;
    const int bytesPerFrame = channels * test::bitsOf (format) / 8;

    const auto whole = write ("whole.wav", sine (format, frames, channels));
    const auto truncated = truncatedCopy (whole, "cut.wav", frames, bytesPerFrame, cut, extraBytes);
    const auto intact = write ("intact.wav", sine (format, frames - cut, channels));

    EXPECT_EQ (lengthOf (whole), frames);
    EXPECT_EQ (lengthOf (truncated), frames - cut);

    // The cut file measures exactly as a file that was written that short: no made-up
    // samples (zero bytes, full-scale negative in an 8-bit file) enter the figures.
    const auto got = analyseLoudness (formats, truncated, 0.0, 0.0);
    const auto expected = analyseLoudness (formats, intact, 0.0, 0.0);
    ASSERT_TRUE (got.ok);
    EXPECT_DOUBLE_EQ (got.integratedLufs, expected.integratedLufs);
    EXPECT_DOUBLE_EQ (got.samplePeakDb, expected.samplePeakDb);
    EXPECT_DOUBLE_EQ (got.peakWithoutSpikesDb, expected.peakWithoutSpikesDb);
    EXPECT_LT (got.samplePeakDb, -19.0) << "a -20 dBFS sine";
}

INSTANTIATE_TEST_SUITE_P (Formats, TruncatedPcm,
                          ::testing::Values (TruncationCase { SampleFormat::uint8, 1, 0 },
                                             TruncationCase { SampleFormat::uint8, 2, 1 },
                                             TruncationCase { SampleFormat::int16, 2, 3 },
                                             TruncationCase { SampleFormat::int24, 1, 0 }));

TEST_F (AudioFileFixture, AHeaderClaimingBillionsOfFramesReadsAsWhatTheFileHolds)
{
    // A 44-byte WAV header (8-bit mono) claiming 2^32 - 2 frames, and nothing after it.
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) 0xfffffffe);
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (1);        // PCM
    header.writeShort (1);        // channels
    header.writeInt (48000);
    header.writeInt (48000);      // bytes per second
    header.writeShort (1);        // bytes per frame
    header.writeShort (8);        // bits
    header.write ("data", 4);
    header.writeInt ((int) 0xfffffffe);
    const auto empty = temp.file ("empty.wav");
    ASSERT_TRUE (empty.replaceWithData (header.getData(), header.getDataSize()));
    ASSERT_EQ (empty.getSize(), 44);

    EXPECT_EQ (lengthOf (empty), 0);
    EXPECT_FALSE (analyseLoudness (formats, empty, 0.0, 0.0).ok) << "an empty range is not analysed";

    // The same header followed by one second of audio.
    juce::MemoryBlock withData (header.getData(), header.getDataSize());
    juce::HeapBlock<unsigned char> second (48000);
    for (int i = 0; i < 48000; ++i)
        second[i] = (unsigned char) (128 + (i % 2 == 0 ? 10 : -10));
    withData.append (second.get(), 48000);
    const auto short1s = temp.file ("second.wav");
    ASSERT_TRUE (short1s.replaceWithData (withData.getData(), withData.getSize()));
    EXPECT_EQ (lengthOf (short1s), 48000);
    EXPECT_TRUE (analyseLoudness (formats, short1s, 0.0, 0.0).ok);

    // A FLAC stream header claiming 2^36 - 1 frames with no frame after it: limited to
    // what 42 bytes could encode.
    juce::MemoryOutputStream flac;
    flac.write ("fLaC", 4);
    const unsigned char streamInfo[] = {
        0x80, 0x00, 0x00, 0x22,             // last metadata block, STREAMINFO, 34 bytes
        0x10, 0x00, 0x10, 0x00,             // block sizes 4096
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // frame sizes unknown
        0x0b, 0xb8, 0x00, 0xff,             // 48000 Hz, 1 channel, 16 bits, top 4 bits of the count
        0xff, 0xff, 0xff, 0xff,             // the rest of the count: 2^36 - 1 frames
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 // MD5 not set
    };
    flac.write (streamInfo, sizeof (streamInfo));
    const auto flacFile = temp.file ("empty.flac");
    ASSERT_TRUE (flacFile.replaceWithData (flac.getData(), flac.getDataSize()));
    const auto flacLength = lengthOf (flacFile);
    if (flacLength >= 0)
    {
        EXPECT_LE (flacLength, 1 << 20);
        analyseLoudness (formats, flacFile, 0.0, 0.0); // returns: the length is bounded
    }
}

TEST_F (AudioFileFixture, AFileCutShortAfterOpeningFailsTheReadAndEndsThere)
{
    constexpr std::int64_t frames = 48000;
    const auto file = write ("dc8.wav", halfScale8 (frames));

    const auto reader = createAudioFileReader (formats, file);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, frames);

    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) (file.getSize() - frames / 2));

    juce::AudioBuffer<float> buffer (1, 10000);
    EXPECT_FALSE (reader->read (&buffer, 0, 10000, 20000, true, true)) << "the read found the end early";
    EXPECT_EQ (reader->lengthInSamples, frames / 2);

    // Read again, the frames up to the end found are there and nothing after them.
    buffer.clear();
    EXPECT_TRUE (reader->read (&buffer, 0, 10000, 20000, true, true));
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ (buffer.getSample (0, i), i < frames / 2 - 20000 ? 0.5f : 0.0f) << i;

    // Beyond the new end there is nothing to read, and nothing fails.
    EXPECT_TRUE (reader->read (&buffer, 0, 1000, 30000, true, true));
    EXPECT_EQ (buffer.getMagnitude (0, 0, 1000), 0.0f);
}

TEST_F (AudioFileFixture, AVoiceWhoseFileIsCutShortWhilePlayingEndsItsDataThere)
{
    constexpr double rate = 48000.0;
    constexpr int block = 4800;
    constexpr std::int64_t frames = (std::int64_t) (30 * rate), keptFrames = (std::int64_t) (20 * rate);
    const auto file = write ("long8.wav", halfScale8 (frames));

    PlaybackProcessor player;
    player.prepareToPlay (rate, block);
    VoiceRequest request;
    request.file = file;
    request.cueId = juce::Uuid();
    ASSERT_TRUE (player.startVoice (request));

    // The read-ahead holds at most ten seconds: the last ten of the file are read
    // after the cut.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) (file.getSize() - (frames - keptFrames)));

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, block);
    std::int64_t position = 0, wrong = 0;

    while (position < (std::int64_t) (25 * rate))
    {
        ASSERT_TRUE (player.waitForReadAhead (10000));
        buffer.clear();
        player.processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
        {
            const float expected = position + i < keptFrames ? 0.5f : 0.0f;
            if (std::abs (buffer.getSample (0, i) - expected) > 1.0e-6f)
                ++wrong;
        }
        position += block;
    }
    EXPECT_EQ (wrong, 0) << "after the cut the voice is silent: no made-up samples, which would be full-scale negative";
}

//==============================================================================
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** CPU time of the meter over `seconds` of what `sample` gives, after one second of noise. */
double meterCost (double seconds, const std::function<float (std::int64_t)>& sample)
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 4096;
    LoudnessMeter meter (rate, 2, (std::int64_t) ((seconds + 1.0) * rate));
    std::vector<float> left (chunk), right (chunk);
    const float* channels[] = { left.data(), right.data() };
    std::minstd_rand random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    auto feed = [&] (std::int64_t count, const std::function<float (std::int64_t)>& source)
    {
        for (std::int64_t done = 0; done < count; done += chunk)
        {
            for (int i = 0; i < chunk; ++i)
                left[(size_t) i] = right[(size_t) i] = source (done + i);
            meter.process (channels, chunk);
        }
    };

    feed ((std::int64_t) rate, [&] (std::int64_t) { return noise (random); });
    const auto start = threadCpuSeconds();
    feed ((std::int64_t) (seconds * rate), sample);
    const auto cost = threadCpuSeconds() - start;
    meter.finish();
    return cost;
}

TEST (LoudnessDenormals, SilenceAfterNoiseCostsAboutWhatNoiseCosts)
{
    // The caller's thread has denormals on (the default); the analysis must not depend on it.
    std::minstd_rand random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    double best = 1e9;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Filling the buffers costs the same in both runs; the filters are what differ.
        const double noiseCost = meterCost (20.0, [&] (std::int64_t) { return noise (random); });
        const double silenceCost = meterCost (20.0, [&] (std::int64_t) { (void) noise (random); return 0.0f; });
        best = std::min (best, silenceCost / noiseCost);
    }
    EXPECT_LT (best, 2.0) << "subnormal filter states cost many times a normal sample";
}

TEST (LoudnessDenormals, TheClockThreadRunsWithDenormalsFlushed)
{
    VirtualClock clock;
    std::atomic<int> ticks { 0 }, flushed { 0 };
    clock.sampleRate = 48000.0;
    clock.bufferSize = 256;
    clock.tick = [&] (int)
    {
        if (juce::FloatVectorOperations::areDenormalsDisabled())
            ++flushed;
        ++ticks;
    };
    ASSERT_TRUE (clock.startThread());

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ticks < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (1ms);
    clock.stopClock();

    ASSERT_GE (ticks.load(), 3);
    EXPECT_EQ (flushed.load(), ticks.load());
}
} // namespace
} // namespace cue
