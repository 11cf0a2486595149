#pragma once

#include "platform/RegularFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace cue
{
/** What a scan of one MP3 file found (its layout is Mp3AudioFormat's own). */
struct Mp3FrameIndex;

/** One file as it is now: its path and the identity of the opened file. A file that was
    rewritten, replaced or touched since has another key. */
struct AudioFileKey
{
    juce::String path;
    platform::FileIdentity identity;

    bool operator== (const AudioFileKey&) const = default;
};

/** The frame indexes of the MP3 files scanned so far, by path, each valid only for the
    key it was made for. An MP3 file opened with its index reads only its header and the
    frames around the position it is read at, instead of every frame to learn its exact
    length and where its frames are (see Mp3AudioFormat).

    At most maxFiles files are kept; storing one more drops the one used longest ago.
    That is more than the MP3 files of any real show (an index costs about 20 KB per
    hour of audio), so that the file-status sweep, which offers every file of the show
    again each period, never has one scanned over and over.
    Any thread: a lock guards the table and is held only to look up, store or drop an
    entry, never while a file is read, so the message thread waits for no disk. */
class Mp3IndexCache
{
public:
    static constexpr size_t maxFiles = 4096;

    /** The cache of every format set up by registerAudioFormats: an index made by any
        part of the program (an import, the file-status sweep, a voice) serves all. */
    static std::shared_ptr<Mp3IndexCache> shared();

    /** The index of the file as the key describes it; nullptr when there is none or the
        one kept was made for another version of the file (which is then dropped). */
    std::shared_ptr<const Mp3FrameIndex> find (const AudioFileKey& key);

    /** Keeps the index for the key, replacing what the path had. */
    void store (const AudioFileKey& key, std::shared_ptr<const Mp3FrameIndex> index);

    /** True when the cache holds the index of the file as it is now (the file is opened
        to learn its identity). */
    bool holdsIndexOf (const juce::File& file);

private:
    struct Entry
    {
        AudioFileKey key;
        std::shared_ptr<const Mp3FrameIndex> index;
        std::uint64_t lastUse = 0;
    };

    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> entries; // by path
    std::uint64_t uses = 0;
};
} // namespace cue
