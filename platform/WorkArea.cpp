#include "platform/WorkArea.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::platform
{
namespace
{
    bool isAsciiLetterOrDigit (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    /** A real folder (not a link) of this user. */
    bool isOwnFolder (const juce::File& folder)
    {
        struct stat st {};
        return ::lstat (folder.getFullPathName().toRawUTF8(), &st) == 0 && S_ISDIR (st.st_mode) && st.st_uid == ::geteuid();
    }

    /** The folders a program makes directly in its area, besides the unpack folders: the
        show's work folder, and the jingles folder's fresh and set-aside copies while a
        jingle package is opened. */
    bool isLeftoverName (const juce::String& name)
    {
        return isUnpackFolderName (name) || name == "work" || name == "jingles_new" || name == "jingles_old";
    }

    /** The folder of one jingle import in the jingles folder: "import", or "import(N)"
        when that name was taken. */
    bool isImportFolderName (const juce::String& name)
    {
        if (name == "import")
            return true;
        const auto number = name.fromFirstOccurrenceOf ("import(", false, false);
        return name.startsWith ("import(") && number.length() > 1 && number.endsWithChar (')')
               && number.dropLastCharacters (1).containsOnly ("0123456789");
    }

    /** This user's real folders directly in `folder` whose names pass `isLeftover`. */
    template <typename Predicate>
    void addOwnFolders (juce::Array<juce::File>& leftovers, const juce::File& folder, Predicate isLeftover)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::no))
            if (isLeftover (entry.getFile().getFileName()) && isOwnFolder (entry.getFile()))
                leftovers.add (entry.getFile());
    }

    int removeLeftoverFolders (const juce::File& area)
    {
        juce::Array<juce::File> leftovers;
        addOwnFolders (leftovers, area, isLeftoverName);
        // The jingles folder itself stays (the next opened package replaces it); the
        // imports in it are looked for only when it is a real folder of this user.
        if (const auto jingles = area.getChildFile ("jingles"); isOwnFolder (jingles))
            addOwnFolders (leftovers, jingles, isImportFolderName);

        int count = 0;
        for (const auto& folder : leftovers)
            if (folder.deleteRecursively (false)) // links inside are removed, never followed
                ++count;
        return count;
    }
} // namespace

bool isUnpackFolderName (const juce::String& name)
{
    if (name.length() != 11 || ! name.startsWith ("work-"))
        return false;
    for (int i = 5; i < 11; ++i)
        if (! isAsciiLetterOrDigit (name[i]))
            return false;
    return true;
}

WorkAreaClaim::WorkAreaClaim (const juce::File& area, bool removeLeftovers)
{
    if (area == juce::File() || ! isOwnFolder (area))
        return;

    fd = ::open (area.getChildFile (claimFileName).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                 0600);
    if (fd < 0)
        return;

    // Exclusive only when no other program holds the area: then nothing there is in use.
    if (removeLeftovers && ::flock (fd, LOCK_EX | LOCK_NB) == 0)
        removed = removeLeftoverFolders (area);

    // From here on shared, like every other program on the area. (Turning the exclusive
    // lock into a shared one may let another start take it exclusively for a moment;
    // this one has unpacked nothing yet.)
    while (::flock (fd, LOCK_SH) != 0)
    {
        if (errno == EINTR)
            continue;
        ::close (fd);
        fd = -1;
        return;
    }
}

WorkAreaClaim::~WorkAreaClaim()
{
    if (fd >= 0)
        ::close (fd); // releases the claim
}
} // namespace cue::platform
