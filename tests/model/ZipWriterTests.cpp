/*
 * Tests the ZIP archive writer and the show-package writer built on it. Archives are written from
 * in-memory or deliberately failing sources, then read back three ways: with the framework's
 * ZipFile, with a raw scan of the central directory, and with the system unzip tool. Entry
 * contents come from a seeded byte pattern, so each check rebuilds its expected bytes from the
 * same seed, in the same order the sources were built. Further tests check that a failing source
 * leaves an existing archive and its folder untouched, that the writer refuses further work after
 * an error, and that peak memory stays flat while a large file is packaged.
 */
#include "model/ShowPackage.h"
#include "model/ZipWriter.h"
#include "platform/Text.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <string>

namespace cue
{
namespace
{
using test::TempFolder;

/** Bytes that differ from position to position, so a misplaced chunk shows. */
juce::MemoryBlock patternOf (size_t size, unsigned seed)
{
    juce::MemoryBlock data (size);
    auto* d = static_cast<std::uint8_t*> (data.getData());
    // The seed is mixed before the generator loop so that neighbouring seeds start from unrelated
    // states; the same size and seed always give the same bytes.
    std::uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 1664525u + 1013904223u;
        // Only the top byte of each step is kept, because the low bits of a linear congruential
        // generator repeat with short periods.
        d[i] = (std::uint8_t) (x >> 24);
    }
    return data;
}

std::uint32_t crcOf (const juce::MemoryBlock& data)
{
    // A starting value of 0 gives the plain CRC-32 of the whole block, which is the value a ZIP
    // directory records.
    return (std::uint32_t) crc32_z (0, static_cast<const Bytef*> (data.getData()), data.getSize());
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

/** A source that delivers `goodBytes` and then reports a read error. */
class FailingStream : public juce::InputStream
{
public:
    explicit FailingStream (juce::int64 good) : goodBytes (good) {}

    // This reports twice the readable length, so a writer that sizes its work from the total still
    // expects more data when reads start failing.
    juce::int64 getTotalLength() override { return goodBytes * 2; }
    bool isExhausted() override { return false; }
    juce::int64 getPosition() override { return position; }
    // Refusing to seek means the writer cannot rewind the source and retry it.
    bool setPosition (juce::int64) override { return false; }

    int read (void* dest, int wanted) override
    {
        // Once goodBytes have been delivered, every call fails with -1; with goodBytes of 0, the
        // very first read fails.
        if (position >= goodBytes)
            return -1;
        // A read never crosses the failure point: goodBytes 10, position 8 and wanted 100 give n =
        // 2.
        const auto n = (int) juce::jmin ((juce::int64) wanted, goodBytes - position);
        std::memset (dest, 0x5a, (size_t) n);
        position += n;
        return n;
    }

private:
    juce::int64 goodBytes, position = 0;
};

struct Case
{
    juce::String name;
    size_t size;
    int level;
};

// Empty, tiny, one chunk exactly and one byte past it, for both methods.
const std::vector<Case> roundTripCases {
    { "media/empty.wav", 0, 0 },
    { "media/one.wav", 1, 0 },
    { "media/chunk.wav", (size_t) ZipWriter::chunkBytes, 0 },
    { "media/chunk_plus_one.wav", (size_t) ZipWriter::chunkBytes + 1, 0 },
    { CUE_TEXT ("media/Příliš žluťoučký.wav"), 3000, 0 },
    { "empty.txt", 0, 9 },
    { "project.dornaval", 70000, 9 },
};

std::vector<ZipSource> sourcesFor (const std::vector<Case>& cases)
{
    std::vector<ZipSource> sources;
    // Seeds start at 1 and rise by one per case, matching the loops that rebuild the expected
    // content.
    unsigned seed = 1;
    for (const auto& c : cases)
    {
        // The block is shared so that every call of the opener, and every copy of the source,
        // reads the same bytes. The MemoryInputStream refers to the block without copying it, so
        // the shared pointer captured by the lambda keeps it alive as long as the source exists.
        auto data = std::make_shared<juce::MemoryBlock> (patternOf (c.size, seed++));
        sources.push_back ({ c.name, juce::Time (2024, 2, 29, 21, 47, 58), c.level,
                             [data] { return std::make_unique<juce::MemoryInputStream> (*data, false); } });
    }
    return sources;
}

class ZipWriterTest : public test::IsolatedTest
{
protected:
    // Each test writes into this work folder, and the failure test later counts the files in it.
    void SetUp() override { ASSERT_TRUE (folder().createDirectory()); }
    juce::File folder() const { return temp.file ("work"); }
    juce::File archive() const { return folder().getChildFile ("out.zip"); }
};

TEST_F (ZipWriterTest, EntriesRoundTripThroughTheFrameworkReader)
{
    ASSERT_EQ (saveZipFile (archive(), sourcesFor (roundTripCases)), ZipSaveResult::saved);

    juce::ZipFile zip (archive());
    ASSERT_EQ (zip.getNumEntries(), (int) roundTripCases.size());

    unsigned seed = 1;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& c = roundTripCases[(size_t) i];
        const auto expected = patternOf (c.size, seed++);
        const auto* entry = zip.getEntry (i);
        SCOPED_TRACE (c.name);

        EXPECT_EQ (entry->filename, c.name) << "names and order are kept";
        EXPECT_EQ (entry->uncompressedSize, (juce::int64) c.size);
        // The seconds value 58 is even, so the time survives the two-second resolution of ZIP
        // timestamps unchanged.
        EXPECT_EQ (entry->fileTime, juce::Time (2024, 2, 29, 21, 47, 58)) << "seconds in two-second steps";
        EXPECT_FALSE (entry->isSymbolicLink);

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        ASSERT_NE (in, nullptr);
        juce::MemoryBlock got;
        in->readIntoMemoryBlock (got);
        EXPECT_TRUE (got == expected) << "content differs";
        EXPECT_EQ (crcOf (got), crcOf (expected));
    }
}

/** Reads the little-endian fields the framework's reader does not expose. */
struct RawEntry
{
    std::uint16_t method = 0;
    std::uint32_t crc = 0, compressedSize = 0;
};

std::vector<RawEntry> centralDirectoryOf (const juce::MemoryBlock& zip)
{
    std::vector<RawEntry> entries;
    const auto* d = static_cast<const char*> (zip.getData());
    // Every byte offset is tried. Stopping 46 bytes short of the end keeps the reads at +10, +16
    // and +20 inside the buffer.
    for (size_t i = 0; i + 46 <= zip.getSize(); ++i)
        if (juce::ByteOrder::littleEndianInt (d + i) == 0x02014b50u)
            entries.push_back ({ juce::ByteOrder::littleEndianShort (d + i + 10), juce::ByteOrder::littleEndianInt (d + i + 16),
                                 juce::ByteOrder::littleEndianInt (d + i + 20) });
    return entries;
}

TEST_F (ZipWriterTest, DirectoryDeclaresMethodAndCrcOfEachEntry)
{
    ASSERT_EQ (saveZipFile (archive(), sourcesFor (roundTripCases)), ZipSaveResult::saved);
    const auto raw = centralDirectoryOf (bytesOf (archive()));
    ASSERT_EQ (raw.size(), roundTripCases.size());

    unsigned seed = 1;
    for (size_t i = 0; i < raw.size(); ++i)
    {
        const auto& c = roundTripCases[i];
        const auto expected = patternOf (c.size, seed++);
        SCOPED_TRACE (c.name);
        // Level 0 must give a stored entry (method 0) and any higher level a deflated one (method
        // 8); only stored entries have a compressed size equal to the original size.
        EXPECT_EQ (raw[i].method, c.level > 0 ? 8 : 0);
        EXPECT_EQ (raw[i].crc, crcOf (expected));
        if (c.level == 0)
        {
            EXPECT_EQ (raw[i].compressedSize, c.size);
        }
    }
}

TEST_F (ZipWriterTest, UnzipAcceptsTheArchive)
{
    const auto unzip = juce::File ("/usr/bin/unzip");
    if (! unzip.existsAsFile())
        GTEST_SKIP() << "unzip is not installed (scripts/install-deps.sh installs it)";

    ASSERT_EQ (saveZipFile (archive(), sourcesFor (roundTripCases)), ZipSaveResult::saved);

    juce::ChildProcess child;
    // With -t, unzip decompresses every entry and checks its CRC without extracting anything.
    ASSERT_TRUE (child.start (juce::StringArray { unzip.getFullPathName(), "-t", archive().getFullPathName() }));
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("No errors detected")) << output;
}

TEST_F (ZipWriterTest, FailedSourceLeavesThePreviousArchiveByteIdentical)
{
    ASSERT_EQ (saveZipFile (archive(), sourcesFor (roundTripCases)), ZipSaveResult::saved);
    const auto before = bytesOf (archive());

    struct Failure
    {
        const char* what;
        std::function<std::unique_ptr<juce::InputStream>()> open;
        int level;
    };
    // Each failing source sits between two good entries, so the writer has already written data
    // when it fails and still has an entry queued after it.
    const std::vector<Failure> failures {
        { "stored source fails after a chunk and a half", [] { return std::make_unique<FailingStream> (ZipWriter::chunkBytes * 3 / 2); }, 0 },
        { "stored source fails at once", [] { return std::make_unique<FailingStream> (0); }, 0 },
        { "source cannot be opened", [] { return std::unique_ptr<juce::InputStream>(); }, 0 },
        { "file source is gone", [this] { return std::make_unique<juce::FileInputStream> (temp.file ("gone.wav")); }, 0 },
    };

    for (const auto& f : failures)
    {
        auto sources = sourcesFor ({ roundTripCases[1] });
        sources.push_back ({ "media/bad.wav", juce::Time::getCurrentTime(), f.level, f.open });
        sources.push_back (sourcesFor ({ roundTripCases.back() }).front());

        EXPECT_EQ (saveZipFile (archive(), sources), ZipSaveResult::writeFailed) << f.what;
        // The earlier archive must come back byte for byte, so the writer may replace it only
        // after a complete write.
        EXPECT_TRUE (bytesOf (archive()) == before) << f.what;
        // Only out.zip may remain in the work folder; any partial or temporary file would raise
        // the count.
        EXPECT_EQ (folder().findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).size(), 1)
            << f.what << ": no temporary file is left behind";
    }
}

TEST (ZipWriterStream, WriterStopsAfterAFailure)
{
    juce::MemoryOutputStream out;
    ZipWriter zip (out);
    FailingStream failing (10);
    // The stream delivers 10 bytes, and the read after them fails.
    EXPECT_FALSE (zip.addStoredEntry ("a", juce::Time::getCurrentTime(), failing));
    EXPECT_FALSE (zip.getError().isEmpty());
    juce::MemoryInputStream fine ("x", 1, false);
    // A good source is still refused after the error, and finish() also reports failure.
    EXPECT_FALSE (zip.addStoredEntry ("b", juce::Time::getCurrentTime(), fine));
    EXPECT_FALSE (zip.finish());
}

/** Peak resident size of this process, in kB, from /proc. */
std::int64_t peakResidentKb()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stoll (line.substr (6));
    // This returns -1 where /proc has no such line, which the large-media test takes as a reason
    // to skip.
    return -1;
}

TEST_F (ZipWriterTest, LargeMediaIsStreamedNotHeldInMemory)
{
    if (peakResidentKb() < 0)
        GTEST_SKIP() << "no VmHWM in /proc/self/status";

    // The file is 200,000,000 bytes, written as 190 full blocks of 1,048,576 bytes and one shorter
    // final block.
    constexpr std::int64_t mediaBytes = 200LL * 1000 * 1000;
    const auto media = temp.file ("big.wav");
    {
        juce::FileOutputStream out (media);
        ASSERT_TRUE (out.openedOk());
        const auto block = patternOf (1 << 20, 7);
        // jmin trims the last write so the file ends at exactly mediaBytes.
        for (std::int64_t written = 0; written < mediaBytes; written += (std::int64_t) block.getSize())
            ASSERT_TRUE (out.write (block.getData(), (size_t) juce::jmin ((std::int64_t) block.getSize(), mediaBytes - written)));
    }

    // Reset the peak to the current size, where the kernel allows it, so that an
    // earlier test's allocations cannot hide a regression.
    if (std::ofstream clear ("/proc/self/clear_refs"); clear)
        clear << "5";

    ShowDocument show;
    CueItem c;
    c.file = media;
    show.cues.push_back (c);
    const auto before = peakResidentKb();
    const auto result = writeShowPackage (show, {}, temp.file ("show.tambrel"));
    const auto after = peakResidentKb();
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    // Holding the file would add 195 000 kB; the chunk buffer adds about 1 000.
    EXPECT_LT (after - before, 50'000) << "peak resident size grew from " << before << " kB to " << after << " kB";

    juce::ZipFile zip (temp.file ("show.tambrel"));
    // The package holds the media plus one more entry; the media is entry 0 and keeps its full
    // size.
    ASSERT_EQ (zip.getNumEntries(), 2);
    EXPECT_EQ (zip.getEntry (0)->uncompressedSize, mediaBytes);
}
} // namespace
} // namespace cue
