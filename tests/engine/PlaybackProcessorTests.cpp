/*
 * Exercises PlaybackProcessor the way a host drives it: each test writes WAV fixtures into a
 * temporary folder, starts voices from VoiceRequests, waits for their read-ahead, then renders
 * fixed-size blocks through processBlock and checks single samples against values worked out from
 * the fixture signal and the expected envelope. The fixture prepares the player at 48 kHz with
 * 1024-frame blocks before every test, so every frame number below is milliseconds × 48. Fades,
 * seeks and updates are issued between renders; on streamed voices a seek or update is taken by an
 * empty block followed by another read-ahead wait (takeSeek). The last two tests call processBlock
 * on a second thread while the test thread sends commands, counting allocations and checking that
 * everything ends silent.
 */
#include "engine/PlaybackProcessor.h"
#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace cue
{
namespace
{
// Every millisecond-to-frame conversion in the expectations uses this rate: 100 ms is 4800 frames,
// 400 ms is 19200, 1000 ms is 48000.
constexpr double rate = 48000.0;
// Default render block; expectations such as "9 * block ends at frame 9215" rely on it being 1024.
constexpr int block = 1024;
// Each dc fixture sample holds this value, so an output sample divided by it is the voice's
// envelope times its gain, and two summed dc voices read 2 * dcLevel.
constexpr float dcLevel = 0.5f;

// Maps a linear fade position g in [0, 1] to sin(g · π/2), the expected equal-power gain; for
// example g = 0.75 gives about 0.924.
float sinShape (float x) { return std::sin (x * 1.5707964f); }

/** A player prepared at 48 kHz / 1024 with a folder of fixtures. */
struct PlaybackFixture : ::testing::Test
{
    // Holds the fixture files written by one test.
    test::TempFolder temp;
    PlaybackProcessor player;
    // Empty MIDI buffer handed to every processBlock call.
    juce::MidiBuffer midi;

    // Tests that simulate a device restart call releaseResources and prepareToPlay again
    // themselves.
    void SetUp() override { player.prepareToPlay (rate, block); }

    juce::File fixture (const juce::String& name, const test::WavSpec& spec)
    {
        auto file = temp.file (name);
        // A failed write is recorded as a test failure but the file is still returned, so a later
        // start on it fails where it is visible.
        EXPECT_TRUE (test::writeWav (file, spec));
        return file;
    }

    // Constant signal at dcLevel; the defaults give stereo at the graph rate, so no rate
    // conversion is involved unless fileRate is set.
    static test::WavSpec dc (std::int64_t frames, int channels = 2, double fileRate = rate)
    {
        test::WavSpec spec;
        spec.frames = frames;
        spec.channels = channels;
        spec.sampleRate = fileRate;
        spec.signal = test::Signal::dc;
        spec.level = dcLevel;
        return spec;
    }

    // Same layout as dc but with a ramp, whose per-frame values test::expectedSample predicts, so
    // a test can tell exactly which file frame was heard.
    static test::WavSpec ramp (std::int64_t frames, int channels = 2)
    {
        auto spec = dc (frames, channels);
        spec.signal = test::Signal::ramp;
        return spec;
    }

    static VoiceRequest request (const juce::File& file, double fadeInMs = 0.0, double fadeOutMs = 0.0, FadeShape shape = FadeShape::linear)
    {
        VoiceRequest r;
        // A fresh Uuid on every call makes two requests for the same file separate cues for
        // fadeOutCue and updateCueVoices.
        r.cueId = juce::Uuid();
        r.file = file;
        r.fadeInMs = fadeInMs;
        r.fadeOutMs = fadeOutMs;
        r.fadeShape = shape;
        return r;
    }

    /** Starts a voice and lets its read-ahead settle, so rendering is deterministic. */
    bool start (const VoiceRequest& r)
    {
        // The start result is returned rather than asserted so callers decide; the read-ahead wait
        // runs either way, and a timeout fails the test without aborting it.
        const bool ok = player.startVoice (r);
        EXPECT_TRUE (player.waitForReadAhead (10000));
        return ok;
    }

    /** Renders frames in blocks of at most blockSize; returns the output. */
    juce::AudioBuffer<float> render (int frames, int blockSize = block)
    {
        juce::AudioBuffer<float> all (2, frames);
        // Frames the loop never reaches stay at zero, so tests can check silence past the end of a
        // range.
        all.clear();
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int done = 0; done < frames;)
        {
            // The last block may be short: render (19300) is 18 full blocks then one of 868
            // frames.
            const int n = std::min (blockSize, frames - done);
            // The fifth argument asks JUCE not to reallocate, so the last short block reuses the
            // buffer's memory.
            buffer.setSize (2, n, false, false, true);
            // Cleared before each call so any sample the player does not write reads as zero.
            buffer.clear();
            player.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, done, buffer, c, 0, n);
            done += n;
        }

        return all;
    }

    /** After a seek or an update: an empty block takes the request, then the read-ahead
        settles at the new position. */
    void takeSeek()
    {
        // A zero-length block lets the player take the pending request without advancing a frame,
        // so the next render starts exactly at the new position.
        juce::AudioBuffer<float> empty (2, 0);
        player.processBlock (empty, midi);
        EXPECT_TRUE (player.waitForReadAhead (10000));
    }
};

//==============================================================================
// Envelopes

struct FadeInCase
{
    FadeShape shape;
    // Expected gain a quarter of the way through the fade-in; atHalf is the gain halfway.
    float atQuarter;
    float atHalf;
};

class FadeInShapes : public PlaybackFixture, public ::testing::WithParamInterface<FadeInCase> {};

TEST_P (FadeInShapes, EnvelopeIsSampleExactAtQuarterAndHalf)
{
    const auto c = GetParam();
    const auto file = fixture ("dc.wav", dc (48000));
    // 400 ms is 19200 frames, so frame 4800 is a quarter, 9600 is half and 19200 is the first
    // frame at full level.
    ASSERT_TRUE (start (request (file, 400.0, 0.0, c.shape))); // 19200 frames of fade-in

    // The 100 extra frames check that the level stays at dcLevel once the fade-in is over.
    const auto out = render (19200 + 100);
    EXPECT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_NEAR (out.getSample (0, 4800), dcLevel * c.atQuarter, 1e-6f);
    EXPECT_NEAR (out.getSample (1, 4800), dcLevel * c.atQuarter, 1e-6f);
    EXPECT_NEAR (out.getSample (0, 9600), dcLevel * c.atHalf, 1e-6f);
    EXPECT_EQ (out.getSample (0, 19200), dcLevel);
    EXPECT_EQ (out.getSample (0, 19299), dcLevel);
}

// The equal-power values are sin(π/8) and sin(π/4), i.e. sinShape of 0.25 and 0.5.
INSTANTIATE_TEST_SUITE_P (Playback, FadeInShapes,
                          ::testing::Values (FadeInCase { FadeShape::linear, 0.25f, 0.5f },
                                             FadeInCase { FadeShape::equalPower, 0.38268343f, 0.70710678f }));

class AutoFadeOutShapes : public PlaybackFixture, public ::testing::WithParamInterface<FadeShape> {};

TEST_P (AutoFadeOutShapes, EndsOnTheLastFrameAndFinishesInThatBlock)
{
    const auto shape = GetParam();
    const auto file = fixture ("dc.wav", dc (10000));
    // With 10000 frames and a 4800-frame fade-out, the fade has to start at 10000 − 4800 = 5200
    // for its last frame to be the file's last.
    ASSERT_TRUE (start (request (file, 0.0, 100.0, shape))); // 4800 frames, from 5200 on

    const auto first = render (9 * block); // up to frame 9215
    EXPECT_EQ (player.getNumActiveVoices(), 1);
    // The voice ends inside this block at frame 9999 and is reported finished, not idle, since no
    // purge has run yet.
    const auto last = render (block);      // 9216..10239: the range ends at 10000
    EXPECT_EQ (player.getNumActiveVoices(), 0);
    EXPECT_EQ (player.getVoice (0).getState(), Voice::finished);

    auto expected = [shape] (int k)
    {
        // Gain k frames into the fade-out: for k = 1200 it is 0.75 linear, or about 0.924
        // equal-power.
        const float g = 1.0f - (float) k / 4800.0f;
        return dcLevel * (shape == FadeShape::equalPower ? sinShape (g) : g);
    };

    EXPECT_EQ (first.getSample (0, 5199), dcLevel);
    EXPECT_NEAR (first.getSample (0, 5200), expected (0), 1e-6f);
    EXPECT_NEAR (first.getSample (0, 5200 + 1200), expected (1200), 1e-6f);
    // Index 9999 − 9216 = 783 is the file's last frame, expected (4799), which must still be above
    // zero; the next index is the first silent one.
    EXPECT_NEAR (last.getSample (0, 9999 - 9216), expected (4799), 1e-6f);
    EXPECT_GT (last.getSample (0, 9999 - 9216), 0.0f);
    EXPECT_EQ (last.getSample (0, 10000 - 9216), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Playback, AutoFadeOutShapes, ::testing::Values (FadeShape::linear, FadeShape::equalPower));

TEST_F (PlaybackFixture, ThePurgeTimerRunsOnlyWhileAVoiceIsLoaded)
{
    EXPECT_FALSE (player.isTimerRunning()) << "an idle player wakes nobody";
    // The short file is 1200 frames (25 ms), so the 4096 frames rendered below are enough to
    // finish it while the one-second file plays on.
    const auto shortFile = fixture ("short.wav", dc (1200));
    const auto longFile = fixture ("long.wav", dc (48000));

    ASSERT_TRUE (start (request (shortFile)));
    ASSERT_TRUE (start (request (longFile)));
    EXPECT_TRUE (player.isTimerRunning());
    render (2 * block * 2);
    player.purgeFinished(); // the short one is done, the long one plays on
    EXPECT_EQ (player.getNumActiveVoices(), 1);
    EXPECT_TRUE (player.isTimerRunning());

    // Cutting the remaining voice and purging leaves nothing loaded, so the timer is expected to
    // stop.
    player.fadeOutAll (0.0);
    render (2 * block * 2);
    player.purgeFinished();
    EXPECT_EQ (player.getNumActiveVoices(), 0);
    EXPECT_FALSE (player.isTimerRunning());

    ASSERT_TRUE (start (request (shortFile))) << "a later start runs it again";
    EXPECT_TRUE (player.isTimerRunning());
}

TEST_F (PlaybackFixture, FadesLongerThanTheRangeAreCutToIt)
{
    // The file lasts 4800 frames (100 ms), shorter than both requested fades.
    const auto file = fixture ("dc.wav", dc (4800));

    // The 48000-frame fade-in is expected to be cut to the file's 4800 frames, which puts half
    // gain at frame 2400.
    ASSERT_TRUE (start (request (file, 1000.0, 0.0, FadeShape::linear)));
    auto out = render (2 * block * 3);
    EXPECT_NEAR (out.getSample (0, 2400), dcLevel * 0.5f, 1e-6f); // half of the cut fade-in
    EXPECT_GT (out.getSample (0, 4799), dcLevel * 0.99f);
    EXPECT_EQ (out.getSample (0, 4800), 0.0f);
    player.purgeFinished();

    // A 1000 ms fade-out cut to the range starts on frame 0, so frame 0 is still at full level and
    // frame 2400 at half.
    ASSERT_TRUE (start (request (file, 0.0, 1000.0, FadeShape::linear)));
    out = render (2 * block * 3);
    EXPECT_EQ (out.getSample (0, 0), dcLevel);                      // the fade-out begins at once
    EXPECT_NEAR (out.getSample (0, 2400), dcLevel * 0.5f, 1e-6f);
    EXPECT_EQ (out.getSample (0, 4800), 0.0f);
    EXPECT_EQ (player.getNumActiveVoices(), 0);
}

struct RangeCase
{
    const char* name;
    // playFromMs and playToMs are copied into the request; expectedFrames is how many frames
    // should sound.
    double playFromMs;
    double playToMs;
    std::int64_t expectedFrames;
};

class PlayRanges : public PlaybackFixture, public ::testing::WithParamInterface<RangeCase> {};

TEST_P (PlayRanges, LengthAndEndFollowTheRange)
{
    const auto c = GetParam();
    const auto file = fixture ("ramp.wav", ramp (5000));
    auto r = request (file);
    r.playFromMs = c.playFromMs;
    r.playToMs = c.playToMs;
    ASSERT_TRUE (start (r)); // an empty range still starts

    // The reported length follows the played range, e.g. 1440 frames is 30 ms.
    EXPECT_DOUBLE_EQ (player.getNowPlaying().lengthMs, (double) c.expectedFrames / rate * 1000.0);

    const auto out = render (6 * block);
    // Play-from in frames (50 ms → 2400), used to index the ramp the range starts at.
    const int startFrame = (int) std::llrint (c.playFromMs / 1000.0 * rate);
    for (int i = 0; i < (int) c.expectedFrames; ++i)
        ASSERT_EQ (out.getSample (0, i), test::expectedSample (ramp (5000), 0, startFrame + i)) << c.name << " frame " << i;
    // Every frame after the range, up to six blocks, must be silent.
    for (int i = (int) c.expectedFrames; i < 6 * block; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << c.name << " frame " << i;

    EXPECT_EQ (player.getNumActiveVoices(), 0);
}

// 50–80 ms is frames 2400–3840, 1440 frames; 200 ms is frame 9600, past the 5000-frame file, so
// nothing sounds. Test names use the index because gtest allows only letters, digits and
// underscores in them.
INSTANTIATE_TEST_SUITE_P (Playback, PlayRanges,
                          ::testing::Values (RangeCase { "play-to 0 is the end", 0.0, 0.0, 5000 },
                                             RangeCase { "play-to beyond the file", 0.0, 10000.0, 5000 },
                                             RangeCase { "from 50 ms to 80 ms", 50.0, 80.0, 1440 },
                                             RangeCase { "from beyond the end", 200.0, 0.0, 0 },
                                             RangeCase { "play-to before play-from", 80.0, 50.0, 0 }),
                          [] (const auto& info) { return "case" + std::to_string (info.index); });

//==============================================================================
// Fade requests

TEST_F (PlaybackFixture, FadeOutDuringFadeInStartsFromTheEnvelopeReached)
{
    const auto file = fixture ("dc.wav", dc (96000));
    // The fade-in takes the whole first second, so after 12000 frames it is a quarter done.
    ASSERT_TRUE (start (request (file, 1000.0, 0.0, FadeShape::linear))); // 48000 frames of fade-in

    render (12000); // envelope 0.25 reached
    player.fadeOutMostRecent (100.0);
    const auto out = render (4800 + block);

    // Frame 11999 was the last one rendered, so its envelope 11999/48000 is where the 4800-frame
    // fade-out starts; at 2400 frames in it has halved.
    const float reached = 11999.0f / 48000.0f; // the envelope of the last sample heard
    EXPECT_NEAR (out.getSample (0, 0), dcLevel * reached, 1e-6f);
    EXPECT_NEAR (out.getSample (0, 2400), dcLevel * reached * 0.5f, 1e-6f);
    EXPECT_EQ (out.getSample (0, 4800), 0.0f);
    EXPECT_EQ (player.getNumActiveVoices(), 0);
}

TEST_F (PlaybackFixture, PanicDoesNotShortenALongerFadeInProgress)
{
    const auto file = fixture ("dc.wav", dc (4 * 48000));
    ASSERT_TRUE (start (request (file)));

    // 1500 ms is 72000 frames; the 30 ms panic issued a block later would end far sooner, and the
    // test expects the longer fade to run on unchanged.
    player.fadeOutMostRecent (1500.0); // 72000 frames
    render (block);
    player.fadeOutAll (30.0);
    const auto out = render (24000 - block + 10);

    EXPECT_EQ (player.getNumActiveVoices(), 1);
    // Output index 24000 − block is 24000 frames after the fade began, so the gain is 1 −
    // 24000/72000 = 2/3.
    EXPECT_NEAR (out.getSample (0, 24000 - block), dcLevel * (1.0f - 24000.0f / 72000.0f), 1e-5f);

    // Rendering the remaining 48000 frames of the long fade finishes the voice.
    render (72000 - 24000);
    EXPECT_EQ (player.getNumActiveVoices(), 0);
}

TEST_F (PlaybackFixture, ZeroMillisecondFadeCutsWithinOneSample)
{
    const auto file = fixture ("dc.wav", dc (48000));
    ASSERT_TRUE (start (request (file)));
    render (block);

    // With a zero-length fade only the first sample after the request is heard at full level;
    // every later one is expected to be zero.
    player.fadeOutMostRecent (0.0);
    const auto out = render (block);
    EXPECT_EQ (out.getSample (0, 0), dcLevel);
    for (int i = 1; i < block; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f);
    EXPECT_EQ (player.getNumActiveVoices(), 0);
}

TEST_F (PlaybackFixture, FadeOutCueReachesOnlyThatCue)
{
    const auto file = fixture ("dc.wav", dc (48000));
    auto a = request (file);
    auto b = request (file);
    ASSERT_TRUE (start (a));
    ASSERT_TRUE (start (b));

    // Only a's cueId is targeted, so b must keep playing and be what getNowPlaying reports.
    player.fadeOutCue (a.cueId, 0.0);
    render (block);
    EXPECT_EQ (player.getNumActiveVoices(), 1);
    EXPECT_EQ (player.getNowPlaying().cueId, b.cueId);
}

//==============================================================================
// Loops

TEST_F (PlaybackFixture, InMemoryLoopWrapsContinuouslyInsideABlock)
{
    const auto spec = ramp (1000);
    auto r = request (fixture ("ramp.wav", spec));
    // A 1000-frame looped file is loaded into memory, so wraps happen mid-block without waiting
    // for a read.
    r.loop = true;
    ASSERT_TRUE (start (r));
    ASSERT_TRUE (player.getVoice (0).isInMemory());

    const auto out = render (4 * block);
    for (int i = 0; i < 4 * block; ++i)
        ASSERT_EQ (out.getSample (0, i), test::expectedSample (spec, 0, i % 1000)) << i;

    EXPECT_EQ (player.getNumActiveVoices(), 1);
    // 4096 frames into a 1000-frame loop the position is 96 frames, i.e. 2 ms.
    EXPECT_DOUBLE_EQ (player.getNowPlaying().positionMs, (double) ((4 * block) % 1000) / rate * 1000.0);
}

TEST_F (PlaybackFixture, LoopsUpToSixtySecondsAreHeldInMemoryLongerOnesStreamWithoutAGap)
{
    // 61 s of mono ramp; loops up to 60 s are expected in memory, longer ones streamed.
    auto spec = ramp (61 * 48000, 1);
    spec.format = test::SampleFormat::int16;
    const auto file = fixture ("long.wav", spec);

    auto r = request (file);
    r.loop = true;
    r.playToMs = 60000.0;
    ASSERT_TRUE (start (r));
    EXPECT_TRUE (player.getVoice (0).isInMemory());

    r.playToMs = 60100.0;
    r.cueId = juce::Uuid();
    ASSERT_TRUE (start (r));
    EXPECT_FALSE (player.getVoice (1).isInMemory());

    // Only the streamed voice from here on; jump 20 ms before its end.
    player.fadeOutCue (player.getVoice (0).getCueId(), 0.0);
    render (block);
    player.purgeFinished();
    // 60080 ms is 960 frames (20 ms) before the 60100 ms loop end, so the three-block render
    // crosses the wrap.
    player.seekMostRecent (60080.0);
    takeSeek();

    const int endFrame = (int) std::llrint (60.1 * rate);
    const int from = (int) std::llrint (60.08 * rate);
    const auto out = render (3 * block);
    for (int i = 0; i < 3 * block; ++i)
    {
        // The first 960 frames continue the ramp; after the end the loop restarts at frame 0 with
        // no gap, and the zero miss count below confirms the ring never ran dry.
        const int frame = from + i < endFrame ? from + i : from + i - endFrame;
        ASSERT_EQ (out.getSample (0, i), test::expectedSample (spec, 0, frame)) << i;
        // The mono file is expected on both output channels.
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i));
    }
    EXPECT_EQ (player.getNumActiveVoices(), 1);
    EXPECT_EQ (player.getReadAheadMisses(), 0);
}

TEST_F (PlaybackFixture, ALoopNeverFadesByItself)
{
    const auto file = fixture ("dc.wav", dc (2000));
    for (double playTo : { 0.0, 30.0 })
    {
        // Two loops, one over the whole 2000-frame file and one over 30 ms (1440 frames); both ask
        // for a 500 ms fade-out that a loop must never apply.
        auto r = request (file, 0.0, 500.0, FadeShape::linear); // a fade-out longer than the loop, too
        r.playToMs = playTo;
        r.loop = true;
        ASSERT_TRUE (start (r));
    }

    const auto out = render (20 * block);
    for (int i = 0; i < 20 * block; ++i)
        ASSERT_EQ (out.getSample (0, i), 2 * dcLevel) << i;
    EXPECT_EQ (player.getNumActiveVoices(), 2);
}

//==============================================================================
// Allocation of voices

TEST_F (PlaybackFixture, SixteenStartsSucceedTheSeventeenthFailsAndFinishedVoicesWaitForThePurge)
{
    // A 100-frame file finishes within the first rendered block.
    const auto file = fixture ("short.wav", dc (100));
    // The test expects numVoices to be 16; a seventeenth start has no free slot.
    for (int i = 0; i < PlaybackProcessor::numVoices; ++i)
        ASSERT_TRUE (start (request (file))) << i;
    EXPECT_EQ (player.getNumActiveVoices(), 16);
    EXPECT_FALSE (player.startVoice (request (file)));

    render (block); // all finish
    EXPECT_EQ (player.getNumActiveVoices(), 0);
    // Finished voices still hold their slots until purgeFinished frees them.
    EXPECT_FALSE (player.startVoice (request (file))); // finished is not free before the purge

    player.purgeFinished();
    EXPECT_TRUE (start (request (file)));
}

TEST_F (PlaybackFixture, AFileThatIsNotAudioDoesNotStartAndTakesNoVoice)
{
    const auto junk = temp.file ("junk.wav");
    ASSERT_TRUE (junk.replaceWithText ("not audio at all"));
    // A text file and a missing file are both refused, and neither claims a voice.
    EXPECT_FALSE (player.startVoice (request (junk)));
    EXPECT_FALSE (player.startVoice (request (temp.file ("missing.wav"))));
    EXPECT_EQ (player.getVoice (0).getState(), Voice::idle);
}

TEST_F (PlaybackFixture, MostRecentVoiceIsTheOneStartedLastNotTheHighestIndex)
{
    const auto file = fixture ("dc.wav", dc (48000));
    auto a = request (file), b = request (file), c = request (file), d = request (file);
    ASSERT_TRUE (start (a));
    ASSERT_TRUE (start (b));
    ASSERT_TRUE (start (c));

    // Cutting a and purging frees voice 0, which the next start reuses.
    player.fadeOutCue (a.cueId, 0.0);
    render (block);
    player.purgeFinished();
    ASSERT_TRUE (start (d)); // takes voice 0 again

    // d lives in voice 0, the lowest index, yet it is the most recent because it started last.
    EXPECT_EQ (player.getMostRecentVoiceIndex(), 0);
    EXPECT_EQ (player.getNowPlaying().cueId, d.cueId);

    player.fadeOutMostRecent (0.0);
    render (block);
    // Once d is cut, the most recent of the voices left is c, with b and c still active.
    EXPECT_EQ (player.getNowPlaying().cueId, c.cueId);
    EXPECT_EQ (player.getNumActiveVoices(), 2);
}

TEST_F (PlaybackFixture, NothingPlayingReportsInactiveWithAnIdMatchingNoCue)
{
    const auto first = player.getNowPlaying();
    const auto second = player.getNowPlaying();
    EXPECT_FALSE (first.active);
    EXPECT_EQ (first.positionMs, 0.0);
    EXPECT_EQ (first.lengthMs, 0.0);
    // With nothing playing a fresh id is made on every call, so it differs between calls and
    // equals no real cue's id.
    EXPECT_FALSE (first.cueId.isNull());
    EXPECT_NE (first.cueId, second.cueId);
}

//==============================================================================
// Seeks and updates

TEST_F (PlaybackFixture, StreamedSeekLandsOnTheFrameAndEndsAFadeIn)
{
    const auto spec = ramp (96000);
    ASSERT_TRUE (start (request (fixture ("ramp.wav", spec), 1000.0, 0.0, FadeShape::linear)));
    render (block);

    // 1000 ms is frame 48000 of the ramp; landing there also ends the unfinished fade-in, so the
    // envelope reads 1.
    player.seekMostRecent (1000.0);
    takeSeek();
    EXPECT_EQ (player.getVoice (0).getEnvelope(), 1.0f);

    const auto out = render (block);
    for (int i = 0; i < block; ++i)
        ASSERT_EQ (out.getSample (0, i), test::expectedSample (spec, 0, 48000 + i)) << i;
    // After the seek and one block the position is 49024 frames, about 1021.3 ms.
    EXPECT_DOUBLE_EQ (player.getNowPlaying().positionMs, (48000.0 + block) / rate * 1000.0);
}

TEST_F (PlaybackFixture, SeekDuringAFadeOutKeepsTheFadeRunning)
{
    auto r = request (fixture ("dc.wav", dc (48000)));
    // The in-memory loop takes the seek without takeSeek; with a 48000-frame loop the 4800-frame
    // fade cannot reach a loop end.
    r.loop = true; // in memory: the seek is taken at once
    ASSERT_TRUE (start (r));

    player.fadeOutMostRecent (100.0); // 4800 frames
    render (2400);
    player.seekMostRecent (100.0);
    const auto out = render (block);
    // 2400 of the 4800 fade frames have passed, and the seek must not reset the fade, so the first
    // sample after it is at half gain.
    EXPECT_NEAR (out.getSample (0, 0), dcLevel * 0.5f, 1e-6f);
    EXPECT_EQ (player.getNowPlaying().active, true);

    render (2400);
    EXPECT_EQ (player.getNumActiveVoices(), 0);
}

TEST_F (PlaybackFixture, UpdateThatPutsTheEndBehindThePositionFadesOverAtLeastTenMs)
{
    const auto file = fixture ("dc.wav", dc (48000));
    auto r = request (file);
    ASSERT_TRUE (start (r));
    render (12 * block);

    // Twelve blocks put the voice at frame 12288 (256 ms); an end at 100 ms is already behind it.
    // The fields are end ms, gain dB, fade-out ms and loop.
    player.updateCueVoices (r.cueId, VoiceUpdate { 100.0, 0.0, 0.0, false });
    const auto out = render (block);
    EXPECT_EQ (out.getSample (0, 0), dcLevel);
    // The fade that follows lasts 10 ms (480 frames): half gain at 240, silence from 480.
    EXPECT_NEAR (out.getSample (0, 240), dcLevel * 0.5f, 1e-6f); // 480 frames = 10 ms
    EXPECT_EQ (out.getSample (0, 480), 0.0f);
    EXPECT_EQ (player.getNumActiveVoices(), 0);
}

TEST_F (PlaybackFixture, UpdateMovesTheAutomaticFadeOutAndGlidesTheGain)
{
    const auto file = fixture ("dc.wav", dc (48000));
    auto r = request (file);
    ASSERT_TRUE (start (r));
    render (block);

    // End at 500 ms with a 100 ms fade-out; gain -6.02 dB, reached by a 15 ms glide.
    player.updateCueVoices (r.cueId, VoiceUpdate { 500.0, -6.0206, 100.0, false });
    // 24000 frames starting at frame 1024, i.e. up to frame 25023, past the new 500 ms end at
    // frame 24000.
    const auto out = render (24000 - block + block);
    EXPECT_GT (out.getSample (0, 0), dcLevel * 0.9f);
    // −6.0206 dB is amplitude 0.5; by index 10000 the 15 ms (720-frame) glide is long over.
    EXPECT_NEAR (out.getSample (0, 10000), dcLevel * 0.5f, 1e-4f);
    // The 4800-frame fade-out starts at frame 19200; index 19200 − block + 2400 is its midpoint,
    // so glide gain 0.5 times fade gain 0.5.
    EXPECT_NEAR (out.getSample (0, 19200 - block + 2400), dcLevel * 0.5f * 0.5f, 1e-4f);
    EXPECT_EQ (out.getSample (0, 24000 - block), 0.0f);
    EXPECT_EQ (player.getNumActiveVoices(), 0);
    // When nothing is playing the reported length is zero.
    EXPECT_DOUBLE_EQ (player.getNowPlaying().lengthMs, 0.0);
}

TEST_F (PlaybackFixture, InMemoryLoopEndUpdatesStayInTheLoadedRange)
{
    const auto spec = ramp (4800);
    auto r = request (fixture ("ramp.wav", spec));
    r.loop = true;
    // Only the first 2400 frames of the 4800-frame file are loaded for the loop.
    r.playToMs = 50.0; // 2400 frames
    ASSERT_TRUE (start (r));
    render (1000);

    // Beyond what was loaded: clamped, the loop goes on from where it was.
    player.updateCueVoices (r.cueId, VoiceUpdate { 100.0, 0.0, 0.0, true });
    auto out = render (3000);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (out.getSample (0, i), test::expectedSample (spec, 0, (1000 + i) % 2400)) << i;
    EXPECT_DOUBLE_EQ (player.getNowPlaying().lengthMs, 50.0);

    // Shorter: the audio wraps where the position wraps (position 1600 -> 400).
    player.updateCueVoices (r.cueId, VoiceUpdate { 25.0, 0.0, 0.0, true });
    // After 4000 frames the position was 4000 % 2400 = 1600; a 1200-frame loop puts it at 1600 %
    // 1200 = 400, and the audio must follow the same wrap.
    out = render (3000);
    const auto pos = (std::int64_t) std::llrint (player.getNowPlaying().positionMs / 1000.0 * rate);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (out.getSample (0, i), test::expectedSample (spec, 0, (400 + i) % 1200)) << i;
    // After 3000 more frames the position is 3400 % 1200 = 1000.
    EXPECT_EQ (pos, (400 + 3000) % 1200);
}

TEST_F (PlaybackFixture, StreamedLoopFollowsAnEndMovedBehindTheReadAhead)
{
    const auto spec = ramp (61 * 48000, 1);
    auto r = request (fixture ("long.wav", spec));
    r.loop = true;
    r.playToMs = 61000.0; // streamed
    ASSERT_TRUE (start (r));
    ASSERT_FALSE (player.getVoice (0).isInMemory());
    render (block);

    // The read-ahead already holds frames beyond the new end: they must not be heard.
    player.updateCueVoices (r.cueId, VoiceUpdate { 50.0, 0.0, 0.0, true }); // 2400 frames
    takeSeek();
    // The position after the update is read back and used as the starting frame, since the test
    // does not fix where the wrap left it.
    const auto pos = (int) std::llrint (player.getNowPlaying().positionMs / 1000.0 * rate);
    const auto out = render (3 * block);
    for (int i = 0; i < 3 * block; ++i)
        ASSERT_EQ (out.getSample (0, i), test::expectedSample (spec, 0, (pos + i) % 2400)) << i;
}

//==============================================================================
// Channels and rates

TEST_F (PlaybackFixture, MonoIsHeardOnBothSidesAndFourChannelsPlayTheFirstTwo)
{
    auto mono = dc (4800, 1);
    ASSERT_TRUE (start (request (fixture ("mono.wav", mono))));
    auto out = render (block);
    EXPECT_EQ (out.getSample (0, 100), dcLevel);
    EXPECT_EQ (out.getSample (1, 100), dcLevel);
    player.fadeOutAll (0.0);
    render (block);
    player.purgeFinished();

    auto quad = dc (4800, 4);
    // The per-channel gains make each of the four channels distinct, so only channels 0 and 1 can
    // produce 0.5 and 0.25 of dcLevel on the outputs.
    quad.channelGains = { 1.0f, 0.5f, 0.25f, 0.125f };
    ASSERT_TRUE (start (request (fixture ("quad.wav", quad))));
    out = render (block);
    EXPECT_EQ (out.getSample (0, 100), dcLevel);
    EXPECT_EQ (out.getSample (1, 100), dcLevel * 0.5f);
}

TEST_F (PlaybackFixture, A44kFileLastsItsLengthAtTheGraphRate)
{
    const std::int64_t f = 10000;
    ASSERT_TRUE (start (request (fixture ("cd.wav", dc (f, 2, 44100.0)))));
    // 10000 frames at 44.1 kHz last 10884.35 frames at 48 kHz, rounded to 10884.
    const auto expected = (std::int64_t) std::llrint ((double) f * 48000.0 / 44100.0);
    EXPECT_DOUBLE_EQ (player.getNowPlaying().lengthMs, (double) expected / rate * 1000.0);

    const auto out = render (12 * block);
    int sounding = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (out.getSample (0, i) != 0.0f)
            ++sounding;
    // Counting non-zero samples across 12 blocks checks the played length to the frame.
    EXPECT_EQ (sounding, expected);
    // 1e-3 allows for resampling error away from the edges.
    EXPECT_NEAR (out.getSample (0, 5000), dcLevel, 1e-3f);
}

//==============================================================================
// Device stop and restart

TEST_F (PlaybackFixture, VoicesCarryOnAcrossADeviceRestart)
{
    const auto spec = ramp (48000);
    auto looped = request (fixture ("ramp.wav", spec));
    looped.loop = true;
    ASSERT_TRUE (start (looped));
    ASSERT_TRUE (start (request (fixture ("dc.wav", dc (96000, 1)))));
    render (3000);

    // Same rate and block size on restart, so both voices are expected to continue where they
    // were.
    player.releaseResources();
    player.prepareToPlay (rate, block);
    takeSeek();

    const auto out = render (2 * block);
    for (int i = 0; i < 2 * block; ++i)
        ASSERT_EQ (out.getSample (0, i), test::expectedSample (spec, 0, 3000 + i) + dcLevel) << i;
    EXPECT_EQ (player.getNumActiveVoices(), 2);
}

TEST_F (PlaybackFixture, ARestartAtAnotherRateEndsTheVoicesItCannotCarryOn)
{
    ASSERT_TRUE (start (request (fixture ("dc.wav", dc (96000)))));
    render (block);
    player.releaseResources();
    // At a different rate the voices are expected to be finished rather than carried on.
    player.prepareToPlay (44100.0, block);
    EXPECT_EQ (player.getNumActiveVoices(), 0);
    EXPECT_EQ (render (block).getMagnitude (0, 0, block), 0.0f);
    player.purgeFinished();
    EXPECT_TRUE (start (request (fixture ("dc.wav", dc (96000)))));
    // The new voice's length is the file's duration, 96000 frames at 48 kHz, i.e. 2000 ms,
    // whatever the graph rate.
    EXPECT_DOUBLE_EQ (player.getNowPlaying().lengthMs, 96000.0 / 48000.0 * 1000.0);
}

TEST_F (PlaybackFixture, ARenderWithoutPrepareFinishesTheVoicesInsteadOfCrashing)
{
    // After releaseResources with no prepareToPlay, rendering is expected to finish the voice and
    // output silence.
    ASSERT_TRUE (start (request (fixture ("dc.wav", dc (96000)))));
    player.releaseResources();
    const auto out = render (block);
    EXPECT_EQ (out.getMagnitude (0, 0, block), 0.0f);
    EXPECT_EQ (player.getNumActiveVoices(), 0);
}

//==============================================================================
// The audio path never waits

/** A format whose reader takes 50 ms for every read, like a stalled disk. */
class SlowFormat : public juce::AudioFormat
{
public:
    // Registered by extension for the ".slow" probe file; it cannot write, so createWriterFor
    // returns nullptr.
    SlowFormat() : juce::AudioFormat ("Slow probe", ".slow") {}

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override { return new Reader (stream); }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    struct Reader : juce::AudioFormatReader
    {
        // The stream's contents are ignored: the reader always claims 20 s of stereo float at 48
        // kHz.
        explicit Reader (juce::InputStream* s) : juce::AudioFormatReader (s, "Slow probe")
        {
            sampleRate = 48000.0;
            bitsPerSample = 32;
            lengthInSamples = 48000 * 20;
            numChannels = 2;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int numSamples) override
        {
            // Every read stalls for 50 ms, twice the render time limit the test allows.
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                    std::fill_n (reinterpret_cast<float*> (dest[c]) + offset, numSamples, dcLevel);
            return true;
        }
    };
};

TEST_F (PlaybackFixture, AReaderThatSleepsNeverLengthensARender)
{
    player.getFormatManager().registerFormat (new SlowFormat(), false);
    const auto file = temp.file ("probe.slow");
    ASSERT_TRUE (file.replaceWithText ("probe"));

    // startVoice alone, without the read-ahead wait, so the voice plays while the reader is still
    // sleeping.
    ASSERT_TRUE (player.startVoice (request (file)));
    ASSERT_EQ (player.getNumActiveVoices(), 1);

    // Faster than real time, so the ring runs dry while the reader sleeps.
    double longestMs = 0.0;
    bool heardSilence = false, heardSound = false;
    // 60 blocks back to back are about 1.28 s of audio, rendered far faster than the reader can
    // supply it.
    for (int b = 0; b < 60; ++b)
    {
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        const auto t0 = std::chrono::steady_clock::now();
        player.processBlock (buffer, midi);
        longestMs = std::max (longestMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());

        for (int i = 0; i < block; ++i)
        {
            const float v = buffer.getSample (0, i);
            // Only the reader's value or silence may appear; any mix would mean a partly filled
            // block.
            ASSERT_TRUE (v == 0.0f || v == dcLevel) << v;
            if (b < 10)
            {
                // The first ten blocks must all be audio, so the initial fill has to be in the
                // ring before startVoice returns.
                ASSERT_EQ (v, dcLevel) << "the prefill must be in place before the voice plays";
            }
            (v == 0.0f ? heardSilence : heardSound) = true;
        }
    }

    EXPECT_LT (longestMs, 25.0); // a render that waited on the reader would take 50 ms
    EXPECT_TRUE (heardSound);    // the prefill was there at the start
    EXPECT_TRUE (heardSilence);  // then it ran dry...
    // The dry ring is expected to show up as counted read-ahead misses.
    EXPECT_GT (player.getReadAheadMisses(), 0); // ...and counted it
}

//==============================================================================
// Threads

TEST_F (PlaybackFixture, NoAllocationOnTheRenderThreadWithSixteenBusyVoices)
{
    const auto dcFile = fixture ("dc.wav", dc (4 * 48000));
    const auto cdFile = fixture ("cd.wav", dc (4 * 44100, 2, 44100.0));
    const auto loopFile = fixture ("loop.wav", dc (24000, 1));

    std::vector<juce::Uuid> ids;
    for (int i = 0; i < PlaybackProcessor::numVoices; ++i)
    {
        // Every third voice is resampled from 44.1 kHz, the others 48 kHz or a mono half-second
        // loop; the fade shape alternates with i.
        auto r = request (i % 3 == 0 ? cdFile : i % 3 == 1 ? dcFile : loopFile, 50.0, 200.0, static_cast<FadeShape> (i % 2));
        // Voices i % 3 == 2 (the loop file) and i % 4 == 0 loop.
        r.loop = i % 3 == 2 || i % 4 == 0;
        ids.push_back (r.cueId);
        ASSERT_TRUE (start (r));
    }

    std::atomic<bool> warmedUp { false }, stop { false };
    // −1 stays until the render thread stores the count after its loop.
    std::atomic<std::int64_t> counted { -1 };

    std::thread renderThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer noMidi;
        // These four blocks run before the guard exists, so their allocations are not counted.
        for (int b = 0; b < 4; ++b)
            player.processBlock (buffer, noMidi);
        warmedUp = true;

        test::AllocationGuard guard;
        while (! stop)
        {
            player.processBlock (buffer, noMidi);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        counted = guard.allocations();
    });

    while (! warmedUp)
        std::this_thread::yield();

    for (int round = 0; round < 40; ++round)
    {
        // Cycles through the 16 cue ids, one per round.
        const auto& id = ids[(size_t) (round % ids.size())];
        switch (round % 4)
        {
            case 0: player.seekMostRecent (10.0 * round); break;
            // An end of 0 plays to the file's end; gain −3 dB, a 100 ms fade-out, and loop set on
            // rounds 1, 9, 17 and so on.
            case 1: player.updateCueVoices (id, VoiceUpdate { 0.0, -3.0, 100.0, round % 8 == 1 }); break;
            case 2: player.fadeOutCue (id, 300.0); break;
            default: (void) player.getNowPlaying(); break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    stop = true;
    // counted is only read after the join, when the render thread has stored it.
    renderThread.join();
    EXPECT_EQ (counted.load(), 0);
}

TEST_F (PlaybackFixture, StressRenderWhileTheMessageThreadStartsFadesSeeksUpdatesAndPurges)
{
    // A 200 ms stereo dc, a 100 ms mono file at 44.1 kHz and a 2000-frame ramp.
    const std::vector<juce::File> files {
        fixture ("a.wav", dc (9600)),
        fixture ("b.wav", dc (4410, 1, 44100.0)),
        fixture ("c.wav", ramp (2000)),
    };

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread renderThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer noMidi;
        while (! stop)
        {
            player.processBlock (buffer, noMidi);
            // Lets nextBlock see that a block has passed since its last look.
            blocks.fetch_add (1);
            std::this_thread::yield();
        }
    });

    // Every step waits for at least one block, so the two threads really interleave.
    const auto nextBlock = [&blocks]
    {
        const int seen = blocks.load();
        // Spin bounded at 200000 yields so a stalled render thread cannot hang the test.
        for (int spin = 0; spin < 200000 && blocks.load() == seen; ++spin)
            std::this_thread::yield();
    };

    // Fixed seed: the sequence of commands repeats on every run, though their timing against the
    // render thread does not.
    std::mt19937 random (7);
    std::vector<juce::Uuid> started;
    int starts = 0;
    for (int i = 0; i < 3000; ++i)
    {
        switch (random() % 7)
        {
            case 0:
            case 1:
            {
                auto r = request (files[random() % files.size()], (double) (random() % 50), (double) (random() % 50), static_cast<FadeShape> (random() % 2));
                r.loop = random() % 3 == 0;
                r.playFromMs = (double) (random() % 20);
                // startVoice without the read-ahead wait, so starts race the render thread.
                if (player.startVoice (r))
                {
                    ++starts;
                    started.push_back (r.cueId);
                }
                break;
            }
            case 2: player.fadeOutMostRecent ((double) (random() % 40)); break;
            case 3: player.seekMostRecent ((double) (random() % 100)); break;
            case 4:
                if (! started.empty())
                    player.updateCueVoices (started[random() % started.size()],
                                            VoiceUpdate { (double) (random() % 150), -(double) (random() % 20), (double) (random() % 30), random() % 2 == 0 });
                break;
            case 5: player.fadeOutAll ((double) (random() % 30)); break;
            // Two of the seven choices start voices, so purges are frequent enough to free slots
            // for new ones.
            default: player.purgeFinished(); break;
        }
        (void) player.getNowPlaying();
        (void) player.getNumActiveVoices();
        nextBlock();
    }

    player.fadeOutAll (0.0);
    // Waits at most two seconds (400 × 5 ms) for the zero-length fades to finish on the render
    // thread.
    for (int wait = 0; wait < 400 && player.getNumActiveVoices() > 0; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    stop = true;
    renderThread.join();
    // Purging after the join, so no block runs concurrently with it.
    player.purgeFinished();

    // More than 300 successful starts out of about 860 attempts shows slots really were freed and
    // reused.
    EXPECT_GT (starts, 300);
    EXPECT_EQ (player.getNumActiveVoices(), 0);
}
} // namespace
} // namespace cue
