#include "engine/Mp3AudioFormat.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace cue
{
namespace
{
const char* const mp3FormatName = "MP3 file";

//==============================================================================
// The decoder reads the file through the reader's own stream.

struct StreamSource
{
    juce::InputStream* stream = nullptr;
    juce::int64 base = 0; // the stream position of the first frame

    // While the whole file is scanned: asked before each read; once it answers true the
    // reads fail, and `stopped` notes it. A read that came back short before the end of
    // the file (a read error) is noted too: what such a scan found is not the file's.
    const std::function<bool()>* shouldStop = nullptr;
    bool stopped = false;
    bool shortRead = false;
};

mpg123_ssize_t readFromStream (void* handle, void* buffer, size_t bytes)
{
    auto& source = *static_cast<StreamSource*> (handle);
    if (source.shouldStop != nullptr && (*source.shouldStop)())
    {
        source.stopped = true;
        return -1;
    }
    const int wanted = (int) std::min<size_t> (bytes, INT_MAX);
    const int got = source.stream->read (buffer, wanted);
    if (got < wanted && source.stream->getPosition() < source.stream->getTotalLength())
        source.shortRead = true;
    return got < 0 ? -1 : got;
}

off_t seekInStream (void* handle, off_t offset, int whence)
{
    auto& source = *static_cast<StreamSource*> (handle);
    auto& s = *source.stream;

    juce::int64 target = -1;
    if (whence == SEEK_SET)
        target = source.base + offset;
    else if (whence == SEEK_CUR)
        target = s.getPosition() + offset;
    else if (whence == SEEK_END && s.getTotalLength() >= 0)
        target = s.getTotalLength() + offset;

    if (target < source.base || ! s.setPosition (target))
        return -1;
    return (off_t) (s.getPosition() - source.base);
}

//==============================================================================
// Where the audio starts. The decoder on its own hunts through tens of kilobytes for
// anything shaped like a frame header and then resyncs on every false one, so PCM,
// which is full of such shapes (0xff then a byte with its top bits set), decodes as
// loud noise. The file is taken only where several frames of one format follow one
// another exactly, each where the length of the one before says.

/** How much that is not audio the start may hold after its ID3v2 tags, and how far the
    decoder may look for the next frame after a damaged one. */
constexpr int maxJunkBytes = 1024;

/** Frames that must follow one another at the start. */
constexpr int framesToConfirm = 4;

/** The longest frame a header can describe (layer II at 160 kbit/s and 8 kHz). */
constexpr int maxFrameBytes = 2881;

struct FrameHeader
{
    int version = 0; // 0: MPEG-1, 1: MPEG-2, 2: MPEG-2.5
    int layer = 0;   // 1 to 3
    int rate = 0;
    bool mono = false;
    int bytes = 0;

    bool sameFormatAs (const FrameHeader& other) const noexcept
    {
        return version == other.version && layer == other.layer && rate == other.rate && mono == other.mono;
    }
};

/** The frame header at p, or a header of 0 bytes when the four bytes are not one (free
    format, whose frames give no length, included). */
FrameHeader parseFrameHeader (const std::uint8_t* p) noexcept
{
    FrameHeader h;
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return h;

    const int versionBits = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (p[3] & 3) == 2)
        return {};

    static constexpr int kbps[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
    };
    static constexpr int rates[3] = { 44100, 48000, 32000 };

    h.version = versionBits == 3 ? 0 : (versionBits == 2 ? 1 : 2);
    h.layer = 4 - layerBits;
    h.rate = rates[rateIndex] >> h.version;
    h.mono = (p[3] >> 6) == 3;
    const int bitrate = kbps[h.version == 0 ? 0 : 1][h.layer - 1][bitrateIndex] * 1000;

    if (h.layer == 1)
        h.bytes = (12 * bitrate / h.rate + padding) * 4;
    else if (h.layer == 3 && h.version != 0)
        h.bytes = 72 * bitrate / h.rate + padding;
    else
        h.bytes = 144 * bitrate / h.rate + padding;
    return h;
}

/** True when `framesToConfirm` frames of one format follow one another from `at` in
    `bytes` (of which the first `held` were read), or when fewer run exactly to the end of
    the data (`held` is then all of it) or to an ID3v1 tag there. */
bool framesFollowFrom (const std::uint8_t* bytes, int held, bool heldIsAll, int at)
{
    const auto first = parseFrameHeader (bytes + at);
    if (first.bytes == 0)
        return false;

    int frames = 0;
    for (int pos = at;;)
    {
        if (pos + 4 > held)
            return heldIsAll && frames >= 2 && pos == held;
        if (heldIsAll && frames >= 2 && pos + 128 == held && std::memcmp (bytes + pos, "TAG", 3) == 0)
            return true;

        const auto next = parseFrameHeader (bytes + pos);
        if (next.bytes == 0 || ! next.sameFormatAs (first))
            return false;
        if (++frames == framesToConfirm)
            return true;
        pos += next.bytes;
    }
}

/** The stream position of the first frame of the audio: after any ID3v2 tags and at most
    maxJunkBytes of anything else, where frames follow one another (framesFollowFrom).
    -1 when there is none. */
juce::int64 findAudioStart (juce::InputStream& in)
{
    auto at = in.getPosition();
    const auto end = in.getTotalLength();

    // ID3v2 tags, perhaps more than one; each is stepped over, not read.
    for (;;)
    {
        std::uint8_t h[10];
        if (! in.setPosition (at) || in.read (h, 10) != 10)
            return -1;
        const bool isTag = h[0] == 'I' && h[1] == 'D' && h[2] == '3' && h[3] != 0xff && h[4] != 0xff
                        && (h[6] | h[7] | h[8] | h[9]) < 0x80;
        if (! isTag)
            break;
        const juce::int64 body = ((juce::int64) h[6] << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
        const bool footer = h[3] >= 4 && (h[5] & 0x10) != 0;
        at += 10 + body + (footer ? 10 : 0);
    }

    std::vector<std::uint8_t> window ((size_t) (maxJunkBytes + framesToConfirm * maxFrameBytes + 4));
    if (! in.setPosition (at))
        return -1;
    const int held = std::max (0, in.read (window.data(), (int) window.size()));
    const bool heldIsAll = end >= 0 && at + held >= end;

    for (int offset = 0; offset <= maxJunkBytes && offset + 4 <= held; ++offset)
        if (framesFollowFrom (window.data(), held, heldIsAll, offset))
            return at + offset;
    return -1;
}

void initialiseLibrary()
{
    // Needed by older versions of the library, harmless in newer ones; not thread-safe there.
    static std::once_flag once;
    std::call_once (once, [] { mpg123_init(); });
}

//==============================================================================
/** The frames between two entries of a kept index. A seek reads from the entry at or
    before its target up to it: at most this many frames (a few tens of kilobytes),
    wherever the target and however long the file. */
constexpr off_t indexStepFrames = 64;
} // namespace

/** What a scan of one MP3 file found, enough to open it again without reading it all. */
struct Mp3FrameIndex
{
    juce::int64 audioStart = 0; // stream position of the first frame
    long rate = 0;
    int channels = 0;
    std::int64_t lengthInSamples = 0;
    std::int64_t skip = 0;
    bool decoderTrims = true; // the decoder's gapless trim stayed in effect
    off_t step = 0;           // frames from one offset to the next
    std::vector<off_t> offsets; // offsets[k]: where frame k * step starts, counted from audioStart
};

namespace
{
class Mpg123Reader final : public juce::AudioFormatReader
{
public:
    Mpg123Reader (juce::InputStream* in, const std::function<bool()>& stopScan)
        : juce::AudioFormatReader (in, mp3FormatName), buffered (in, bufferBytes, false), shouldStop (stopScan)
    {
        source.stream = &buffered;
    }

    ~Mpg123Reader() override
    {
        if (decoder != nullptr)
            mpg123_delete (decoder); // closes the file; the stream is the base class's to delete
    }

    /** Opens the file by reading every frame header: the exact length, and the index
        (getIndex) that seeks use. */
    bool openByScanning()
    {
        // The decoder starts at the first frame: it never sees the tags or the junk
        // before it, so it has nothing to hunt through there.
        const auto audioStart = findAudioStart (buffered);
        if (audioStart < 0 || ! startDecoder (audioStart, true))
            return false;

        // An index of every frame while the scan runs; what is kept is every
        // indexStepFrames-th entry of it.
        mpg123_param (decoder, MPG123_INDEX_SIZE, -16384, 0.0);

        source.shouldStop = shouldStop ? &shouldStop : nullptr;
        const bool scanned = mpg123_scan (decoder) == MPG123_OK && ! source.stopped;
        source.shouldStop = nullptr;
        if (! scanned)
            return false;

        auto found = std::make_shared<Mp3FrameIndex>();
        found->audioStart = audioStart;
        int encoding = 0;
        if (mpg123_getformat (decoder, &found->rate, &found->channels, &encoding) != MPG123_OK || found->rate <= 0
            || found->channels < 1 || found->channels > 2 || encoding != MPG123_ENC_FLOAT_32)
            return false;

        const auto decoded = (std::int64_t) mpg123_length (decoder);
        const auto frames = (std::int64_t) mpg123_framelength (decoder);
        const int samplesPerFrame = mpg123_spf (decoder);
        if (decoded <= 0 || frames <= 0 || samplesPerFrame <= 0)
            return false;

        // The decoder trims the start itself when the gapless code is in effect. It is
        // not for a file without a LAME/Xing header, nor for one that holds fewer frames
        // than its header announces (cut short): the decoder then hands out its own delay,
        // and for the cut file the encoder delay the header records, as audio. Those are
        // dropped here; the end of a cut file is where its frames end.
        found->decoderTrims = decoded < frames * samplesPerFrame;
        if (! found->decoderTrims)
        {
            long encoderDelay = -1, decoderDelay = -1;
            mpg123_getstate (decoder, MPG123_ENC_DELAY, &encoderDelay, nullptr);
            mpg123_getstate (decoder, MPG123_DEC_DELAY, &decoderDelay, nullptr);
            found->skip = std::max (0L, encoderDelay) + std::max (0L, decoderDelay);
        }
        found->lengthInSamples = decoded - found->skip;

        off_t* offsets = nullptr;
        off_t step = 0;
        size_t fill = 0;
        if (mpg123_index (decoder, &offsets, &step, &fill) != MPG123_OK || offsets == nullptr || step <= 0 || fill == 0)
            return false;
        const auto every = (size_t) std::max<off_t> (1, indexStepFrames / step);
        found->step = step * (off_t) every;
        for (size_t i = 0; i < fill; i += every)
            found->offsets.push_back (offsets[i]);

        // From here on this reader seeks through the kept index, exactly as one opened
        // from it later does.
        if (! useIndex (*found))
            return false;
        if (! source.shortRead)
            index = std::move (found);
        return true;
    }

    /** Opens the file from a kept index: only the first frame is read. */
    bool openWithIndex (const Mp3FrameIndex& kept)
    {
        if (! startDecoder (kept.audioStart, kept.decoderTrims))
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (decoder, &rate, &channels, &encoding) != MPG123_OK || rate != kept.rate
            || channels != kept.channels || encoding != MPG123_ENC_FLOAT_32)
            return false;
        return useIndex (kept);
    }

    /** The index the scan made; nullptr for a reader opened from one, or when the scan
        met a read error. */
    std::shared_ptr<const Mp3FrameIndex> getIndex() const { return index; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        const auto fail = [&] {
            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                    juce::zeromem (destChannels[c] + startOffsetInDestBuffer, (size_t) numSamples * sizeof (float));
            position = -1;
            return false;
        };

        if (startSampleInFile != position)
        {
            const auto target = startSampleInFile + skip;
            if (mpg123_seek (decoder, (off_t) target, SEEK_SET) != (off_t) target)
                return fail();
            position = startSampleInFile;
            pendingFrames = 0;
        }

        const int channels = (int) numChannels;
        while (numSamples > 0)
        {
            if (pendingFrames == 0 && ! decodeMore())
                return fail();

            const int n = std::min (pendingFrames, numSamples);
            const float* from = decodedBlock.data() + (size_t) pendingStart * (size_t) channels;

            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                auto* to = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
                if (channels == 1)
                    std::copy (from, from + n, to);
                else
                    for (int i = 0; i < n; ++i)
                        to[i] = from[2 * i + c];
            }

            pendingStart += n;
            pendingFrames -= n;
            position += n;
            startOffsetInDestBuffer += n;
            numSamples -= n;
        }

        return true;
    }

private:
    /** A decoder reading the stream from the first frame at `audioStart`. `trims`: it
        drops the encoder delay and padding itself (gapless); without, it hands out every
        sample and the reader skips them (see openByScanning). */
    bool startDecoder (juce::int64 audioStart, bool trims)
    {
        source.base = audioStart;
        if (! buffered.setPosition (audioStart))
            return false;

        initialiseLibrary();
        int error = MPG123_OK;
        decoder = mpg123_new (nullptr, &error);
        if (decoder == nullptr)
            return false;

        // No Frankenstein streams: the format stays what the first frame says, and
        // decoding stops at the end the header announces.
        mpg123_param (decoder, MPG123_ADD_FLAGS,
                      (trims ? MPG123_GAPLESS : 0) | MPG123_QUIET | MPG123_NO_FRANKENSTEIN | MPG123_SKIP_ID3V2, 0.0);
        if (! trims)
            mpg123_param (decoder, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
        // After a damaged frame it looks for the next one no further than the start may
        // hold junk.
        mpg123_param (decoder, MPG123_RESYNC_LIMIT, maxJunkBytes, 0.0);
        mpg123_format_none (decoder);
        const long* rates = nullptr;
        size_t numRates = 0;
        mpg123_rates (&rates, &numRates);
        for (size_t i = 0; i < numRates; ++i)
            mpg123_format (decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        return mpg123_replace_reader_handle (decoder, readFromStream, seekInStream, nullptr) == MPG123_OK
            && mpg123_open_handle (decoder, &source) == MPG123_OK;
    }

    /** Takes the index's figures and hands its offsets to the decoder, whose seeks then
        start reading at the entry at or before their frame. */
    bool useIndex (const Mp3FrameIndex& kept)
    {
        if (kept.lengthInSamples <= 0 || kept.offsets.empty()
            || mpg123_set_index (decoder, const_cast<off_t*> (kept.offsets.data()), kept.step, kept.offsets.size()) != MPG123_OK)
            return false;

        sampleRate = (double) kept.rate;
        numChannels = (unsigned int) kept.channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = kept.lengthInSamples;
        skip = kept.skip;

        // Room for a few MPEG frames' output per read.
        constexpr size_t framesPerRead = 4;
        decodedBlock.resize (std::max<size_t> (mpg123_outblock (decoder), 1152 * 2 * sizeof (float)) * framesPerRead / sizeof (float));
        return true;
    }

    /** Decodes the next stretch into decodedBlock; false at the end of the data or on an
        error the decoder cannot get past. */
    bool decodeMore()
    {
        // A read that yields nothing yet (a format notice, a skipped frame) is tried again
        // a few times; the decoder moves through the file with each.
        for (int attempt = 0; attempt < 16; ++attempt)
        {
            size_t bytes = 0;
            const int result = mpg123_read (decoder, decodedBlock.data(), decodedBlock.size() * sizeof (float), &bytes);
            const int frames = (int) (bytes / (sizeof (float) * numChannels));
            if (frames > 0)
            {
                pendingStart = 0;
                pendingFrames = frames;
                return true;
            }
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                return false;
        }
        return false;
    }

    // The decoder reads a frame at a time, a few hundred bytes; the scan reads every frame
    // of the file.
    static constexpr int bufferBytes = 1 << 16;
    juce::BufferedInputStream buffered;
    const std::function<bool()> shouldStop;
    StreamSource source;
    mpg123_handle* decoder = nullptr;
    std::shared_ptr<const Mp3FrameIndex> index;
    std::int64_t skip = 0;        // decoder samples before sample 0 that the decoder does not drop itself
    std::int64_t position = -1;   // the sample the next decoded one is; -1: unknown, seek first
    std::vector<float> decodedBlock; // interleaved
    int pendingStart = 0, pendingFrames = 0; // decoded frames in decodedBlock not handed out yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123Reader)
};
} // namespace

//==============================================================================
Mp3AudioFormat::Mp3AudioFormat (std::shared_ptr<Mp3IndexCache> indexCache, std::function<bool()> stopScan)
    : juce::AudioFormat (mp3FormatName, ".mp3"), cache (std::move (indexCache)), shouldStop (std::move (stopScan))
{
}

Mp3AudioFormat::~Mp3AudioFormat() = default;

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return open (sourceStream, deleteStreamIfOpeningFails, nullptr);
}

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails,
                                                          const AudioFileKey& key)
{
    return open (sourceStream, deleteStreamIfOpeningFails, &key);
}

bool Mp3AudioFormat::hasIndexFor (const AudioFileKey& key) const
{
    return cache != nullptr && cache->find (key) != nullptr;
}

juce::AudioFormatReader* Mp3AudioFormat::open (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails,
                                               const AudioFileKey* key)
{
    if (sourceStream == nullptr)
        return nullptr;

    const auto start = sourceStream->getPosition();
    const auto giveUp = [&] (std::unique_ptr<Mpg123Reader> reader) {
        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;
        return nullptr;
    };

    if (const auto kept = key != nullptr && cache != nullptr ? cache->find (*key) : nullptr)
    {
        auto reader = std::make_unique<Mpg123Reader> (sourceStream, shouldStop);
        if (reader->openWithIndex (*kept))
            return reader.release();
        reader->input = nullptr; // tried again below
        sourceStream->setPosition (start);
    }

    auto reader = std::make_unique<Mpg123Reader> (sourceStream, shouldStop);
    if (! reader->openByScanning())
        return giveUp (std::move (reader));

    if (key != nullptr && cache != nullptr && reader->getIndex() != nullptr)
        cache->store (*key, reader->getIndex());
    return reader.release();
}

juce::AudioFormatWriter* Mp3AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                          const juce::StringPairArray&, int)
{
    return nullptr;
}
} // namespace cue
