#include "remote/RemoteControlServer.h"

#include "platform/Clock.h"
#include "platform/Network.h"
#include "remote/RemoteRequest.h"

#include <cstring>
#include <vector>

namespace cue
{
namespace
{
std::int64_t nowMs() noexcept
{
    return platform::monotonicNanos() / 1'000'000;
}

juce::StringArray allIPv4Addresses()
{
    juce::StringArray result;
    for (const auto& address : juce::IPAddress::getAllAddresses (false))
        result.add (address.toString());
    return result;
}
} // namespace

/** One accepted connection: first reading its request, then writing its reply. */
struct RemoteControlServer::Connection
{
    std::unique_ptr<juce::StreamingSocket> socket;
    std::string received;
    int reads = 0;
    std::int64_t acceptedAt = 0;
    std::int64_t lastReadAt = 0;

    bool writing = false;
    std::string reply;
    std::size_t sent = 0;
    std::int64_t writeStartedAt = 0;

    int handle() const noexcept { return socket->getRawSocketHandle(); }

    std::int64_t deadline() const noexcept
    {
        if (writing)
            return writeStartedAt + writeDeadlineMs;
        return std::min (acceptedAt + requestDeadlineMs, lastReadAt + readWaitMs);
    }
};

RemoteControlServer::RemoteControlServer() : juce::Thread ("Quadrell") {}

RemoteControlServer::~RemoteControlServer()
{
    stop();
}

bool RemoteControlServer::start (int newPort)
{
    stop();

    port = newPort;
    if (! juce::isPositiveAndBelow (newPort, 65536))
        return false;

    auto socket = std::make_unique<juce::StreamingSocket>();
    if (! socket->createListener (newPort, {}))
        return false;

    // The listener must not leak into a program started from here (the restart after
    // an update would otherwise keep the port open), and accept must never block.
    const int handle = socket->getRawSocketHandle();
    if (! platform::setCloseOnExec (handle) || ! platform::setNonBlocking (handle))
        return false;

    if (newPort == 0)
        port = socket->getBoundPort();

    listener = std::move (socket);
    running.exchange (1);

    if (! startThread())
    {
        listener.reset();
        running.exchange (0);
        return false;
    }
    return true;
}

void RemoteControlServer::stop()
{
    signalThreadShouldExit();

    // Wakes the thread's wait on the listener at once; the handle itself stays open
    // until the thread has ended.
    if (listener != nullptr && isThreadRunning())
        platform::shutdownSocket (listener->getRawSocketHandle());

    if (waitForThreadToExit (stopWaitMs))
        listener.reset();
    else
        (void) listener.release(); // still in the thread's hands: a leak is better than a crash

    running.exchange (0);

    const juce::ScopedLock sl (lock);
    queue.clearQuick();
}

void RemoteControlServer::setStateJson (const juce::String& json)
{
    const juce::ScopedLock sl (lock);
    stateJson = json;
}

void RemoteControlServer::setPageHtml (const juce::String& html)
{
    const juce::ScopedLock sl (lock);
    pageHtml = html;
}

void RemoteControlServer::setToken (const juce::String& newToken, bool required)
{
    const juce::ScopedLock sl (lock);
    token = newToken;
    requireToken = required;
}

juce::Array<RemoteCommand> RemoteControlServer::takeCommands()
{
    juce::Array<RemoteCommand> taken;
    const juce::ScopedLock sl (lock);
    taken.swapWith (queue);
    return taken;
}

//==============================================================================
void RemoteControlServer::run()
{
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<platform::SocketWatch> watches;
    connections.reserve (maxConnections);
    watches.reserve (maxConnections + 1);

    while (! threadShouldExit() && listener != nullptr)
    {
        // Wake for the nearest connection deadline, and at least every 100 ms to see a stop.
        auto now = nowMs();
        std::int64_t timeout = 100;
        for (const auto& c : connections)
            timeout = std::min (timeout, std::max<std::int64_t> (0, c->deadline() - now));

        const bool listening = (int) connections.size() < maxConnections;
        watches.clear();
        for (const auto& c : connections)
            watches.push_back ({ c->handle(), ! c->writing, c->writing });
        if (listening)
            watches.push_back ({ listener->getRawSocketHandle(), true, false });

        if (platform::waitForSockets (watches, (int) timeout) < 0)
        {
            sleep (10);
            continue;
        }
        if (threadShouldExit())
            break;

        now = nowMs();
        for (size_t i = 0; i < connections.size(); ++i)
        {
            auto& c = *connections[i];
            bool keep;
            if (c.writing)
                keep = watches[i].writable ? continueWriting (c, now) : now < c.deadline();
            else
                keep = (watches[i].readable ? handleConnection (c, now) : true) && (c.writing || now < c.deadline());

            if (! keep)
                connections[i].reset(); // closes the socket
        }
        connections.erase (std::remove (connections.begin(), connections.end(), nullptr), connections.end());

        if (listening && watches.back().readable)
            acceptConnections (connections);
    }
    // Leaving closes every connection without a reply.
}

void RemoteControlServer::acceptConnections (std::vector<std::unique_ptr<Connection>>& connections)
{
    while ((int) connections.size() < maxConnections)
    {
        std::unique_ptr<juce::StreamingSocket> socket (listener->waitForNextConnection());
        if (socket == nullptr)
            return; // nothing more waiting (the listener does not block)

        platform::setCloseOnExec (socket->getRawSocketHandle());

        auto c = std::make_unique<Connection>();
        c->socket = std::move (socket);
        c->acceptedAt = c->lastReadAt = nowMs();
        connections.push_back (std::move (c));
    }
}

bool RemoteControlServer::handleConnection (Connection& c, std::int64_t now)
{
    char chunk[readChunkBytes];
    const long n = platform::receiveAvailable (c.handle(), chunk, sizeof (chunk));
    if (n == -1)
        return true; // woken without data
    if (n <= 0)
        return false; // closed by the client, or failed, before the request was complete

    c.received.append (chunk, (size_t) n);
    ++c.reads;
    c.lastReadAt = now;

    // Only a complete header block is acted on: a request cut short could have lost the
    // very headers (Origin, Sec-Fetch-Site, the token) that decide whether it may run.
    if (remote::findHeaderBlockEnd (c.received.data(), c.received.size()) == 0)
        return c.received.size() <= remote::maxHeaderBytes && c.reads < maxReads;

    c.reply = handleRequest (c.received.data(), c.received.size());
    if (c.reply.empty())
        return false;

    c.writing = true;
    c.writeStartedAt = now;
    return continueWriting (c, now);
}

bool RemoteControlServer::continueWriting (Connection& c, std::int64_t now)
{
    while (c.sent < c.reply.size())
    {
        const long n = platform::sendAvailable (c.handle(), c.reply.data() + c.sent, c.reply.size() - c.sent);
        if (n < 0)
            return false; // the client has gone
        if (n == 0)
            return now < c.deadline(); // the socket is full: wait until it drains
        c.sent += (size_t) n;
    }

    // Everything is queued in the kernel. Dropping any input still waiting lets the close
    // end the stream in order instead of resetting it under the reply's last bytes.
    platform::discardPendingInput (c.handle());
    return false;
}

//==============================================================================
std::string RemoteControlServer::handleRequest (const char* data, std::size_t size)
{
    const auto headerEnd = remote::findHeaderBlockEnd (data, size);
    if (headerEnd == 0 || std::memchr (data, 0, headerEnd) != nullptr)
        return {};

    // Only the header block is read: a body never supplies a header.
    const auto request = remote::decodeRequestText (data, headerEnd);
    const auto target = remote::parseRequestTarget (request);
    const bool page = remote::isPagePath (target.path);

    if (! page && remote::isCrossSiteRequest (request))
        return remote::forbiddenReply();

    bool required;
    juce::String expected;
    {
        const juce::ScopedLock sl (lock);
        required = requireToken;
        expected = token;
    }
    if (required && ! page && ! remote::tokensMatch (findHeader (request, "X-Auth-Token"), expected))
        return remote::unauthorizedReply();

    juce::String body;
    const char* type = remote::jsonType;

    if (page)
    {
        type = remote::htmlType;
        const juce::ScopedLock sl (lock);
        body = pageHtml;
    }
    else if (target.path == "/state" || target.path == "/state.json")
    {
        const juce::ScopedLock sl (lock);
        body = stateJson;
    }
    else
    {
        auto command = remote::parseCommand (target.path, target.query);
        {
            const juce::ScopedLock sl (lock);
            queue.add (std::move (command));
        }
        body = "{\"ok\":true}";
    }

    if (threadShouldExit())
        return {};

    return remote::okReply (type, body);
}

juce::String RemoteControlServer::findHeader (const juce::String& request, const juce::String& name)
{
    return remote::findHeader (request, name);
}

juce::String RemoteControlServer::normaliseHost (const juce::String& value)
{
    return remote::normaliseHost (value);
}

//==============================================================================
juce::StringArray RemoteControlServer::urlsForAddresses (const juce::StringArray& addresses, int port)
{
    juce::StringArray urls;
    for (const auto& address : addresses)
    {
        const int firstOctet = address.upToFirstOccurrenceOf (".", false, false).getIntValue();
        if (address.isEmpty() || address == "127.0.0.1" || firstOctet >= 224 || address.startsWith ("169.254."))
            continue;
        urls.add ("http://" + address + ":" + juce::String (port));
    }

    if (urls.isEmpty())
        urls.add ("http://127.0.0.1:" + juce::String (port));
    return urls;
}

juce::StringArray RemoteControlServer::getUrls (int port)
{
    return urlsForAddresses (allIPv4Addresses(), port);
}

juce::String RemoteControlServer::getPrimaryLanAddress()
{
    const auto address = platform::primaryLanAddress();
    return address.isNotEmpty() ? address : platform::bestScoredLanAddress (allIPv4Addresses());
}
} // namespace cue
