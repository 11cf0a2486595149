#include "remote/RemoteControlServer.h"

#include "platform/Clock.h"
#include "platform/Network.h"
#include "remote/RemoteRequest.h"

#include <algorithm>
#include <cerrno>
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
    explicit Connection (const platform::AcceptedConnection& accepted) : socket (accepted.handle), localAddress (accepted.localAddress) {}
    ~Connection() { platform::closeSocket (socket); }
    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    const int socket;
    const juce::String localAddress;
    std::string received;
    int reads = 0;
    std::int64_t acceptedAt = 0;
    std::int64_t lastReadAt = 0;

    bool writing = false;
    std::string head;
    std::shared_ptr<const std::string> body;
    std::size_t sent = 0;
    std::int64_t writeStartedAt = 0;

    int handle() const noexcept { return socket; }

    std::size_t replySize() const noexcept { return head.size() + (body != nullptr ? body->size() : 0); }

    /** One deadline per request, counted from its acceptance: reads never move it. */
    std::int64_t deadline() const noexcept
    {
        if (writing)
            return writeStartedAt + writeDeadlineMs;
        return std::min (acceptedAt + requestDeadlineMs, lastReadAt + readWaitMs);
    }
};

/** A reply: its head and a body that many connections may share (the state document
    of a large show is sent to every phone without a copy per connection). An empty
    head means "close without a reply". */
struct RemoteControlServer::Reply
{
    std::string head;
    std::shared_ptr<const std::string> body;
};

/** The UTF-8 bytes of a text the message thread hands over, made once per new text. */
struct RemoteControlServer::SharedText
{
    juce::String source; // holds the text, so that its address names it while cached
    std::shared_ptr<const std::string> bytes;

    std::shared_ptr<const std::string> of (const juce::String& text)
    {
        if (bytes == nullptr || text.getCharPointer().getAddress() != source.getCharPointer().getAddress())
        {
            source = text;
            bytes = std::make_shared<const std::string> (text.toStdString());
        }
        return bytes;
    }
};

RemoteControlServer::RemoteControlServer()
    : juce::Thread ("Quadrell"), statePayload (std::make_unique<SharedText>()), pagePayload (std::make_unique<SharedText>())
{
}

RemoteControlServer::~RemoteControlServer()
{
    stop();
}

int RemoteControlServer::connectionLimitFor (long descriptors) noexcept
{
    return (int) juce::jlimit<long> (minConnections, maxConnections, descriptors - reservedDescriptors);
}

bool RemoteControlServer::start (int newPort)
{
    stop();

    port = newPort;
    if (! juce::isPositiveAndBelow (newPort, 65536) || ! wake.isValid())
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

    connectionLimit.store (requestedConnectionLimit > 0 ? requestedConnectionLimit
                                                        : connectionLimitFor (platform::descriptorLimit (1024)),
                           std::memory_order_relaxed);
    evictionGrace.store (requestedEvictionGraceMs, std::memory_order_relaxed);
    wake.drain();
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
    wake.signal();

    // The thread never blocks on a client and its poll includes the wake event, so it
    // ends within one pass of its loop. Only then may the listener go.
    while (! waitForThreadToExit (stopWaitMs))
        juce::Logger::writeToLog ("Ferrolin: the remote control thread is slow to stop");

    listener.reset();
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
    // After a failed accept (the process or the system out of descriptors with nothing
    // to close, or a full table whose connections are all within their grace) the
    // listener rests this long instead of waking the loop at once again.
    constexpr int acceptPauseMs = 20;

    const int limit = connectionLimit.load (std::memory_order_relaxed);
    const int listenHandle = listener->getRawSocketHandle();
    std::vector<std::unique_ptr<Connection>> connections; // oldest first
    std::vector<platform::SocketWatch> watches;
    connections.reserve ((size_t) limit);
    watches.reserve ((size_t) limit + 2);
    std::int64_t acceptPausedUntil = 0;

    while (! threadShouldExit())
    {
        auto now = nowMs();
        const bool accepting = now >= acceptPausedUntil;
        std::int64_t timeout = accepting ? 1000 : acceptPausedUntil - now;
        for (const auto& c : connections)
            timeout = std::min (timeout, std::max<std::int64_t> (0, c->deadline() - now));

        watches.clear();
        watches.push_back ({ wake.getHandle(), true, false });
        if (accepting)
            watches.push_back ({ listenHandle, true, false });
        const auto first = watches.size();
        for (const auto& c : connections)
            watches.push_back ({ c->handle(), ! c->writing, c->writing });

        if (platform::waitForSockets (watches, (int) timeout) < 0)
        {
            sleep (10);
            continue;
        }
        if (threadShouldExit())
            break;
        if (watches[0].readable)
            wake.drain();

        // Connections first, then new ones: a request that has arrived is served before
        // any newcomer could push its connection out of the table.
        now = nowMs();
        for (size_t i = 0; i < connections.size(); ++i)
        {
            auto& c = *connections[i];
            const auto& w = watches[first + i];
            bool keep;
            if (c.writing)
                keep = w.writable ? continueWriting (c, now) : now < c.deadline();
            else
                keep = (w.readable ? handleConnection (c, now) : true) && (c.writing || now < c.deadline());

            if (! keep)
                connections[i].reset(); // closes the socket
        }
        connections.erase (std::remove (connections.begin(), connections.end(), nullptr), connections.end());

        if (accepting && watches[1].readable && ! acceptConnections (connections, limit))
            acceptPausedUntil = nowMs() + acceptPauseMs;
    }
    // Leaving closes every connection without a reply.
}

bool RemoteControlServer::evictOne (std::vector<std::unique_ptr<Connection>>& connections)
{
    if (connections.empty())
        return false;

    // The one that has waited longest without a complete request, once it has had the
    // grace to send one (the table is oldest first, so when that one is younger, all
    // are); when every one is writing its reply (its command is queued already), the
    // oldest of those.
    auto victim = std::find_if (connections.begin(), connections.end(), [] (const auto& c) { return ! c->writing; });
    if (victim == connections.end())
        victim = connections.begin();
    else if (nowMs() - (*victim)->acceptedAt < evictionGrace.load (std::memory_order_relaxed))
        return false;

    connections.erase (victim);
    evictedConnections.fetch_add (1, std::memory_order_relaxed);
    return true;
}

bool RemoteControlServer::acceptConnections (std::vector<std::unique_ptr<Connection>>& connections, int limit)
{
    // At most a quarter of the table per pass: a connection accepted in this pass is
    // read in the next one before so many newcomers could push it out.
    const int batch = std::max (16, limit / 4);
    const int listenHandle = listener->getRawSocketHandle();

    for (int accepted = 0; accepted < batch;)
    {
        if ((int) connections.size() >= limit && ! evictOne (connections))
            return false;

        const auto next = platform::acceptConnection (listenHandle);

        if (next.handle >= 0)
        {
            auto c = std::make_unique<Connection> (next);
            c->acceptedAt = c->lastReadAt = nowMs();
            connections.push_back (std::move (c));
            ++accepted;
            continue;
        }

        switch (next.error)
        {
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                return true; // nothing more waiting

            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // Out of descriptors: make room as for a full table, or rest a moment.
                if (! evictOne (connections))
                    return false;
                break;

            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                break; // that one is gone; take the next

            default:
                return false;
        }
    }
    return true;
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

    auto reply = makeReply (c.received.data(), c.received.size(), c.localAddress);
    if (reply.head.empty())
        return false;

    c.received = {};
    c.head = std::move (reply.head);
    c.body = std::move (reply.body);
    c.writing = true;
    c.writeStartedAt = now;
    return continueWriting (c, now);
}

bool RemoteControlServer::continueWriting (Connection& c, std::int64_t now)
{
    const auto total = c.replySize();

    while (c.sent < total)
    {
        long n;
        if (c.sent < c.head.size())
            n = platform::sendAvailable (c.handle(), c.head.data() + c.sent, c.head.size() - c.sent,
                                         c.body != nullptr ? c.body->data() : nullptr, c.body != nullptr ? c.body->size() : 0);
        else
            n = platform::sendAvailable (c.handle(), c.body->data() + (c.sent - c.head.size()), total - c.sent);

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
juce::StringArray RemoteControlServer::ownAddresses (const juce::String& localAddress)
{
    // This machine's addresses change rarely (a new lease, a cable): looked up again
    // after a few seconds. The connection's own address is always among them.
    constexpr std::int64_t refreshMs = 5000;
    const auto now = nowMs();

    if (machineAddressesAt < 0 || now - machineAddressesAt > refreshMs)
    {
        machineAddresses.clearQuick();
        for (const bool ipv6 : { false, true })
            for (const auto& address : juce::IPAddress::getAllAddresses (ipv6))
                machineAddresses.addIfNotAlreadyThere (address.toString().upToFirstOccurrenceOf ("%", false, false));
        machineAddressesAt = now;
    }

    auto addresses = machineAddresses;
    if (localAddress.isNotEmpty())
        addresses.add (localAddress);
    return addresses;
}

RemoteControlServer::Reply RemoteControlServer::makeReply (const char* data, std::size_t size, const juce::String& localAddress)
{
    const auto headerEnd = remote::findHeaderBlockEnd (data, size);
    if (headerEnd == 0 || std::memchr (data, 0, headerEnd) != nullptr)
        return {};

    // Only the header block is read: a body never supplies a header.
    const auto request = remote::decodeRequestText (data, headerEnd);
    const auto target = remote::parseRequestTarget (request);
    const bool page = remote::isPagePath (target.path);

    // A name that is not this server's is a page that a DNS server pointed here.
    if (! remote::hostNamesThisServer (findHeader (request, "Host"), ownAddresses (localAddress)))
        return { remote::forbiddenReply(), nullptr };

    if (! page && remote::isCrossSiteRequest (request))
        return { remote::forbiddenReply(), nullptr };

    bool required;
    juce::String expected;
    {
        const juce::ScopedLock sl (lock);
        required = requireToken;
        expected = token;
    }
    if (required && ! page && ! remote::tokensMatch (findHeader (request, "X-Auth-Token"), expected))
        return { remote::unauthorizedReply(), nullptr };

    static const auto okBody = std::make_shared<const std::string> ("{\"ok\":true}");
    std::shared_ptr<const std::string> body;
    const char* type = remote::jsonType;

    if (page)
    {
        type = remote::htmlType;
        juce::String text;
        {
            const juce::ScopedLock sl (lock);
            text = pageHtml;
        }
        body = pagePayload->of (text);
    }
    else if (target.path == "/state" || target.path == "/state.json")
    {
        juce::String text;
        {
            const juce::ScopedLock sl (lock);
            text = stateJson;
        }
        body = statePayload->of (text);
    }
    else
    {
        auto command = remote::parseCommand (target.path, target.query);
        bool queued = false;
        {
            const juce::ScopedLock sl (lock);
            if (queue.size() < maxQueuedCommands)
            {
                queue.add (std::move (command));
                queued = true;
            }
        }
        if (! queued)
        {
            droppedCommands.fetch_add (1, std::memory_order_relaxed);
            return { threadShouldExit() ? std::string() : remote::queueFullReply(), nullptr };
        }
        body = okBody;
    }

    if (threadShouldExit())
        return {};

    return { remote::okReplyHead (type, body->size()), body };
}

std::string RemoteControlServer::handleRequest (const char* data, std::size_t size, const juce::String& localAddress)
{
    const auto reply = makeReply (data, size, localAddress);
    if (reply.head.empty() || reply.body == nullptr)
        return reply.head;
    return reply.head + *reply.body;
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
