/*
 * Tests CheckedArchive, which opens a ZIP only after checking that its end record and directory
 * fit the file and the given ArchiveLimits. It also tests isUnsafeArchivePath, which flags entry
 * names with parent steps, absolute or drive prefixes, colons, too many levels or too many
 * characters. The helpers write little-endian fields by hand: endRecord assembles a whole end
 * record, and the cases overwrite fields of a sound archive from makeZip at fixed offsets from its
 * end record. ArchiveFixture writes the bytes into a temp folder and opens them with default or
 * narrowed limits. Each refusal is checked both by the null result and by the exact error text.
 */
#include "model/ArchiveSafety.h"
#include "platform/Text.h"
#include "support/FifoFixture.h"
#include "support/ResidentMemory.h"
#include "support/TestEnvironment.h"
#include "support/ZipFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace cue
{
namespace
{
using test::makeZip;

// Writes v as two bytes, low byte first, the byte order ZIP fields use.
void putU16 (char* d, unsigned v)
{
    d[0] = (char) (v & 0xff);
    d[1] = (char) ((v >> 8) & 0xff);
}

// Low half first, then high half, so the four bytes come out little-endian.
void putU32 (char* d, std::uint32_t v)
{
    putU16 (d, v & 0xffff);
    putU16 (d + 2, v >> 16);
}

/** An end record: the entry count (on this disk and in all), the directory's size and
    offset, and the disk it names. */
juce::MemoryBlock endRecord (unsigned entries, std::uint32_t directorySize, std::uint32_t directoryOffset, unsigned disk = 0)
{
    // The block is zero-filled, so fields not set here stay 0, among them the disk holding the
    // directory at offset 6 and the comment length at 20.
    juce::MemoryBlock record (22, true);
    auto* d = static_cast<char*> (record.getData());
    putU32 (d, 0x06054b50);
    putU16 (d + 4, disk);
    // Both entry counts get the same value. The entry counts differ case shows that the checker
    // compares them.
    putU16 (d + 8, entries);
    putU16 (d + 10, entries);
    putU32 (d + 12, directorySize);
    putU32 (d + 16, directoryOffset);
    return record;
}

struct ArchiveFixture : ::testing::Test
{
    test::TempFolder temp;

    juce::File write (const juce::MemoryBlock& bytes, const juce::String& name = "a.zip")
    {
        const auto f = temp.file (name);
        EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f;
    }

    std::unique_ptr<CheckedArchive> open (const juce::File& f, juce::String& error, const ArchiveLimits& limits = {})
    {
        // Each case can pass narrower limits, while the default ArchiveLimits{} lets a small
        // archive through.
        return CheckedArchive::open (f, limits, error);
    }
};

TEST_F (ArchiveFixture, ADirectoryAtOffsetZeroOfALargeFileIsRefusedBeforeAnyLargeAllocation)
{
    // 512 MB on paper (sparse: nothing on disk) whose end record puts the directory at
    // its first byte. The framework's reader would hold all 512 MB in memory at once.
    const auto f = temp.file ("huge.tambrel");
    constexpr std::int64_t size = 512LL * 1024 * 1024;
    {
        juce::FileOutputStream out (f);
        ASSERT_TRUE (out.openedOk());
        char header[46] = {};
        putU32 (header, 0x02014b50); // a directory record at 0
        out.write (header, sizeof (header));
    }
    // The file is grown to 22 bytes short of 512 MB, so appending the 22-byte end record makes it
    // exactly size.
    std::filesystem::resize_file (f.getFullPathName().toStdString(), (std::uintmax_t) size - 22);
    {
        // One entry and a 46-byte directory at offset 0: the record claims the directory is the
        // single header at the file start, with the whole sparse gap between it and the end
        // record.
        const auto record = endRecord (1, 46, 0);
        juce::FileOutputStream out (f); // appends
        ASSERT_TRUE (out.openedOk());
        out.write (record.getData(), record.getSize());
    }
    ASSERT_EQ (f.getSize(), size);

    // Resident memory is measured from here. A refusal that read the gap would grow by hundreds of
    // megabytes, against a bound of 32 MB.
    test::PeakResidentSize peak;
    juce::String error;
    EXPECT_EQ (open (f, error), nullptr);
    EXPECT_EQ (error, CUE_TEXT ("Balíček je poškozený nebo to není archiv ZIP."));
    if (peak.isAvailable())
    {
        EXPECT_LT (peak.growth(), 32 * 1024 * 1024);
    }
}

TEST_F (ArchiveFixture, EndRecordsThatDoNotFitTheFileAreRefused)
{
    const auto good = makeZip ({ { "a.txt", "hello" }, { "b.txt", "world", 9 } });
    // The damage below is placed at offsets from this end record, which follows the two entries
    // and their directory.
    const auto end = (size_t) test::findEndRecordOffset (good);

    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
        const char* message;
    };
    // Each case damages one field at its end-record offset: 4 this disk, 8 and 10 the entry
    // counts, 12 the directory size, 16 the directory offset. setSize cuts the file before the
    // record or inside it. 0xffff in both counts is the ZIP64 case, which has its own message.
    const Case cases[] = {
        { "no damage", [] (juce::MemoryBlock&) {}, nullptr },
        { "no end record", [end] (juce::MemoryBlock& z) { z.setSize (end); }, "Balíček je poškozený nebo to není archiv ZIP." },
        { "end record cut short", [end] (juce::MemoryBlock& z) { z.setSize (end + 10); }, "Balíček je poškozený nebo to není archiv ZIP." },
        { "directory past the end record", [end] (juce::MemoryBlock& z) { putU32 ((char*) z.getData() + end + 16, (std::uint32_t) end + 1); },
          "Balíček je poškozený nebo to není archiv ZIP." },
        { "directory size past the end record", [end] (juce::MemoryBlock& z) { putU32 ((char*) z.getData() + end + 12, 0x7fffffff); },
          "Balíček je poškozený nebo to není archiv ZIP." },
        { "another disk", [end] (juce::MemoryBlock& z) { putU16 ((char*) z.getData() + end + 4, 1); }, "Balíček je poškozený nebo to není archiv ZIP." },
        { "entry counts differ", [end] (juce::MemoryBlock& z) { putU16 ((char*) z.getData() + end + 8, 1); }, "Balíček je poškozený nebo to není archiv ZIP." },
        { "ZIP64", [end] (juce::MemoryBlock& z) { putU16 ((char*) z.getData() + end + 8, 0xffff); putU16 ((char*) z.getData() + end + 10, 0xffff); },
          "Balíček ve formátu ZIP64 není podporován." },
    };

    for (const auto& c : cases)
    {
        // Each case starts from an undamaged copy, so the damage never piles up.
        auto zip = good;
        c.damage (zip);
        juce::String error;
        const auto archive = open (write (zip), error);
        if (c.message == nullptr)
        {
            ASSERT_NE (archive, nullptr) << c.what << ": " << error;
            EXPECT_EQ (archive->getNumEntries(), 2);
        }
        else
        {
            EXPECT_EQ (archive, nullptr) << c.what;
            EXPECT_EQ (error, CUE_TEXT (c.message)) << c.what;
        }
    }
}

TEST_F (ArchiveFixture, ARecordHiddenInTheCommentIsTheOneChecked)
{
    // The framework's search takes the first signature it meets from the end, even one
    // inside the archive comment: the checks must look at that same record, here one
    // that names a second disk, while the real record before it is sound.
    auto zip = makeZip ({ { "a.txt", "hello" } });
    const auto end = (size_t) test::findEndRecordOffset (zip);
    // Naming disk 1 is what makes this fake record refused.
    const auto fake = endRecord (1, 46, 0, 1);
    // The sound record's comment length at offset 20 is set to the fake record's 22 bytes, and the
    // fake is appended, so it lies inside the comment as the last bytes of the file.
    putU16 ((char*) zip.getData() + end + 20, (unsigned) fake.getSize());
    zip.append (fake.getData(), fake.getSize());

    juce::String error;
    EXPECT_EQ (open (write (zip), error), nullptr);
    EXPECT_EQ (error, CUE_TEXT ("Balíček je poškozený nebo to není archiv ZIP."));
}

TEST_F (ArchiveFixture, LimitsOnEntriesSizesAndTheDirectory)
{
    std::vector<test::ZipEntrySpec> many;
    // Twelve entries of 100 bytes make 1200 unpacked bytes, so maxEntries 11 and maxUnpackedBytes
    // 1199 are each one short.
    for (int i = 0; i < 12; ++i)
        many.push_back ({ "f" + juce::String (i), juce::String::repeatedString ("x", 100) });
    const auto f = write (makeZip (many));

    struct Case
    {
        ArchiveLimits limits;
        const char* message;
    };
    ArchiveLimits fewEntries, smallUnpacked, smallDirectory, smallArchive;
    fewEntries.maxEntries = 11;
    smallUnpacked.maxUnpackedBytes = 1199;
    // A 100-byte directory bound is too small for twelve directory records. It is refused with the
    // same message as a damaged end record, not a size message.
    smallDirectory.maxDirectoryBytes = 100;
    // maxArchiveBytes 100 is under this archive's size, so the check applies to the file as a
    // whole.
    smallArchive.maxArchiveBytes = 100;
    const Case cases[] = {
        { {}, nullptr },
        { fewEntries, "Balíček má příliš mnoho položek." },
        { smallUnpacked, "Balíček je po rozbalení příliš velký." },
        { smallDirectory, "Balíček je poškozený nebo to není archiv ZIP." },
        { smallArchive, "Balíček je příliš velký." },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        const auto archive = open (f, error, c.limits);
        EXPECT_EQ (archive == nullptr, c.message != nullptr) << error;
        if (c.message != nullptr)
        {
            EXPECT_EQ (error, CUE_TEXT (c.message));
        }
    }
}

TEST_F (ArchiveFixture, EntriesAreReadOnlyUpToTheSizeTheyDeclare)
{
    auto zip = makeZip ({ { "small.json", "{\"a\":1}", 6 }, { "bomb.txt", juce::String::repeatedString ("0", 200000), 9 } });
    juce::String error;
    auto archive = open (write (zip), error);
    ASSERT_NE (archive, nullptr) << error;

    // findEntry returns the index in archive order, and -1 when no name matches exactly.
    EXPECT_EQ (archive->findEntry ("small.json"), 0);
    EXPECT_EQ (archive->findEntry ("SMALL.json"), -1) << "the name is compared exactly";

    juce::MemoryBlock data;
    // The limit of 100 is above the entry's 7 bytes, so the read succeeds.
    ASSERT_TRUE (archive->readEntry (0, 100, data).wasOk());
    EXPECT_EQ (data.toString(), "{\"a\":1}");
    EXPECT_TRUE (archive->readEntry (1, 1000, data).failed()) << "declares more than the caller takes";

    // The bomb declares 1000 bytes and inflates to 200,000.
    test::declareSizes (zip, 1000);
    archive = open (write (zip, "b.zip"), error);
    ASSERT_NE (archive, nullptr) << error;
    // The output block starts as keep and must still hold it after the failed read, so readEntry
    // fills the caller's block only on success.
    juce::MemoryBlock untouched ("keep", 4);
    const auto r = archive->readEntry (1, 1000, untouched);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().startsWith (CUE_TEXT ("Položka balíčku je poškozená: "))) << r.getErrorMessage();
    EXPECT_EQ (untouched.toString(), "keep");

    const auto folder = temp.file ("out");
    ASSERT_TRUE (folder.createDirectory());
    // Extraction fails too, and at most the declared 1000 bytes of the bomb may reach the disk.
    EXPECT_TRUE (archive->extractAll (folder).failed());
    EXPECT_LE (folder.getChildFile ("bomb.txt").getSize(), 1000);
}

TEST_F (ArchiveFixture, AFifoIsRefusedWithoutWaitingForAWriter)
{
    const auto fifo = temp.file ("pipe.tambrel");
    ASSERT_TRUE (test::makeFifo (fifo));

    std::unique_ptr<CheckedArchive> archive;
    juce::String error;
    // Opening a FIFO for reading normally blocks until a writer appears. The helper checks that
    // open returns while no writer ever opens it.
    EXPECT_TRUE (test::returnsWhileNoWriterOpens (fifo, [&] { archive = CheckedArchive::open (fifo, {}, error); }));
    EXPECT_EQ (archive, nullptr);
    EXPECT_TRUE (error.startsWith (CUE_TEXT ("Soubor nelze přečíst: "))) << error;
}

TEST (ArchivePaths, UnsafePathsTable)
{
    struct Case
    {
        const char* path;
        bool unsafe;
    };
    // ..a and b.. are names, not parent steps, so they pass. Backslashes count as separators, and
    // any colon, as in a drive letter or media/a:b, is refused.
    const Case cases[] = {
        { "media/a.wav", false },
        { "project.dornaval", false },
        { "media/sub/deeper/x", false },
        { "media/..a/b..", false },
        { "../evil", true },
        { "media/../../evil", true },
        { "media\\..\\..\\evil", true },
        { "/abs/evil", true },
        { "\\abs\\evil", true },
        { "C:/evil", true },
        { "c:evil", true },
        { "media/a:b", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isUnsafeArchivePath (c.path), c.unsafe) << c.path;

    // 34 path parts and 1025 characters are each refused, one for depth and one for length.
    EXPECT_TRUE (isUnsafeArchivePath (juce::String::repeatedString ("a/", 33) + "x")) << "deeper than any package";
    EXPECT_TRUE (isUnsafeArchivePath (juce::String::repeatedString ("a", 1025))) << "longer than any package";
}
} // namespace
} // namespace cue
