/*
 * Finds this machine's LAN address and wraps raw POSIX socket calls for a poll-driven connection
 * loop. listInterfaceAddresses and readGatewayInterfaces gather interfaces and default-route
 * interfaces, which choosePrimaryLanAddress combines; bestScoredLanAddress ranks bare address
 * texts by private range instead. The receive, send and accept helpers retry on EINTR, never
 * block, and fold errno into small return codes. waitForSockets polls a list of SocketWatch
 * entries, and a WakeEvent handle added to that list lets another thread end a wait early.
 */
#include "platform/Network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cue::platform
{
std::vector<InterfaceAddress> listInterfaceAddresses()
{
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;

    // When getifaddrs fails it has allocated nothing, so there is no list to free.
    if (getifaddrs (&list) != 0)
        return result;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // Entries without an address and those of other families (IPv6, link-layer) are passed
        // over.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr)
            continue;

        const juce::String name (juce::CharPointer_UTF8 (entry->ifa_name));
        // getifaddrs gives one entry per address, so an interface with two IPv4 addresses appears
        // twice; the search over names already taken keeps the earlier one.
        const bool known = std::any_of (result.begin(), result.end(),
                                        [&] (const InterfaceAddress& a) { return a.interfaceName == name; });
        if (known)
            continue; // only the first IPv4 address of each interface counts

        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*> (entry->ifa_addr);
        if (inet_ntop (AF_INET, &in->sin_addr, text, sizeof (text)) == nullptr)
            continue;

        InterfaceAddress item;
        item.interfaceName = name;
        item.address = juce::String (text);
        item.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        result.push_back (item);
    }

    // Freed only after every name and address has been copied into juce::String, since the entries
    // point into this list.
    freeifaddrs (list);
    return result;
}

namespace
{
constexpr unsigned routeFlagUp = 0x1;      // RTF_UP
constexpr unsigned routeFlagGateway = 0x2; // RTF_GATEWAY

bool parseHex (const juce::String& text, unsigned long long& value)
{
    // At most 16 hexadecimal digits fill 64 bits, so getHexValue64 cannot overflow; an empty field
    // or one with other characters fails the line.
    if (text.isEmpty() || text.length() > 16 || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return false;
    value = (unsigned long long) text.getHexValue64();
    return true;
}
} // namespace

juce::StringArray parseGatewayInterfaces (const juce::String& procNetRouteText)
{
    juce::StringArray result;
    auto lines = juce::StringArray::fromLines (procNetRouteText);

    for (int i = 1; i < lines.size(); ++i) // the first line names the columns
    {
        // Splitting on spaces and tabs leaves empty tokens between runs of separators, which
        // removeEmptyStrings drops. Field 0 is the interface name, then destination, gateway and
        // flags.
        auto fields = juce::StringArray::fromTokens (lines[i], " \t", "");
        fields.removeEmptyStrings();
        if (fields.size() < 4)
            continue;

        unsigned long long destination = 0, gateway = 0, flags = 0;
        if (! parseHex (fields[1], destination) || ! parseHex (fields[2], gateway) || ! parseHex (fields[3], flags))
            continue;

        // A default route has destination 0. A line "eth0 00000000 <non-zero gateway> 0003 …" has
        // flags 3, so both bits are set and eth0 is added once, however many such routes it has.
        if (destination == 0 && gateway != 0 && (flags & routeFlagUp) != 0 && (flags & routeFlagGateway) != 0)
            result.addIfNotAlreadyThere (fields[0]);
    }
    return result;
}

juce::StringArray readGatewayInterfaces()
{
    // /proc files report a size of 0, so read the stream to its end rather than by size.
    juce::FileInputStream in (juce::File ("/proc/net/route"));
    // When the file cannot be opened no interface counts as a gateway one, so
    // choosePrimaryLanAddress returns its fallback.
    if (! in.openedOk())
        return {};
    return parseGatewayInterfaces (in.readString());
}

bool isUsableLanAddress (const juce::String& address)
{
    // Works on the text alone; loopback interfaces are excluded by their flag in
    // choosePrimaryLanAddress.
    return address.isNotEmpty() && address != "127.0.0.1" && ! address.startsWith ("169.254.");
}

juce::String choosePrimaryLanAddress (const std::vector<InterfaceAddress>& interfaces,
                                      const juce::StringArray& gatewayInterfaces)
{
    juce::String fallback;

    for (const auto& item : interfaces)
    {
        if (! item.up || item.loopback || ! isUsableLanAddress (item.address))
            continue;

        // A gateway interface wins even over an earlier fallback: wlan0 without a route and then
        // eth0 with one gives eth0's address.
        if (gatewayInterfaces.contains (item.interfaceName))
            return item.address;

        if (fallback.isEmpty())
            fallback = item.address;
    }
    return fallback;
}

int scoreLanAddress (const juce::String& address)
{
    if (address.startsWith ("192.168."))
        return 3;
    if (address.startsWith ("10."))
        return 2;
    if (address.startsWith ("172."))
    {
        const auto second = address.fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf (".", false, false);
        // The digit and length checks keep getIntValue to a plain number of at most three digits.
        if (second.containsOnly ("0123456789") && second.isNotEmpty() && second.length() <= 3)
        {
            const int octet = second.getIntValue();
            if (octet >= 16 && octet <= 31)
                return 2;
        }
    }
    return 0;
}

juce::String bestScoredLanAddress (const juce::StringArray& addresses)
{
    juce::String best;
    int bestScore = -1;

    for (const auto& address : addresses)
    {
        if (! isUsableLanAddress (address))
            continue;
        const int score = scoreLanAddress (address);
        // A strict comparison keeps the first of equal scores. Starting at -1 lets a usable
        // address that scores 0 still be chosen.
        if (score > bestScore)
        {
            best = address;
            bestScore = score;
        }
    }
    return best;
}

juce::String primaryLanAddress()
{
    return choosePrimaryLanAddress (listInterfaceAddresses(), readGatewayInterfaces());
}

//==============================================================================
bool setCloseOnExec (int handle) noexcept
{
    const int flags = fcntl (handle, F_GETFD);
    // The current flags are read first and the bit is added, so other descriptor flags stay as
    // they were.
    return flags >= 0 && fcntl (handle, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool setNonBlocking (int handle) noexcept
{
    const int flags = fcntl (handle, F_GETFL);
    // Same read-then-add pattern for the status flags.
    return flags >= 0 && fcntl (handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

long receiveAvailable (int handle, void* buffer, std::size_t maxBytes) noexcept
{
    for (;;)
    {
        // MSG_DONTWAIT makes this one call non-blocking even when the handle itself blocks.
        const auto n = ::recv (handle, buffer, maxBytes, MSG_DONTWAIT);
        if (n >= 0)
            return (long) n;
        if (errno == EINTR)
            continue;
        // Using -1 and -2 keeps 0 free for the peer's orderly close.
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : -2;
    }
}

long sendAvailable (int handle, const void* data, std::size_t numBytes) noexcept
{
    for (;;)
    {
        // MSG_NOSIGNAL turns a write to a vanished peer into EPIPE, which is reported as -1,
        // instead of raising SIGPIPE.
        const auto n = ::send (handle, data, numBytes, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return (long) n;
        if (errno == EINTR)
            continue;
        // A full socket gives 0, so the caller keeps its unsent data and waits for the handle to
        // become writable.
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

void discardPendingInput (int handle, std::size_t maxBytes) noexcept
{
    char scratch[4096];
    std::size_t dropped = 0;

    // maxBytes bounds the loop against a peer that keeps sending; the total may pass maxBytes by
    // less than one scratch buffer.
    while (dropped < maxBytes)
    {
        const long n = receiveAvailable (handle, scratch, sizeof (scratch));
        // Stops when nothing is waiting (-1), when the peer has closed (0) or on an error (-2).
        if (n <= 0)
            break;
        dropped += (std::size_t) n;
    }
}

long sendAvailable (int handle, const void* first, std::size_t firstBytes, const void* second, std::size_t secondBytes) noexcept
{
    // The const_cast is needed only because iovec holds non-const pointers; sendmsg reads from
    // them.
    iovec parts[2] = { { const_cast<void*> (first), firstBytes }, { const_cast<void*> (second), secondBytes } };
    msghdr message {};
    message.msg_iov = parts;
    message.msg_iovlen = 2;

    for (;;)
    {
        // The count spans both buffers, so a partial send below firstBytes means part of the head
        // is still unsent.
        const auto n = ::sendmsg (handle, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return (long) n;
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

void shutdownSocket (int handle) noexcept
{
    ::shutdown (handle, SHUT_RDWR);
}

void closeSocket (int handle) noexcept
{
    // Negative handles, such as the -1 of a failed accept, are ignored.
    if (handle >= 0)
        ::close (handle);
}

AcceptedConnection acceptConnection (int listenerHandle) noexcept
{
    AcceptedConnection result;
    sockaddr_storage local {};

    for (;;)
    {
        result.handle = ::accept4 (listenerHandle, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // Only EINTR is retried; EAGAIN and other errors leave the loop with handle -1.
        if (result.handle >= 0 || errno != EINTR)
            break;
    }

    if (result.handle < 0)
    {
        result.error = errno;
        return result;
    }

    socklen_t length = sizeof (local);
    // getsockname gives the local end, the address the peer reached. When it fails, localAddress
    // stays empty but the connection is still returned.
    if (::getsockname (result.handle, reinterpret_cast<sockaddr*> (&local), &length) == 0)
    {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (local.ss_family == AF_INET)
            address = &reinterpret_cast<const sockaddr_in*> (&local)->sin_addr;
        else if (local.ss_family == AF_INET6)
            address = &reinterpret_cast<const sockaddr_in6*> (&local)->sin6_addr;
        if (address != nullptr && ::inet_ntop (local.ss_family, address, text, sizeof (text)) != nullptr)
            result.localAddress = juce::String (text);
    }
    return result;
}

long descriptorLimit (long fallback) noexcept
{
    rlimit limit {};
    // RLIM_INFINITY has no usable number, so it gets the fallback just like a failed call.
    if (::getrlimit (RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return fallback;
    // Capped so the value fits a 32-bit signed number.
    return (long) std::min<rlim_t> (limit.rlim_cur, (rlim_t) 0x7fffffff);
}

// A failed eventfd leaves fd at -1, which isValid reports and signal and drain ignore.
// EFD_NONBLOCK lets drain return at once when nothing was signalled.
WakeEvent::WakeEvent() : fd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent()
{
    if (fd >= 0)
        ::close (fd);
}

void WakeEvent::signal() noexcept
{
    const std::uint64_t one = 1;
    // Each write adds to the eventfd counter, so several signals before one drain still wake a
    // poll once. A write that fails because the counter is at its maximum finds the handle
    // readable already.
    if (fd >= 0)
        (void) ! ::write (fd, &one, sizeof (one));
}

void WakeEvent::drain() noexcept
{
    std::uint64_t count = 0;
    // One 8-byte read resets the counter to zero whatever the number of signals, so the handle
    // stops being readable.
    if (fd >= 0)
        (void) ! ::read (fd, &count, sizeof (count));
}

int waitForSockets (std::vector<SocketWatch>& watches, int timeoutMs)
{
    // The pollfd array is rebuilt on each call in the order of watches, so results map back by
    // index.
    std::vector<pollfd> fds (watches.size());

    for (size_t i = 0; i < watches.size(); ++i)
    {
        fds[i].fd = watches[i].handle;
        fds[i].events = (short) ((watches[i].wantRead ? POLLIN : 0) | (watches[i].wantWrite ? POLLOUT : 0));
        fds[i].revents = 0;
    }

    int ready;
    do
        ready = ::poll (fds.data(), (nfds_t) fds.size(), timeoutMs);
    while (ready < 0 && errno == EINTR);

    for (size_t i = 0; i < watches.size(); ++i)
    {
        // On a time-out or an error revents is not read, and every result flag is cleared.
        const short r = ready > 0 ? fds[i].revents : 0;
        watches[i].failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        // Hang-up and error also count as readable, so the owner's next read reports the close (0)
        // or the error (-2).
        watches[i].readable = (r & (POLLIN | POLLHUP | POLLERR)) != 0;
        watches[i].writable = (r & (POLLOUT | POLLERR)) != 0;
    }
    return ready;
}
} // namespace cue::platform
