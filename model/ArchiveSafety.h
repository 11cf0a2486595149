#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace cue
{
/** What an archive may hold. Each package kind (show, jingles) gives its own. */
struct ArchiveLimits
{
    /** The archive file itself. Without ZIP64 no archive of ours is larger. */
    std::int64_t maxArchiveBytes = 0xffffffffLL;
    /** Sum of the sizes that the entries declare once unpacked. */
    std::int64_t maxUnpackedBytes = 0xffffffffLL;
    int maxEntries = 10000;
    /** From the start of the central directory to the end of the file (directory, end
        record and comment): the framework's reader holds all of it in memory at once. */
    std::int64_t maxDirectoryBytes = 16LL * 1024 * 1024;
};

/** True when a relative path from an archive, an entry name or a path that a package's
    document names, could reach outside the folder it is resolved in: it is absolute,
    names a drive, climbs out with "..", or is longer or deeper than any name a package
    of ours holds. "\" counts as a separator. */
bool isUnsafeArchivePath (const juce::String& path);

/** A ZIP archive (a show package, a jingle package) opened only after everything the
    framework's reader would trust has been checked, so that no hostile or broken
    archive can make it allocate without bound, write outside the folder it is unpacked
    into, or fill the disk.

    open() reads the end record itself, found exactly as juce::ZipFile finds it, and
    refuses before the framework sees the file:
      - anything that is not a regular file (a FIFO would block), or no end record;
      - a central directory whose offset and size do not lie inside the file before the
        end record, or that would make the framework read more than maxDirectoryBytes
        (an offset of 0 in a large file would have it read the whole file into memory);
      - ZIP64 or multi-disk archives, more than maxEntries entries;
    and then, from the directory the framework has read, before anything is written:
      - entry names that are not valid UTF-8, hold control characters, are absolute
        ("/x", "\x"), name a drive ("C:"), climb out ("..") or are longer or deeper
        than any name a package of ours holds; entries stored as symbolic links;
      - declared sizes whose sum passes maxUnpackedBytes.
    extractAll() adds the checks that need the target folder (every target inside it,
    no link on the way, the declared total within the free space) before it writes the
    first byte, and then unpacks each entry reading at most the size it declares: an
    entry that inflates beyond it, or ends short of it, fails the unpacking.

    Messages are the user's: Czech through CUE_TR, with the entry or path appended.
    Message thread or a worker thread; one object is used by one thread at a time. */
class CheckedArchive
{
public:
    ~CheckedArchive();

    CheckedArchive (const CheckedArchive&) = delete;
    CheckedArchive& operator= (const CheckedArchive&) = delete;

    /** Opens and checks `archive`. On failure nullptr, with the message in `error`. */
    static std::unique_ptr<CheckedArchive> open (const juce::File& archive, const ArchiveLimits& limits, juce::String& error);

    int getNumEntries() const noexcept;

    /** The entry's name as stored (already checked; "\" separators not yet turned into "/"). */
    juce::String getEntryName (int index) const;

    /** The size the entry declares once unpacked. */
    std::int64_t getDeclaredSize (int index) const;

    /** The index of the entry named exactly `name` (letter case counts), -1 when none. */
    int findEntry (const juce::String& name) const;

    /** Reads one entry into memory. Refused when it declares more than maxBytes, or when
        its data is longer or shorter than it declares (read up to one byte past the
        declared size, never more). */
    juce::Result readEntry (int index, std::int64_t maxBytes, juce::MemoryBlock& out);

    /** Unpacks every entry into `folder` (an existing folder), replacing files of the
        same names; see the class comment for what is checked first. */
    juce::Result extractAll (const juce::File& folder);

private:
    struct Impl;
    explicit CheckedArchive (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};
} // namespace cue
