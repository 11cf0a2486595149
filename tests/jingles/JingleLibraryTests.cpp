/*
 * Tests JingleLibrary against WAV files written into a temporary folder, with a FakeStopWait
 * engine. They check that addFile, addFiles and loadMedia either decode media to 48 kHz stereo
 * buffers or return one message per refused file. They check that items on the same file share one
 * decoded buffer, and that pruneCache frees unused buffers outright only when passed true,
 * otherwise moving them to a retired list. JingleItem's send helpers, syncSends against a
 * MatrixConfig and moveItem are covered as well.
 */
#include "jingles/JingleLibrary.h"
#include "platform/Text.h"

#include "support/JingleEngines.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace cue
{
namespace
{
using test::Signal;
using test::SampleFormat;
using test::WavSpec;

/** A WAV header of 16-bit stereo at 44.1 kHz whose data chunk claims `dataBytes`,
    followed by no data at all. */
juce::MemoryBlock lyingWavHeader (juce::uint32 dataBytes)
{
    // The header is the 44-byte canonical layout, and the RIFF size counts everything after its
    // own first 8 bytes, so it is dataBytes + 36.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (dataBytes + 36));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);           // PCM
    out.writeShort (2);           // channels
    out.writeInt (44100);
    // Byte rate and block align follow from 2 channels of 2 bytes, which is 4 bytes a frame and
    // 44100 × 4 = 176400 bytes a second.
    out.writeInt (44100 * 4);
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}

// Builds a WavSpec field by field so that each case reads as one call; the signal defaults to DC
// at half scale.
WavSpec spec (double rate, int channels, SampleFormat format, std::int64_t frames, Signal signal = Signal::dc,
              float level = 0.5f)
{
    WavSpec s;
    s.sampleRate = rate;
    s.channels = channels;
    s.format = format;
    s.frames = frames;
    s.signal = signal;
    s.level = level;
    return s;
}

struct JingleLibraryTest : ::testing::Test
{
    test::TempFolder temp;
    test::FakeStopWait engine;
    JingleLibrary library { engine };

    // Writes the WAV into the temporary folder and returns it; a failed write is only an
    // expectation failure, so the test goes on with the file as it is.
    juce::File wav (const juce::String& name, WavSpec spec = {})
    {
        const auto file = temp.file (name);
        EXPECT_TRUE (test::writeWav (file, spec));
        return file;
    }

    juce::File textFile (const juce::String& name, const juce::String& text)
    {
        const auto file = temp.file (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // A bare item whose only set field is the file, so loadMedia can be called without adding
    // anything to the library.
    JingleItem itemFor (const juce::File& file)
    {
        JingleItem item;
        item.file = file;
        return item;
    }
};

//==============================================================================
TEST_F (JingleLibraryTest, DecodesEveryFileTo48kStereo)
{
    struct Case
    {
        const char* what;
        WavSpec spec;
        int expectedFrames;
    };

    // Expected frames are the source duration at 48 kHz. 44100 frames at 44.1 kHz are one second,
    // so 48000; 48000 frames at 96 kHz are half a second, so 24000. One frame at 22.05 kHz is
    // about 2.18 frames at 48 kHz, and the case expects 3.
    const Case cases[] {
        { "44.1 kHz mono, one second", spec (44100.0, 1, SampleFormat::int16, 44100, Signal::dc, 0.5f), 48000 },
        { "48 kHz stereo float", spec (48000.0, 2, SampleFormat::float32, 48000, Signal::dc, 0.25f), 48000 },
        { "96 kHz stereo, half a second", spec (96000.0, 2, SampleFormat::int24, 48000, Signal::dc, 0.5f), 24000 },
        { "22.05 kHz, one sample", spec (22050.0, 2, SampleFormat::int16, 1, Signal::dc, 0.5f), 3 },
    };

    for (const auto& c : cases)
    {
        // Spaces, commas and dots in the description become underscores, which gives each case its
        // own file name.
        const auto file = wav (juce::String (c.what).replaceCharacters (" ,.", "___") + ".wav", c.spec);
        library.addFile (file, -1);
        // addFile with -1 appends, so the last item is the one just added.
        const auto* buffer = library.bufferFor (library.getItems().back().id);

        ASSERT_NE (buffer, nullptr) << c.what;
        EXPECT_EQ (buffer->getNumChannels(), 2) << c.what;
        EXPECT_EQ (buffer->getNumSamples(), c.expectedFrames) << c.what;

        // Away from the edges the level is the file's, on both sides (mono doubled).
        for (int ch = 0; ch < 2 && c.expectedFrames > 1000; ++ch)
            EXPECT_NEAR (buffer->getSample (ch, c.expectedFrames / 2), test::expectedSample (c.spec, 0, 0), 0.002) << c.what;
    }
}

TEST_F (JingleLibraryTest, AFileAtTheEngineRateComesOutSampleIdentical)
{
    // An odd frame count and unequal, opposite-signed channel gains make a dropped last frame or
    // swapped channels fail the exact comparison below.
    auto ramp = spec (48000.0, 2, SampleFormat::float32, 100001, Signal::ramp);
    ramp.channelGains = { 1.0f, -0.5f };
    const auto file = wav ("ramp.wav", ramp);

    ASSERT_EQ (library.addFile (file, -1), "");
    const auto* buffer = library.bufferFor (library.getItems()[0].id);
    ASSERT_NE (buffer, nullptr);
    ASSERT_EQ (buffer->getNumSamples(), 100001);

    // The comparison is exact equality, because at the engine rate nothing may be resampled or
    // rescaled.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer->getNumSamples(); ++i)
            ASSERT_EQ (buffer->getSample (ch, i), test::expectedSample (ramp, ch, i)) << ch << " " << i;
}

TEST_F (JingleLibraryTest, FilesThatCannotBeDecodedGiveTheirMessageAndAddNothing)
{
    // Each refusal is expected as its translated message followed by the file name.
    const auto unsupported = CUE_TR ("Nepodporovaný nebo nečitelný soubor: ");
    const auto empty = CUE_TR ("Prázdný soubor: ");
    const auto tooLong = CUE_TR ("Soubor je pro jingle příliš dlouhý (nejvýše 60 minut): ");

    const auto fifo = temp.file ("pipe.wav");
    // A named pipe is not a regular file, and it must be refused like an unreadable one.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto lying = temp.file ("lying.wav");
    // Only the 44 header bytes are written, although the data chunk claims 0xF0000000 bytes, about
    // 3.75 GiB.
    ASSERT_TRUE (lying.replaceWithData (lyingWavHeader (0xF0000000u).getData(), 44));
    // 3601 samples at 1 Hz are just over an hour.
    const auto slow = wav ("slow.wav", spec (1.0, 1, SampleFormat::int16, 3601, Signal::dc, 0.5f));
    // A rate of one million samples per second is refused as unsupported rather than resampled.
    const auto wild = wav ("wild.wav", spec (1.0e6, 1, SampleFormat::int16, 10, Signal::dc, 0.5f));

    const struct
    {
        juce::File file;
        juce::String expected;
    } cases[] {
        { wav ("empty.wav", spec (44100.0, 2, SampleFormat::int16, 0)), empty + "empty.wav" },
        { textFile ("notes.wav", "this is not audio\n"), unsupported + "notes.wav" },
        { textFile ("song.wma", "0&\xb2\x75\x8e\x66\xcf\x11"), unsupported + "song.wma" },
        { temp.file ("missing.wav"), unsupported + "missing.wav" },
        { temp.getRoot(), unsupported + temp.getRoot().getFileName() },
        { fifo, unsupported + "pipe.wav" },
        // A header claiming gigabytes over no data holds no frames at all.
        { lying, empty + "lying.wav" },
        { slow, tooLong + "slow.wav" },
        { wild, unsupported + "wild.wav" },
    };

    for (const auto& c : cases)
    {
        // Both entry points must give the same message: addFile for a new item, and loadMedia for
        // a bare item that is not in the library.
        EXPECT_EQ (library.addFile (c.file, -1), c.expected);
        EXPECT_EQ (library.loadMedia (itemFor (c.file)), c.expected);
    }

    // Neither path keeps anything behind, so there is no item and no cached buffer.
    EXPECT_EQ (library.getNumItems(), 0);
    EXPECT_EQ (library.getNumDecoded(), 0);
}

TEST_F (JingleLibraryTest, AddFilesKeepsTheBlockInOrderAndCollectsErrorsAlone)
{
    const auto a = wav ("a.wav"), b = wav ("b.wav"), x = wav ("x.wav"), y = wav ("y.wav");
    const auto bad = textFile ("bad.wav", "nope");
    ASSERT_EQ (library.addFiles ({ a, b }, -1), "");

    // Inserting at index 1 puts x and y between a and b. The bad file is skipped without splitting
    // the block, and only its message comes back.
    EXPECT_EQ (library.addFiles ({ x, bad, y }, 1), CUE_TR ("Nepodporovaný nebo nečitelný soubor: ") + "bad.wav");

    juce::StringArray names;
    for (const auto& item : library.getItems())
        names.add (item.name);
    EXPECT_EQ (names.joinIntoString (","), "a,x,y,b");

    // Past the end appends; two errors, one per line.
    EXPECT_EQ (library.addFiles ({ bad, x, bad }, 99), CUE_TR ("Nepodporovaný nebo nečitelný soubor: ") + "bad.wav\n"
                                                           + CUE_TR ("Nepodporovaný nebo nečitelný soubor: ") + "bad.wav");
    // The second x reuses the cached buffer, so five items (a, x, y, b, x) hold only four decoded
    // files.
    EXPECT_EQ (library.getItems().back().name, "x");
    EXPECT_EQ (library.getNumDecoded(), 4) << "x is decoded once for both of its items";
}

TEST_F (JingleLibraryTest, ASharedBufferIsFreedOrRetiredByTheEnginesAnswer)
{
    const auto shared = wav ("shared.wav"), other = wav ("other.wav");
    // Two items on one file and one item on another; the cache holds one buffer per file, shared
    // by pointer.
    ASSERT_EQ (library.addFiles ({ shared, shared, other }, -1), "");
    const auto first = library.getItems()[0].id, second = library.getItems()[1].id, third = library.getItems()[2].id;

    EXPECT_EQ (library.getNumDecoded(), 2);
    EXPECT_EQ (library.bufferFor (first), library.bufferFor (second));

    library.removeItems (first);
    // pruneCache drops only buffers that no item refers to, and the shared one is still held by
    // the second item.
    library.pruneCache (false);
    EXPECT_EQ (library.getNumRetired(), 0) << "the other item still uses the file";
    EXPECT_NE (library.bufferFor (second), nullptr);

    // The engine could not confirm: the buffers go to the retired list, still readable.
    library.removeItems (second);
    library.removeItems (third);
    // With false nothing is freed: both buffers, now unused, move to the retired list, while
    // bufferFor answers null for the removed items.
    library.pruneCache (false);
    EXPECT_EQ (library.getNumDecoded(), 0);
    EXPECT_EQ (library.getNumRetired(), 2);
    EXPECT_EQ (library.bufferFor (third), nullptr);

    // A confirmed prune frees the retired ones too.
    library.pruneCache (true);
    EXPECT_EQ (library.getNumRetired(), 0);

    // Adding, removing and then pruning with true frees the buffer at once, without passing
    // through the retired list.
    ASSERT_EQ (library.addFile (other, -1), "");
    library.removeItems (library.getItems()[0].id);
    library.pruneCache (true);
    EXPECT_EQ (library.getNumDecoded(), 0);
    EXPECT_EQ (library.getNumRetired(), 0);
}

TEST_F (JingleLibraryTest, BufferForAnUndecodedOrUnknownJingleIsNull)
{
    const auto good = wav ("good.wav");
    ASSERT_EQ (library.addFile (good, -1), "");
    // A freshly generated Uuid belongs to no item, so there is no buffer.
    EXPECT_EQ (library.bufferFor (juce::Uuid()), nullptr);

    // The file changed to one that does not decode: no buffer for it.
    auto* item = library.find (library.getItems()[0].id);
    // find gives a pointer into the list, so changing the file changes the stored item; the
    // failing reload then leaves the item with no buffer.
    item->file = textFile ("broken.wav", "x");
    EXPECT_NE (library.loadMedia (*item), "");
    EXPECT_EQ (library.bufferFor (item->id), nullptr);
}

// sendFor returns the existing send for a zone by reference. For an unknown zone it appends one
// switched off at 0 dB, and asking again finds that same entry instead of adding another.
TEST (JingleItem, SendForAppendsOneSwitchedOffSendOnce)
{
    JingleItem item;
    const juce::Uuid zoneA, zoneB;
    item.sends.push_back ({ zoneA, true, -6.0 });

    EXPECT_EQ (&item.sendFor (zoneA), &item.sends[0]);
    auto& added = item.sendFor (zoneB);
    EXPECT_EQ (added, (MatrixSend { zoneB, false, 0.0 }));
    added.gainDb = -3.0;
    EXPECT_EQ (item.sendFor (zoneB).gainDb, -3.0);
    EXPECT_EQ (item.sends.size(), 2u);
}

TEST (JingleItem, ANewItemHasTheDocumentedDefaults)
{
    // Each default-constructed item gets its own non-null id.
    const JingleItem a, b;
    EXPECT_NE (a.id, b.id);
    EXPECT_FALSE (a.id.isNull());
    EXPECT_TRUE (a.duck);
    EXPECT_FALSE (a.exclusive || a.stopPlayer || a.loop);
    EXPECT_EQ (a.gainDb, 0.0);
    EXPECT_EQ (a.inSec, 0.0);
    EXPECT_EQ (a.outSec, 0.0);
    EXPECT_EQ (a.fadeInMs, -1.0);
    EXPECT_EQ (a.fadeOutMs, -1.0);
    EXPECT_TRUE (a.sends.empty());
}

TEST_F (JingleLibraryTest, SyncSendsGivesEveryItemOneSendPerZone)
{
    MatrixConfig config;
    const auto z1 = config.addZone();
    const auto z2 = config.addZone();
    const juce::Uuid gone;

    ASSERT_EQ (library.addFiles ({ wav ("a.wav"), wav ("b.wav") }, -1), "");
    auto* a = library.find (library.getItems()[0].id);
    // Two sends for a zone that is missing from the config, and one for z2 with its own settings.
    a->sends = { { gone, true, 0.0 }, { z2, false, -6.0 }, { gone, false, 0.0 } };

    // syncSends drops the sends for unknown zones, duplicate included, and keeps z2's send in
    // place with its settings. It then appends z1 switched on at 0 dB. The untouched item gets
    // both zones in config order, switched on, unlike sendFor's switched-off default.
    library.syncSends (config);

    EXPECT_EQ (library.getItems()[0].sends, (std::vector<MatrixSend> { { z2, false, -6.0 }, { z1, true, 0.0 } }));
    EXPECT_EQ (library.getItems()[1].sends, (std::vector<MatrixSend> { { z1, true, 0.0 }, { z2, true, 0.0 } }));

    // Removing a zone from the config removes its send at the next sync.
    config.removeZone (z1);
    library.syncSends (config);
    EXPECT_EQ (library.getItems()[1].sends, (std::vector<MatrixSend> { { z2, true, 0.0 } }));
}

TEST_F (JingleLibraryTest, MoveItemTakesOutAndInserts)
{
    ASSERT_EQ (library.addFiles ({ wav ("a.wav"), wav ("b.wav"), wav ("c.wav") }, -1), "");
    const auto names = [this] {
        juce::StringArray n;
        for (const auto& item : library.getItems())
            n.add (item.name);
        return n.joinIntoString ("");
    };

    // moveItem takes the item out, then inserts it at the target index of the shortened list:
    // taking a out of abc leaves bc, and index 2 puts a last.
    library.moveItem (0, 2);
    EXPECT_EQ (names(), "bca");
    library.moveItem (2, 0);
    EXPECT_EQ (names(), "abc");
    // Equal indices leave the order unchanged.
    library.moveItem (1, 1);
    EXPECT_EQ (names(), "abc");
}
} // namespace
} // namespace cue
