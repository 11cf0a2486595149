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
};

/** True when a relative path from an archive, an entry name or a path that a package's
    document names, could reach outside the folder it is resolved in: it is absolute,
    names a drive, climbs out with "..", or is longer or deeper than any name a package
    of ours holds. "\" counts as a separator. */
bool isUnsafeArchivePath (const juce::String& path);

/** A ZIP archive (a show package, a jingle package) that others may have made, opened
    so that no hostile or broken archive can write outside the folder it is unpacked
    into, fill the disk or inflate without bound.

    open() refuses, before anything is written: anything that is not a regular file (a
    FIFO would block), an archive larger than its limit, more than maxEntries entries,
    entry names that are not valid UTF-8, hold control characters, are absolute ("/x",
    "\x"), name a drive ("C:"), climb out ("..") or are longer or deeper than any name
    a package of ours holds, entries stored as symbolic links, and declared sizes whose
    sum passes maxUnpackedBytes. extractAll() adds the checks that need the target
    folder (every target inside it, no link on the way, the declared total within the
    free space) before it writes the first byte, and then unpacks each entry reading at
    most the size it declares: an entry that inflates beyond it, or ends short of it,
    fails the unpacking.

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
