#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace cue::platform
{
/** Opening the files the program reads as data: audio files (analysis, voices, jingles,
    thumbnails) and the media a show package copies.

    Only a regular file is ever opened. A FIFO, a device, a socket or a folder, also when
    a link leads to it, is refused at once: a FIFO without a writer would block the
    caller in open() or read() for ever, before any cancel check could run. The check is
    made on the opened handle (the path is opened without waiting, then examined), so a
    file swapped for something else between a look at the path and the open is refused
    too. Any thread; nothing is shared. */

/** True when the path, its links resolved, names a regular file. Never blocks. */
bool isRegularFile (const juce::File& file);

/** What tells one version of a file from another: the device and inode of the opened
    file, its size, its modification time and its status change time (ns) when it was
    opened. The modification time alone can be put back (cp -p, touch -r, rsync -t
    --inplace write a file where it is and restore its old time); the change time moves
    with every write and every change of the times, and nothing can set it. */
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator== (const FileIdentity&) const = default;
};

/** A read-only, seekable stream over one regular file. Its length is the file's size
    when it was opened. A read error ends the data early: read() then returns what it got
    (never a negative count, which some decoders would use as an offset) and hasFailed()
    tells the error apart from the end of the file. */
class RegularFileInputStream : public juce::InputStream
{
public:
    ~RegularFileInputStream() override;

    RegularFileInputStream (const RegularFileInputStream&) = delete;
    RegularFileInputStream& operator= (const RegularFileInputStream&) = delete;

    /** The file opened for reading, or nullptr when it is not a regular file or cannot
        be opened. */
    static std::unique_ptr<RegularFileInputStream> open (const juce::File& file);

    /** The opened file's identity, taken from the handle when it was opened. */
    const FileIdentity& getIdentity() const noexcept { return identity; }

    /** True once a read has failed with an error (not merely reached the end). */
    bool hasFailed() const noexcept { return failed; }

    juce::int64 getTotalLength() override { return identity.size; }
    bool isExhausted() override { return position >= identity.size; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    RegularFileInputStream (int handle, const FileIdentity& opened) : fd (handle), identity (opened) {}

    int fd = -1;
    FileIdentity identity;
    std::int64_t position = 0;
    bool failed = false;
};

/** RegularFileInputStream::open as a plain InputStream. */
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);
} // namespace cue::platform
