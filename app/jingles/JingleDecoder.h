#pragma once

#include "jingles/JingleLibrary.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace cue
{
/** Brings the audio of jingles added on the page, or given a file in their editor, away
    from the message thread: walking dropped folders and decoding a file take seconds for
    long audio or a slow disk, and GO, STOP and the meters must stay live meanwhile
    (jingles are fired over a running show).

    Threads. expand, decode, cancelAll and the destructor run on the message thread. The
    jobs run one after another, in the order started, on the decoder's own worker
    thread; each reads only its own paths with its own format list. A job posts its
    results to the message thread, where its handler runs, through a weak reference to
    the decoder: once the decoder is gone, a result still in the queue does nothing.
    Cancelling stops a job between two files or two blocks of one file; a cancelled job
    posts nothing more. */
class JingleDecoder
{
public:
    /** One file to decode, for the jingles that are waiting for it. */
    struct Request
    {
        juce::File file;
        std::vector<juce::Uuid> ids;
    };

    /** The audio files a drop brings (see expandDroppedFiles), possibly none. */
    using Expanded = std::function<void (juce::Array<juce::File>&& files)>;
    /** One file's audio, or its error, in the order of the requests. */
    using Decoded = std::function<void (JingleAudio&& audio)>;

    JingleDecoder() = default;
    /** Cancels every job and waits for the running one (at most 3 s). */
    ~JingleDecoder();

    /** Walks the dropped paths on the worker. */
    void expand (const juce::StringArray& dropped, Expanded onExpanded);

    /** Decodes each requested file on the worker, with a format list from `formats`
        (called there). */
    void decode (std::vector<Request> requests, JingleLibrary::FormatFactory formats, Decoded onDecoded);

    /** True while a job is queued or running. */
    bool isBusy() const;

    /** Cancels the queued and running jobs, waiting at most that long; true when none
        runs any more. */
    bool cancelAll (int timeoutMs);

private:
    class ExpandJob;
    class DecodeJob;

    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (JingleDecoder)
    JUCE_DECLARE_NON_COPYABLE (JingleDecoder)
};
} // namespace cue
