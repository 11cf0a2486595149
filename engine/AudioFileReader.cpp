#include "engine/AudioFileReader.h"

#include "engine/Mp3AudioFormat.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cstdint>

namespace cue
{
namespace
{
/** The file as the decoder reads it, noting where its reads land and which come back short. */
class WatchedStream : public juce::InputStream
{
public:
    explicit WatchedStream (std::unique_ptr<platform::RegularFileInputStream> f) : file (std::move (f)) {}

    int read (void* destBuffer, int maxBytesToRead) override
    {
        lastReadAt = file->getPosition();
        lastReadBytes = maxBytesToRead;
        const int got = file->read (destBuffer, maxBytesToRead);

        if (got < maxBytesToRead && shortReadEnd < 0)
            shortReadEnd = lastReadAt + got;

        return got;
    }

    juce::int64 getTotalLength() override { return file->getTotalLength(); }
    bool isExhausted() override { return file->isExhausted(); }
    juce::int64 getPosition() override { return file->getPosition(); }
    bool setPosition (juce::int64 p) override { return file->setPosition (p); }

    std::int64_t lastReadAt = -1;     ///< file position of the latest read
    int lastReadBytes = 0;            ///< bytes it asked for
    std::int64_t shortReadEnd = -1;   ///< where the first short read found the data's end; -1: none yet

private:
    std::unique_ptr<platform::RegularFileInputStream> file;
};

// The smallest FLAC frame: a 6-byte header, a constant subframe of a byte or two per
// channel and the 2-byte footer. A frame holds at most 65535 samples per channel.
constexpr std::int64_t minFlacFrameBytes = 8;
constexpr std::int64_t maxFlacBlockFrames = 65535;

/** Extensions of the audio formats that the program does not read, beside those of the
    formats it registers. */
const char* const otherAudioExtensions[] = { ".wave", ".aifc", ".au", ".snd", ".caf", ".w64", ".rf64", ".opus", ".oga",
                                             ".spx", ".m4a", ".m4b", ".mp4", ".aac", ".wma", ".ape", ".wv", ".mka",
                                             ".mpc", ".ac3", ".dts", ".amr", ".voc", ".sd2", ".mid", ".midi" };

/** True when the file's name says it is in another format than MP3: its extension is that
    of another registered format or of one of otherAudioExtensions. */
bool isNamedAsAnotherFormat (juce::AudioFormatManager& formats, const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension.isEmpty())
        return false;
    for (const auto* other : otherAudioExtensions)
        if (extension == other)
            return true;
    const auto* named = formats.findFormatForFileExtension (extension);
    return named != nullptr && dynamic_cast<const Mp3AudioFormat*> (named) == nullptr;
}

Mp3AudioFormat* mp3FormatIn (juce::AudioFormatManager& formats)
{
    return dynamic_cast<Mp3AudioFormat*> (formats.findFormatForFileExtension (".mp3"));
}

/** The first registered format that reads the stream, as the format manager would try
    them, except that a file named as another format is never tried as MP3, and a file
    that was opened as MP3 before and is unchanged since goes straight to MP3 (its index
    is kept: see Mp3AudioFormat). Takes the stream on success. */
std::unique_ptr<juce::AudioFormatReader> openAs (juce::AudioFormatManager& formats, const AudioFileKey& key,
                                                 std::unique_ptr<juce::InputStream>& stream)
{
    const auto start = stream->getPosition();
    auto* mp3 = isNamedAsAnotherFormat (formats, juce::File (key.path)) ? nullptr : mp3FormatIn (formats);
    const auto take = [&stream] (juce::AudioFormatReader* opened) {
        std::unique_ptr<juce::AudioFormatReader> reader (opened);
        if (reader != nullptr)
            stream.release(); // the reader's now
        return reader;
    };

    if (mp3 != nullptr && mp3->hasIndexFor (key))
        if (auto reader = take (mp3->createReaderFor (stream.get(), false, key)))
            return reader;

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        const bool isMp3 = dynamic_cast<Mp3AudioFormat*> (format) != nullptr;
        if (isMp3 && format != mp3)
            continue;
        stream->setPosition (start);
        if (auto reader = take (isMp3 ? mp3->createReaderFor (stream.get(), false, key)
                                      : format->createReaderFor (stream.get(), false)))
            return reader;
    }
    return nullptr;
}

bool isUncompressedPcm (const juce::String& formatName)
{
    return formatName == "WAV file" || formatName == "AIFF file";
}

/** The decoder's reader with its length held to what the file can really supply. */
class CheckedReader : public juce::AudioFormatReader
{
public:
    CheckedReader (std::unique_ptr<juce::AudioFormatReader> sourceReader, WatchedStream& watched)
        : juce::AudioFormatReader (nullptr, sourceReader->getFormatName()),
          source (std::move (sourceReader)), stream (watched), pcm (isUncompressedPcm (source->getFormatName()))
    {
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        numChannels = source->numChannels;
        usesFloatingPointData = source->usesFloatingPointData;
        metadataValues = source->metadataValues;

        auto length = std::max<std::int64_t> (0, source->lengthInSamples);
        const auto fileBytes = stream.getTotalLength();

        if (pcm)
            length = std::min<std::int64_t> (length, framesIn (fileBytes));
        else if (getFormatName() == "FLAC file")
            length = std::min<std::int64_t> (length, (fileBytes / minFlacFrameBytes + 1) * maxFlacBlockFrames);

        setLength (length);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        if (! source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
            return false;

        if (! pcm || stream.shortReadEnd < 0)
            return true;

        // The file ended before the length it had when it was opened: what the decoder
        // filled in past that point is not audio.
        const auto held = std::min<std::int64_t> (lengthInSamples, framesIn (stream.shortReadEnd));
        setLength (held);

        const auto validFrames = (int) juce::jlimit<std::int64_t> (0, numSamples, held - startSampleInFile);
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::zeromem (destChannels[c] + startOffsetInDestBuffer + validFrames,
                               (size_t) (numSamples - validFrames) * sizeof (int));

        stream.shortReadEnd = -1;
        return false;
    }

    juce::AudioChannelSet getChannelLayout() override { return source->getChannelLayout(); }

private:
    /** Whole frames between the start of the sample data and the byte `end` of the file. */
    std::int64_t framesIn (std::int64_t end)
    {
        if (bytesPerFrame == 0)
            findDataLayout();
        return std::max<std::int64_t> (0, (end - dataStart) / bytesPerFrame);
    }

    /** Where the sample data starts and how many bytes a frame takes, as the decoder
        itself reads them: one frame is read and its read noted. A decoder that reads
        differently gets the plain size of a frame from the start of the file, which
        can only overestimate the length by the header's few frames. */
    void findDataLayout()
    {
        const int plainFrameBytes = (int) std::max (1u, numChannels * (bitsPerSample / 8));
        dataStart = 0;
        bytesPerFrame = plainFrameBytes;

        if (source->lengthInSamples <= 0)
            return;

        int sample = 0;
        int* channel[1] = { &sample };
        stream.lastReadAt = -1;
        source->readSamples (channel, 1, 0, 0, 1);

        if (stream.lastReadAt >= 0 && stream.lastReadBytes == plainFrameBytes)
            dataStart = stream.lastReadAt;

        stream.shortReadEnd = -1;
    }

    void setLength (std::int64_t length)
    {
        lengthInSamples = length;
        source->lengthInSamples = length;
    }

    std::unique_ptr<juce::AudioFormatReader> source;
    WatchedStream& stream;
    const bool pcm;
    std::int64_t dataStart = 0;
    int bytesPerFrame = 0;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> createAudioFileReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto opened = platform::RegularFileInputStream::open (file);
    if (opened == nullptr)
        return nullptr;

    const AudioFileKey key { file.getFullPathName(), opened->getIdentity() };
    auto watched = std::make_unique<WatchedStream> (std::move (opened));
    auto& stream = *watched;
    std::unique_ptr<juce::InputStream> owned (std::move (watched));
    auto source = openAs (formats, key, owned);
    if (source == nullptr)
        return nullptr;

    return std::make_unique<CheckedReader> (std::move (source), stream);
}

void buildMp3Index (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto* mp3 = mp3FormatIn (formats);
    if (mp3 == nullptr || isNamedAsAnotherFormat (formats, file))
        return;

    auto opened = platform::RegularFileInputStream::open (file);
    if (opened == nullptr)
        return;

    const AudioFileKey key { file.getFullPathName(), opened->getIdentity() };
    if (mp3->hasIndexFor (key))
        return;

    std::unique_ptr<juce::InputStream> stream (std::move (opened));
    openAs (formats, key, stream);
}

void registerAudioFormats (juce::AudioFormatManager& formats, std::function<bool()> shouldStop)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new Mp3AudioFormat (Mp3IndexCache::shared(), std::move (shouldStop)), false);
}
} // namespace cue
