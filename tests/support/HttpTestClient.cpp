/*
 * Gives HTTP tests a raw loopback TCP client that sends exactly the bytes asked for. It reads with
 * deadlines and can half-close or reset the connection. Helpers build a GET, split a reply into
 * status line, headers and body, and run curl. Every read goes through readWithWait, which polls
 * before receiving, so no call blocks past its deadline. readAll, readSome and waitClosed differ
 * only in when they stop.
 */
#include "support/HttpTestClient.h"

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cue::test
{
// Binding to port 0 lets the system pick a free port, which is read back before probe closes. The
// result is 0 when binding fails.
int findFreePort()
{
    juce::StreamingSocket probe;
    return probe.createListener (0, "127.0.0.1") ? probe.getBoundPort() : 0;
}

RawClient::~RawClient()
{
    close();
}

bool RawClient::connect (int port)
{
    // Any earlier connection is closed first, so a client can reconnect.
    close();
    // CLOEXEC keeps the socket out of processes started by exec, such as curl.
    fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return ::connect (fd, (const sockaddr*) &address, sizeof (address)) == 0;
}

bool RawClient::send (const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE; an
        // interrupted send is retried.
        const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += (size_t) n;
    }
    return true;
}

namespace
{
/** One read with a wait: > 0 bytes, 0 end of stream, -1 time-out, -2 error. */
long readWithWait (int fd, char* buffer, size_t size, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    // A negative wait is clamped to 0, which only checks readiness.
    const int ready = ::poll (&p, 1, std::max (0, timeoutMs));
    if (ready == 0)
        return -1;
    if (ready < 0)
        return -2;
    const auto n = ::recv (fd, buffer, size, 0);
    // recv returns data, or 0 at end of stream; an error maps to -2.
    return n >= 0 ? (long) n : -2;
}

std::int64_t msNow()
{
    return (std::int64_t) juce::Time::getMillisecondCounterHiRes();
}
} // namespace

std::string RawClient::readAll (int timeoutMs)
{
    std::string result;
    waitClosed (timeoutMs, &result);
    return result;
}

std::string RawClient::readSome (std::size_t n, int timeoutMs)
{
    std::string result;
    const auto end = msNow() + timeoutMs;
    char buffer[4096];
    // Stops at n bytes, the deadline, end of stream or an error, and returns what came so far.
    while (result.size() < n && msNow() < end)
    {
        // Each read asks for at most the bytes still missing. It waits only for the time left to
        // the overall deadline, so a slow trickle cannot stretch it.
        const long got = readWithWait (fd, buffer, std::min (sizeof (buffer), n - result.size()), (int) (end - msNow()));
        if (got <= 0)
            break;
        result.append (buffer, (size_t) got);
    }
    return result;
}

bool RawClient::waitClosed (int timeoutMs, std::string* received)
{
    const auto end = msNow() + timeoutMs;
    char buffer[65536];
    for (;;)
    {
        const auto left = end - msNow();
        if (left <= 0)
            return false;
        const long got = readWithWait (fd, buffer, sizeof (buffer), (int) left);
        // End of stream and a read error both count as closed; a time-out means the peer kept the
        // connection open.
        if (got == 0 || got == -2)
            return true;
        if (got == -1)
            return false;
        if (received != nullptr)
            received->append (buffer, (size_t) got);
    }
}

void RawClient::shutdownWrite()
{
    ::shutdown (fd, SHUT_WR);
}

void RawClient::abort()
{
    if (fd < 0)
        return;
    // Linger on with a time of 0 makes close send a reset instead of a normal shutdown, discarding
    // unsent data.
    linger l { 1, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &l, sizeof (l));
    close();
}

void RawClient::close()
{
    if (fd >= 0)
        ::close (fd);
    // Resetting to -1 lets close run again harmlessly, as the destructor does after close or
    // abort.
    fd = -1;
}

std::string exchangeRequest (int port, const std::string& request, int timeoutMs)
{
    RawClient client;
    if (! client.connect (port) || ! client.send (request))
        return {};
    // Collects everything until the server closes or the time-out ends; the result is empty when
    // connect or send fails.
    return client.readAll (timeoutMs);
}

HttpReply parseReply (const std::string& bytes)
{
    HttpReply reply;
    const auto lineEnd = bytes.find ("\r\n");
    const auto blockEnd = bytes.find ("\r\n\r\n");
    // Without a full header block, only the status line is kept (all the bytes when there is no
    // line end), and complete stays false.
    if (lineEnd == std::string::npos || blockEnd == std::string::npos)
    {
        reply.statusLine = bytes.substr (0, lineEnd);
        return reply;
    }
    reply.statusLine = bytes.substr (0, lineEnd);
    // The block keeps the CRLF ending its last header. For "HTTP/1.1 200 OK\r\nA: b\r\n\r\nx", the
    // headers are "A: b\r\n" and the body is "x".
    reply.headerBlock = bytes.substr (lineEnd + 2, blockEnd + 2 - (lineEnd + 2));
    reply.body = bytes.substr (blockEnd + 4);
    reply.complete = true;
    return reply;
}

std::string getRequest (int port, const std::string& target, const std::vector<std::string>& headers)
{
    // Host names the loopback address and port, each extra header goes in as given, and an empty
    // line ends the head.
    std::string text = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port) + "\r\n";
    for (const auto& h : headers)
        text += h + "\r\n";
    return text + "\r\n";
}

bool runCurl (const std::vector<std::string>& args, std::string& output)
{
    if (! juce::File ("/usr/bin/curl").existsAsFile())
        return false;

    // --noproxy * keeps proxy settings away from loopback requests, and --max-time limits curl
    // itself to 10 s.
    juce::StringArray command { "/usr/bin/curl", "--silent", "--show-error", "--max-time", "10", "--noproxy", "*" };
    for (const auto& a : args)
        command.add (juce::String (a));

    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return false;

    juce::MemoryOutputStream out;
    char buffer[65536];
    const auto end = msNow() + 20000;
    while (msNow() < end)
    {
        // Reads stdout until curl closes it, a read fails, or 20 s pass.
        const int n = child.readProcessOutput (buffer, sizeof (buffer));
        if (n <= 0)
            break;
        out.write (buffer, (size_t) n);
    }
    // A curl still running 5 s later is killed, and the run counts as failed.
    if (! child.waitForProcessToFinish (5000))
    {
        child.kill();
        return false;
    }
    output.assign ((const char*) out.getData(), out.getDataSize());
    return true;
}
} // namespace cue::test
