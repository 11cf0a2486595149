#pragma once

#include <juce_core/juce_core.h>

namespace cue::platform
{
/** A running program's claim on its work area, the private temporary root where the
    show's work folder "work" lies, where every open unpacks a show into a folder of its
    own ("work-" and six letters or digits, made by mkdtemp) before it takes the work
    folder's place, and where the jingle packages unpack: an opened one into
    "jingles_new" before it replaces "jingles" (set aside as "jingles_old" meanwhile),
    each import into a folder "import" or "import(N)" in "jingles".

    A program killed or crashed leaves these behind, each a copy of a show's or jingle
    package's media (a quit removes the work folder; the imports stay with the jingle
    list that plays from them, which no later start reads back). Whether such a folder
    is a leftover cannot be read from the folder: it may as well belong to another program
    running on the same area right now (one started with another runtime folder, so
    with a single-instance lock of its own, or one that runs beside a lock holder). So
    every program claims the area for as long as it runs: a shared lock (flock) on the
    file ".in-use" in it, which the kernel drops when the process ends, also on a kill.
    A start that can take that lock exclusively knows that no other program uses the
    area, so every such folder there is a leftover; it removes them, and only then holds
    the lock shared like any other.

    Only folders of exactly those names, directly in the area (the imports directly in
    its "jingles" folder), owned by this user and not links, are removed, and nothing in
    a link is followed; nothing else there and nothing elsewhere. The "jingles" folder
    itself stays.

    Message thread, at start-up; the object lives as long as the program uses the area. */
class WorkAreaClaim
{
public:
    /** Claims the area (waiting while another start removes leftovers there). With
        `removeLeftovers`, and when no other program claims the area, removes the
        leftover folders first. An invalid or missing area is claimed by nothing. */
    WorkAreaClaim (const juce::File& area, bool removeLeftovers);
    ~WorkAreaClaim();

    WorkAreaClaim (const WorkAreaClaim&) = delete;
    WorkAreaClaim& operator= (const WorkAreaClaim&) = delete;

    /** Whether the area is claimed by this object. */
    bool isHeld() const noexcept { return fd >= 0; }

    /** How many leftover folders the claim removed. */
    int getRemovedCount() const noexcept { return removed; }

    /** The name of the lock file in the area. */
    static constexpr const char* claimFileName = ".in-use";

private:
    int fd = -1;
    int removed = 0;
};

/** True when `name` (a name, not a path) is that of an unpack folder: "work-" followed
    by exactly six ASCII letters or digits. */
bool isUnpackFolderName (const juce::String& name);
} // namespace cue::platform
