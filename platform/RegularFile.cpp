#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::platform
{
bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    struct stat info {};
    // stat follows links, so a link to a FIFO is a FIFO here.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::unique_ptr<RegularFileInputStream> RegularFileInputStream::open (const juce::File& file)
{
    if (file == juce::File())
        return nullptr;

    // O_NONBLOCK: opening a FIFO that has no writer returns at once instead of waiting.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return nullptr;
    }

    // A regular file reads the same with or without the flag; clear it all the same, so
    // that no read on a network file system comes back early with EAGAIN.
    if (const int flags = ::fcntl (fd, F_GETFL); flags >= 0)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

    const auto ns = [] (const timespec& t) { return (std::int64_t) t.tv_sec * 1000000000 + t.tv_nsec; };
    const FileIdentity identity { (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino, (std::int64_t) info.st_size,
                                  ns (info.st_mtim), ns (info.st_ctim) };
    return std::unique_ptr<RegularFileInputStream> (new RegularFileInputStream (fd, identity));
}

RegularFileInputStream::~RegularFileInputStream()
{
    if (fd >= 0)
        ::close (fd);
}

int RegularFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0 || failed)
        return 0;

    auto* out = static_cast<char*> (destBuffer);
    int total = 0;

    while (total < maxBytesToRead)
    {
        const auto n = ::pread (fd, out + total, (size_t) (maxBytesToRead - total), (off_t) (position + total));

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            failed = true;
            break;
        }

        if (n == 0)
            break; // the end of the file (it may have shrunk since it was opened)

        total += (int) n;
    }

    position += total;
    return total;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    position = std::max<juce::int64> (0, newPosition);
    return true;
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    return RegularFileInputStream::open (file);
}
} // namespace cue::platform
