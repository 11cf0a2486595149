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

/** How far the decoder may look for the next frame after a damaged one. */
constexpr int maxResyncBytes = 1024;

/** The longest frame a header can describe (layer II at 160 kbit/s and 8 kHz); free-format
    frames are taken up to this length too. */
constexpr int maxFrameBytes = 2881;

/** How much that is not audio the start may hold after its tags: the rest of a frame cut
    anywhere, even the longest, and some junk besides. */
constexpr int maxBytesBeforeAudio = 6 * 1024;

/** Frames that must follow one another at the start; a free-format stream, whose length of
    frame is found by looking for the next one, needs two more. */
constexpr int framesToConfirm = 4;
constexpr int freeFormatFramesToConfirm = framesToConfirm + 2;

struct FrameHeader
{
    bool valid = false;
    int version = 0; // 0: MPEG-1, 1: MPEG-2, 2: MPEG-2.5
    int layer = 0;   // 1 to 3
    int rate = 0;
    bool mono = false;
    int bitrate = 0;    // bit/s; 0: free format, where only the distance to the next frame tells the length
    int padding = 0;    // bytes
    int bytes = 0;      // the frame's length; 0 for free format

    bool sameFormatAs (const FrameHeader& other) const noexcept
    {
        return version == other.version && layer == other.layer && rate == other.rate && mono == other.mono
            && (bitrate == 0) == (other.bitrate == 0);
    }

    /** The bit rate, in bit/s, that the header's index gives in this format. */
    int bitrateAt (int index) const noexcept;

    /** The length of a frame of this format at `bitsPerSecond`, without padding. */
    int bytesAt (int bitsPerSecond) const noexcept
    {
        if (layer == 1)
            return 12 * bitsPerSecond / rate * 4;
        if (layer == 3 && version != 0)
            return 72 * bitsPerSecond / rate;
        return 144 * bitsPerSecond / rate;
    }
};

/** Bit rates in kbit/s by MPEG-1 or not, layer and the header's index; 0: free format. */
constexpr int kbps[2][3][15] = {
    { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
      { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
    { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
};

int FrameHeader::bitrateAt (int index) const noexcept
{
    return kbps[version == 0 ? 0 : 1][layer - 1][index] * 1000;
}

/** The frame header at p; not valid when the four bytes are not one. */
FrameHeader parseFrameHeader (const std::uint8_t* p) noexcept
{
    FrameHeader h;
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return h;

    const int versionBits = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 || (p[3] & 3) == 2)
        return h;

    static constexpr int rates[3] = { 44100, 48000, 32000 };

    h.valid = true;
    h.version = versionBits == 3 ? 0 : (versionBits == 2 ? 1 : 2);
    h.layer = 4 - layerBits;
    h.rate = rates[rateIndex] >> h.version;
    h.mono = (p[3] >> 6) == 3;
    h.bitrate = h.bitrateAt (bitrateIndex);
    h.padding = padding * (h.layer == 1 ? 4 : 1);
    h.bytes = h.bitrate > 0 ? h.bytesAt (h.bitrate) + h.padding : 0;
    return h;
}

/** The window of the file that the start is looked for in. */
struct StartWindow
{
    const std::uint8_t* bytes = nullptr;
    int held = 0;     // bytes read
    int audioEnd = -1; // where the frames must end (before any tags at the end of the file); -1: beyond the window
};

/** True when frames of one format follow one another from `at`, each where the length of
    the one before ends: `wanted` of them, or, in a short stream with a bit rate in its
    headers, at least two that end exactly where the audio ends, or three after which the
    audio ends in less than a header (or in the third, cut short). `freeBytes`: for a
    free-format stream, the length of its frames without their padding (their number is
    then always `wanted`: the search for that length would find one that fits the end). */
bool framesFollowFrom (const StartWindow& window, int at, int freeBytes, int wanted)
{
    const auto first = parseFrameHeader (window.bytes + at);
    const int end = window.audioEnd >= 0 ? window.audioEnd : window.held;
    const bool shortStreamEnds = window.audioEnd >= 0 && first.bitrate > 0;

    int frames = 0;
    for (int pos = at;;)
    {
        if (shortStreamEnds && ((frames >= 2 && pos == end) || (frames >= 3 && pos + 4 > end)))
            return true;
        if (pos + 4 > end)
            return false;

        const auto next = parseFrameHeader (window.bytes + pos);
        if (! next.valid || ! next.sameFormatAs (first))
            return false;
        if (++frames == wanted)
            return true;
        pos += first.bitrate > 0 ? next.bytes : freeBytes + next.padding;
    }
}

/** True when the layer III frame at `at` is the encoder's information frame: "Xing" or
    "Info" straight after its side information. */
bool isEncoderInfoFrame (const StartWindow& window, int at, const FrameHeader& frame)
{
    const int crcBytes = (window.bytes[at + 1] & 1) == 0 ? 2 : 0;
    const int sideInfoBytes = frame.version == 0 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
    const int tag = at + 4 + crcBytes + sideInfoBytes;
    const int end = window.audioEnd >= 0 ? window.audioEnd : window.held;
    return frame.layer == 3 && tag + 4 <= end
        && (std::memcmp (window.bytes + tag, "Xing", 4) == 0 || std::memcmp (window.bytes + tag, "Info", 4) == 0);
}

/** framesFollowFrom for the frame at `at`, whatever its kind. A free-format frame's length
    is not in its header: each later frame of its format within the longest length, no
    nearer than a frame at the lowest bit rate, is tried as the next one. That choice
    would let the near-silence of PCM pass for a chain of frames (its -1 samples are
    0xff 0xff, followed by a byte of 0: a free-format header), so a free-format stream is
    taken only from its encoder's information frame on. */
bool audioStartsAt (const StartWindow& window, int at)
{
    const auto first = parseFrameHeader (window.bytes + at);
    if (! first.valid)
        return false;
    if (first.bitrate > 0)
        return framesFollowFrom (window, at, 0, framesToConfirm);
    if (! isEncoderInfoFrame (window, at, first))
        return false;

    const int end = window.audioEnd >= 0 ? window.audioEnd : window.held;
    const int shortest = first.bytesAt (first.bitrateAt (1)) + first.padding;
    for (int next = at + shortest; next <= at + maxFrameBytes && next + 4 <= end; ++next)
    {
        const auto second = parseFrameHeader (window.bytes + next);
        if (second.valid && second.sameFormatAs (first)
            && framesFollowFrom (window, at, next - at - first.padding, freeFormatFramesToConfirm))
            return true;
    }
    return false;
}

/** The length of the tag that begins at h (`available` bytes read there): an ID3v2 tag,
    or an APEv2 tag with its header, as taggers put before the audio. 0: none. */
juce::int64 tagLengthAt (const std::uint8_t* h, int available)
{
    if (available >= 10 && h[0] == 'I' && h[1] == 'D' && h[2] == '3' && h[3] != 0xff && h[4] != 0xff
        && (h[6] | h[7] | h[8] | h[9]) < 0x80)
    {
        const juce::int64 body = ((juce::int64) h[6] << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
        const bool footer = h[3] >= 4 && (h[5] & 0x10) != 0;
        return 10 + body + (footer ? 10 : 0);
    }

    // "APETAGEX", version 2000, the length of its items and footer, the item count, the
    // flags, and eight bytes of zero.
    if (available >= 32 && std::memcmp (h, "APETAGEX", 8) == 0 && juce::ByteOrder::littleEndianInt (h + 8) == 2000
        && std::all_of (h + 24, h + 32, [] (std::uint8_t b) { return b == 0; }))
    {
        const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (h + 12);
        return size >= 32 ? 32 + size : 0;
    }
    return 0;
}

/** Where the audio of a stream `end` bytes long ends: before an ID3v1 tag and an APE tag
    (with or without a header) at its end. */
juce::int64 findAudioEnd (juce::InputStream& in, juce::int64 end)
{
    std::uint8_t tail[160] = {};
    const int got = (int) std::min<juce::int64> (end, (juce::int64) sizeof (tail));
    if (got <= 0 || ! in.setPosition (end - got) || in.read (tail, got) != got)
        return end;
    auto audioEnd = end;
    int t = got; // tail[t] is at audioEnd

    if (t >= 128 && std::memcmp (tail + t - 128, "TAG", 3) == 0)
        audioEnd -= 128, t -= 128;

    if (t >= 32 && std::memcmp (tail + t - 32, "APETAGEX", 8) == 0)
    {
        const auto* footer = tail + t - 32;
        const auto version = juce::ByteOrder::littleEndianInt (footer + 8);
        const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (footer + 12);
        const bool hasHeader = (juce::ByteOrder::littleEndianInt (footer + 20) & 0x80000000u) != 0;
        const auto tagStart = audioEnd - size - (hasHeader ? 32 : 0);
        if ((version == 1000 || version == 2000) && size >= 32 && tagStart >= 0)
            audioEnd = tagStart;
    }
    return audioEnd;
}

/** The stream position of the first frame of the audio: after any ID3v2 and APE tags (each
    stepped over as far as it says, and the zero bytes after it taken as its padding) and
    at most maxBytesBeforeAudio of anything else, where frames follow one another
    (audioStartsAt). -1 when there is none, or when `shouldStop` answers true. */
juce::int64 findAudioStart (juce::InputStream& in, const std::function<bool()>& shouldStop)
{
    auto at = in.getPosition();
    const auto end = in.getTotalLength();
    std::vector<std::uint8_t> window ((size_t) (maxBytesBeforeAudio + freeFormatFramesToConfirm * maxFrameBytes + 4));
    const auto stopped = [&shouldStop] { return shouldStop && shouldStop(); };

    for (;;)
    {
        std::uint8_t h[32];
        if (stopped() || ! in.setPosition (at))
            return -1;
        const auto tag = tagLengthAt (h, std::max (0, in.read (h, (int) sizeof (h))));
        if (tag == 0)
            break;
        at += tag;

        for (;;)
        {
            if (stopped() || ! in.setPosition (at))
                return -1;
            const int got = std::max (0, in.read (window.data(), (int) window.size()));
            const auto zeros = std::find_if (window.begin(), window.begin() + got, [] (auto b) { return b != 0; })
                             - window.begin();
            at += zeros;
            if (zeros < got || got == 0)
                break;
        }
    }

    if (! in.setPosition (at))
        return -1;
    StartWindow start;
    start.bytes = window.data();
    start.held = std::max (0, in.read (window.data(), (int) window.size()));
    if (end >= 0 && at + start.held >= end)
    {
        const auto audioEnd = findAudioEnd (in, end);
        if (audioEnd < at)
            return -1;
        start.audioEnd = (int) std::min<juce::int64> (audioEnd - at, start.held);
    }

    for (int offset = 0; offset <= maxBytesBeforeAudio && offset + 4 <= start.held; ++offset)
        if (audioStartsAt (start, offset))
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
        const auto audioStart = findAudioStart (buffered, shouldStop);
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
        // After a damaged frame it looks for the next one no further than a kilobyte on.
        mpg123_param (decoder, MPG123_RESYNC_LIMIT, maxResyncBytes, 0.0);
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
