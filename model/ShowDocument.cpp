/*
 * Carries out ShowDocument's list edits. Each edit ends with one call to changed(), which calls
 * onChange only when it is set. moveCue and removeCue return before changing anything or notifying
 * when the index is outside the list. clear also increments the generation count.
 */
#include "model/ShowDocument.h"

#include <algorithm>

namespace cue
{
void ShowDocument::changed()
{
    if (onChange)
        onChange();
}

void ShowDocument::addCue (const CueItem& cue)
{
    cues.push_back (cue);
    changed();
}

void ShowDocument::insertCue (int index, const CueItem& cue)
{
    const auto at = std::clamp (index, 0, getNumCues());
    cues.insert (cues.begin() + at, cue);
    changed();
}

void ShowDocument::moveCue (int from, int to)
{
    if (from < 0 || from >= getNumCues())
        return;

    // The cue is moved out before the erase, and `to` is clamped against the shorter list. In a
    // list of 3 cues, moving index 0 to 5 clamps to 2, so the cue ends up last.
    auto cue = std::move (cues[(size_t) from]);
    cues.erase (cues.begin() + from);
    const auto at = std::clamp (to, 0, getNumCues());
    cues.insert (cues.begin() + at, std::move (cue));
    changed();
}

void ShowDocument::removeCue (int index)
{
    if (index < 0 || index >= getNumCues())
        return;

    cues.erase (cues.begin() + index);
    changed();
}

void ShowDocument::clear()
{
    ++generation;
    cues.clear();
    changed();
}

int ShowDocument::indexOf (const juce::Uuid& id) const
{
    for (size_t i = 0; i < cues.size(); ++i)
        if (cues[i].id == id)
            return (int) i;

    return -1;
}
} // namespace cue
