// Reading ZIP archives that others made: every check that decides whether an archive
// may be unpacked, and the unpacking that follows them.

#include "model/ArchiveSafety.h"

#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace cue
{
namespace
{
// No package of ours nests deeper or names longer; the path functions of the
// framework recurse once per folder level.
constexpr int maxEntryNameBytes = 1024;
constexpr int maxEntryDepth = 32;

juce::Result fail (const juce::String& message)
{
    return juce::Result::fail (message);
}

/** Valid UTF-8 without control characters. */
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

bool isRegularFile (const juce::File& file)
{
    struct stat st {};
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

/** Copies one entry to its file, reading at most the size it declares (a deflated
    entry that inflates beyond it is a bomb or a broken archive). */
juce::Result unpackEntry (juce::ZipFile& zip, int index, const juce::File& target, std::int64_t declaredSize,
                          juce::HeapBlock<char>& buffer, int bufferSize)
{
    const auto& name = zip.getEntry (index)->filename;
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

    if (in == nullptr)
        return fail (CUE_TR ("Položku balíčku nelze přečíst: ") + name);

    // A link or a file left from an earlier open is removed, never written through.
    if (target.isSymbolicLink() || target.existsAsFile())
        if (! target.deleteFile())
            return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

    // Plain stdio: the unpack folders are scratch space, so the unpacked media are not
    // forced to disk one by one (the framework's stream syncs on every flush), yet
    // every write and the close are checked.
    std::unique_ptr<FILE, int (*) (FILE*)> out (std::fopen (target.getFullPathName().toRawUTF8(), "wb"), &std::fclose);

    if (out == nullptr)
        return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

    std::int64_t copied = 0;

    for (;;)
    {
        const auto wanted = (int) juce::jmin ((std::int64_t) bufferSize, declaredSize + 1 - copied);

        if (wanted <= 0)
            break;

        const auto got = in->read (buffer.get(), wanted);

        if (got <= 0)
            break;

        copied += got;

        if (copied > declaredSize)
            break;

        if (std::fwrite (buffer.get(), 1, (size_t) got, out.get()) != (size_t) got)
            return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());
    }

    if (copied != declaredSize)
        return fail (CUE_TR ("Položka balíčku je poškozená: ") + name);

    if (std::fclose (out.release()) != 0)
        return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

    return juce::Result::ok();
}
} // namespace

//==============================================================================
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
    std::unique_ptr<juce::ZipFile> zip;
    std::int64_t totalBytes = 0;
};

CheckedArchive::CheckedArchive (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
CheckedArchive::~CheckedArchive() = default;

std::unique_ptr<CheckedArchive> CheckedArchive::open (const juce::File& archive, const ArchiveLimits& limits,
                                                      juce::String& error)
{
    if (! isRegularFile (archive))
    {
        error = CUE_TR ("Soubor nelze přečíst: ") + archive.getFullPathName();
        return nullptr;
    }

    if (archive.getSize() > limits.maxArchiveBytes)
    {
        error = CUE_TR ("Balíček je příliš velký.");
        return nullptr;
    }

    auto impl = std::make_unique<Impl>();
    impl->zip = std::make_unique<juce::ZipFile> (archive);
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

        impl->totalBytes += entry->uncompressedSize;
    }

    if (impl->totalBytes > limits.maxUnpackedBytes)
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
    for (int i = 0; i < getNumEntries(); ++i)
        if (impl->zip->getEntry (i)->filename == name)
            return i;

    return -1;
}

juce::Result CheckedArchive::readEntry (int index, std::int64_t maxBytes, juce::MemoryBlock& out)
{
    const auto* entry = impl->zip->getEntry (index);

    if (entry == nullptr)
        return fail (CUE_TR ("Položku balíčku nelze přečíst: ") + juce::String (index));

    if (entry->uncompressedSize > maxBytes)
        return fail (CUE_TR ("Balíček je po rozbalení příliš velký."));

    std::unique_ptr<juce::InputStream> in (impl->zip->createStreamForEntry (index));

    if (in == nullptr)
        return fail (CUE_TR ("Položku balíčku nelze přečíst: ") + entry->filename);

    const auto declared = entry->uncompressedSize;
    juce::MemoryBlock data;
    data.setSize ((size_t) declared + 1);
    std::int64_t got = 0;

    while (got <= declared)
    {
        const auto n = in->read (static_cast<char*> (data.getData()) + got,
                                 (int) juce::jmin ((std::int64_t) 1 << 20, (std::int64_t) (declared + 1 - got)));
        if (n <= 0)
            break;
        got += n;
    }

    if (got != declared)
        return fail (CUE_TR ("Položka balíčku je poškozená: ") + entry->filename);

    data.setSize ((size_t) declared);
    out = std::move (data);
    return juce::Result::ok();
}

juce::Result CheckedArchive::extractAll (const juce::File& folder)
{
    auto& zip = *impl->zip;
    const auto numEntries = zip.getNumEntries();
    std::vector<juce::File> targets ((size_t) numEntries);

    for (int i = 0; i < numEntries; ++i)
    {
        const auto name = zip.getEntry (i)->filename.replaceCharacter ('\\', '/');

        if (name.isEmpty())
            continue;

        const auto target = folder.getChildFile (name);

        if (! target.isAChildOf (folder))
            return fail (CUE_TR ("Balíček obsahuje nepovolenou položku: ") + getEntryName (i));

        targets[(size_t) i] = target;
    }

    if (const auto freeBytes = folder.getBytesFreeOnVolume(); freeBytes > 0 && impl->totalBytes > freeBytes)
        return fail (CUE_TR ("Na disku není dost místa pro rozbalení balíčku."));

    constexpr int bufferSize = 1 << 20;
    juce::HeapBlock<char> buffer (bufferSize);

    for (int i = 0; i < numEntries; ++i)
    {
        const auto& target = targets[(size_t) i];

        if (target == juce::File())
            continue;

        if (hasLinkBetween (folder, target.getParentDirectory()))
            return fail (CUE_TR ("Balíček obsahuje nepovolenou položku: ") + getEntryName (i));

        const auto isFolder = getEntryName (i).endsWithChar ('/') || getEntryName (i).endsWithChar ('\\');

        if (! (isFolder ? target : target.getParentDirectory()).createDirectory())
            return fail (CUE_TR ("Nelze vytvořit složku: ") + target.getFullPathName());

        if (isFolder)
            continue;

        if (const auto result = unpackEntry (zip, i, target, getDeclaredSize (i), buffer, bufferSize); result.failed())
            return result;
    }

    return juce::Result::ok();
}
} // namespace cue
