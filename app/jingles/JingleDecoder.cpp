/*
 * Runs jingle folder walks and file decodes as jobs on a pool with one thread, so they execute one
 * at a time in the order added. Each job holds a weak reference to the decoder and posts its
 * results to the message thread. There the handler runs only while the decoder still exists. The
 * destructor cancels and waits, then clears the reference, so any result still queued finds no
 * owner.
 */
#include "app/jingles/JingleDecoder.h"

#include "app/cuelist/CueFiles.h"

#include <memory>

namespace cue
{
class JingleDecoder::ExpandJob : public juce::ThreadPoolJob
{
public:
    ExpandJob (juce::WeakReference<JingleDecoder> o, juce::StringArray p, Expanded done)
        : juce::ThreadPoolJob ("Ferrolin jingle drop"), owner (std::move (o)), paths (std::move (p)), onExpanded (std::move (done))
    {
    }

    JobStatus runJob() override
    {
        // The walk gets the job's exit test so it can stop early; a cancelled walk posts nothing,
        // so the handler is not given a partial list.
        const auto found = expandDroppedFiles (paths, [this] { return shouldExit(); });
        if (shouldExit())
            return jobHasFinished;

        juce::Array<juce::File> files;
        for (const auto& path : found)
            files.add (juce::File (path));

        // The file list and the handler are copied into the posted message, so nothing of the job
        // is touched after runJob returns and the pool deletes it.
        juce::MessageManager::callAsync ([owner = owner, onExpanded = onExpanded, files]() mutable {
            if (owner.get() != nullptr && onExpanded)
                onExpanded (std::move (files));
        });
        return jobHasFinished;
    }

private:
    const juce::WeakReference<JingleDecoder> owner;
    const juce::StringArray paths;
    const Expanded onExpanded;
};

class JingleDecoder::DecodeJob : public juce::ThreadPoolJob
{
public:
    DecodeJob (juce::WeakReference<JingleDecoder> o, std::vector<Request> r, JingleLibrary::FormatFactory f, Decoded done)
        : juce::ThreadPoolJob ("Ferrolin jingle decode"), owner (std::move (o)), requests (std::move (r)),
          makeFormats (std::move (f)), onDecoded (std::move (done))
    {
    }

    JobStatus runJob() override
    {
        // The format list is made here on the worker, one per job, so the job decodes with its own
        // formats and not the message thread's.
        const auto formats = makeFormats();
        const auto stop = [this] { return shouldExit(); };

        for (auto& request : requests)
        {
            if (shouldExit())
                return jobHasFinished;

            // Shared, so that the posted message can be copied; only its handler takes it.
            auto audio = std::make_shared<JingleAudio>();
            audio->ids = std::move (request.ids);
            audio->file = request.file;
            // The same exit test is passed to the decode so that a long file can be abandoned
            // between blocks; one result is posted per request, in request order.
            audio->error = decodeJingleFile (*formats, audio->file, audio->buffer, audio->stamp, stop);

            if (shouldExit())
                return jobHasFinished;

            juce::MessageManager::callAsync ([owner = owner, onDecoded = onDecoded, audio] {
                if (owner.get() != nullptr && onDecoded)
                    onDecoded (std::move (*audio));
            });
        }
        return jobHasFinished;
    }

private:
    const juce::WeakReference<JingleDecoder> owner;
    std::vector<Request> requests;
    const JingleLibrary::FormatFactory makeFormats;
    const Decoded onDecoded;
};

//==============================================================================
JingleDecoder::~JingleDecoder()
{
    // Waits up to 3 s for a running job; clearing the master reference afterwards makes every
    // result already posted see a null owner.
    cancelAll (3000);
    masterReference.clear();
}

void JingleDecoder::expand (const juce::StringArray& dropped, Expanded onExpanded)
{
    // The pool takes ownership of the job and deletes it when it finishes.
    pool.addJob (new ExpandJob (this, dropped, std::move (onExpanded)), true);
}

void JingleDecoder::decode (std::vector<Request> requests, JingleLibrary::FormatFactory formats, Decoded onDecoded)
{
    pool.addJob (new DecodeJob (this, std::move (requests), std::move (formats), std::move (onDecoded)), true);
}

bool JingleDecoder::isBusy() const
{
    return pool.getNumJobs() > 0;
}

bool JingleDecoder::cancelAll (int timeoutMs)
{
    return pool.removeAllJobs (true, timeoutMs);
}
} // namespace cue
