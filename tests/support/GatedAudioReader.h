#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A reader that stands for a slow or stalled disk: it passes every read to a real
// reader, but only while its gate is open. Tests close the gate to hold a background
// reader in the middle of a read, look at what the rest of the program does meanwhile,
// and open it again. Any thread.

namespace cue::test
{
class ReadGate
{
public:
    /** Starts open. */
    ReadGate() = default;

    /** Holds every read from now on. */
    void close();
    /** Lets every read through. */
    void open();
    /** Lets the next `reads` reads through and holds the ones after. */
    void admit (int reads);

    /** Waits while the gate is closed, at most timeoutMs (then notes the time-out and
        lets the read through, so a broken test ends instead of hanging). */
    void pass (int timeoutMs = 30000);

    /** Reads that have passed or are waiting. */
    int readsStarted() const;
    /** Reads waiting at the closed gate now. */
    int readsWaiting() const;
    /** True when a read was let through only because it waited too long. */
    bool timedOut() const;

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    int budget = -1; // reads still let through; -1: any number
    int started = 0;
    int waiting = 0;
    bool expired = false;
};

class GatedAudioReader : public juce::AudioFormatReader
{
public:
    GatedAudioReader (std::unique_ptr<juce::AudioFormatReader> source, std::shared_ptr<ReadGate> gate);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::shared_ptr<ReadGate> gate;
};
/** Opens a file with the basic formats and wraps the reader in the gate; with
    gateTheOpening the opening itself waits at the gate first (a disk that stalls before
    the header is read). Any thread. */
std::function<std::unique_ptr<juce::AudioFormatReader> (const juce::File&)>
    gatedReaderOpener (std::shared_ptr<ReadGate> gate, bool gateTheOpening = false);

/** A format list that reads WAV files only, every reader it makes wrapped in the gate:
    for code that opens files itself through a format manager. Any thread. */
std::unique_ptr<juce::AudioFormatManager> gatedWavFormats (std::shared_ptr<ReadGate> gate);
} // namespace cue::test
