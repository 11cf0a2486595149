#pragma once

#include <juce_core/juce_core.h>

namespace cue::platform
{
/** A running program's claim on its work area, the private temporary root where the
    show's work folder lies and where every open unpacks a show into a folder of its own
    ("work-" and six letters or digits, made by mkdtemp) before it takes the work
    folder's place.

    An open cut short by a kill or a crash leaves that folder behind, a full copy of a
    show's media. Whether a folder of that name is such a leftover cannot be read from
    the folder: it may as well be the unpack of another program running on the same area
    right now (one started with another runtime folder, so with a single-instance lock
    of its own, or one that runs beside a lock holder). So every program claims the area
    for as long as it runs: a shared lock (flock) on the file ".in-use" in it, which the
    kernel drops when the process ends, also on a kill. A start that can take that lock
    exclusively knows that no other program uses the area, so every unpack folder there
    is a leftover; it removes them, and only then holds the lock shared like any other.

    Only folders of exactly that name directly in the area, owned by this user and not
    a link, are removed; nothing else there and nothing elsewhere.

    Message thread, at start-up; the object lives as long as the program uses the area. */
class WorkAreaClaim
{
public:
    /** Claims the area (waiting while another start removes leftovers there). With
        `removeLeftovers`, and when no other program claims the area, removes the unpack
        folders first. An invalid or missing area is claimed by nothing. */
    WorkAreaClaim (const juce::File& area, bool removeLeftovers);
    ~WorkAreaClaim();

    WorkAreaClaim (const WorkAreaClaim&) = delete;
    WorkAreaClaim& operator= (const WorkAreaClaim&) = delete;

    /** Whether the area is claimed by this object. */
    bool isHeld() const noexcept { return fd >= 0; }

    /** How many leftover unpack folders the claim removed. */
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
