#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace cue
{
/** MP3 (MPEG-1/2/2.5 audio, layers I to III) decoded by libmpg123 in its gapless mode.

    - Positions are those of the audio that was encoded: the encoder delay and the end
      padding that the encoder's LAME/Xing header records are dropped, so sample N of the
      decode is sample N of the source and the decode is as long as the source. A file
      without such a header loses the decoder's own delay; the encoder's delay, which
      nothing records, stays.
    - The whole file is scanned when it is opened (its frame headers are read, a few
      milliseconds per ten minutes of audio in the page cache): the length is exact and
      seeking lands on the sample asked for, giving the same samples as decoding from
      the start.
    - A stream is taken as MP3 only when, after any ID3v2 tags and at most a kilobyte of
      anything else, four frames of one format (MPEG version, layer, rate, mono or not)
      follow one another, each where the length of the one before ends (or fewer that
      run exactly to the end of the file). PCM and other sound, which are full of bytes
      shaped like frame headers, are refused instead of decoded as noise. Free-format
      streams (no bit rate in the header) are refused too.
    - A damaged or truncated file gives what decodes and then ends: the decode stops where
      the frames stop following one another (a change of MPEG version, layer or rate is
      an end, not a new stream), and after a damaged frame the decoder looks no further
      than that kilobyte for the next one.
    - Output is 32-bit float, one or two channels as the file holds them.

    Threads: the format has no state. A reader is used by one thread at a time, like any
    juce::AudioFormatReader; readers are independent of each other. */
class Mp3AudioFormat : public juce::AudioFormat
{
public:
    Mp3AudioFormat();
    ~Mp3AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Reading only: always nullptr. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override;
    using juce::AudioFormat::createWriterFor;
};
} // namespace cue
