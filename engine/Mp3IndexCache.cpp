/*
 * Keeps one frame index per path, each with the AudioFileKey it was made for and a use stamp drawn
 * from the counter `uses`. find returns an entry only when the whole key matches and drops one
 * whose identity differs. store evicts the entry with the smallest stamp once maxFiles paths are
 * held. Any index that is dropped or replaced is moved into a local declared before the lock
 * guard, so it is destroyed only after the lock is let go.
 */
#include "engine/Mp3IndexCache.h"

#include <algorithm>

namespace cue
{
std::shared_ptr<Mp3IndexCache> Mp3IndexCache::shared()
{
    // Function-local static: made once, on the first call, and the same pointer is returned to
    // every caller.
    static const auto cache = std::make_shared<Mp3IndexCache>();
    return cache;
}

std::shared_ptr<const Mp3FrameIndex> Mp3IndexCache::find (const AudioFileKey& key)
{
    std::shared_ptr<const Mp3FrameIndex> stale; // freed once the lock is let go
    const std::lock_guard<std::mutex> lock (mutex);
    const auto found = entries.find (key.path.toStdString());
    if (found == entries.end())
        return nullptr;
    // Same path but another identity means the file changed since the scan, so the old index can
    // never serve again.
    if (! (found->second.key == key))
    {
        stale = std::move (found->second.index);
        entries.erase (found);
        return nullptr;
    }
    // The stamp is refreshed on each hit, so eviction drops the entry found or stored longest ago.
    found->second.lastUse = ++uses;
    return found->second.index;
}

void Mp3IndexCache::store (const AudioFileKey& key, std::shared_ptr<const Mp3FrameIndex> index)
{
    std::shared_ptr<const Mp3FrameIndex> evicted, replaced; // freed once the lock is let go
    const std::lock_guard<std::mutex> lock (mutex);
    const auto path = key.path.toStdString();

    // Eviction happens only for a new path. With 4096 entries, storing a new path drops the
    // smallest lastUse and the table stays at 4096; storing a known path just replaces that entry.
    if (entries.size() >= maxFiles && entries.find (path) == entries.end())
    {
        const auto oldest = std::min_element (entries.begin(), entries.end(), [] (const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        evicted = std::move (oldest->second.index);
        entries.erase (oldest);
    }

    // operator[] creates a default entry for a new path, which the next line fills.
    auto& entry = entries[path];
    replaced = std::move (entry.index);
    entry = { key, std::move (index), ++uses };
}

bool Mp3IndexCache::holdsIndexOf (const juce::File& file)
{
    const auto opened = platform::RegularFileInputStream::open (file);
    // A file that cannot be opened has no identity, so it counts as not held.
    return opened != nullptr && find ({ file.getFullPathName(), opened->getIdentity() }) != nullptr;
}
} // namespace cue
