#include "app/cuelist/FileStatusSweep.h"

#include "platform/RegularFile.h"

#include <unordered_map>

namespace cue
{
namespace
{
    struct UuidHash
    {
        size_t operator() (const juce::Uuid& id) const noexcept { return (size_t) id.hash(); }
    };
} // namespace

FileStatusSweep::FileStatusSweep (Check check)
    : juce::Thread (threadName),
      isPresent (check ? std::move (check) : Check ([] (const juce::File& f) { return platform::isRegularFile (f); }))
{
}

FileStatusSweep::~FileStatusSweep()
{
    stop (3000);
    masterReference.clear();
}

bool FileStatusSweep::start (std::vector<Item> newItems)
{
    if (isThreadRunning() || newItems.empty())
        return false;
    items = std::move (newItems);
    self = this; // made here, on the message thread; the thread only copies it
    return startThread();
}

bool FileStatusSweep::stop (int timeoutMs)
{
    return stopThread (timeoutMs);
}

void FileStatusSweep::run()
{
    std::vector<Result> results;
    results.reserve (items.size());

    for (const auto& item : items)
    {
        if (threadShouldExit())
            return;
        results.push_back ({ item.id, item.path, ! isPresent (juce::File (item.path)) });
    }

    juce::MessageManager::callAsync ([owner = self, results = std::move (results)]() mutable {
        if (auto* sweep = owner.get(); sweep != nullptr && sweep->onResults)
            sweep->onResults (std::move (results));
    });
}

std::vector<FileStatusSweep::Item> fileStatusItems (const ShowDocument& show)
{
    std::vector<FileStatusSweep::Item> items;
    items.reserve (show.cues.size());
    for (const auto& cue : show.cues)
        items.push_back ({ cue.id, cue.file.getFullPathName() });
    return items;
}

bool applyFileStatusResults (ShowDocument& show, const std::vector<FileStatusSweep::Result>& results)
{
    auto& cues = show.cues;
    std::unordered_map<juce::Uuid, size_t, UuidHash> indexById; // built only when cues moved
    bool changed = false;

    for (size_t i = 0; i < results.size(); ++i)
    {
        const auto& result = results[i];
        CueItem* cue = nullptr;

        if (i < cues.size() && cues[i].id == result.id)
        {
            cue = &cues[i];
        }
        else
        {
            if (indexById.empty())
                for (size_t k = 0; k < cues.size(); ++k)
                    indexById.emplace (cues[k].id, k);
            if (const auto found = indexById.find (result.id); found != indexById.end())
                cue = &cues[found->second];
        }

        if (cue == nullptr || cue->file.getFullPathName() != result.path || cue->missing == result.missing)
            continue;
        cue->missing = result.missing;
        changed = true;
    }
    return changed;
}
} // namespace cue
