/*
 * Keeps the jingle list and a cache of decoded audio keyed by full path, so items that share a
 * file share one stereo 48 kHz buffer. Each decode goes through decodeJingleFile, which stamps the
 * result with the file's size and modification time, so a file rewritten under the same name is
 * decoded again. loadMedia decodes one item on the calling thread, while loadMediaFrom spreads
 * many files over worker threads and stores their results afterwards on the calling thread. A
 * cached buffer that is replaced or dropped moves to the retired list and is freed only once the
 * engine reports that no slot may still read it. Items added before their audio wait in awaiting
 * until takeDecoded brings it, and awaiting remembers the previous file, so a failed decode can
 * restore it.
 */
#include "jingles/JingleLibrary.h"

#include "engine/AudioFileReader.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <atomic>
#include <set>
#include <thread>

namespace cue
{
namespace
{
    using Buffer = juce::AudioBuffer<float>;

    // The error text for a file that cannot be opened, has an unusable format or fails to read; it
    // names only the file name, not the full path.
    juce::String unsupported (const juce::File& file)
    {
        return CUE_TR ("Nepodporovaný nebo nečitelný soubor: ") + file.getFileName();
    }

    /** The reader, resampled by file rate / 48000, read in blocks; shouldStop is asked
        between blocks. Every size is checked in 64 bits before the one allocation, and a
        failed allocation is an error. */
    juce::String decodeFile (juce::AudioFormatManager& formats, const juce::File& file, std::unique_ptr<Buffer>& result,
                             const std::function<bool()>& shouldStop)
    {
        auto reader = createAudioFileReader (formats, file);

        if (reader == nullptr)
            return unsupported (file);

        const double rate = reader->sampleRate;
        const std::int64_t length = reader->lengthInSamples;

        // Written as a negation so that a NaN rate is also rejected.
        if (! (rate > 0.0) || length < 1)
            return CUE_TR ("Prázdný soubor: ") + file.getFileName();

        if (rate > JingleLibrary::maxFileRate || reader->numChannels < 1)
            return unsupported (file);

        // Duration in seconds from the file's own rate; for example, 441000 samples at 44100 Hz is
        // 10 seconds.
        if ((double) length / rate > JingleLibrary::maxSeconds)
            return CUE_TR ("Soubor je pro jingle příliš dlouhý (nejvýše 60 minut): ") + file.getFileName();

        // For example, a 44100 Hz file of 441000 samples gives a ratio of 0.91875 and ceil(441000
        // / 0.91875) = 480000 frames at 48 kHz; rounding up keeps the last partial frame.
        const double ratio = rate / jingleSampleRate;
        const auto frames = (std::int64_t) std::ceil ((double) length / ratio);

        std::unique_ptr<Buffer> buffer;

        try
        {
            // The buffer always has two channels, whatever the file has; a failed allocation
            // returns an error instead of throwing out of the decode.
            buffer = std::make_unique<Buffer> (2, (int) frames);
        }
        catch (const std::bad_alloc&)
        {
            return CUE_TR ("Pro zvuk jinglu není dost paměti: ") + file.getFileName();
        }

        const int total = (int) frames;
        // A null shouldStop never stops the decode. A stopped decode returns an empty error and
        // leaves result untouched, so the caller sees neither audio nor an error.
        const auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

        if (ratio == 1.0)
        {
            // At the engine's rate the resampler would only copy: read straight in.
            for (int position = 0; position < total; position += JingleLibrary::decodeBlock)
            {
                if (stopped())
                    return {};

                // Each block lands at the same index in the buffer that it has in the file, and
                // the last block holds only what remains of total; a failed read ends the whole
                // decode as unsupported.
                if (! reader->read (buffer.get(), position, std::min (JingleLibrary::decodeBlock, total - position), position,
                                    true, true))
                    return unsupported (file);
            }
        }
        else
        {
            auto* rawReader = reader.get();
            // The false arguments leave the reader and the source owned by their locals here, so
            // both are destroyed in reverse order when the function ends.
            juce::AudioFormatReaderSource source (rawReader, false);
            juce::ResamplingAudioSource resampler (&source, false, 2);
            // The ratio counts file samples per output sample, so a 44100 Hz file advances 0.91875
            // input samples for every 48 kHz sample written.
            resampler.setResamplingRatio (ratio);
            resampler.prepareToPlay (JingleLibrary::decodeBlock, jingleSampleRate);

            for (int position = 0; position < total; position += JingleLibrary::decodeBlock)
            {
                if (stopped())
                    return {};

                // The resampler writes straight into the final buffer at position, so no block is
                // copied a second time.
                const juce::AudioSourceChannelInfo block (buffer.get(), position,
                                                          std::min (JingleLibrary::decodeBlock, total - position));
                resampler.getNextAudioBlock (block);
            }

            resampler.releaseResources();
        }

        // result is replaced only on success, so an error or a stop never clears audio the caller
        // already held.
        result = std::move (buffer);
        return {};
    }
} // namespace

//==============================================================================
JingleFileStamp JingleFileStamp::of (const juce::File& file)
{
    // The stamp holds only the size and the modification time in milliseconds; contents rewritten
    // with both unchanged keep the same stamp.
    return { file.getSize(), file.getLastModificationTime().toMilliseconds() };
}

juce::String decodeJingleFile (juce::AudioFormatManager& formats, const juce::File& file,
                               std::unique_ptr<juce::AudioBuffer<float>>& buffer, JingleFileStamp& stamp,
                               const std::function<bool()>& shouldStop)
{
    // A file that changes while it is read gets a stamp that matches nothing, so that it
    // is read again the next time it is asked for.
    const auto before = JingleFileStamp::of (file);
    const auto error = decodeFile (formats, file, buffer, shouldStop);
    // The decoded buffer and any error are handed on even when the stamp is cleared; only its
    // later reuse is affected.
    stamp = JingleFileStamp::of (file) == before ? before : JingleFileStamp {};
    return error;
}

//==============================================================================
JingleLibrary::JingleLibrary (JingleStopWait& e) : engine (e) {}

JingleLibrary::~JingleLibrary() = default;

// Each call builds a new format manager, so every decode worker in loadMediaFrom gets its own and
// no manager is shared between threads.
std::unique_ptr<juce::AudioFormatManager> JingleLibrary::makeDecoderFormats() const
{
    return decoderFormatsFactory()();
}

JingleLibrary::FormatFactory JingleLibrary::decoderFormatsFactory() const
{
    // A factory set in decoderFormats takes precedence; otherwise the default registers the
    // formats through registerAudioFormats.
    if (decoderFormats)
        return decoderFormats;

    return [] {
        auto formats = std::make_unique<juce::AudioFormatManager>();
        registerAudioFormats (*formats);
        return formats;
    };
}

JingleItem* JingleLibrary::find (const juce::Uuid& id) noexcept
{
    const auto i = indexOf (id);
    // The pointer points into items, so any insertion into or removal from the list may invalidate
    // it.
    return i >= 0 ? &items[(size_t) i] : nullptr;
}

const JingleItem* JingleLibrary::find (const juce::Uuid& id) const noexcept
{
    const auto i = indexOf (id);
    return i >= 0 ? &items[(size_t) i] : nullptr;
}

int JingleLibrary::indexOf (const juce::Uuid& id) const noexcept
{
    // Linear search returning the first item with the id, or -1 when there is none.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id)
            return (int) i;

    return -1;
}

void JingleLibrary::moveItem (int from, int to)
{
    if (items.empty())
        return;

    const auto last = (int) items.size() - 1;
    // Out-of-range indices are clamped rather than rejected: with four items, moveItem (7, -2)
    // moves the last item to the front.
    from = std::clamp (from, 0, last);
    to = std::clamp (to, 0, last);

    if (from == to)
        return;

    auto item = std::move (items[(size_t) from]);
    items.erase (items.begin() + from);
    // to indexes the shortened list, so it is also the final position: moving A from 0 to 2 in A B
    // C D gives B C A D.
    items.insert (items.begin() + to, std::move (item));
}

int JingleLibrary::removeItems (const juce::Uuid& id)
{
    // Removes every item carrying the id and returns how many were removed; their decoded audio
    // stays cached until pruneCache.
    awaiting.erase (id);
    const auto before = items.size();
    std::erase_if (items, [&id] (const JingleItem& item) { return item.id == id; });
    return (int) (before - items.size());
}

void JingleLibrary::syncSends (const MatrixConfig& config)
{
    for (auto& item : items)
    {
        for (const auto& zone : config.zones)
        {
            const auto has = std::any_of (item.sends.begin(), item.sends.end(),
                                          [&zone] (const MatrixSend& s) { return s.zone == zone.id; });
            if (! has)
                item.sends.push_back ({ zone.id, true, 0.0 });
        }

        // Sends to zones the configuration no longer has are dropped; two sends that name the same
        // zone are both kept.
        std::erase_if (item.sends, [&config] (const MatrixSend& s) { return config.findZone (s.zone) == nullptr; });
    }
}

//==============================================================================
const juce::AudioBuffer<float>* JingleLibrary::bufferFor (const juce::Uuid& id) const
{
    const auto* item = find (id);

    // An item still awaiting audio never yields a buffer, even when an older decode of its file is
    // cached.
    if (item == nullptr || isAwaitingAudio (id))
        return nullptr;

    const auto found = decoded.find (item->file.getFullPathName());
    return found != decoded.end() ? found->second.buffer.get() : nullptr;
}

bool JingleLibrary::isDecoded (const juce::File& file) const
{
    // Only presence in the cache counts here; isStale is the check that compares stamps.
    return decoded.count (file.getFullPathName()) > 0;
}

bool JingleLibrary::isStale (const juce::File& file) const
{
    const auto path = file.getFullPathName();
    // False for a file that was never decoded; true when its size or modification time differs
    // from the stamp taken when it was read.
    return decoded.count (path) > 0 && ! isDecodedAsItIs (path, JingleFileStamp::of (file));
}

bool JingleLibrary::isDecodedAsItIs (const juce::String& path, const JingleFileStamp& now) const
{
    const auto found = decoded.find (path);
    return found != decoded.end() && found->second.stamp == now;
}

void JingleLibrary::store (const juce::String& path, std::unique_ptr<Buffer> buffer, const JingleFileStamp& stamp)
{
    // operator[] creates the entry when the path is new.
    auto& entry = decoded[path];
    const bool retiring = entry.buffer != nullptr;

    if (retiring)
        retired.push_back (std::move (entry.buffer)); // a slot may still play the old audio

    entry.buffer = std::move (buffer);
    entry.stamp = stamp;

    if (retiring)
        releaseRetired();
}

juce::String JingleLibrary::loadMedia (const JingleItem& item)
{
    // The jingle has its audio from here, or the error: audio a decoder brings later for
    // it is taken only while it still names that file.
    awaiting.erase (item.id);
    const auto key = item.file.getFullPathName();

    // Audio is reused only while the file is as it was read: a file written again
    // under the same name is read again.
    if (isDecodedAsItIs (key, JingleFileStamp::of (item.file)))
        return {};

    std::unique_ptr<Buffer> buffer;
    JingleFileStamp stamp;
    const auto error = decodeJingleFile (*makeDecoderFormats(), item.file, buffer, stamp);

    // On error the cache stays as it was.
    if (error.isNotEmpty())
        return error;

    store (key, std::move (buffer), stamp);
    return {};
}

juce::String JingleLibrary::loadMediaFrom (size_t firstItem)
{
    // Each distinct file not decoded yet, decoded on its own worker (one format manager
    // each); the message thread waits for them and stores the results.
    std::vector<juce::File> files;
    std::set<juce::String> seen;

    for (auto i = firstItem; i < items.size(); ++i)
    {
        const auto& file = items[i].file;
        const auto key = file.getFullPathName();

        // Items without a file, paths seen earlier in this call and files already decoded with a
        // matching stamp are skipped, so each file is decoded at most once.
        if (file != juce::File() && seen.insert (key).second && ! isDecodedAsItIs (key, JingleFileStamp::of (file)))
            files.push_back (file);
    }

    std::vector<std::unique_ptr<Buffer>> buffers (files.size());
    std::vector<JingleFileStamp> stamps (files.size());
    std::vector<juce::String> failures (files.size());
    // Each worker takes the next index from this counter, so every file goes to exactly one
    // worker, and each worker writes only the result slots of the indices it took; the vectors are
    // sized before any thread starts and never resized.
    std::atomic<size_t> next { 0 };
    const auto work = [&] {
        const auto formats = makeDecoderFormats();

        for (auto i = next++; i < files.size(); i = next++)
            failures[i] = decodeJingleFile (*formats, files[i], buffers[i], stamps[i]);
    };

    // hardware_concurrency may return 0, hence the clamp to at least 1. With 3 files, 8 cores and
    // a limit of 4, there are 3 workers: two threads plus the calling thread.
    const auto numWorkers = std::min<size_t> (files.size(), (size_t) std::clamp ((int) std::thread::hardware_concurrency(), 1, maxDecodeThreads));
    std::vector<std::thread> workers;

    for (size_t w = 1; w < numWorkers; ++w)
        workers.emplace_back (work);

    // The calling thread does its share too; with no files, the first index taken is already past
    // the end and the loop does nothing.
    work();

    // Every worker is joined before any result vector is read or a result is stored.
    for (auto& worker : workers)
        worker.join();

    std::map<juce::String, juce::String> failureOf;

    for (size_t i = 0; i < files.size(); ++i)
    {
        if (buffers[i] != nullptr)
            store (files[i].getFullPathName(), std::move (buffers[i]), stamps[i]);
        else
            failureOf[files[i].getFullPathName()] = failures[i];
    }

    // One line per item that stays without audio, in list order.
    juce::String errors;

    for (auto i = firstItem; i < items.size(); ++i)
        if (const auto failed = failureOf.find (items[i].file.getFullPathName()); items[i].file != juce::File() && failed != failureOf.end())
            errors << failed->second << "\n";

    return errors.trim();
}

juce::String JingleLibrary::addFile (const juce::File& file, int index)
{
    JingleItem item;
    item.name = file.getFileNameWithoutExtension();
    item.file = file;

    // The item joins the list only when its audio decodes; otherwise the list is unchanged and the
    // error is returned.
    if (const auto error = loadMedia (item); error.isNotEmpty())
        return error;

    // A negative or too large index appends.
    if (index >= 0 && index < (int) items.size())
        items.insert (items.begin() + index, std::move (item));
    else
        items.push_back (std::move (item));

    return {};
}

juce::Uuid JingleLibrary::addAwaitingAudio (const juce::File& file, int index)
{
    JingleItem item;
    item.name = file.getFileNameWithoutExtension();
    item.file = file;
    const auto id = item.id;
    // The waiting entry has no previous file, so a failed decode later makes takeDecoded remove
    // this item; until then bufferFor gives nothing for it.
    awaiting.emplace (id, std::nullopt);

    if (index >= 0 && index < (int) items.size())
        items.insert (items.begin() + index, std::move (item));
    else
        items.push_back (std::move (item));

    return id;
}

bool JingleLibrary::awaitChangedFile (const juce::Uuid& id, const juce::File& previous)
{
    // Returns true when the item's new file still has to be decoded; the item then has no buffer
    // until takeDecoded brings it.
    const auto* item = find (id);

    if (item == nullptr)
        return false;

    if (isDecodedAsItIs (item->file.getFullPathName(), JingleFileStamp::of (item->file)))
    {
        awaiting.erase (id); // its audio is there
        return false;
    }

    awaiting.emplace (id, previous); // one waiting already keeps what it goes back to
    return true;
}

JingleLibrary::Taken JingleLibrary::takeDecoded (JingleAudio&& audio)
{
    std::vector<juce::Uuid> takers;

    for (const auto& id : audio.ids)
        if (const auto* item = find (id); item != nullptr && item->file == audio.file)
            takers.push_back (id);

    if (takers.empty())
        return {}; // removed, or given another file, meanwhile

    Taken taken;

    if (audio.buffer == nullptr)
    {
        // Still waiting for it: never playable, so never in a slot. A jingle just added
        // goes; one given this file in its editor gets its old file back, whose audio
        // was kept for it.
        for (const auto& id : takers)
        {
            const auto waiting = awaiting.find (id);
            if (waiting == awaiting.end())
                continue;

            if (const auto previous = waiting->second)
            {
                awaiting.erase (waiting);
                find (id)->file = *previous;
                taken.listChanged = true;
            }
            else
            {
                taken.listChanged = removeItems (id) > 0 || taken.listChanged;
            }
        }

        // The decoder's error is reported only when the failure changed the list.
        if (taken.listChanged)
            taken.error = audio.error;
        return taken;
    }

    const auto key = audio.file.getFullPathName();

    // Audio whose stamp matches the cached entry is not stored again, so a cached buffer a slot
    // may be playing is not retired for identical audio.
    if (const auto found = decoded.find (key); found == decoded.end() || ! (found->second.stamp == audio.stamp))
        store (key, std::move (audio.buffer), audio.stamp);

    bool replacedAFile = false;

    for (const auto& id : takers)
    {
        if (const auto waiting = awaiting.find (id); waiting != awaiting.end())
        {
            replacedAFile = replacedAFile || waiting->second.has_value();
            awaiting.erase (waiting);
        }
    }

    // The old file's audio, kept while the new one might not decode, is not needed now.
    if (replacedAFile)
        pruneCache (false);

    // The list counts as changed for every taker, whether it was waiting or not.
    taken.listChanged = true;
    return taken;
}

juce::String JingleLibrary::addFiles (const juce::Array<juce::File>& files, int index)
{
    // An index past the end becomes items.size(), which addFile treats as an append.
    int position = index < 0 ? -1 : std::min (index, (int) items.size());
    juce::String errors;

    for (const auto& file : files)
    {
        const auto error = addFile (file, position);

        if (error.isNotEmpty())
            errors << error << "\n";
        else if (position >= 0)
            ++position;
    }

    return errors.trim();
}

void JingleLibrary::pruneCache (bool freeNow)
{
    // With freeNow, retired buffers are destroyed here, and dropped entries are destroyed by the
    // erase below, without the engine being asked whether a slot still reads them.
    if (freeNow)
        retired.clear();

    std::set<juce::String> used;
    for (const auto& item : items)
        used.insert (item.file.getFullPathName());
    // A file an awaiting item may go back to counts as used, so its audio stays for the restore in
    // takeDecoded.
    for (const auto& [id, previous] : awaiting)
        if (previous.has_value())
            used.insert (previous->getFullPathName());

    for (auto entry = decoded.begin(); entry != decoded.end();)
    {
        if (used.count (entry->first) > 0)
        {
            ++entry;
            continue;
        }

        if (! freeNow)
            retired.push_back (std::move (entry->second.buffer));

        entry = decoded.erase (entry);
    }

    if (! freeNow)
        releaseRetired();
}

void JingleLibrary::releaseRetired()
{
    std::erase_if (retired, [this] (const std::unique_ptr<Buffer>& buffer) {
        // A buffer is freed when no busy slot's first channel points at it; the JingleStopWait
        // default of always true means nothing is freed here unless the engine overrides that
        // check.
        return buffer == nullptr || ! engine.mayReadJingleAudio (buffer->getReadPointer (0));
    });
    // The callback runs whenever at least one retired buffer is still kept after the check.
    if (! retired.empty() && onRetiredKept)
        onRetiredKept();
}
} // namespace cue
