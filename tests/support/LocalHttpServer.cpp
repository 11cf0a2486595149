/*
 * Serves HTTP/1.1 on a loopback port that the kernel picks, from one thread that polls
 * non-blocking sockets. The constructor opens a wake pipe and the listener, then starts run(). The
 * destructor sets stopping and writes to the pipe so that poll returns, then joins the thread.
 * run() accepts connections and hands each ready one to serve(), which reads the request's header
 * block, looks up the test's reply under the lock, sends it and reports whether the connection
 * stays open. Replies and the last request are shared with the test's thread under the mutex, and
 * the counters are atomics.
 */
#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cue::test
{
// Per-connection state. Once replying is set, the request is never read again.
struct LocalHttpServer::Connection
{
    int fd = -1;
    std::string request;
    std::string out;          // bytes still to send
    bool replying = false;    // the request is complete and `out` is the reply
    bool holding = false;     // stalled: keep the connection open, send nothing more
};

namespace
{
    const char* reasonFor (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            // Any other status gets the reason phrase "Status".
            default:  return "Status";
        }
    }
} // namespace

LocalHttpServer::LocalHttpServer()
{
    // Without the pipe the listener is never opened, so isListening() is false and no thread runs.
    if (::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel choose, and getsockname then reads back the port it gave.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    if (::bind (listener, (const sockaddr*) &address, sizeof (address)) != 0
        || ::listen (listener, 64) != 0
        || ::getsockname (listener, (sockaddr*) &address, &length) != 0)
    {
        ::close (listener);
        listener = -1;
        return;
    }
    port = ntohs (address.sin_port);
    thread = std::thread ([this] { run(); });
}

LocalHttpServer::~LocalHttpServer()
{
    stopping = true;
    // The byte wakes the poll in run() at once, instead of after its one-second time-out.
    if (wakePipe[1] >= 0)
        (void) ::write (wakePipe[1], "x", 1);
    if (thread.joinable())
        thread.join();
    if (listener >= 0)
        ::close (listener);
    for (int fd : wakePipe)
        if (fd >= 0)
            ::close (fd);
}

std::string LocalHttpServer::url (const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string (port) + path;
}

void LocalHttpServer::setReply (const std::string& path, Reply reply)
{
    std::lock_guard<std::mutex> g (lock);
    replies[path] = std::move (reply);
}

std::string LocalHttpServer::getLastRequest() const
{
    std::lock_guard<std::mutex> g (lock);
    return lastRequest;
}

bool LocalHttpServer::serve (Connection& c)
{
    if (! c.replying)
    {
        char buffer[4096];
        for (;;)
        {
            // Reads until the socket would block, appending each chunk and searching the whole
            // request for the blank line.
            const auto n = ::recv (c.fd, buffer, sizeof (buffer), 0);
            // The client closed before sending a whole header block.
            if (n == 0)
                return false;
            // Would-block means waiting for more; any other error closes the connection.
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.request.append (buffer, (size_t) n);
            const auto end = c.request.find ("\r\n\r\n");
            if (end == std::string::npos)
            {
                // More than 65536 bytes without the blank line closes the connection.
                if (c.request.size() > 65536)
                    return false;
                continue;
            }

            // Bytes after the header block, such as a request body, are discarded.
            c.request.resize (end + 4);
            const auto firstSpace = c.request.find (' ');
            const auto secondSpace = c.request.find (' ', firstSpace + 1);
            // The path is the text between the first two spaces, query included: "GET /a?b=1
            // HTTP/1.1" looks up "/a?b=1". A line without two spaces looks up the empty path.
            const auto path = firstSpace == std::string::npos || secondSpace == std::string::npos
                                  ? std::string()
                                  : c.request.substr (firstSpace + 1, secondSpace - firstSpace - 1);
            // The reply when none is set for the path: 404, text/plain, an empty body.
            Reply reply;
            reply.status = 404;
            reply.contentType = "text/plain";
            {
                std::lock_guard<std::mutex> g (lock);
                lastRequest = c.request;
                if (auto found = replies.find (path); found != replies.end())
                    reply = found->second;
            }
            ++requestCount;

            c.replying = true;
            // Nothing is queued and holding is set, so the connection stays open and silent.
            if (reply.stallBeforeReply)
            {
                c.holding = true;
                return true;
            }

            std::string head = "HTTP/1.1 " + std::to_string (reply.status) + " " + reasonFor (reply.status) + "\r\n"
                               + "Content-Type: " + reply.contentType + "\r\nConnection: close\r\n";
            // Content-Length is taken from the whole body before any stall cuts it, so a stalled
            // reply announces more bytes than it sends.
            if (reply.sendLength)
                head += "Content-Length: " + std::to_string (reply.body.size()) + "\r\n";
            head += "\r\n";

            auto body = reply.body;
            // A stall at or beyond the body's size sends the whole body, and the connection closes
            // as usual.
            if (reply.stallAfterBytes >= 0 && (size_t) reply.stallAfterBytes < body.size())
            {
                body.resize ((size_t) reply.stallAfterBytes);
                c.holding = ! reply.closeAfterStall;
            }
            c.out = head + body;
            break;
        }
    }

    while (! c.out.empty())
    {
        // MSG_NOSIGNAL keeps a client that has gone away from raising SIGPIPE. A partial send
        // leaves the rest in out, and run() then also polls for POLLOUT.
        const auto n = ::send (c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.out.erase (0, (size_t) n);
    }
    // Everything sent: close, unless the reply stands for a server that hangs.
    return c.holding;
}

void LocalHttpServer::run()
{
    std::vector<std::unique_ptr<Connection>> connections;

    while (! stopping)
    {
        std::vector<pollfd> watches;
        // Watch 0 is the wake pipe, watch 1 the listener, and connection i has watch i+2.
        watches.push_back ({ wakePipe[0], POLLIN, 0 });
        watches.push_back ({ listener, POLLIN, 0 });
        for (auto& c : connections)
            watches.push_back ({ c->fd, (short) (c->out.empty() ? POLLIN : (POLLIN | POLLOUT)), 0 });

        // The one-second time-out makes the loop check stopping again even without a wake.
        if (::poll (watches.data(), (nfds_t) watches.size(), 1000) < 0 && errno != EINTR)
            break;
        if (stopping)
            break;

        if (watches[1].revents & POLLIN)
        {
            for (;;)
            {
                // Accepts every pending connection until accept4 would block. These new
                // connections have no watch yet.
                const int fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                connections.push_back (std::move (c));
                ++openConnections;
            }
        }

        for (size_t i = 0; i < connections.size();)
        {
            auto& c = *connections[i];
            // Connections accepted in this round lie past the watches and are skipped until the
            // next poll.
            const auto& w = i + 2 < watches.size() ? watches[i + 2] : pollfd { -1, 0, 0 };
            bool keep = true;
            if (w.fd == c.fd && w.revents != 0)
            {
                if (c.holding && c.out.empty())
                {
                    // A held connection only watches for the client going away.
                    char scrap[256];
                    // Whatever the client sends is thrown away; only end of stream or a hard error
                    // closes the connection.
                    const auto n = ::recv (c.fd, scrap, sizeof (scrap), 0);
                    keep = ! (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR));
                }
                else
                {
                    keep = serve (c);
                }
            }
            if (keep)
            {
                ++i;
                continue;
            }
            ::close (c.fd);
            --openConnections;
            connections.erase (connections.begin() + (long) i);
            // Later entries no longer line up with their watches; they are served next round.
            break;
        }
    }

    // On stopping, every remaining connection, held ones included, is closed and taken off the
    // count.
    for (auto& c : connections)
    {
        ::close (c->fd);
        --openConnections;
    }
}
} // namespace cue::test
