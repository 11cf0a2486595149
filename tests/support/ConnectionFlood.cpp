/*
 * Runs a pool of loopback TCP clients on a worker thread to keep a server under connection
 * pressure: start() launches run(), and stop() sets an atomic flag and joins the thread. Each pass
 * of run() reopens any empty slot and sends one due byte from each trickling client. It then polls
 * every socket for up to 10 ms and closes the ones the server has ended, so they reopen on the
 * next pass. The atomic counters are the only state shared with the test thread.
 */
#include "support/ConnectionFlood.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace cue::test
{
namespace
{
using Clock = std::chrono::steady_clock;

int openConnection (int port)
{
    // Non-blocking, so connect usually fails with EINPROGRESS and the descriptor is returned
    // before the handshake completes; a refusal shows up later when poll reports the socket as
    // readable, hung up or in error.
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, (const sockaddr*) &address, sizeof (address)) != 0 && errno != EINPROGRESS)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

struct Client
{
    int fd = -1;
    bool trickles = false;
    size_t sent = 0;
    Clock::time_point nextByte;
};
} // namespace

ConnectionFlood::ConnectionFlood (int p, int idle, int trickling, int trickleIntervalMs)
    : port (p), idleCount (idle), tricklingCount (trickling), intervalMs (trickleIntervalMs)
{
}

ConnectionFlood::~ConnectionFlood()
{
    stop();
}

void ConnectionFlood::start()
{
    // Stopping first means a second start() joins the earlier thread before it launches another.
    stop();
    stopping = false;
    thread = std::thread ([this] { run(); });
}

void ConnectionFlood::stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
}

long ConnectionFlood::raiseDescriptorLimit (long wanted)
{
    rlimit limit {};
    if (::getrlimit (RLIMIT_NOFILE, &limit) != 0)
        return 0;
    // The soft limit only ever rises, and only as far as the hard limit: soft 1024, hard 4096 and
    // wanted 10000 give 4096. The value read back afterwards is returned, so a failed setrlimit
    // shows in the result; 0 means the limit could not be read.
    if (limit.rlim_cur != RLIM_INFINITY && (long) limit.rlim_cur < wanted)
    {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? (rlim_t) wanted : std::min<rlim_t> (limit.rlim_max, (rlim_t) wanted);
        ::setrlimit (RLIMIT_NOFILE, &limit);
        ::getrlimit (RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? wanted : (long) limit.rlim_cur;
}

void ConnectionFlood::run()
{
    // A request that never ends within any deadline: one byte at a time.
    const std::string request = "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string (4096, 'a');
    // The first idleCount slots stay idle and the rest trickle: idle 3 and trickling 2 give idle
    // slots 0 to 2 and trickling slots 3 and 4.
    std::vector<Client> clients ((size_t) (idleCount + tricklingCount));
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i].trickles = (int) i >= idleCount;

    std::vector<pollfd> fds (clients.size());
    char scratch[4096];

    while (! stopping)
    {
        const auto now = Clock::now();
        int open = 0;

        for (auto& c : clients)
        {
            if (c.fd < 0)
            {
                c.fd = openConnection (port);
                c.sent = 0;
                // A fresh connection waits one interval before its first byte.
                c.nextByte = now + std::chrono::milliseconds (intervalMs);
                if (c.fd >= 0)
                    ++opened;
            }
            else if (c.trickles && now >= c.nextByte)
            {
                // The index wraps by sent modulo the request's size, so a client that outlasts the
                // whole text starts it again. A failed send leaves sent unchanged and retries
                // after the next interval.
                const char byte = request[c.sent % request.size()];
                if (::send (c.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++c.sent;
                c.nextByte = now + std::chrono::milliseconds (intervalMs);
            }
            open += c.fd >= 0 ? 1 : 0;
        }

        if (open > mostOpen)
            mostOpen = open;

        // Empty slots pass fd -1, which poll ignores and reports with revents 0.
        for (size_t i = 0; i < clients.size(); ++i)
            fds[i] = { clients[i].fd, POLLIN, 0 };

        ::poll (fds.data(), (nfds_t) fds.size(), 10);

        for (size_t i = 0; i < clients.size(); ++i)
        {
            if (clients[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;

            // Closed by the server (or refused): open another in its place.
            const auto n = ::recv (clients[i].fd, scratch, sizeof (scratch), MSG_DONTWAIT);
            // EAGAIN means nothing was waiting after all; any data that did arrive is discarded.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            {
                ::close (clients[i].fd);
                clients[i].fd = -1;
            }
        }
    }

    for (auto& c : clients)
        if (c.fd >= 0)
            ::close (c.fd);
}
} // namespace cue::test
