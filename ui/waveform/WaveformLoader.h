#pragma once

#include "ui/waveform/WaveformLevels.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// Reads the waveform of one audio file in the background.
//
// Threads: a Loader lives on the message thread. It starts one worker thread of its
// own that opens the file, reads it from start to end into a Levels object and, once
// asked, reads the stretch a zoomed-in view needs at a finer resolution (a Detail).
// The message thread never waits for the worker: it learns of the opened file, the end
// of the reading and each detail through messages posted by the worker, and sees the
// progress of the reading through the Levels object's published counts. The posted
// messages hold a weak reference to the Loader and name the reading they belong to; a
// message for a Loader that is gone, or for a reading it no longer shows, does nothing.
//
// Cancelling: the Loader's destructor sets the worker's cancel flag and returns at
// once. The worker looks at the flag before every chunk it reads (at most 32,768
// frames), so it ends within one chunk; a worker held up in a stalled read ends when
// that read returns. It is never killed and never joined by the message thread: it
// owns everything it uses (the reader, its formats, the level data) and drops it when
// it ends. Detail requests reach it through a small mailbox whose lock is never held
// while reading.

namespace cue::waveform
{
/** Opens a file for reading, on the worker thread; nullptr when it cannot be read. */
using ReaderOpener = std::function<std::unique_ptr<juce::AudioFormatReader> (const juce::File&)>;

/** How the program opens a file for its waveform: only a regular file, with the
    program's formats (WAV, AIFF, FLAC, Ogg Vorbis, MP3). The opener owns its format
    list, so a worker that outlives its editor touches nothing of the caller's. */
ReaderOpener standardReaderOpener();

enum class LoadState
{
    opening,  // the file is being opened
    reading,  // the levels fill from the start of the file
    complete, // the whole file has been read (or its reading ended early for good)
    failed,   // the file could not be opened or holds no audio
};

/** A stretch of the file wanted at a given resolution. */
struct DetailRequest
{
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    std::int64_t framesPerPoint = 1;

    bool operator== (const DetailRequest&) const = default;
};

class Loader
{
public:
    /** Starts reading the file at once. */
    Loader (const juce::File& file, ReaderOpener opener);

    /** Cancels the worker and returns without waiting for it. */
    ~Loader();

    Loader (const Loader&) = delete;
    Loader& operator= (const Loader&) = delete;

    /** Called on the message thread when the state changes or a detail arrives. */
    std::function<void()> onChange;

    LoadState getState() const noexcept { return state; }

    /** The level data, from the moment the file has been opened; null before and after
        a failure. */
    const Levels* getLevels() const noexcept { return levels.get(); }

    /** The latest detail read for this file, or null. */
    const Detail* getDetail() const noexcept { return detail.get(); }

    /** Asks for a stretch at a finer resolution; a request equal to the one pending or
        to the detail at hand is dropped, a new one replaces the pending one. */
    void requestDetail (const DetailRequest& request);

    /** Worker threads still running in this process (they end soon after their Loader). */
    static int runningWorkers() noexcept;

private:
    struct Job;

    void opened (std::shared_ptr<const Levels> data);
    void finished (bool ok);
    void detailArrived (std::shared_ptr<const Detail> data);

    std::shared_ptr<Job> job;
    LoadState state = LoadState::opening;
    std::shared_ptr<const Levels> levels;
    std::shared_ptr<const Detail> detail;
    DetailRequest lastRequest;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Loader)
};
} // namespace cue::waveform
