#pragma once

#include "model/ShowDocument.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace cue
{
/** Turns dropped or chosen paths into new cues away from the message thread: walking
    dropped folders and reading each file's length can take seconds on a slow disk or a
    network share, and the window must stay live meanwhile (GO during a show).

    Threads. start, cancelAll and the destructor run on the message thread. The jobs run
    one after another, in the order started, on the import's own worker thread; each
    reads only its own paths and its own format manager. A finished job posts its cues
    to the message thread, where its handler runs, through a weak reference to the
    import: once the import is destroyed, a result still in the queue does nothing.
    Cancelling stops a job between two files, or within an MP3 file's scan; a cancelled
    job posts nothing. Reading an MP3 file's length scans it, and its frame index is
    kept (see Mp3AudioFormat): a GO on the new cue reads only what it plays. */
class CueImport
{
public:
    enum class Source
    {
        drop,   ///< folders are walked; see expandDroppedFiles
        chooser ///< the files as given, those with an accepted name
    };

    /** The new cues in the order of their files (empty when nothing was accepted). */
    using Handler = std::function<void (std::vector<CueItem>&& cues)>;

    /** The formats a job reads its files with, made on the worker for each job (tests
        give readers that hold a read, as a slow disk does). */
    using Formats = std::function<std::unique_ptr<juce::AudioFormatManager>()>;

    /** `formats`: none for the basic formats. */
    explicit CueImport (Formats formats = {});
    /** Cancels every job and waits for the running one (at most 3 s). */
    ~CueImport();

    void start (const juce::StringArray& paths, Source source, Handler onDone);

    /** True while a job is queued or running. */
    bool isBusy() const;

    /** Cancels the queued and running jobs, waiting at most that long; true when none
        runs any more. */
    bool cancelAll (int timeoutMs);

private:
    class Job;

    const Formats makeFormats;
    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (CueImport)
    JUCE_DECLARE_NON_COPYABLE (CueImport)
};
} // namespace cue
