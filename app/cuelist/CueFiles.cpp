/*
 * Decides which names count as audio, expands dropped paths into a sorted list of audio files, and
 * builds cues from files. expandDroppedFiles stats each dropped path, following links, and hands
 * folders to collectFolder, which walks them with an explicit stack. Both share one set of device
 * and inode pairs, so a folder reached by two paths or through a looping link is read once across
 * the whole drop. Only regular files are taken, and the list is sorted naturally at the end, so
 * the walk order does not matter to callers.
 */
#include "app/cuelist/CueFiles.h"

#include "engine/AudioFileReader.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace cue
{
namespace
{
    using FolderKey = std::pair<dev_t, ino_t>;

    // Uses stat rather than lstat, so a link is judged by its target; an empty path is refused
    // before the call.
    bool statFollowing (const juce::String& path, struct stat& info)
    {
        return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0;
    }

    bool isSkippedFolderName (const juce::String& name)
    {
        // Applies to folders met inside a walk; a dropped folder itself is never tested by name.
        return name == "__MACOSX" || name.startsWithChar ('.');
    }

    /** Adds the accepted regular files below a folder, entering each real folder once.
        The walk keeps its own list of folders to visit, so a deep tree needs no deep
        stack. */
    void collectFolder (const juce::String& root, std::set<FolderKey>& entered, juce::StringArray& found,
                        const std::function<bool()>& shouldStop)
    {
        std::vector<juce::String> pending { root };
        while (! pending.empty())
        {
            if (shouldStop && shouldStop())
                return;
            const auto folder = std::move (pending.back());
            pending.pop_back();

            // closedir runs at the end of each pass, and a folder that cannot be opened is skipped
            // without error.
            const std::unique_ptr<DIR, int (*) (DIR*)> dir (::opendir (folder.toRawUTF8()), &::closedir);
            if (dir == nullptr)
                continue;

            std::vector<juce::String> subfolders;
            while (const auto* entry = ::readdir (dir.get()))
            {
                const auto name = juce::String (juce::CharPointer_UTF8 (entry->d_name));
                if (name == "." || name == "..")
                    continue;

                const auto path = folder + "/" + name;
                struct stat info {};
                if (! statFollowing (path, info))
                    continue;

                if (S_ISDIR (info.st_mode))
                {
                    // The key is inserted before the folder is visited, so a second link to the
                    // same folder is refused even within this pass.
                    if (! isSkippedFolderName (name) && entered.insert ({ info.st_dev, info.st_ino }).second)
                        subfolders.push_back (path);
                }
                else if (S_ISREG (info.st_mode) && isAcceptedAudioName (name))
                {
                    found.add (path);
                }
            }
            // Visited in reverse so that the stack pops them in the order read.
            pending.insert (pending.end(), subfolders.rbegin(), subfolders.rend());
        }
    }
} // namespace

bool isAcceptedAudioName (const juce::String& fileName)
{
    if (fileName.isEmpty() || fileName.startsWithChar ('.'))
        return false;
    // The last dot decides: for "a.b.mp3" the extension is "mp3", and a name with no dot is
    // refused.
    const auto dot = fileName.lastIndexOfChar ('.');
    if (dot < 0)
        return false;
    const auto extension = fileName.substring (dot + 1).toLowerCase();
    for (auto* accepted : { "wav", "aiff", "aif", "flac", "ogg", "mp3" })
        if (extension == accepted)
            return true;
    return false;
}

juce::StringArray expandDroppedFiles (const juce::StringArray& droppedPaths, const std::function<bool()>& shouldStop)
{
    juce::StringArray found;
    std::set<FolderKey> entered;

    for (const auto& dropped : droppedPaths)
    {
        const juce::File item (dropped);
        struct stat info {};
        if (! statFollowing (item.getFullPathName(), info))
            continue;

        if (S_ISDIR (info.st_mode))
        {
            if (entered.insert ({ info.st_dev, info.st_ino }).second)
                collectFolder (item.getFullPathName(), entered, found, shouldStop);
        }
        else if (S_ISREG (info.st_mode) && isAcceptedAudioName (item.getFileName()))
        {
            found.add (item.getFullPathName());
        }
    }

    std::sort (found.begin(), found.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });
    return found;
}

double getMediaDurationMs (juce::AudioFormatManager& formats, const juce::File& file)
{
    const auto reader = createAudioFileReader (formats, file);
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return 0.0;
    // For example, 441000 samples at 44100 Hz gives 10 s, which is 10000 ms.
    return (double) reader->lengthInSamples / reader->sampleRate * 1000.0;
}

CueItem makeCueFromFile (juce::AudioFormatManager& formats, const juce::File& file)
{
    CueItem cue;
    cue.name = file.getFileNameWithoutExtension();
    cue.file = file;
    cue.sourceLengthMs = getMediaDurationMs (formats, file);
    return cue;
}

juce::String cueFileName (const CueItem& cue)
{
    // A cue with a file uses that file's name; otherwise the foreign path is split below.
    if (cue.file != juce::File())
        return cue.file.getFileName();
    const auto& path = cue.foreignFile;
    // Both separators are tried, since the path may come from Windows or Unix; with neither
    // present, cut is -1 and the whole path is returned.
    const int cut = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    return path.substring (cut + 1);
}

juce::String cueDisplayName (const CueItem& cue) { return cue.name.isNotEmpty() ? cue.name : cueFileName (cue); }
} // namespace cue
