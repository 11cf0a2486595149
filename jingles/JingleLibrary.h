#pragma once

#include "jingles/JingleEngine.h"
#include "jingles/JingleItem.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace cue
{
/** What tells a decoded file from the same path written again: its size and its
    modification time. A stamp that was never taken (size -1) matches no file. Any
    thread. */
struct JingleFileStamp
{
    std::int64_t size = -1;
    std::int64_t modifiedMs = 0;

    static JingleFileStamp of (const juce::File& file);
    bool operator== (const JingleFileStamp&) const = default;
};

/** Decodes an audio file into a new 48 kHz stereo buffer, with the file's stamp as it
    was read (a stamp that matches nothing when the file changed meanwhile). Returns the
    error, empty on success: an unsupported, unreadable or non-regular file, an empty
    one, one longer than JingleLibrary::maxSeconds or one that does not fit in memory.
    shouldStop is asked between blocks: a decode it stops leaves no buffer and no error.
    Any thread, with a format list of its own. */
juce::String decodeJingleFile (juce::AudioFormatManager& formats, const juce::File& file,
                               std::unique_ptr<juce::AudioBuffer<float>>& buffer, JingleFileStamp& stamp,
                               const std::function<bool()>& shouldStop = {});

/** Audio decoded away from the message thread for the jingles that asked for one file. */
struct JingleAudio
{
    std::vector<juce::Uuid> ids;
    juce::File file;
    JingleFileStamp stamp;
    std::unique_ptr<juce::AudioBuffer<float>> buffer; ///< null when the file could not be decoded
    juce::String error;                              ///< why, when there is no buffer
};

/** The running program's jingle list with its audio, decoded once into memory as
    48 kHz stereo, and the jingle package (".quivette") that carries the list between
    machines. Jingles of one file share its audio while the file stays as it was read
    (the same size and modification time).

    Threads: only the message thread calls the library (a package's media are decoded on
    short-lived workers that it waits for, see loadMediaFrom; jingles added from files, or
    given a file in their editor, get their audio from a decoder of the caller's, see
    addAwaitingAudio, awaitChangedFile and takeDecoded). The clock thread reads decoded
    buffers through the matrix's jingle slots, holding plain pointers the jingle control
    took from bufferFor(). So a buffer that is no longer needed is freed at once only
    after the engine confirmed that no slot plays (JingleStopWait::stopJinglesAndWait
    returned true); otherwise it moves to the retired list. A retired buffer is freed,
    on the message thread, as soon as the engine tells that no slot plays it any more
    (JingleStopWait::mayReadJingleAudio, slot by slot): the library asks each time it
    retires audio, and its owner asks again on a timer (releaseRetired) for slots that
    end later. What is still retired goes at a confirmed prune or package open, or with
    the library (destroyed only after the engine stopped). Retired buffers are never
    again handed to a slot. */
class JingleLibrary
{
public:
    /** The longest audio a jingle may hold: a longer file is refused before anything
        is allocated (60 minutes is 1.4 GB decoded). */
    static constexpr double maxSeconds = 3600.0;
    /** The highest file rate decoded; above it a header is taken for broken. */
    static constexpr double maxFileRate = 768000.0;
    /** Frames taken from the decoder at a time. */
    static constexpr int decodeBlock = 4096;
    /** Workers that decode a package's media side by side. */
    static constexpr int maxDecodeThreads = 4;

    /** Limits of a package: it is refused whole, before anything is unpacked, beyond them. */
    static constexpr std::int64_t maxPackageBytes = 0xffffffffLL; ///< no ZIP64
    static constexpr std::int64_t maxUnpackedBytes = 0xffffffffLL;
    static constexpr int maxPackageEntries = 10000;
    static constexpr std::int64_t maxDocumentBytes = 64LL * 1024 * 1024; ///< "jingles.json", as a project file

    /** How appendFromVar treats the ids a document holds. */
    enum class Ids
    {
        keepValid, ///< a valid id not yet in the list is kept; a missing, null, malformed or repeated one is renewed
        renew,     ///< every item gets a fresh id (an import)
    };

    /** Makes the format list a decoder reads files with (any thread: each decoding
        worker makes its own). */
    using FormatFactory = std::function<std::unique_ptr<juce::AudioFormatManager>()>;

    explicit JingleLibrary (JingleStopWait& engine);
    ~JingleLibrary();

    JingleLibrary (const JingleLibrary&) = delete;
    JingleLibrary& operator= (const JingleLibrary&) = delete;

    //==============================================================================
    // The list.

    const std::vector<JingleItem>& getItems() const noexcept { return items; }
    int getNumItems() const noexcept { return (int) items.size(); }

    /** The first item with this id, or null. The pointer lives until the list changes. */
    JingleItem* find (const juce::Uuid& id) noexcept;
    const JingleItem* find (const juce::Uuid& id) const noexcept;

    /** Index of the first item with this id, -1 when none. */
    int indexOf (const juce::Uuid& id) const noexcept;

    /** Takes the item at `from` out and inserts it at `to` (both held to the list). */
    void moveItem (int from, int to);

    /** Erases every item with this id; the others keep their order. Returns how many went.
        The caller then prunes with the answer of the engine's stop-and-wait. */
    int removeItems (const juce::Uuid& id);

    /** Every item gets exactly one send per zone of the configuration: a missing one is
        appended on at 0 dB (zone order), sends to zones that are gone are erased. */
    void syncSends (const MatrixConfig& config);

    /** The package last opened or saved; none = an unsaved list. */
    const juce::File& getPackageFile() const noexcept { return packageFile; }

    //==============================================================================
    // Decoded audio.

    /** The decoded buffer of the first item with this id (looked up by its file's full
        path), or null when there is no such item or its file is not decoded. */
    const juce::AudioBuffer<float>* bufferFor (const juce::Uuid& id) const;

    /** The length in seconds of that decoded buffer; 0 when there is none. */
    double decodedSeconds (const juce::Uuid& id) const
    {
        const auto* buffer = bufferFor (id);
        return buffer != nullptr ? (double) buffer->getNumSamples() / jingleSampleRate : 0.0;
    }

    /** Decodes the item's file unless it is decoded already and has not changed since
        (the same size and modification time). Returns the error, empty on success: an
        unsupported, unreadable or non-regular file, an empty one, one longer than
        maxSeconds or one that does not fit in memory. Audio decoded anew for a path
        replaces the old, which is retired (a slot may still play it). */
    juce::String loadMedia (const JingleItem& item);

    /** Adds a new jingle for the file at `index` (appended when out of range) once its
        audio is decoded here; on error nothing is added and the error returned. */
    juce::String addFile (const juce::File& file, int index);

    /** Adds a new jingle for the file at `index` (appended when out of range) at once,
        without reading the file: it awaits its audio (it plays nothing, bufferFor is null)
        until takeDecoded brings it. Returns its id. */
    juce::Uuid addAwaitingAudio (const juce::File& file, int index);

    /** True while the jingle waits for the audio a decoder is bringing. */
    bool isAwaitingAudio (const juce::Uuid& id) const { return awaiting.count (id) > 0; }

    /** The jingle was given another file in its editor (its old one was `previous`), or
        its file was written anew since it was read. Unless that file's audio is decoded
        as the file is now, the jingle awaits the audio a decoder is to bring, as a jingle
        just added does (it plays nothing meanwhile), and goes back to `previous` should
        the file not decode; the old file's audio is kept until then. A jingle that was
        waiting already keeps what it goes back to (none for one just added). Returns true
        when a decoder must bring the audio. */
    bool awaitChangedFile (const juce::Uuid& id, const juce::File& previous);

    /** What takeDecoded did. */
    struct Taken
    {
        bool listChanged = false; ///< the list or a jingle's audio changed: the page shows it
        juce::String error;       ///< the decoding error of jingles taken out of the list
    };

    /** Audio decoded in the background for the jingles audio.ids, taken only by those
        that still exist and still name its file. The audio is stored for the file (audio
        of the same stamp already there is kept; other audio of that path is retired) and
        those jingles stop waiting; the audio of files they go back to no more is pruned
        (retired). A file that could not be decoded takes the jingles just added that
        still wait for it out of the list (as a failed addFile adds nothing), gives those
        that were given it in their editor their old file back, and returns the error. */
    Taken takeDecoded (JingleAudio&& audio);

    /** Adds several files in order from `index` (negative: appended), keeping their order;
        the good ones are added, the errors collected one per line. */
    juce::String addFiles (const juce::Array<juce::File>& files, int index);

    /** Drops decoded audio that no item uses any more (nor goes back to, see
        awaitChangedFile): deleted when `freeNow` (the engine confirmed that no slot
        plays; the retired buffers go too), else retired. */
    void pruneCache (bool freeNow);

    /** Frees every retired buffer that no jingle slot plays any more, as the engine
        tells slot by slot. Message thread. */
    void releaseRetired();

    /** Called (message thread) when releaseRetired keeps audio that a slot still plays:
        its owner asks again later, and only then. Every retirement is followed by a
        releaseRetired, so nothing is kept without this being called. */
    std::function<void()> onRetiredKept;

    /** The formats every decoder of the jingles reads with from now on; the default
        (an empty factory) is the framework's basic formats. Tests give a slowed reader. */
    void setDecoderFormats (FormatFactory factory) { decoderFormats = std::move (factory); }
    /** A new format list for one decoder, as set with setDecoderFormats. Any thread. */
    std::unique_ptr<juce::AudioFormatManager> makeDecoderFormats() const;
    /** A factory of its own for decoders on other threads, as set now. */
    FormatFactory decoderFormatsFactory() const;

    bool isDecoded (const juce::File& file) const;
    /** True when the file is decoded but has changed on disk since (size or
        modification time): loadMedia would read it again. */
    bool isStale (const juce::File& file) const;
    int getNumDecoded() const noexcept { return (int) decoded.size(); }
    int getNumRetired() const noexcept { return (int) retired.size(); }

    //==============================================================================
    // Packages. Each returns the error text, empty on success (several decoding failures
    // one per line).

    /** Writes the list with a copy of every audio file into `target`. The archive is
        written beside it and renamed into place only when complete, so a failed save
        leaves the old package as it was. A jingle without a file (its media were refused
        when its package was read) or whose file is gone makes the save fail with a
        message that names it. */
    juce::String writeJinglePackage (const juce::File& target);

    /** Replaces the list with the package's. The package is checked whole and unpacked
        beside the work folder; the work folder is then swapped for it (the old one moved
        aside, put back should the swap fail, deleted once the new one is in), every
        jingle is stopped through the engine's wait, the list replaced (ids kept where
        valid and unique) and the media decoded. On a failure before the swap nothing
        changes. The caller then forgets the slot owners (JingleControl::resetSlotOwners)
        when the list was replaced: `replaced` tells it (a package whose media do not all
        decode replaces the list and returns their errors). */
    juce::String openPackage (const juce::File& package, bool& replaced);
    juce::String openPackage (const juce::File& package)
    {
        bool replaced = false;
        return openPackage (package, replaced);
    }

    /** Appends the package's jingles with fresh ids, unpacked into a new "import" folder
        inside the work folder. Playing jingles go on. */
    juce::String importPackage (const juce::File& package);

    /** The "jingles.json" document of the list; `archiveNames` holds one media entry name
        per item. */
    juce::var toVar (const juce::StringArray& archiveNames) const;

    /** Appends one item per element of the document's "jingles" array, each "media"
        resolved inside `folder`. A "media" that is absolute or leads out of the folder
        leaves its item without audio, with an error line in the result. */
    juce::String appendFromVar (const juce::var& document, const juce::File& folder, Ids ids);

private:
    /** Decodes the media of the items from `firstItem` on, each distinct file once, on up
        to maxDecodeThreads workers while the message thread waits; the workers touch
        nothing but their own file, format manager and result. Returns one error line per
        item left without audio. */
    juce::String loadMediaFrom (size_t firstItem);

    juce::String readPackage (const juce::File& package, const juce::File& unpackInto, juce::var& document);

    /** Decoded audio of one path, with the file's stamp when it was read. */
    struct Decoded
    {
        std::unique_ptr<juce::AudioBuffer<float>> buffer;
        JingleFileStamp stamp;
    };

    /** True when the path has audio decoded from the file as it is now. */
    bool isDecodedAsItIs (const juce::String& path, const JingleFileStamp& now) const;
    /** Stores audio for a path; audio stored there before is retired. */
    void store (const juce::String& path, std::unique_ptr<juce::AudioBuffer<float>> buffer, const JingleFileStamp& stamp);

    std::vector<JingleItem> items;
    juce::File packageFile;
    JingleStopWait& engine;
    FormatFactory decoderFormats;
    std::map<juce::String, Decoded> decoded;
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> retired;
    /** Jingles whose audio a decoder is bringing, each with the file it goes back to
        should that file not decode; none for a jingle just added (it then leaves the
        list). */
    std::map<juce::Uuid, std::optional<juce::File>> awaiting;
};

/** The folder an opened package is unpacked into ("jingles" in the program's private
    temporary folder; imports go into sub-folders of it). Invalid when there is no
    private folder. */
juce::File jingleWorkFolder();
} // namespace cue
