// MP3 as the program reads it: sample-aligned with the audio that was encoded, exact
// seeks, and files that are cut, damaged, oddly tagged or not MP3 at all.

#include "audiofixtures/AudioFixtures.h"
#include "engine/AudioFileReader.h"
#include "engine/LoudnessAnalysis.h"
#include "engine/Mp3AudioFormat.h"
#include "engine/PlaybackProcessor.h"
#include "support/NotMp3Files.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>

namespace cue
{
namespace
{
namespace fixtures = test::audiofixtures;

struct Mp3Decode : ::testing::Test
{
    test::TempFolder temp;
    juce::AudioFormatManager formats;

    void SetUp() override { registerAudioFormats (formats); }

    std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file) { return createAudioFileReader (formats, file); }

    juce::AudioBuffer<float> decode (const juce::File& file)
    {
        const auto reader = open (file);
        EXPECT_NE (reader, nullptr) << file.getFileName();
        return reader != nullptr ? fixtures::decodeAll (*reader) : juce::AudioBuffer<float>();
    }

    /** A copy of a fixture with `prefix` before its bytes. */
    juce::File withPrefix (const juce::String& fixture, const juce::MemoryBlock& prefix, const juce::String& name)
    {
        juce::MemoryBlock bytes (prefix);
        bytes.append (fixtureBytes (fixture).getData(), fixtureBytes (fixture).getSize());
        return write (name, bytes);
    }

    juce::MemoryBlock fixtureBytes (const juce::String& fixture)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (fixtures::fixture (fixture).loadFileAsData (bytes));
        return bytes;
    }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = temp.file (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    /** The next `bytes` random bytes (the same every run). */
    juce::MemoryBlock noise (size_t bytes)
    {
        juce::MemoryBlock block (bytes);
        for (size_t i = 0; i < bytes; ++i)
            block[i] = (char) (random() & 0xff);
        return block;
    }

    /** stereo48.mp3 cut short three fifths in, in the middle of a frame. */
    juce::File cutShort()
    {
        const auto mp3 = fixtureBytes ("stereo48.mp3");
        return write ("cut.mp3", juce::MemoryBlock (mp3.getData(), mp3.getSize() * 3 / 5 + 77));
    }

    /** At most `bytes` bytes of a fixture from `from` on. */
    juce::MemoryBlock fixturePart (const juce::String& fixture, size_t from, size_t bytes = SIZE_MAX)
    {
        const auto all = fixtureBytes (fixture);
        EXPECT_LT (from, all.getSize()) << fixture;
        from = std::min (from, all.getSize());
        return juce::MemoryBlock (static_cast<const char*> (all.getData()) + from,
                                  std::min (bytes, all.getSize() - from));
    }

    /** stereo48.mp3 with 3000 bytes of noise over its middle. */
    juce::File damagedInTheMiddle()
    {
        auto damaged = fixtureBytes ("stereo48.mp3");
        const auto damage = noise (3000);
        damaged.copyFrom (damage.getData(), (int) damaged.getSize() / 2, damage.getSize());
        return write ("damaged.mp3", damaged);
    }

    std::mt19937 random { 7 };
};

/** Largest difference between two buffers over `frames` frames from the start of each. */
float largestDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int frames)
{
    float worst = 0.0f;
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < frames; ++i)
            worst = std::max (worst, std::abs (a.getSample (c, aStart + i) - b.getSample (c, bStart + i)));
    return worst;
}

/** An ID3v2.4 tag of `bytes` in all: a header and zero padding, as tag editors leave it. */
juce::MemoryBlock id3v2Tag (int bytes)
{
    juce::MemoryBlock tag ((size_t) bytes, true);
    auto* p = static_cast<std::uint8_t*> (tag.getData());
    const int body = bytes - 10;
    p[0] = 'I', p[1] = 'D', p[2] = '3', p[3] = 4, p[4] = 0, p[5] = 0;
    p[6] = (std::uint8_t) ((body >> 21) & 0x7f);
    p[7] = (std::uint8_t) ((body >> 14) & 0x7f);
    p[8] = (std::uint8_t) ((body >> 7) & 0x7f);
    p[9] = (std::uint8_t) (body & 0x7f);
    return tag;
}

/** An APEv2 tag with its header and footer, as taggers write it before the audio or after
    it, holding one binary item (cover art). */
juce::MemoryBlock apeTag (const juce::MemoryBlock& art)
{
    juce::MemoryOutputStream item;
    item.writeInt ((int) art.getSize());
    item.writeInt (1 << 1); // binary
    item.write ("Cover Art (Front)", 18); // the key and its terminating zero
    item.write (art.getData(), art.getSize());

    juce::MemoryOutputStream tag;
    for (const bool header : { true, false })
    {
        if (! header)
            tag.write (item.getData(), item.getDataSize());
        tag.write ("APETAGEX", 8);
        tag.writeInt (2000);
        tag.writeInt ((int) item.getDataSize() + 32); // the items and the footer
        tag.writeInt (1);
        tag.writeInt ((int) (0x80000000u | (header ? 0x20000000u : 0u))); // has a header; is it
        tag.writeInt64 (0);
    }
    return tag.getMemoryBlock();
}

juce::MemoryBlock joined (juce::MemoryBlock first, const juce::MemoryBlock& second)
{
    first.append (second.getData(), second.getSize());
    return first;
}

//==============================================================================
TEST_F (Mp3Decode, TheDecodeHasItsSourcesLengthAndLinesUpWithItAtLagZero)
{
    for (const auto& source : fixtures::sources())
    {
        if (source.click)
            continue; // a steady tone: one period looks like the next
        SCOPED_TRACE (source.name);
        const auto wav = decode (fixtures::fixture (juce::String (source.name) + ".wav"));
        const auto reader = open (fixtures::fixture (juce::String (source.name) + ".mp3"));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, source.frames);
        EXPECT_EQ (reader->sampleRate, source.sampleRate);
        EXPECT_EQ ((int) reader->numChannels, source.channels);

        const auto mp3 = fixtures::decodeAll (*reader);
        for (int c = 0; c < source.channels; ++c)
            EXPECT_EQ (fixtures::lagOf (wav, mp3, c), 0) << "channel " << c;

        // Lined up, the decode differs from its source by the coding noise alone, from
        // the first sample to the last.
        EXPECT_LT (largestDifference (wav, 0, mp3, 0, (int) source.frames), 0.05f);
    }
}

TEST_F (Mp3Decode, AFileWithoutTheEncodersHeaderLosesOnlyTheDecodersOwnDelay)
{
    // Without the LAME/Xing header nothing records the encoder's delay (576 frames for
    // lame), so the source starts that late in the decode; the decoder's own 529 are gone.
    const auto wav = decode (fixtures::fixture ("stereo48.wav"));
    const auto bare = decode (fixtures::fixture ("stereo48_notag.mp3"));
    EXPECT_EQ (fixtures::lagOf (wav, bare), 576);
    EXPECT_EQ (bare.getNumSamples(), 85 * 1152 - 529); // every frame the file holds, less the decoder's delay
}

TEST_F (Mp3Decode, ASeekGivesTheSamplesOfADecodeFromTheStart)
{
    const auto file = fixtures::fixture ("stereo48.mp3");
    const auto whole = decode (file);
    const auto reader = open (file);
    ASSERT_NE (reader, nullptr);
    const int length = (int) reader->lengthInSamples;

    // Forwards and backwards, within a frame, on frame boundaries, near both ends.
    juce::AudioBuffer<float> part (2, 2000);
    for (const int start : { 40000, 1, 1152, 575, 93000, 1153, 0, 52317, length - 2000, 2304 })
    {
        SCOPED_TRACE (start);
        part.clear();
        ASSERT_TRUE (reader->read (&part, 0, 2000, start, true, true));
        EXPECT_EQ (largestDifference (whole, start, part, 0, 2000), 0.0f);
    }
}

TEST_F (Mp3Decode, AFileOpenedAgainFromItsKeptIndexGivesTheLengthAndSamplesOfAScan)
{
    // The test's own cache; the reference readers scan the whole file every time.
    const auto cache = std::make_shared<Mp3IndexCache>();
    juce::AudioFormatManager keeping, scanning;
    keeping.registerFormat (new Mp3AudioFormat (cache), true);
    scanning.registerFormat (new Mp3AudioFormat(), true);

    std::vector<juce::File> files;
    for (const auto& source : fixtures::sources())
        files.push_back (fixtures::fixture (juce::String (source.name) + ".mp3"));
    files.push_back (fixtures::fixture ("stereo48_notag.mp3"));
    files.push_back (fixtures::fixture ("stereo48_free400.mp3"));
    files.push_back (cutShort());
    files.push_back (damagedInTheMiddle());
    files.push_back (withPrefix ("stereo48.mp3", id3v2Tag (5 << 20), "tagged.mp3"));
    files.push_back (withPrefix ("stereo48.mp3", noise (300), "junk.mp3"));

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto whole = decode (file); // from the start, in one go

        ASSERT_NE (createAudioFileReader (keeping, file), nullptr); // scans, and keeps the index
        ASSERT_TRUE (cache->holdsIndexOf (file));
        const auto kept = createAudioFileReader (keeping, file);
        const auto scanned = createAudioFileReader (scanning, file);
        ASSERT_NE (kept, nullptr);
        ASSERT_NE (scanned, nullptr);
        EXPECT_EQ (kept->lengthInSamples, scanned->lengthInSamples);
        EXPECT_EQ (kept->lengthInSamples, whole.getNumSamples());
        EXPECT_EQ (kept->sampleRate, scanned->sampleRate);
        EXPECT_EQ (kept->numChannels, scanned->numChannels);

        // Forwards and backwards, on and off frame boundaries, on both sides of an
        // index entry (one every 64 frames), near both ends. The reader from the index
        // gives exactly what the scanning one gives for the same reads, and both the
        // samples of the decode from the start (after a seek the decoder's filter bank
        // may round a mono file's samples otherwise, by a few parts in 10^8).
        const int length = whole.getNumSamples();
        for (const int start : { length / 2, 0, 1, 575, 1152, 1153, 64 * 1152 - 700, 64 * 1152 + 3, length / 3 + 17,
                                 length - 2000, 2304, 300 * 1152 + 11 })
        {
            if (start >= length)
                continue;
            const int n = std::min (2000, length - start);
            juce::AudioBuffer<float> part ((int) kept->numChannels, n), reference ((int) kept->numChannels, n);
            part.clear();
            reference.clear();
            kept->read (&part, 0, n, start, true, true);
            scanned->read (&reference, 0, n, start, true, true);
            EXPECT_EQ (largestDifference (reference, 0, part, 0, n), 0.0f) << "from " << start;
            EXPECT_LT (largestDifference (whole, start, part, 0, n), 1.0e-6f) << "from " << start;
        }
    }
}

TEST_F (Mp3Decode, TheLoudnessAnalysisFindsAnMp3sSpikeWhereItsSourceHasIt)
{
    const auto wav = analyseLoudness (formats, fixtures::fixture ("click48.wav"), 0.0, 0.0);
    const auto mp3 = analyseLoudness (formats, fixtures::fixture ("click48.mp3"), 0.0, 0.0);
    ASSERT_EQ (wav.spikeTimesMs.size(), 1);
    ASSERT_EQ (mp3.spikeTimesMs.size(), 1);
    EXPECT_NEAR (wav.spikeTimesMs[0], 7500.0, 10.0);
    EXPECT_NEAR (mp3.spikeTimesMs[0], wav.spikeTimesMs[0], 10.0); // within the analysis's 10 ms blocks
}

//==============================================================================
TEST_F (Mp3Decode, CutDamagedTaggedAndForeignFiles)
{
    const auto mp3 = fixtureBytes ("stereo48.mp3");
    const auto wav = decode (fixtures::fixture ("stereo48.wav"));

    struct Case
    {
        const char* what;
        juce::File file;
        bool opens;
        int minFrames, maxFrames; // the decode's length
        int intactFrames;         // from the start, the decode matches the source this far
        juce::File sameAs {};     // when given: the decode is this file's, sample for sample, instead
    };

    // stereo32_320.mp3 cut 100 bytes into a frame, 1,340 bytes of it left (at 32 kHz every
    // frame of 320 kbit/s is 1,440 bytes), and the same stream from the next frame on.
    constexpr size_t frame320 = 1440;
    const auto cut320 = write ("cut320.mp3", fixturePart ("stereo32_320.mp3", 10 * frame320 + 100));
    const auto whole320 = write ("whole320.mp3", fixturePart ("stereo32_320.mp3", 11 * frame320));
    // The first three frames of stereo48_notag.mp3 (576 bytes each at 192 kbit/s).
    const auto threeFrames = fixturePart ("stereo48_notag.mp3", 0, 3 * 576);
    const auto three = write ("three.mp3", threeFrames);

    std::vector<Case> cases = {
        { "cut short in a frame", cutShort(), true, 55000, 60000, 55000 },
        // The decoder stops where the frames stop following one another, rather than
        // hunt through the noise for things shaped like frames.
        { "3000 bytes of noise in the middle", damagedInTheMiddle(), true, 40000, 50000, 40000 },
        { "an ID3v2 tag of 5 MB before the audio", withPrefix ("stereo48.mp3", id3v2Tag (5 << 20), "tagged.mp3"), true,
          96000, 96000, 96000 },
        { "random bytes", write ("random.mp3", noise (256 * 1024)), false, 0, 0, 0 },
        { "a short run of random bytes", write ("short.mp3", noise (3000)), false, 0, 0, 0 },
        { "text", write ("text.mp3", juce::MemoryBlock ("not audio at all\n", 17)), false, 0, 0, 0 },
        { "an ID3v2 tag and nothing else", write ("tagonly.mp3", id3v2Tag (4096)), false, 0, 0, 0 },
        // A little junk before the first frame is stepped over; more than a little means
        // the file is something else.
        { "300 bytes of noise before the audio", withPrefix ("stereo48.mp3", noise (300), "junk.mp3"), true, 96000, 96000,
          96000 },
        { "a tag, then 300 bytes of noise", withPrefix ("stereo48.mp3", [&] {
              auto bytes = id3v2Tag (2048);
              bytes.append (noise (300).getData(), 300);
              return bytes;
          }(), "tagjunk.mp3"), true, 96000, 96000, 96000 },
        { "the audio after 16 KiB of noise", withPrefix ("stereo48.mp3", noise (16384), "late.mp3"), false, 0, 0, 0 },
        // Shapes of real files. Zero bytes after a tag are its padding, an APE tag is
        // stepped over as far as it says, and a few kilobytes before the first frame hold
        // the longest frame cut anywhere and junk besides; the frames that follow are the
        // guard. A short stream may end in a tag.
        { "an ID3v2 tag, then 1,100 zero bytes it does not count",
          withPrefix ("stereo48.mp3", joined (id3v2Tag (2048), juce::MemoryBlock (1100, true)), "tagzeros.mp3"), true,
          96000, 96000, 96000 },
        { "an ID3v2 tag, then 4,096 zero bytes it does not count",
          withPrefix ("stereo48.mp3", joined (id3v2Tag (2048), juce::MemoryBlock (4096, true)), "tagzeros4k.mp3"), true,
          96000, 96000, 96000 },
        { "an ID3v2 tag, then 16 KiB of zero bytes it does not count",
          withPrefix ("stereo48.mp3", joined (id3v2Tag (2048), juce::MemoryBlock (16384, true)), "tagzeros16k.mp3"),
          true, 96000, 96000, 96000 },
        { "an APE tag holding 3 KiB of cover art before the audio",
          withPrefix ("stereo48.mp3", apeTag (noise (3072)), "apefirst.mp3"), true, 96000, 96000, 96000 },
        { "an APE tag holding 40 KiB of cover art before the audio",
          withPrefix ("stereo48.mp3", apeTag (noise (40960)), "apefirst40k.mp3"), true, 96000, 96000, 96000 },
        { "2 KiB of noise before the audio", withPrefix ("stereo48.mp3", noise (2048), "junk2k.mp3"), true, 96000, 96000,
          96000 },
        { "a 320 kbit/s stream starting 1,340 bytes before the end of a frame", cut320, true, 47 * 1152 - 529,
          47 * 1152 - 529, 0, whole320 },
        { "three frames, then an APE tag", write ("threeape.mp3", joined (threeFrames, apeTag (noise (200)))), true,
          3 * 1152 - 529, 3 * 1152 - 529, 0, three },
        { "three frames, then two stray bytes",
          write ("threecrlf.mp3", joined (threeFrames, juce::MemoryBlock ("\r\n", 2))), true, 3 * 1152 - 529,
          3 * 1152 - 529, 0, three },
        { "a free-format stream of 400 kbit/s", fixtures::fixture ("stereo48_free400.mp3"), true, 96000, 96000, 96000 },
        // A name that says another format is believed: such a file is never decoded as MP3.
        { "an MP3 named .wav", write ("misnamed.wav", mp3), false, 0, 0, 0 },
        { "an MP3 named .au", write ("misnamed.au", mp3), false, 0, 0, 0 },
    };
    // Sound that is not MP3, which the decoder alone took for frames: every one refused,
    // whatever its name.
    for (auto& odd : test::filesThatAreNotMp3())
        cases.push_back ({ odd.what, write (odd.name, odd.bytes), false, 0, 0, 0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reader = open (c.file);
        EXPECT_EQ (reader != nullptr, c.opens) << (reader != nullptr ? "read as " + reader->getFormatName() : "");
        if (reader == nullptr || ! c.opens)
            continue;

        EXPECT_GE (reader->lengthInSamples, c.minFrames);
        EXPECT_LE (reader->lengthInSamples, c.maxFrames);

        // Read in blocks to the end and beyond it: what decodes, then silence.
        const int total = (int) reader->lengthInSamples + 5000;
        juce::AudioBuffer<float> all (2, total);
        all.clear();
        for (int start = 0; start < total; start += 4096)
            reader->read (&all, start, std::min (4096, total - start), start, true, true);

        float beyondEnd = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
            {
                const float v = all.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (v)) << i;
                ASSERT_LE (std::abs (v), 2.0f) << i;
                if (i >= reader->lengthInSamples)
                    beyondEnd = std::max (beyondEnd, std::abs (v));
            }
        EXPECT_EQ (beyondEnd, 0.0f);
        if (c.sameAs != juce::File())
        {
            const auto same = decode (c.sameAs);
            const int frames = std::min (same.getNumSamples(), (int) reader->lengthInSamples);
            EXPECT_EQ (reader->lengthInSamples, same.getNumSamples());
            EXPECT_EQ (largestDifference (same, 0, all, 0, frames), 0.0f);
            continue;
        }
        EXPECT_EQ (fixtures::lagOf (wav, all), 0);
        EXPECT_LT (largestDifference (wav, 0, all, 0, c.intactFrames), 0.05f);
    }
}

//==============================================================================
/** Renders a looping cue of `file` through a player at 48 kHz. */
juce::AudioBuffer<float> renderLoop (const juce::File& file, double fromMs, double toMs, int frames)
{
    PlaybackProcessor player;
    player.prepareToPlay (48000.0, 1024);
    VoiceRequest request;
    request.file = file;
    request.playFromMs = fromMs;
    request.playToMs = toMs;
    request.loop = true;
    EXPECT_TRUE (player.startVoice (request)) << file.getFileName();
    EXPECT_TRUE (player.waitForReadAhead (10000));

    juce::AudioBuffer<float> out (2, frames);
    juce::MidiBuffer midi;
    for (int done = 0; done < frames; done += 1024)
    {
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, done, std::min (1024, frames - done));
        block.clear();
        player.processBlock (block, midi);
    }
    return out;
}

TEST (Mp3Loop, ALoopedMp3CueWrapsLikeItsWavWithoutSilenceOrStep)
{
    // The source is a whole number of periods long, and so is a second of it: looped,
    // the WAV runs on without a seam.
    struct Case
    {
        double fromMs, toMs;
        int wrapAt; // the first wrap, in output frames
    };
    for (const auto& c : { Case { 0.0, 0.0, 96000 }, Case { 500.0, 1500.0, 48000 } })
    {
        SCOPED_TRACE (c.fromMs);
        const int frames = c.wrapAt * 2 + 4096;
        const auto wav = renderLoop (fixtures::fixture ("stereo48.wav"), c.fromMs, c.toMs, frames);
        const auto mp3 = renderLoop (fixtures::fixture ("stereo48.mp3"), c.fromMs, c.toMs, frames);

        // Sample by sample the MP3 cue plays what the WAV cue plays, through both wraps.
        EXPECT_LT (largestDifference (wav, 0, mp3, 0, frames), 0.05f);

        // Around each wrap no stretch of 64 frames falls silent.
        for (const int wrap : { c.wrapAt, 2 * c.wrapAt })
            for (int start = wrap - 2048; start < wrap + 2048; start += 64)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_GT (mp3.getRMSLevel (ch, start, 64), 0.03f) << "frame " << start << " channel " << ch;
    }
}
} // namespace
} // namespace cue
