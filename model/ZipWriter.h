#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cue
{
/** Writes a ZIP archive entry by entry straight to a seekable output stream.

    Stored entries are copied from their source in large chunks with the CRC computed
    on the way; the sizes and CRC are then patched into the local header, so memory
    use does not depend on the size of an entry and the archive carries no data
    descriptors. Deflated entries are compressed in memory and are meant for small
    data (a project file). No ZIP64: an archive that would pass 4 GiB, or more than
    65535 entries, fails instead of being written corrupt.

    Names are stored as UTF-8 (general-purpose flag bit 11); times are DOS local
    times. Every method returns false once anything has failed, and the archive is
    then unusable. */
class ZipWriter
{
public:
    /** Bytes read from a stored entry's source at a time. */
    static constexpr int chunkBytes = 1 << 20;

    /** `out` must support setPosition() over what has been written (a file or memory
        stream); the archive starts at its current position. */
    explicit ZipWriter (juce::OutputStream& out);
    ~ZipWriter();

    ZipWriter (const ZipWriter&) = delete;
    ZipWriter& operator= (const ZipWriter&) = delete;

    /** Copies `source` to its end without compression. A read error (a negative
        read, or a file stream whose status has failed) fails the entry. */
    bool addStoredEntry (const juce::String& name, juce::Time time, juce::InputStream& source);

    /** Deflates `size` bytes at `level` (1..9) into a raw deflate entry. */
    bool addDeflatedEntry (const juce::String& name, juce::Time time, const void* data, size_t size, int level);

    /** Writes the central directory and the end record. */
    bool finish();

    /** What went wrong first, for logs and tests; empty while all is well. */
    const juce::String& getError() const noexcept { return error; }

private:
    struct Entry;

    bool writeLocalHeader (const Entry&);
    bool writeBytes (const void* data, size_t size);
    bool failWith (const juce::String& message);

    juce::OutputStream& out;
    std::int64_t archiveStart = 0;
    std::vector<Entry> entries;
    juce::HeapBlock<char> buffer;
    juce::String error;
    bool finished = false;
};

/** One entry of an archive saved by saveZipFile(). `open` is called when the entry
    is written; a null stream fails the save. Level 0 stores, 1..9 deflates (the
    whole source is then read into memory first: small data only). */
struct ZipSource
{
    juce::String name;
    juce::Time time;
    int compressionLevel = 0;
    std::function<std::unique_ptr<juce::InputStream>()> open;
};

enum class ZipSaveResult
{
    saved,
    cannotOpenTarget,
    writeFailed,
    cannotReplaceTarget,
    cannotSyncFolder,   ///< the target is replaced, but the rename may not survive a power cut
};

/** Writes the archive beside `target` in a save temporary (platform/SaveTemporary.h),
    checks every write, forces it to disk and only then renames it over `target` (and
    syncs the folder, so the rename survives a power cut too). Stale temporaries of
    killed saves beside the target are removed first. On any failure before the
    rename the temporary file is removed and `target` is left exactly as it was. */
ZipSaveResult saveZipFile (const juce::File& target, const std::vector<ZipSource>& sources);
} // namespace cue
