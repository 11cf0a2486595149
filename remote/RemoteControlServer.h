#pragma once

#include "remote/RemoteCommand.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>

namespace cue
{
/** The HTTP/1.1 server through which a phone or a control surface on the local network
    reads the show's state and sends commands.

    The server thread ("Quadrell") never touches the show or the engine: it only copies
    the page, the state document and the token, and appends RemoteCommand records to the
    queue, all under `lock`. The message thread writes those texts and takes the queue
    under the same lock (setters below, or the members directly), holding it only for
    the copy or the swap. No socket call is made under the lock.

    Each connection carries one request and is closed after the reply. The thread serves
    many connections side by side, each with its own deadlines, so a phone with bad
    Wi-Fi or a stranger's idle connection never holds up another client's GO. */
class RemoteControlServer : public juce::Thread
{
public:
    RemoteControlServer();
    ~RemoteControlServer() override;

    /** (Re)starts listening on every IPv4 interface. Port 0 takes any free port (the
        chosen one is then in `port`). False when the port cannot be bound; the server
        is then stopped. */
    bool start (int newPort);

    /** Stops listening and ends the thread (at most 6 s). Commands not yet taken are
        discarded, so a GO queued before a stop never runs after a later start. */
    void stop();

    //==============================================================================
    // Message-thread helpers over the guarded members.
    void setStateJson (const juce::String& json);
    void setPageHtml (const juce::String& html);
    void setToken (const juce::String& newToken, bool required);

    /** Moves every queued command out, oldest first. */
    juce::Array<RemoteCommand> takeCommands();

    bool isRunning() const noexcept { return running.load() != 0; }

    //==============================================================================
    /** Serves one complete request given as its raw bytes (header block, perhaps with
        more after it) and returns the reply bytes; the empty string means "close without
        a reply" (an incomplete or oversized header block, a null byte in it, or the
        thread asked to exit). Queues the command of a command route. */
    std::string handleRequest (const char* data, std::size_t size);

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
    // Timing of one connection, in milliseconds.
    static constexpr int readWaitMs = 300;          ///< longest silence between reads
    static constexpr int requestDeadlineMs = 1000;  ///< from accept to the complete header block
    static constexpr int writeDeadlineMs = 5000;    ///< from the first byte of the reply to the last
    static constexpr int maxReads = 16;             ///< reads per request
    static constexpr int readChunkBytes = 2048;     ///< bytes per read
    static constexpr int maxConnections = 64;       ///< served side by side; more wait in the backlog
    static constexpr int stopWaitMs = 6000;

    //==============================================================================
    int port = 8080;                        ///< port of the current or last listener
    std::atomic<int> running { 0 };         ///< 1 while a listener is open (start and stop only)
    std::unique_ptr<juce::StreamingSocket> listener;  ///< used by the server thread while running

    juce::CriticalSection lock;             ///< guards the five members below
    juce::String stateJson { "{}" };
    juce::String pageHtml;
    juce::String token;
    bool requireToken = false;
    juce::Array<RemoteCommand> queue;

private:
    struct Connection;

    void run() override;
    void acceptConnections (std::vector<std::unique_ptr<Connection>>& connections);
    bool handleConnection (Connection& connection, std::int64_t now);
    bool continueWriting (Connection& connection, std::int64_t now);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteControlServer)
};
} // namespace cue
