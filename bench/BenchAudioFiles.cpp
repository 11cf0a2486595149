#include "bench/BenchAudioFiles.h"

namespace cue::bench
{
bool transcode (const juce::File& wav, juce::AudioFormat& format, const juce::File& target, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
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
    stream.release(); // owned by the writer
    return writer->writeFromAudioReader (*reader, 0, reader->lengthInSamples);
}

bool encodeMp3 (const juce::File& wav, const juce::File& target, int kbps)
{
    juce::ChildProcess lame;
    if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", juce::String (kbps), wav.getFullPathName(),
                                          target.getFullPathName() }))
        return false;
    return lame.waitForProcessToFinish (10 * 60 * 1000) && lame.getExitCode() == 0 && target.existsAsFile();
}
} // namespace cue::bench
