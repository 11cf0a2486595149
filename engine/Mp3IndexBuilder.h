#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace cue
{
/** Builds the frame indexes of MP3 files ahead of their first GO (see buildMp3Index and
    Mp3AudioFormat), one file after another on a worker of its own, so that a voice that
    opens one later reads only its first frame and the frames it plays instead of the
    whole file on the message thread.

    Threads. add and the destructor are called on one thread (the message thread). The
    worker is a detached one (platform::startDetachedWorker): it holds the queue it shares
    with the builder through a shared pointer, and a format manager of its own. A lock
    guards the queue and is held only to put paths in or take one out, never while a
    file is read. The destructor empties the queue and tells the worker to stop: a scan in
    progress ends at its next read, keeping nothing, and nothing waits for it, not even
    for a read stuck on a hung disk (the worker then ends by itself). */
class Mp3IndexBuilder
{
public:
    /** The formats a worker opens files with, given the question that tells it to stop
        (for Mp3AudioFormat's scans). By default those of registerAudioFormats. */
    using Formats = std::function<std::unique_ptr<juce::AudioFormatManager> (std::function<bool()> shouldStop)>;

    explicit Mp3IndexBuilder (Formats formats = {});
    ~Mp3IndexBuilder();

    /** Queues the files not queued already, and starts a worker when none runs. */
    void add (const juce::StringArray& paths);

    /** The workers of every builder that are still running, stopped ones included. */
    static int workersRunning();

    static constexpr const char* threadName = "Ferrolin MP3 index";

private:
    struct Queue;
    static void run (std::shared_ptr<Queue> queue);

    std::shared_ptr<Queue> queue;

    JUCE_DECLARE_NON_COPYABLE (Mp3IndexBuilder)
};
} // namespace cue
