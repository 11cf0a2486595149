#pragma once

#include "engine/Mp3IndexCache.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace cue
{
/** MP3 (MPEG-1/2/2.5 audio, layers I to III) decoded by libmpg123 in its gapless mode.

    - Positions are those of the audio that was encoded: the encoder delay and the end
      padding that the encoder's LAME/Xing header records are dropped, so sample N of the
      decode is sample N of the source and the decode is as long as the source. A file
      without such a header loses the decoder's own delay; the encoder's delay, which
      nothing records, stays.
    - The length is exact and seeking lands on the sample asked for, giving the same
      samples as decoding from the start. Both come from a scan of the whole file (its
      frame headers are read, a few milliseconds per ten minutes of audio in the page
      cache, seconds on a slow disk). A file opened through the keyed createReaderFor
      keeps what its scan found (the length, the trim and the offset of every 64th
      frame) in the format's Mp3IndexCache, for that version of that file; opened again
      so, it reads its first frame and, for a read, the frames from the kept offset at
      or before the position on: tens of kilobytes, wherever the position and however
      long the file. Such a reader gives the same length and samples as one that
      scanned.
    - A stream is taken as MP3 only when four frames of one format (MPEG version, layer,
      rate, mono or not) follow one another, each where the length of the one before
      ends: after any ID3v2 and APE tags (stepped over as far as they say, the zero bytes
      after each taken as its padding) and at most 6 KiB of anything else (the rest of a
      frame the file was cut in, junk). A short stream may have fewer: two that end
      exactly where the audio ends (the end of the file, or an ID3v1 or APE tag there),
      or three and then less than a frame header. A free-format stream (no bit rate in
      its headers, the length of its frames being the distance from one to the next)
      needs six, the first being the encoder's information frame ("Xing" or "Info", as
      lame writes it): without it, or cut after it, it is refused. PCM and other sound,
      which are full of bytes shaped like frame headers, are refused instead of decoded
      as noise.
    - A damaged or truncated file gives what decodes and then ends: the decode stops where
      the frames stop following one another (a change of MPEG version, layer or rate is
      an end, not a new stream), and after a damaged frame the decoder looks no further
      than a kilobyte on for the next one.
    - Output is 32-bit float, one or two channels as the file holds them.

    Threads: the format holds only its cache (which has a lock of its own) and the stop
    question; any thread may open files through it. A reader is used by one thread at a
    time, like any juce::AudioFormatReader; readers are independent of each other. */
class Mp3AudioFormat : public juce::AudioFormat
{
public:
    /** `cache`: where the keyed createReaderFor looks up and keeps indexes (none: every
        open scans). `shouldStop`: asked before each read of a scan; once it answers true
        the scan ends and the open fails, keeping nothing (a worker being cancelled:
        nothing waits for the rest of a long file). Called on the thread that opens. */
    explicit Mp3AudioFormat (std::shared_ptr<Mp3IndexCache> cache = {}, std::function<bool()> shouldStop = {});
    ~Mp3AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** Scans the stream; keeps nothing (nothing says which file it is). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Opens the stream of the file `key` names (as createReaderFor): from the cache's
        index of it when there is one, else by scanning it and keeping the index. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails,
                                              const AudioFileKey& key);

    /** True when the cache holds the index of the file as the key describes it. */
    bool hasIndexFor (const AudioFileKey& key) const;

    /** Reading only: always nullptr. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override;
    using juce::AudioFormat::createWriterFor;

private:
    juce::AudioFormatReader* open (juce::InputStream*, bool deleteStreamIfOpeningFails, const AudioFileKey* key);

    const std::shared_ptr<Mp3IndexCache> cache;
    const std::function<bool()> shouldStop;
};
} // namespace cue
