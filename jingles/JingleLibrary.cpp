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

    juce::String unsupported (const juce::File& file)
    {
        return CUE_TR ("Nepodporovaný nebo nečitelný soubor: ") + file.getFileName();
    }

    /** Decodes a file into a new 48 kHz stereo buffer: the reader, resampled by
        file rate / 48000, read in blocks. Every size is checked in 64 bits before the one
        allocation, and a failed allocation is an error. */
    juce::String decode (juce::AudioFormatManager& formats, const juce::File& file, std::unique_ptr<Buffer>& result)
    {
        auto reader = createAudioFileReader (formats, file);

        if (reader == nullptr)
            return unsupported (file);

        const double rate = reader->sampleRate;
        const std::int64_t length = reader->lengthInSamples;

        if (! (rate > 0.0) || length < 1)
            return CUE_TR ("Prázdný soubor: ") + file.getFileName();

        if (rate > JingleLibrary::maxFileRate || reader->numChannels < 1)
            return unsupported (file);

        if ((double) length / rate > JingleLibrary::maxSeconds)
            return CUE_TR ("Soubor je pro jingle příliš dlouhý (nejvýše 60 minut): ") + file.getFileName();

        const double ratio = rate / jingleSampleRate;
        const auto frames = (std::int64_t) std::ceil ((double) length / ratio);

        std::unique_ptr<Buffer> buffer;

        try
        {
            buffer = std::make_unique<Buffer> (2, (int) frames);
        }
        catch (const std::bad_alloc&)
        {
            return CUE_TR ("Pro zvuk jinglu není dost paměti: ") + file.getFileName();
        }

        const int total = (int) frames;

        if (ratio == 1.0)
        {
            // At the engine's rate the resampler would only copy: read straight in.
            if (! reader->read (buffer.get(), 0, total, 0, true, true))
                return unsupported (file);
        }
        else
        {
            auto* rawReader = reader.get();
            juce::AudioFormatReaderSource source (rawReader, false);
            juce::ResamplingAudioSource resampler (&source, false, 2);
            resampler.setResamplingRatio (ratio);
            resampler.prepareToPlay (JingleLibrary::decodeBlock, jingleSampleRate);

            for (int position = 0; position < total; position += JingleLibrary::decodeBlock)
            {
                const juce::AudioSourceChannelInfo block (buffer.get(), position,
                                                          std::min (JingleLibrary::decodeBlock, total - position));
                resampler.getNextAudioBlock (block);
            }

            resampler.releaseResources();
        }

        result = std::move (buffer);
        return {};
    }
} // namespace

//==============================================================================
JingleLibrary::JingleLibrary (JingleStopWait& e) : engine (e)
{
    registerAudioFormats (formatManager);
}

JingleLibrary::~JingleLibrary() = default;

JingleItem* JingleLibrary::find (const juce::Uuid& id) noexcept
{
    const auto i = indexOf (id);
    return i >= 0 ? &items[(size_t) i] : nullptr;
}

const JingleItem* JingleLibrary::find (const juce::Uuid& id) const noexcept
{
    const auto i = indexOf (id);
    return i >= 0 ? &items[(size_t) i] : nullptr;
}

int JingleLibrary::indexOf (const juce::Uuid& id) const noexcept
{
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
    from = std::clamp (from, 0, last);
    to = std::clamp (to, 0, last);

    if (from == to)
        return;

    auto item = std::move (items[(size_t) from]);
    items.erase (items.begin() + from);
    items.insert (items.begin() + to, std::move (item));
}

int JingleLibrary::removeItems (const juce::Uuid& id)
{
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

        std::erase_if (item.sends, [&config] (const MatrixSend& s) { return config.findZone (s.zone) == nullptr; });
    }
}

//==============================================================================
const juce::AudioBuffer<float>* JingleLibrary::bufferFor (const juce::Uuid& id) const
{
    const auto* item = find (id);

    if (item == nullptr)
        return nullptr;

    const auto found = decoded.find (item->file.getFullPathName());
    return found != decoded.end() ? found->second.get() : nullptr;
}

bool JingleLibrary::isDecoded (const juce::File& file) const
{
    return decoded.count (file.getFullPathName()) > 0;
}

juce::String JingleLibrary::loadMedia (const JingleItem& item)
{
    const auto key = item.file.getFullPathName();

    if (decoded.count (key) > 0)
        return {};

    std::unique_ptr<Buffer> buffer;
    const auto error = decode (formatManager, item.file, buffer);

    if (error.isNotEmpty())
        return error;

    decoded[key] = std::move (buffer);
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

        if (file != juce::File() && decoded.count (key) == 0 && seen.insert (key).second)
            files.push_back (file);
    }

    std::vector<std::unique_ptr<Buffer>> buffers (files.size());
    std::vector<juce::String> failures (files.size());
    std::atomic<size_t> next { 0 };
    const auto work = [&] {
        juce::AudioFormatManager formats;
        registerAudioFormats (formats);

        for (auto i = next++; i < files.size(); i = next++)
            failures[i] = decode (formats, files[i], buffers[i]);
    };

    const auto numWorkers = std::min<size_t> (files.size(), (size_t) std::clamp ((int) std::thread::hardware_concurrency(), 1, maxDecodeThreads));
    std::vector<std::thread> workers;

    for (size_t w = 1; w < numWorkers; ++w)
        workers.emplace_back (work);

    work();

    for (auto& worker : workers)
        worker.join();

    std::map<juce::String, juce::String> failureOf;

    for (size_t i = 0; i < files.size(); ++i)
    {
        if (buffers[i] != nullptr)
            decoded[files[i].getFullPathName()] = std::move (buffers[i]);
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

    if (const auto error = loadMedia (item); error.isNotEmpty())
        return error;

    if (index >= 0 && index < (int) items.size())
        items.insert (items.begin() + index, std::move (item));
    else
        items.push_back (std::move (item));

    return {};
}

juce::String JingleLibrary::addFiles (const juce::Array<juce::File>& files, int index)
{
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
    if (freeNow)
        retired.clear();

    std::set<juce::String> used;
    for (const auto& item : items)
        used.insert (item.file.getFullPathName());

    for (auto entry = decoded.begin(); entry != decoded.end();)
    {
        if (used.count (entry->first) > 0)
        {
            ++entry;
            continue;
        }

        if (! freeNow)
            retired.push_back (std::move (entry->second));

        entry = decoded.erase (entry);
    }
}
} // namespace cue
