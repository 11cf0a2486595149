#include "platform/SaveTemporary.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cue::platform
{
namespace
{
const char* const marker = ".ferrolin-save-";

// Room for the marker, the process id and the random part within the usual limit of
// 255 bytes for one name.
constexpr int maxTargetNameBytes = 160;

juce::String errnoText()
{
    return juce::String (juce::CharPointer_UTF8 (std::strerror (errno)));
}

/** The target's name, cut to maxTargetNameBytes without splitting a character. */
juce::String shortenedName (const juce::String& name)
{
    if (name.getNumBytesAsUTF8() <= (size_t) maxTargetNameBytes)
        return name;

    auto shortened = name;
    while (shortened.getNumBytesAsUTF8() > (size_t) maxTargetNameBytes)
        shortened = shortened.dropLastCharacters (1);
    return shortened;
}

juce::String randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    auto& random = juce::Random::getSystemRandom();
    juce::String s;
    for (int i = 0; i < 8; ++i)
        s << letters[random.nextInt (36)];
    return s;
}

/** The process id a temporary's name carries, -1 when the name is not one of ours. */
pid_t processOf (const juce::String& fileName)
{
    if (! fileName.startsWithChar ('.'))
        return -1;

    const auto at = fileName.lastIndexOf (marker);
    if (at < 1)
        return -1;

    const auto rest = fileName.substring (at + (int) std::strlen (marker));
    const auto pidText = rest.upToFirstOccurrenceOf ("-", false, false);
    const auto randomText = rest.fromFirstOccurrenceOf ("-", false, false);

    if (pidText.isEmpty() || pidText.length() > 10 || ! pidText.containsOnly ("0123456789")
        || randomText.isEmpty() || ! randomText.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789"))
        return -1;

    const auto pid = pidText.getLargeIntValue();
    return pid > 0 && pid <= 0x7fffffff ? (pid_t) pid : -1;
}

bool isAnotherLiveProcess (pid_t pid)
{
    if (pid == ::getpid())
        return false;
    return ::kill (pid, 0) == 0 || errno == EPERM;
}
} // namespace

SaveTemporary::SaveTemporary (const juce::File& targetFile, int permissions) : target (targetFile)
{
    const auto folder = target.getParentDirectory();
    const auto stem = "." + shortenedName (target.getFileName()) + marker + juce::String ((int) ::getpid()) + "-";

    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        file = folder.getChildFile (stem + randomSuffix());
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t) permissions);

        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd < 0)
    {
        errorText = errnoText();
        file = juce::File();
        return;
    }

    // Held until the file is closed: the sign that this save is alive. A file system
    // without locks still has the process id in the name.
    (void) ::flock (fd, LOCK_EX | LOCK_NB);
}

SaveTemporary::~SaveTemporary()
{
    if (fd >= 0)
        ::close (fd);

    if (! committed && file != juce::File())
        ::unlink (file.getFullPathName().toRawUTF8());
}

SaveTemporary::Outcome SaveTemporary::commit()
{
    if (fd < 0)
        return Outcome::writeFailed;

    const auto failBeforeRename = [this] (Outcome outcome)
    {
        errorText = errnoText();
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        ::unlink (file.getFullPathName().toRawUTF8());
        file = juce::File();
        return outcome;
    };

    if (::fsync (fd) != 0)
        return failBeforeRename (Outcome::writeFailed);

    const int handle = std::exchange (fd, -1);
    if (::close (handle) != 0)
        return failBeforeRename (Outcome::writeFailed);

    if (::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return failBeforeRename (Outcome::replaceFailed);

    committed = true;

    // The rename reaches the disk with the folder. A file system that cannot sync a
    // folder at all (EINVAL) has nothing to be forced; any other error is reported.
    const int folderFd = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return Outcome::committed; // a folder we may write in but not read: nothing more to do

    const bool synced = ::fsync (folderFd) == 0 || errno == EINVAL || errno == EROFS;
    if (! synced)
        errorText = errnoText();
    ::close (folderFd);

    return synced ? Outcome::committed : Outcome::folderSyncFailed;
}

//==============================================================================
bool isSaveTemporaryName (const juce::String& fileName)
{
    return processOf (fileName) > 0;
}

int removeStaleSaveTemporaries (const juce::File& folder)
{
    if (! folder.isDirectory())
        return 0;

    int removed = 0;

    for (const auto& candidate : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
    {
        const auto pid = processOf (candidate.getFileName());

        if (pid <= 0 || isAnotherLiveProcess (pid))
            continue;

        const auto path = candidate.getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            continue;

        struct stat info {};
        const bool ours = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid();

        // The lock is free only when no writer holds the file open any more.
        if (ours && ::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::unlink (path.toRawUTF8()) == 0)
            ++removed;

        ::close (fd);
    }

    return removed;
}
} // namespace cue::platform
