#pragma once

#include "platform/Network.h"
#include "remote/RemoteCommand.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cue
{
/** The HTTP/1.1 server through which a phone or a control surface on the local network
    reads the show's state and sends commands.

    The server thread ("Quadrell") never touches the show or the engine: it only copies
    the page, the state document and the token, and appends RemoteCommand records to the
    queue, all under `lock`. The message thread writes those texts and takes the queue
    under the same lock (setters below, or the members directly), holding it only for
    the copy or the swap. No socket call is made under the lock.

    Each connection carries one request and is closed after the reply. The thread never
    blocks on a client: every socket is non-blocking and one poll waits on all of them,
    the listener and a wake event together. A GO is acted on at once whatever other
    clients do:
      - every connection is accepted at once, as many as the descriptor limit allows
        (less a reserve for the rest of the program), so none waits in the backlog
        behind idle or slow ones;
      - each request has one deadline from its acceptance (its first byte comes no
        earlier), which its reads never extend, besides the longest silence between
        reads and the write deadline of its reply;
      - when the table is full, or the process is out of descriptors, the connection
        that has waited longest without a complete request is closed to make room
        (when every connection is writing its reply, the oldest of those), once it has
        been open evictionGraceMs: a crowd that reconnects at once turns a table over
        in a few milliseconds, faster than a phone's request may follow its connection,
        so while every such connection is younger the newcomers wait in the backlog
        (see setEvictionGrace).
    A request is acted on only when its Host names this server (see
    remote::hostNamesThisServer): a web page whose name a DNS server points at this
    machine gets the cross-site refusal.

    Threads: start() and stop() come from the message thread. stop() wakes the thread
    through its poll set and waits until it has ended; only then are the listener and
    the connections freed, so nothing is freed under the thread's feet, and a start
    after a stop always finds the old thread gone. */
class RemoteControlServer : public juce::Thread
{
public:
    RemoteControlServer();
    ~RemoteControlServer() override;

    /** (Re)starts listening on every IPv4 interface. Port 0 takes any free port (the
        chosen one is then in `port`). False when the port cannot be bound; the server
        is then stopped. */
    bool start (int newPort);

    /** Stops listening and ends the thread: wakes it and waits for it to end (it ends
        within one pass of its loop; a wait longer than stopWaitMs is logged and goes
        on, as the listener must outlive the thread). Commands not yet taken are
        discarded, so a GO queued before a stop never runs after a later start. */
    void stop();

    /** The most connections served side by side; 0 (the default) takes what the
        descriptor limit allows (see connectionLimitFor). Message thread, before start(). */
    void setConnectionLimit (int limit) noexcept { requestedConnectionLimit = limit; }

    /** How long a connection is kept from being closed to make room (evictionGraceMs
        unless changed; tests lengthen it). Message thread, before start(). */
    void setEvictionGrace (int ms) noexcept { requestedEvictionGraceMs = ms; }

    /** The limit of the running (or last) thread. */
    int getConnectionLimit() const noexcept { return connectionLimit.load (std::memory_order_relaxed); }

    /** Connections closed to make room for new ones since the server was made. */
    std::int64_t getEvictedConnections() const noexcept { return evictedConnections.load (std::memory_order_relaxed); }

    /** Commands refused because the queue was full, since the server was made. */
    std::int64_t getDroppedCommands() const noexcept { return droppedCommands.load (std::memory_order_relaxed); }

    /** The table size for a descriptor limit: the limit less reservedDescriptors,
        between minConnections and maxConnections. */
    static int connectionLimitFor (long descriptorLimit) noexcept;

    //==============================================================================
    // Message-thread helpers over the guarded members.
    void setStateJson (const juce::String& json);
    void setPageHtml (const juce::String& html);
    void setToken (const juce::String& newToken, bool required);

    /** Moves every queued command out, oldest first (at most maxQueuedCommands). */
    juce::Array<RemoteCommand> takeCommands();

    bool isRunning() const noexcept { return running.load() != 0; }

    //==============================================================================
    /** Serves one complete request given as its raw bytes (header block, perhaps with
        more after it) and returns the reply bytes; the empty string means "close without
        a reply" (an incomplete or oversized header block, a null byte in it, or the
        thread asked to exit). `localAddress` is the address the connection arrived at
        (one more name of this server for the Host check). Queues the command of a
        command route. Server thread, or any one thread while the server is stopped. */
    std::string handleRequest (const char* data, std::size_t size, const juce::String& localAddress = {});

    static juce::String findHeader (const juce::String& request, const juce::String& name);
    static juce::String normaliseHost (const juce::String& value);

    /** The phone URLs: "http://<address>:<port>" for every IPv4 address of the machine
        that is not loopback, link-local or multicast; "http://127.0.0.1:<port>" alone
        when none is left. */
    static juce::StringArray getUrls (int port);

    /** getUrls over a given list of addresses. */
    static juce::StringArray urlsForAddresses (const juce::StringArray& addresses, int port);

    /** The one IPv4 address to show: an interface that is up, not loopback and has a
        default gateway, else the first such interface, else the best-scored private
        address; the empty text when the machine has none. */
    static juce::String getPrimaryLanAddress();

    //==============================================================================
    // Timing of one connection, in milliseconds, and the size of the table.
    static constexpr int readWaitMs = 300;          ///< longest silence between reads
    static constexpr int requestDeadlineMs = 1000;  ///< from accept to the complete header block
    static constexpr int writeDeadlineMs = 5000;    ///< from the first byte of the reply to the last
    static constexpr int evictionGraceMs = 50;      ///< no connection is closed for room sooner
    static constexpr int maxReads = 16;             ///< reads per request
    static constexpr int readChunkBytes = 2048;     ///< bytes per read
    static constexpr int minConnections = 64;       ///< the table is never smaller
    static constexpr int maxConnections = 4096;     ///< nor larger (each may hold 18 KB of request)
    static constexpr int reservedDescriptors = 256; ///< left to the rest of the program
    static constexpr int stopWaitMs = 6000;

    /** Commands waiting for the message thread; more are refused (answered 503 and
        counted), so no client can grow the queue, or the work of one timer tick,
        without bound, and none is told that a command was taken when it was not. */
    static constexpr int maxQueuedCommands = 64;

    //==============================================================================
    int port = 8080;                        ///< port of the current or last listener
    std::atomic<int> running { 0 };         ///< 1 while a listener is open (start and stop only)
    /** Set by start() before the thread starts, freed by stop() after it has ended; the
        thread alone uses it in between. */
    std::unique_ptr<juce::StreamingSocket> listener;

    juce::CriticalSection lock;             ///< guards the five members below
    juce::String stateJson { "{}" };
    juce::String pageHtml;
    juce::String token;
    bool requireToken = false;
    juce::Array<RemoteCommand> queue;

private:
    struct Connection;
    struct Reply;
    struct SharedText;

    void run() override;
    bool acceptConnections (std::vector<std::unique_ptr<Connection>>& connections, int limit);
    bool evictOne (std::vector<std::unique_ptr<Connection>>& connections);
    bool handleConnection (Connection& connection, std::int64_t now);
    bool continueWriting (Connection& connection, std::int64_t now);
    Reply makeReply (const char* data, std::size_t size, const juce::String& localAddress);
    juce::StringArray ownAddresses (const juce::String& localAddress);

    platform::WakeEvent wake;               ///< in the thread's poll set: stop() signals it
    int requestedConnectionLimit = 0;
    std::atomic<int> connectionLimit { minConnections };
    int requestedEvictionGraceMs = evictionGraceMs;
    std::atomic<int> evictionGrace { evictionGraceMs };
    std::atomic<std::int64_t> evictedConnections { 0 };
    std::atomic<std::int64_t> droppedCommands { 0 };

    // Server thread only (or the caller of handleRequest while the thread is stopped).
    std::unique_ptr<SharedText> statePayload, pagePayload;
    juce::StringArray machineAddresses;
    std::int64_t machineAddressesAt = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteControlServer)
};
} // namespace cue
