#pragma once

#include <string>
#include <vector>

namespace cue::test
{
/** A plain TCP client for 127.0.0.1, with every wait bounded. */
class RawClient
{
public:
    RawClient() = default;
    ~RawClient();
    RawClient (const RawClient&) = delete;
    RawClient& operator= (const RawClient&) = delete;

    bool connect (int port);
    bool send (const std::string& bytes);
    /** Reads until the server closes or the time-out passes. */
    std::string readAll (int timeoutMs = 5000);
    /** Reads up to n bytes, waiting at most timeoutMs. */
    std::string readSome (std::size_t n, int timeoutMs = 5000);
    /** True when the server has closed (end of stream or reset) within the time-out. */
    bool waitClosed (int timeoutMs, std::string* received = nullptr);
    void shutdownWrite();
    /** Closes with a reset rather than an orderly end. */
    void abort();
    void close();

private:
    int fd = -1;
};

/** A port of 127.0.0.1 that nobody listens on right now; 0 when none could be had. */
int findFreePort();

/** One whole exchange: connect, send, read until the server closes. */
std::string exchangeRequest (int port, const std::string& request, int timeoutMs = 5000);

struct HttpReply
{
    std::string statusLine;
    std::string headerBlock;   ///< header lines after the status line, each ending in CR LF
    std::string body;
    bool complete = false;     ///< the blank line was found
};
HttpReply parseReply (const std::string& bytes);

/** "GET <target> HTTP/1.1" with Host 127.0.0.1:<port>, the given extra header lines
    (each without CR LF) and the blank line. */
std::string getRequest (int port, const std::string& target, const std::vector<std::string>& headers = {});

/** Runs curl with the arguments (bounded by --max-time); stdout in `output`. False when
    curl is missing or does not finish. */
bool runCurl (const std::vector<std::string>& args, std::string& output);
} // namespace cue::test
