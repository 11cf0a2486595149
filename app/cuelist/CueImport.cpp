/*
 * Runs imports as jobs on a one-thread pool. Each job expands or filters its paths, reads each
 * file's length into a new cue, and posts the cues back to the message thread. The job holds a
 * weak reference to the import, checked when the posted call runs, so a result arriving after
 * destruction is dropped. The destructor cancels and waits before clearing the weak references.
 */
#include "app/cuelist/CueImport.h"

#include "app/cuelist/CueFiles.h"
#include "engine/AudioFileReader.h"

namespace cue
{
class CueImport::Job : public juce::ThreadPoolJob
{
public:
    Job (juce::WeakReference<CueImport> owner, Formats makeFormats, juce::StringArray paths, Source source, Handler onDone)
        : juce::ThreadPoolJob ("Ferrolin cue import"), owner (std::move (owner)), makeFormats (std::move (makeFormats)),
          paths (std::move (paths)), source (source), onDone (std::move (onDone))
    {
    }

    JobStatus runJob() override
    {
        const auto stop = [this] { return shouldExit(); };
        // Chooser paths are not walked; they are filtered by name in the loop below, while dropped
        // files were already filtered by the walk.
        const auto files = source == Source::drop ? expandDroppedFiles (paths, stop) : paths;

        auto formats = makeFormats ? makeFormats() : nullptr;
        if (formats == nullptr)
        {
            // A cancelled job leaves an MP3 scan at its next read, not at the end of
            // the file.
            formats = std::make_unique<juce::AudioFormatManager>();
            registerAudioFormats (*formats, [this] { return shouldExit(); });
        }
        std::vector<CueItem> cues;
        cues.reserve ((size_t) files.size());
        for (const auto& path : files)
        {
            if (shouldExit())
                return jobHasFinished;
            const juce::File file (path);
            if (source == Source::drop || isAcceptedAudioName (file.getFileName()))
                cues.push_back (makeCueFromFile (*formats, file));
        }
        // A cancel that comes after the last file still posts nothing.
        if (shouldExit())
            return jobHasFinished;

        juce::MessageManager::callAsync ([owner = owner, onDone = onDone, cues = std::move (cues)]() mutable {
            if (owner.get() != nullptr && onDone)
                onDone (std::move (cues));
        });
        return jobHasFinished;
    }

private:
    const juce::WeakReference<CueImport> owner;
    const Formats makeFormats;
    const juce::StringArray paths;
    const Source source;
    const Handler onDone;
};

CueImport::CueImport (Formats formats) : makeFormats (std::move (formats)) {}

CueImport::~CueImport()
{
    cancelAll (3000);
    // Clearing makes owner.get() null for any result still queued, so its handler does not run.
    masterReference.clear();
}

void CueImport::start (const juce::StringArray& paths, Source source, Handler onDone)
{
    // The second argument lets the pool delete the job once it has finished.
    pool.addJob (new Job (this, makeFormats, paths, source, std::move (onDone)), true);
}

bool CueImport::isBusy() const
{
    return pool.getNumJobs() > 0;
}

bool CueImport::cancelAll (int timeoutMs)
{
    return pool.removeAllJobs (true, timeoutMs);
}
} // namespace cue
