#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace cue::platform
{
//==============================================================================
// LAN address

/** The first IPv4 address of one network interface, with the interface's state. */
struct InterfaceAddress
{
    juce::String interfaceName;
    juce::String address;     ///< four decimal octets with dots
    bool up = false;          ///< administratively up and with a carrier
    bool loopback = false;
};

/** Every interface that has an IPv4 address, in the order the system lists them,
    each with its first IPv4 address (getifaddrs). Empty when the call fails. */
std::vector<InterfaceAddress> listInterfaceAddresses();

/** The names of the interfaces that carry a default route through a gateway, read
    from the text of /proc/net/route (a header line, then one route per line with
    hexadecimal destination, gateway and flags). Malformed lines are skipped. */
juce::StringArray parseGatewayInterfaces (const juce::String& procNetRouteText);

/** parseGatewayInterfaces of the running system's /proc/net/route (empty when unreadable). */
juce::StringArray readGatewayInterfaces();

/** False for the empty text, "127.0.0.1" and link-local "169.254." addresses. */
bool isUsableLanAddress (const juce::String& address);

/** The address to show for this machine: among interfaces that are up and not loopback,
    with a usable address, the first one that has a gateway, else the first one at all.
    The empty text when there is none. */
juce::String choosePrimaryLanAddress (const std::vector<InterfaceAddress>& interfaces,
                                      const juce::StringArray& gatewayInterfaces);

/** Score of one address when nothing better is known: 3 for 192.168.x.x, 2 for 10.x.x.x
    and 172.16.x.x to 172.31.x.x, 0 otherwise. */
int scoreLanAddress (const juce::String& address);

/** The first usable address with the highest score; the empty text when none is usable. */
juce::String bestScoredLanAddress (const juce::StringArray& addresses);

/** choosePrimaryLanAddress over the live interfaces and routes of this machine. */
juce::String primaryLanAddress();

//==============================================================================
// Sockets: small helpers over a raw socket handle (as given by juce::StreamingSocket)

/** Keeps the handle from being inherited by programs this process starts. */
bool setCloseOnExec (int handle) noexcept;

/** Makes calls on the handle return at once instead of blocking. */
bool setNonBlocking (int handle) noexcept;

/** Reads what is available without blocking.
    Returns the byte count (> 0), 0 when the peer has closed, -1 when nothing is there
    yet, -2 on an error. */
long receiveAvailable (int handle, void* buffer, std::size_t maxBytes) noexcept;

/** Sends what fits without blocking and never raises SIGPIPE at a peer that has gone.
    Returns the byte count (>= 0, 0 when the socket is full), -1 on an error. */
long sendAvailable (int handle, const void* data, std::size_t numBytes) noexcept;

/** Reads and drops whatever input is already waiting (at most maxBytes), so that closing
    the socket sends an orderly end rather than a reset that could destroy a reply. */
void discardPendingInput (int handle, std::size_t maxBytes = 65536) noexcept;

/** Sends what fits of two buffers, one after the other, in one call without blocking
    (so a reply's head and body leave together and Nagle's wait never splits them).
    Returns the byte count taken from both (>= 0, 0 when the socket is full), -1 on an
    error. */
long sendAvailable (int handle, const void* first, std::size_t firstBytes,
                    const void* second, std::size_t secondBytes) noexcept;

/** Shuts both directions of the socket without closing the handle; a thread waiting
    on it (poll, accept) wakes at once. */
void shutdownSocket (int handle) noexcept;

/** Closes a handle (retrying nothing: a failed close of a socket has already released it). */
void closeSocket (int handle) noexcept;

/** One connection taken from a listening socket. */
struct AcceptedConnection
{
    int handle = -1;            ///< close-on-exec and non-blocking from the start; -1 when none
    juce::String localAddress;  ///< the address of this machine it arrived at, as text
    int error = 0;              ///< errno when handle is -1 (EAGAIN: nothing waiting)
};

/** Accepts one waiting connection without blocking. The handle is made close-on-exec
    and non-blocking by the same call (accept4), so a program started at that moment
    can never inherit it. */
AcceptedConnection acceptConnection (int listenerHandle) noexcept;

/** The soft limit on open descriptors of this process (RLIMIT_NOFILE), or fallback
    when it cannot be read or is unlimited. */
long descriptorLimit (long fallback) noexcept;

/** A wake-up that another thread can add to a poll set (an eventfd): signal() makes
    the handle readable until drain() is called. Any thread may signal. */
class WakeEvent
{
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent (const WakeEvent&) = delete;
    WakeEvent& operator= (const WakeEvent&) = delete;

    bool isValid() const noexcept { return fd >= 0; }
    int getHandle() const noexcept { return fd; }
    void signal() noexcept;
    void drain() noexcept;

private:
    int fd = -1;
};

/** One handle to watch in waitForSockets. */
struct SocketWatch
{
    int handle = -1;
    bool wantRead = false;
    bool wantWrite = false;

    bool readable = false;    ///< set by waitForSockets (also on hang-up, so a read sees it)
    bool writable = false;    ///< set by waitForSockets
    bool failed = false;      ///< error or hang-up reported for the handle
};

/** Waits until one of the handles is ready or the time-out passes (poll).
    Returns the number of ready handles, 0 on time-out, -1 on an error. */
int waitForSockets (std::vector<SocketWatch>& watches, int timeoutMs);
} // namespace cue::platform
