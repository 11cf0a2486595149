/*
 * Makes the audio files that the benchmarks read: a copy of a WAV in another format, an MP3 made
 * by the external lame program, a long stereo WAV built block by block, and one full read that
 * puts a file in the page cache. Both writers delete the target first, then give the output stream
 * to the format's writer once it exists. Each returns false at the first step that fails.
 */
#include "bench/BenchAudioFiles.h"

namespace cue::bench
{
bool transcode (const juce::File& wav, juce::AudioFormat& format, const juce::File& target, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Null when none of the basic formats can read the source, which makes the copy fail before
    // the target is touched.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    if (reader == nullptr)
        return false;

    target.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (target);
    if (! stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), reader->sampleRate, reader->numChannels, bits, {}, 0));
    if (writer == nullptr)
        return false;
    // Released only after the writer exists, so until then the unique_ptr still owns the stream.
    stream.release(); // owned by the writer
    return writer->writeFromAudioReader (*reader, 0, reader->lengthInSamples);
}

bool encodeMp3 (const juce::File& wav, const juce::File& target, int kbps)
{
    juce::ChildProcess lame;
    if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", juce::String (kbps), wav.getFullPathName(),
                                          target.getFullPathName() }))
        return false;
    // Waits at most ten minutes; success needs a zero exit code and a target file that exists.
    return lame.waitForProcessToFinish (10 * 60 * 1000) && lame.getExitCode() == 0 && target.existsAsFile();
}

bool writeLongWav (const juce::File& file, double rate, double seconds, int blockFrames, const BlockFill& fill)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // owned by the writer

    // Truncated to whole frames, for example 48000 × 3600 = 172,800,000 for an hour.
    const auto frames = (std::int64_t) (rate * seconds);
    juce::AudioBuffer<float> block (2, blockFrames);
    for (std::int64_t start = 0; start < frames; start += blockFrames)
    {
        // Only the last block can be short: one second at 44100 with 1024-frame blocks is 43 full
        // blocks (44,032 frames), then 68.
        const int n = (int) std::min<std::int64_t> (blockFrames, frames - start);
        fill (block, start, n);
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
    }
    return true;
}

void warmPageCache (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::HeapBlock<char> chunk (1 << 20);
    // Reads 1 MiB at a time and throws the data away, until a read returns nothing.
    while (in.read (chunk.get(), 1 << 20) > 0)
    {
    }
}
} // namespace cue::bench
