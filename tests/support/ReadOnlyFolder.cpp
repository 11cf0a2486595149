/*
 * Makes a folder unwritable by setting its mode to 0500 and, for root, also setting the filesystem
 * immutable flag through ioctl. The destructor clears the flag before restoring 0700. isEffective
 * checks the result by trying to create a file.
 */
#include "support/ReadOnlyFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::test
{
ReadOnlyFolder::ReadOnlyFolder (const juce::File& f) : folder (f)
{
    ::chmod (folder.getFullPathName().toRawUTF8(), 0500);
    // Only root (effective uid 0) sets the flag; the stored result tells the destructor whether to
    // clear it.
    if (::geteuid() == 0)
        immutable = setImmutable (true);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (immutable)
        setImmutable (false);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
}

bool ReadOnlyFolder::isEffective() const
{
    const auto probe = folder.getChildFile ("probe");
    const int fd = ::open (probe.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0600);
    // A failed open means writing is blocked. On success the probe file is removed so the folder
    // is left as it was.
    if (fd < 0)
        return true;
    ::close (fd);
    ::unlink (probe.getFullPathName().toRawUTF8());
    return false;
}

bool ReadOnlyFolder::setImmutable (bool on) const
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok)
    {
        // Only the immutable bit changes; the other flags read back are written unchanged.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close (fd);
    return ok;
}
} // namespace cue::test
