#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cue::test
{
/** A small HTTP/1.1 server on 127.0.0.1 (any free port) for tests of the program's own
    HTTP clients. Every connection carries one request; the reply for a path is set by
    the test, and can stall (send nothing, or stop after part of the body) to stand for
    a server that hangs. Stalled connections stay open until the server is destroyed.

    One thread serves every connection with non-blocking sockets; the setters and the
    counters may be used from any thread. */
class LocalHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        bool sendLength = true;             ///< a Content-Length header with the body's size
        bool stallBeforeReply = false;      ///< read the request, then send nothing at all
        std::int64_t stallAfterBytes = -1;  ///< >= 0: send the headers and this many body bytes, then hold
        bool closeAfterStall = false;       ///< with stallAfterBytes: close the connection instead of holding it
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer (const LocalHttpServer&) = delete;
    LocalHttpServer& operator= (const LocalHttpServer&) = delete;

    /** False when no listening socket could be opened. */
    bool isListening() const noexcept { return listener >= 0; }
    int getPort() const noexcept { return port; }

    /** "http://127.0.0.1:<port>" followed by the path. */
    std::string url (const std::string& path) const;

    /** The reply for one path; a path without a reply gets 404 with an empty body. */
    void setReply (const std::string& path, Reply reply);

    int getRequestCount() const noexcept { return requestCount.load(); }
    /** The header block of the last complete request. */
    std::string getLastRequest() const;
    /** Connections accepted and not yet closed by either side. */
    int getOpenConnections() const noexcept { return openConnections.load(); }

private:
    struct Connection;
    void run();
    bool serve (Connection& c);

    int listener = -1;
    int port = 0;
    int wakePipe[2] { -1, -1 };
    std::atomic<bool> stopping { false };
    std::atomic<int> requestCount { 0 };
    std::atomic<int> openConnections { 0 };
    mutable std::mutex lock;
    std::map<std::string, Reply> replies;
    std::string lastRequest;
    std::thread thread;
};
} // namespace cue::test
