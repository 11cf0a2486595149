// Reading ZIP archives that others made: every check that decides whether the
// framework's reader may see an archive, and the unpacking that follows them.

#include "model/ArchiveSafety.h"

#include "platform/RegularFile.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace cue
{
namespace
{
constexpr std::uint32_t endRecordSignature = 0x06054b50;
constexpr std::uint32_t directorySignature = 0x02014b50;
constexpr int endRecordBytes = 22;

// No package of ours nests deeper or names longer; the path functions of the
// framework recurse once per folder level.
constexpr int maxEntryNameBytes = 1024;
constexpr int maxEntryDepth = 32;

juce::Result fail (const juce::String& message)
{
    return juce::Result::fail (message);
}

juce::String brokenArchive()
{
    return CUE_TR ("Balíček je poškozený nebo to není archiv ZIP.");
}

std::uint16_t u16 (const char* p) noexcept
{
    return (std::uint16_t) ((unsigned char) p[0] | ((unsigned char) p[1] << 8));
}

std::uint32_t u32 (const char* p) noexcept
{
    return (std::uint32_t) u16 (p) | ((std::uint32_t) u16 (p + 2) << 16);
}

/** The end record as juce::ZipFile will read it. */
struct EndRecord
{
    bool found = false;
    bool whole = false;                  // all 22 bytes were in the file
    std::int64_t position = 0;
    int disk = 0, directoryDisk = 0, entriesOnDisk = 0, entries = 0;
    std::int64_t directorySize = 0;
    std::int64_t directoryOffset = 0;    // after the framework's correction, see below
};

/** The framework's search for the end record, step for step (juce_ZipFile.cpp,
    findCentralDirectoryFileHeader): backwards from the end in steps of 22 bytes over
    at most the last megabyte, the first signature found wins. Reading the same bytes
    the same way, it finds the record the framework will use, also in an archive that
    hides a second record in its comment. */
EndRecord findEndRecord (juce::InputStream& input)
{
    EndRecord record;
    juce::BufferedInputStream in (input, 8192);

    in.setPosition (in.getTotalLength());
    auto pos = in.getPosition();
    const auto lowestPos = juce::jmax ((juce::int64) 0, pos - 1048576);
    char buffer[32] = {};

    while (pos > lowestPos)
    {
        in.setPosition (pos - 22);
        pos = in.getPosition();
        std::memcpy (buffer + 22, buffer, 4);

        if (in.read (buffer, 22) != 22)
            return record;

        for (int i = 0; i < 22; ++i)
        {
            if (u32 (buffer + i) != endRecordSignature)
                continue;

            record.found = true;
            record.position = pos + i;
            in.setPosition (pos + i);
            record.whole = in.read (buffer, 22) == 22;
            record.disk = u16 (buffer + 4);
            record.directoryDisk = u16 (buffer + 6);
            record.entriesOnDisk = u16 (buffer + 8);
            record.entries = u16 (buffer + 10);
            record.directorySize = u32 (buffer + 12);
            record.directoryOffset = u32 (buffer + 16);

            // The framework's allowance for writers that point just past the
            // directory's signature.
            if (record.directoryOffset >= 4)
            {
                in.setPosition (record.directoryOffset);

                if ((std::uint32_t) in.readInt() != directorySignature)
                {
                    in.setPosition (record.directoryOffset - 4);

                    if ((std::uint32_t) in.readInt() == directorySignature)
                        record.directoryOffset -= 4;
                }
            }

            return record;
        }
    }

    return record;
}

/** Valid UTF-8 without control characters, no longer than any name of ours. */
bool isValidEntryText (const juce::String& name)
{
    const auto* raw = name.toRawUTF8();
    const auto bytes = std::strlen (raw);

    if (bytes > (size_t) maxEntryNameBytes || ! juce::CharPointer_UTF8::isValidString (raw, (int) bytes))
        return false;

    for (size_t i = 0; i < bytes; ++i)
        if ((unsigned char) raw[i] < 32)
            return false;

    return true;
}

bool hasLinkBetween (const juce::File& root, const juce::File& file)
{
    for (auto p = file; p != root && p.isAChildOf (root); p = p.getParentDirectory())
        if (p.isSymbolicLink())
            return true;

    return false;
}

bool isFolderEntry (const juce::String& name)
{
    return name.endsWithChar ('/') || name.endsWithChar ('\\');
}
} // namespace

bool isUnsafeArchivePath (const juce::String& path)
{
    const auto normalised = path.replaceCharacter ('\\', '/');

    if (normalised.getNumBytesAsUTF8() > (size_t) maxEntryNameBytes || normalised.startsWithChar ('/')
        || normalised.containsChar (':'))
        return true;

    juce::StringArray parts;
    parts.addTokens (normalised, "/", {});

    return parts.size() > maxEntryDepth || parts.contains ("..");
}

//==============================================================================
struct CheckedArchive::Impl
{
    juce::File file;
    std::unique_ptr<platform::RegularFileInputStream> stream;
    std::unique_ptr<juce::ZipFile> zip;
    ArchiveLimits limits;
    std::int64_t declaredTotal = 0;

    /** Copies one entry to `out`, reading at most one byte past the size it declares.
        When `out` refuses a chunk, the copy stops and `outFailed` is set. */
    juce::Result copyEntry (int index, const std::function<bool (const char*, int)>& out, bool& outFailed)
    {
        outFailed = false;
        const auto* entry = zip->getEntry (index);
        std::unique_ptr<juce::InputStream> in (zip->createStreamForEntry (index));

        if (in == nullptr)
            return fail (CUE_TR ("Položku balíčku nelze přečíst: ") + entry->filename);

        constexpr int bufferSize = 1 << 20;
        juce::HeapBlock<char> buffer (bufferSize);
        const std::int64_t declared = entry->uncompressedSize;
        std::int64_t copied = 0;

        for (;;)
        {
            const auto wanted = (int) juce::jmin ((std::int64_t) bufferSize, declared + 1 - copied);

            if (wanted <= 0)
                break;

            const auto got = in->read (buffer.get(), wanted);

            if (got <= 0)
                break;

            copied += got;

            if (copied > declared)
                break;

            if (! out (buffer.get(), got))
            {
                outFailed = true;
                return fail (CUE_TR ("Položku balíčku nelze přečíst: ") + entry->filename);
            }
        }

        if (copied != declared || stream->hasFailed())
            return fail (CUE_TR ("Položka balíčku je poškozená: ") + entry->filename);

        return juce::Result::ok();
    }

    juce::Result unpackEntry (int index, const juce::File& target)
    {
        // A link or a file left from an earlier open is removed, never written through.
        if (target.isSymbolicLink() || target.existsAsFile())
            if (! target.deleteFile())
                return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

        // Plain stdio: an unpack folder is scratch space, so the files are not forced to
        // disk one by one (the framework's stream syncs on every flush), yet every write
        // and the close are checked.
        std::unique_ptr<FILE, int (*) (FILE*)> out (std::fopen (target.getFullPathName().toRawUTF8(), "wb"), &std::fclose);

        if (out == nullptr)
            return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

        bool writeFailed = false;
        const auto copied = copyEntry (index, [&] (const char* data, int size) {
            return std::fwrite (data, 1, (size_t) size, out.get()) == (size_t) size;
        }, writeFailed);

        if (writeFailed)
            return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

        if (copied.failed())
            return copied;

        if (std::fclose (out.release()) != 0)
            return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

        return juce::Result::ok();
    }
};

CheckedArchive::CheckedArchive (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
CheckedArchive::~CheckedArchive() = default;

std::unique_ptr<CheckedArchive> CheckedArchive::open (const juce::File& archive, const ArchiveLimits& limits, juce::String& error)
{
    auto impl = std::make_unique<Impl>();
    impl->file = archive;
    impl->limits = limits;
    impl->stream = platform::RegularFileInputStream::open (archive);

    if (impl->stream == nullptr)
    {
        error = CUE_TR ("Soubor nelze přečíst: ") + archive.getFullPathName();
        return nullptr;
    }

    const auto size = impl->stream->getTotalLength();

    if (size > limits.maxArchiveBytes)
    {
        error = CUE_TR ("Balíček je příliš velký.");
        return nullptr;
    }

    // The end record decides what the framework reads into memory: everything from the
    // directory's offset to the end of the file.
    const auto record = findEndRecord (*impl->stream);

    if (! record.found || ! record.whole || record.disk != 0 || record.directoryDisk != 0
        || record.entriesOnDisk != record.entries || record.directoryOffset > record.position
        || record.directoryOffset + record.directorySize > record.position || impl->stream->hasFailed())
    {
        error = brokenArchive();
        return nullptr;
    }

    if (record.entries == 0xffff || record.directoryOffset == 0xffffffffLL || record.directorySize == 0xffffffffLL)
    {
        error = CUE_TR ("Balíček ve formátu ZIP64 není podporován.");
        return nullptr;
    }

    if (record.entries > limits.maxEntries)
    {
        error = CUE_TR ("Balíček má příliš mnoho položek.");
        return nullptr;
    }

    if (size - record.directoryOffset > limits.maxDirectoryBytes)
    {
        error = brokenArchive();
        return nullptr;
    }

    impl->stream->setPosition (0);
    impl->zip = std::make_unique<juce::ZipFile> (impl->stream.get(), false);

    const auto numEntries = impl->zip->getNumEntries();

    if (numEntries > limits.maxEntries)
    {
        error = CUE_TR ("Balíček má příliš mnoho položek.");
        return nullptr;
    }

    for (int i = 0; i < numEntries; ++i)
    {
        const auto* entry = impl->zip->getEntry (i);

        // The reader takes the name's bytes as they stand; broken UTF-8 would throw
        // every later path operation off (the parent of such a path is itself).
        if (! isValidEntryText (entry->filename))
        {
            error = CUE_TR ("Balíček obsahuje nepovolenou položku.");
            return nullptr;
        }

        if (entry->isSymbolicLink || isUnsafeArchivePath (entry->filename))
        {
            error = CUE_TR ("Balíček obsahuje nepovolenou položku: ") + entry->filename;
            return nullptr;
        }

        impl->declaredTotal += entry->uncompressedSize;
    }

    if (impl->declaredTotal > limits.maxUnpackedBytes)
    {
        error = CUE_TR ("Balíček je po rozbalení příliš velký.");
        return nullptr;
    }

    return std::unique_ptr<CheckedArchive> (new CheckedArchive (std::move (impl)));
}

int CheckedArchive::getNumEntries() const noexcept
{
    return impl->zip->getNumEntries();
}

juce::String CheckedArchive::getEntryName (int index) const
{
    const auto* entry = impl->zip->getEntry (index);
    return entry != nullptr ? entry->filename : juce::String();
}

std::int64_t CheckedArchive::getDeclaredSize (int index) const
{
    const auto* entry = impl->zip->getEntry (index);
    return entry != nullptr ? entry->uncompressedSize : 0;
}

int CheckedArchive::findEntry (const juce::String& name) const
{
    for (int i = 0; i < impl->zip->getNumEntries(); ++i)
        if (impl->zip->getEntry (i)->filename == name)
            return i;

    return -1;
}

juce::Result CheckedArchive::readEntry (int index, std::int64_t maxBytes, juce::MemoryBlock& out)
{
    if (! juce::isPositiveAndBelow (index, getNumEntries()))
        return fail (CUE_TR ("Položku balíčku nelze přečíst: ") + juce::String (index));

    if (getDeclaredSize (index) > maxBytes)
        return fail (CUE_TR ("Balíček je po rozbalení příliš velký."));

    juce::MemoryBlock data;
    data.ensureSize ((size_t) getDeclaredSize (index));
    data.setSize (0);

    bool unused = false;
    const auto result = impl->copyEntry (index, [&] (const char* bytes, int size) {
        data.append (bytes, (size_t) size);
        return true;
    }, unused);

    if (result.failed())
        return result;

    out = std::move (data);
    return juce::Result::ok();
}

juce::Result CheckedArchive::extractAll (const juce::File& folder)
{
    if (! folder.isDirectory())
        return fail (CUE_TR ("Nelze vytvořit složku: ") + folder.getFullPathName());

    const auto numEntries = getNumEntries();
    std::vector<juce::File> targets ((size_t) numEntries);

    for (int i = 0; i < numEntries; ++i)
    {
        const auto name = getEntryName (i).replaceCharacter ('\\', '/');

        if (name.isEmpty())
            continue;

        const auto target = folder.getChildFile (name);

        if (! target.isAChildOf (folder))
            return fail (CUE_TR ("Balíček obsahuje nepovolenou položku: ") + getEntryName (i));

        targets[(size_t) i] = target;
    }

    if (const auto freeBytes = folder.getBytesFreeOnVolume(); freeBytes > 0 && impl->declaredTotal > freeBytes)
        return fail (CUE_TR ("Na disku není dost místa pro rozbalení balíčku."));

    for (int i = 0; i < numEntries; ++i)
    {
        const auto& target = targets[(size_t) i];

        if (target == juce::File())
            continue;

        if (hasLinkBetween (folder, target.getParentDirectory()))
            return fail (CUE_TR ("Balíček obsahuje nepovolenou položku: ") + getEntryName (i));

        const auto isFolder = isFolderEntry (getEntryName (i));

        if (! (isFolder ? target : target.getParentDirectory()).createDirectory())
            return fail (CUE_TR ("Nelze vytvořit složku: ") + target.getFullPathName());

        if (isFolder)
            continue;

        const auto result = impl->unpackEntry (i, target);

        if (result.failed())
            return result;
    }

    return juce::Result::ok();
}
} // namespace cue
