/*
 * Implements the gate as a budget guarded by a mutex and announced through a condition variable.
 * close sets the budget to 0, open sets it to -1 (any number), and admit sets it to a count. Each
 * pass waits until the budget is non-zero and spends one unit when it is positive. The reader
 * copies its source's format fields and calls pass before every sample read. The opener and the
 * WAV format list hand such readers to code, all sharing one gate.
 */
#include "support/GatedAudioReader.h"

#include <chrono>

namespace cue::test
{
void ReadGate::close()
{
    admit (0);
}

void ReadGate::open()
{
    admit (-1);
}

void ReadGate::admit (int reads)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        budget = reads;
    }
    // Waiters are woken after the lock is released; each wait re-checks the budget, so a waiter
    // that wakes early waits again.
    changed.notify_all();
}

void ReadGate::pass (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    // Both counters rise before the wait, so a test can see a read stuck at the closed gate.
    ++started;
    ++waiting;
    // admit(2) lets two passes through and leaves the budget at 0, so the third waits. A time-out
    // lets the read through without spending budget and sets expired for good.
    if (! changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return budget != 0; }))
        expired = true;
    else if (budget > 0)
        --budget;
    --waiting;
}

int ReadGate::readsStarted() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return started;
}

int ReadGate::readsWaiting() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return waiting;
}

bool ReadGate::timedOut() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return expired;
}

// The base gets no stream; it carries only the format fields copied below, which callers read in
// place of the source's.
GatedAudioReader::GatedAudioReader (std::unique_ptr<juce::AudioFormatReader> reader, std::shared_ptr<ReadGate> g)
    : juce::AudioFormatReader (nullptr, reader->getFormatName()), source (std::move (reader)), gate (std::move (g))
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
}

bool GatedAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    // Waits with the default 30 s limit, then reads whatever the wait's outcome.
    gate->pass();
    return source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
}

std::function<std::unique_ptr<juce::AudioFormatReader> (const juce::File&)>
    gatedReaderOpener (std::shared_ptr<ReadGate> gate, bool gateTheOpening)
{
    // Every call of the returned function shares one format manager, and the gate lives as long as
    // the function does.
    auto formats = std::make_shared<juce::AudioFormatManager>();
    formats->registerBasicFormats();
    return [formats, gate, gateTheOpening] (const juce::File& file) -> std::unique_ptr<juce::AudioFormatReader> {
        if (gateTheOpening)
            gate->pass();
        std::unique_ptr<juce::AudioFormatReader> reader (formats->createReaderFor (file));
        // A file that no basic format reads yields null, with no wrapping.
        if (reader == nullptr)
            return nullptr;
        return std::make_unique<GatedAudioReader> (std::move (reader), gate);
    };
}

namespace
{
    class GatedWavFormat : public juce::WavAudioFormat
    {
    public:
        explicit GatedWavFormat (std::shared_ptr<ReadGate> g) : gate (std::move (g)) {}

        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
        {
            // Only a reader the base format made successfully is wrapped.
            std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat::createReaderFor (stream, deleteStreamIfOpeningFails));
            if (reader == nullptr)
                return nullptr;
            return new GatedAudioReader (std::move (reader), gate);
        }

    private:
        std::shared_ptr<ReadGate> gate;
    };
} // namespace

std::unique_ptr<juce::AudioFormatManager> gatedWavFormats (std::shared_ptr<ReadGate> gate)
{
    auto formats = std::make_unique<juce::AudioFormatManager>();
    // Only this format is registered, so a file that is not WAV gets no reader.
    formats->registerFormat (new GatedWavFormat (std::move (gate)), true);
    return formats;
}
} // namespace cue::test
