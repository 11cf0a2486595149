// A streaming ZIP writer: entries go straight to the output, never whole into memory.

#include "model/ZipWriter.h"

#include "platform/RegularFile.h"
#include "platform/SaveTemporary.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace cue
{
namespace
{
constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t centralHeaderSignature = 0x02014b50;
constexpr std::uint32_t endRecordSignature = 0x06054b50;
constexpr std::uint16_t utf8NamesFlag = 1 << 11;
constexpr std::uint16_t methodStored = 0, methodDeflated = 8;
constexpr std::int64_t maxOffset = 0xffffffffLL;
constexpr int localHeaderBytes = 30;
// Where the CRC and the two sizes sit in a local header.
constexpr int localCrcOffset = 14;

/** Little-endian fields into a fixed buffer. */
class FieldWriter
{
public:
    explicit FieldWriter (std::uint8_t* d) : data (d) {}

    FieldWriter& u16 (std::uint32_t v)
    {
        data[pos++] = (std::uint8_t) (v & 0xff);
        data[pos++] = (std::uint8_t) ((v >> 8) & 0xff);
        return *this;
    }

    FieldWriter& u32 (std::uint32_t v)
    {
        return u16 (v & 0xffff).u16 (v >> 16);
    }

    size_t size() const noexcept { return pos; }

private:
    std::uint8_t* data;
    size_t pos = 0;
};

/** DOS date and time, local, in two-second steps (as every reader expects). */
std::pair<std::uint16_t, std::uint16_t> dosTimeAndDate (juce::Time t)
{
    const auto year = juce::jlimit (1980, 2107, t.getYear());

    if (year != t.getYear())
        return { 0, (std::uint16_t) ((year - 1980) << 9 | 1 << 5 | 1) };

    const auto time = (std::uint16_t) (t.getSeconds() / 2 | t.getMinutes() << 5 | t.getHours() << 11);
    const auto date = (std::uint16_t) (t.getDayOfMonth() | (t.getMonth() + 1) << 5 | (year - 1980) << 9);
    return { time, date };
}

/** The fields that the local header and the central directory record share, from
    "version needed" to the extra field's length. */
template <typename Entry>
void writeSharedFields (FieldWriter& w, const Entry& e)
{
    w.u16 (e.method == methodDeflated ? 20 : 10) // version needed
        .u16 (utf8NamesFlag)
        .u16 (e.method)
        .u16 (e.time)
        .u16 (e.date)
        .u32 (e.crc)
        .u32 ((std::uint32_t) e.compressedSize)
        .u32 ((std::uint32_t) e.uncompressedSize)
        .u16 ((std::uint32_t) e.name.getNumBytesAsUTF8())
        .u16 (0); // extra field
}

std::uint32_t crcOf (std::uint32_t crc, const void* data, size_t size)
{
    return (std::uint32_t) crc32_z (crc, static_cast<const Bytef*> (data), (z_size_t) size);
}
} // namespace

struct ZipWriter::Entry
{
    juce::String name;
    std::uint16_t method = methodStored;
    std::uint16_t time = 0, date = 0;
    std::uint32_t crc = 0;
    std::int64_t compressedSize = 0, uncompressedSize = 0;
    std::int64_t headerOffset = 0; // from the start of the archive
};

ZipWriter::ZipWriter (juce::OutputStream& o) : out (o), archiveStart (o.getPosition())
{
}

ZipWriter::~ZipWriter() = default;

bool ZipWriter::failWith (const juce::String& message)
{
    if (error.isEmpty())
        error = message;

    return false;
}

bool ZipWriter::writeBytes (const void* data, size_t size)
{
    if (size > 0 && ! out.write (data, size))
        return failWith ("cannot write to the archive");

    return true;
}

bool ZipWriter::writeLocalHeader (const Entry& e)
{
    const auto nameBytes = e.name.getNumBytesAsUTF8();
    std::uint8_t header[localHeaderBytes];
    FieldWriter w (header);
    w.u32 (localHeaderSignature);
    writeSharedFields (w, e);

    return writeBytes (header, sizeof (header)) && writeBytes (e.name.toRawUTF8(), nameBytes);
}

bool ZipWriter::addStoredEntry (const juce::String& name, juce::Time time, juce::InputStream& source)
{
    if (! error.isEmpty() || finished)
        return failWith ("the archive is already closed");

    if (name.isEmpty() || name.getNumBytesAsUTF8() > 0xffff || entries.size() >= 0xffff)
        return failWith ("bad entry name or too many entries: " + name);

    Entry e;
    e.name = name;
    e.method = methodStored;
    std::tie (e.time, e.date) = dosTimeAndDate (time);
    e.headerOffset = out.getPosition() - archiveStart;

    if (e.headerOffset > maxOffset)
        return failWith ("the archive would exceed 4 GiB");

    if (! writeLocalHeader (e))
        return false;

    if (buffer == nullptr)
        buffer.malloc (chunkBytes);

    std::uint32_t crc = 0;
    std::int64_t total = 0;

    for (;;)
    {
        const auto got = source.read (buffer.get(), chunkBytes);

        if (got < 0)
            return failWith ("cannot read the source of " + name);

        if (got == 0)
            break;

        crc = crcOf (crc, buffer.get(), (size_t) got);
        total += got;

        // Without ZIP64, sizes and offsets are 32-bit: stop before anything wraps.
        if (e.headerOffset + localHeaderBytes + (std::int64_t) name.getNumBytesAsUTF8() + total > maxOffset)
            return failWith ("the archive would exceed 4 GiB");

        if (! writeBytes (buffer.get(), (size_t) got))
            return false;
    }

    // The file streams report a read error as an early end; their status tells them apart.
    if (auto* file = dynamic_cast<juce::FileInputStream*> (&source))
        if (file->getStatus().failed())
            return failWith ("cannot read the source of " + name + ": " + file->getStatus().getErrorMessage());

    if (auto* file = dynamic_cast<platform::RegularFileInputStream*> (&source); file != nullptr && file->hasFailed())
        return failWith ("cannot read the source of " + name);

    e.crc = crc;
    e.compressedSize = e.uncompressedSize = total;

    const auto end = out.getPosition();
    std::uint8_t patch[12];
    FieldWriter (patch).u32 (e.crc).u32 ((std::uint32_t) total).u32 ((std::uint32_t) total);

    if (! out.setPosition (archiveStart + e.headerOffset + localCrcOffset) || ! writeBytes (patch, sizeof (patch))
        || ! out.setPosition (end))
        return failWith ("cannot seek in the archive");

    entries.push_back (std::move (e));
    return true;
}

bool ZipWriter::addDeflatedEntry (const juce::String& name, juce::Time time, const void* data, size_t size, int level)
{
    if (! error.isEmpty() || finished)
        return failWith ("the archive is already closed");

    if (name.isEmpty() || name.getNumBytesAsUTF8() > 0xffff || entries.size() >= 0xffff || (std::int64_t) size > maxOffset)
        return failWith ("bad entry name, entry too large or too many entries: " + name);

    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream deflater (compressed, juce::jlimit (1, 9, level),
                                                   juce::GZIPCompressorOutputStream::windowBitsRaw);

        if (size > 0 && ! deflater.write (data, size))
            return failWith ("cannot compress " + name);

        deflater.flush();
    }

    Entry e;
    e.name = name;
    e.method = methodDeflated;
    std::tie (e.time, e.date) = dosTimeAndDate (time);
    e.crc = crcOf (0, data, size);
    e.uncompressedSize = (std::int64_t) size;
    e.compressedSize = (std::int64_t) compressed.getDataSize();
    e.headerOffset = out.getPosition() - archiveStart;

    if (e.headerOffset + localHeaderBytes + (std::int64_t) name.getNumBytesAsUTF8() + e.compressedSize > maxOffset)
        return failWith ("the archive would exceed 4 GiB");

    if (! writeLocalHeader (e) || ! writeBytes (compressed.getData(), compressed.getDataSize()))
        return false;

    entries.push_back (std::move (e));
    return true;
}

bool ZipWriter::finish()
{
    if (! error.isEmpty() || finished)
        return failWith ("the archive is already closed");

    finished = true;
    const auto directoryStart = out.getPosition() - archiveStart;

    for (const auto& e : entries)
    {
        const auto nameBytes = e.name.getNumBytesAsUTF8();
        std::uint8_t header[46];
        FieldWriter w (header);
        w.u32 (centralHeaderSignature).u16 (0x0014); // made by: version 2.0, attributes in MS-DOS form
        writeSharedFields (w, e);
        w.u16 (0) // comment
            .u16 (0) // disk number
            .u16 (0) // internal attributes
            .u32 (0) // external attributes
            .u32 ((std::uint32_t) e.headerOffset);

        if (! writeBytes (header, sizeof (header)) || ! writeBytes (e.name.toRawUTF8(), nameBytes))
            return false;
    }

    const auto directoryEnd = out.getPosition() - archiveStart;

    if (directoryEnd + 22 > maxOffset)
        return failWith ("the archive would exceed 4 GiB");

    std::uint8_t record[22];
    FieldWriter (record)
        .u32 (endRecordSignature)
        .u16 (0) // this disk
        .u16 (0) // disk of the directory
        .u16 ((std::uint32_t) entries.size())
        .u16 ((std::uint32_t) entries.size())
        .u32 ((std::uint32_t) (directoryEnd - directoryStart))
        .u32 ((std::uint32_t) directoryStart)
        .u16 (0); // comment

    return writeBytes (record, sizeof (record));
}

//==============================================================================
namespace
{
bool writeEntries (ZipWriter& zip, const std::vector<ZipSource>& sources)
{
    for (const auto& s : sources)
    {
        auto in = s.open != nullptr ? s.open() : nullptr;

        if (in == nullptr)
            return false;

        if (auto* file = dynamic_cast<juce::FileInputStream*> (in.get()); file != nullptr && file->failedToOpen())
            return false;

        if (s.compressionLevel <= 0)
        {
            if (! zip.addStoredEntry (s.name, s.time, *in))
                return false;

            continue;
        }

        juce::MemoryBlock data;
        in->readIntoMemoryBlock (data);

        if (auto* file = dynamic_cast<juce::FileInputStream*> (in.get()); file != nullptr && file->getStatus().failed())
            return false;

        if (! zip.addDeflatedEntry (s.name, s.time, data.getData(), data.getSize(), s.compressionLevel))
            return false;
    }

    return zip.finish();
}

/** A file written straight through to the kernel, through a handle it does not own.
    Every few megabytes it asks the kernel to start writing back what it has got, so
    that the fsync at the end, which a save needs to survive a power cut, waits only
    for the tail instead of for the whole archive. */
class SyncedFileOutput : public juce::OutputStream
{
public:
    explicit SyncedFileOutput (int handle) : fd (handle) {}

    bool hasFailed() const noexcept { return failed; }

    void flush() override {}

    bool setPosition (juce::int64 newPosition) override
    {
        if (fd < 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) != (off_t) newPosition)
            return ! (failed = true);

        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t size) override
    {
        for (auto* p = static_cast<const char*> (data); size > 0 && fd >= 0 && ! failed;)
        {
            const auto n = ::write (fd, p, size);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return ! (failed = true);

            p += n;
            size -= (size_t) n;
            position += n;
        }

        if (fd < 0 || failed)
            return false;

        if (position - writebackFrom >= writebackStep)
        {
            ::sync_file_range (fd, (off_t) writebackFrom, (off_t) (position - writebackFrom), SYNC_FILE_RANGE_WRITE);
            writebackFrom = position;
        }

        return true;
    }

private:
    static constexpr juce::int64 writebackStep = 8 << 20;
    const int fd;
    juce::int64 position = 0, writebackFrom = 0;
    bool failed = false;
};
} // namespace

ZipSaveResult saveZipFile (const juce::File& target, const std::vector<ZipSource>& sources)
{
    // What killed saves left beside the target goes first; a save still running in
    // another instance keeps its file.
    platform::removeStaleSaveTemporaries (target.getParentDirectory());

    // Never write in place: a failed or partial write would destroy the previous file.
    platform::SaveTemporary temp (target);

    if (! temp.isOpen())
        return ZipSaveResult::cannotOpenTarget;

    {
        SyncedFileOutput out (temp.getHandle());
        ZipWriter zip (out);

        // The temporary is removed when `temp` goes out of scope uncommitted.
        if (! writeEntries (zip, sources) || out.hasFailed())
            return ZipSaveResult::writeFailed;
    }

    // The data reach the disk before the rename, so a power cut never leaves the target
    // pointing at an archive half written.
    switch (temp.commit())
    {
        case platform::SaveTemporary::Outcome::committed:
            return ZipSaveResult::saved;
        case platform::SaveTemporary::Outcome::writeFailed:
            return ZipSaveResult::writeFailed;
        case platform::SaveTemporary::Outcome::replaceFailed:
            return ZipSaveResult::cannotReplaceTarget;
        case platform::SaveTemporary::Outcome::folderSyncFailed:
            return ZipSaveResult::cannotSyncFolder;
    }

    return ZipSaveResult::writeFailed;
}
} // namespace cue
