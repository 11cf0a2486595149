/*
 * Starts a real RemoteControlServer on a loopback port and talks to it over sockets, using raw
 * clients, curl when it is installed, and crowds of connections. The tests cover routing, exact
 * reply bytes, the cross-site, Host and token guards, the capped command queue, deadlines for slow
 * or stalled clients, eviction from a full connection table, stop and restart, and close-on-exec
 * of its descriptors. The RemoteServer fixture serves a page and a state containing non-ASCII text
 * and records the port the server reports. Tests that need their own limits build a server
 * directly. Commands are seen only by draining takeCommands, so table loops drain after each row
 * to keep the rows independent.
 */
#include "support/HttpTestClient.h"
#include "support/ConnectionFlood.h"

#include "platform/Text.h"
#include "remote/RemoteControlServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace cue
{
using test::exchangeRequest;
using test::getRequest;
using test::parseReply;
using test::RawClient;

namespace
{
// Truncates the high-resolution millisecond counter to an integer. Only differences between two
// readings are used, as bounds on elapsed time.
std::int64_t msNow()
{
    return (std::int64_t) juce::Time::getMillisecondCounterHiRes();
}

std::string headerLine (const std::string& name, const std::string& value)
{
    return name + ": " + value + "\r\n";
}
} // namespace

/** A running server on a free port of 127.0.0.1 with its own page and state. */
class RemoteServer : public ::testing::Test
{
protected:
    // Port 0 lets the system pick a free port, and the chosen one is read back from server.port. A
    // failed ASSERT here ends the test before its body runs.
    void SetUp() override
    {
        server.setPageHtml (page);
        server.setStateJson (state);
        ASSERT_TRUE (server.start (0));
        port = server.port;
        ASSERT_GT (port, 0);
    }

    // Sends one request built by test::getRequest for this port and returns the raw reply bytes.
    std::string get (const std::string& target, const std::vector<std::string>& headers = {})
    {
        return exchangeRequest (port, getRequest (port, target, headers));
    }

    // The Host value that names this server.
    std::string host() const { return "127.0.0.1:" + std::to_string (port); }

    // The page and state contain characters that take two or three bytes in UTF-8.
    // ContentLengthCountsUtf8Bytes relies on that, since it checks that the byte count is larger
    // than the character count.
    const juce::String page { CUE_TEXT ("<!doctype html><title>Dálkové ovládání</title>") };
    const juce::String state { CUE_TEXT ("{\"cue\":\"Přestávka – hudba\",\"row\":3}") };
    RemoteControlServer server;
    int port = 0;
};

// "/", "/index.html" and a bare "GET" serve the page. "/state" and "/state.json" serve the state
// whatever the method, query or body. Every other path is queued verbatim as a command and
// answered {"ok":true}, including unknown paths, upper case and a trailing slash.
TEST_F (RemoteServer, RoutesAndRepliesWithARawClient)
{
    struct Case
    {
        std::string request;
        juce::String body;
        const char* type;
        bool queues;
        // Filled in the field order path, row, db, id, to, dbText, and read only when queues is
        // true.
        RemoteCommand command;
    };
    const auto json = "application/json; charset=utf-8";
    const auto html = "text/html; charset=utf-8";
    const std::string h = headerLine ("Host", host());
    const Case cases[] = {
        { "GET / HTTP/1.1\r\n" + h + "\r\n", page, html, false, {} },
        { "GET /index.html HTTP/1.1\r\n" + h + "\r\n", page, html, false, {} },
        { "GET\r\n\r\n", page, html, false, {} },
        { "GET /state HTTP/1.1\r\n" + h + "\r\n", state, json, false, {} },
        { "GET /state.json?x=1 HTTP/1.1\r\n" + h + "\r\n", state, json, false, {} },
        { "POST /state HTTP/1.1\r\n" + h + "Content-Length: 3\r\n\r\nabc", state, json, false, {} },
        { "GET /go HTTP/1.1\r\n" + h + "\r\n", "{\"ok\":true}", json, true, { "/go", -1, 0.0, "", "", "" } },
        { "GET /select?row=3&row=5 HTTP/1.1\r\n" + h + "\r\n", "{\"ok\":true}", json, true, { "/select", 5, 0.0, "", "", "" } },
        { "PUT /master?db=-12.5 HTTP/1.1\r\n\r\n", "{\"ok\":true}", json, true, { "/master", -1, -12.5, "", "", "-12.5" } },
        { "GET /jingle/play?id=ab%20cd&to=jingles HTTP/1.1\r\n\r\n", "{\"ok\":true}", json, true,
          { "/jingle/play", -1, 0.0, "ab cd", "jingles", "" } },
        { "GET /x?id=a+b HTTP/1.1\r\n\r\n", "{\"ok\":true}", json, true, { "/x", -1, 0.0, "a b", "", "" } },
        { "GET /GO HTTP/1.1\r\n\r\n", "{\"ok\":true}", json, true, { "/GO", -1, 0.0, "", "", "" } },
        { "GET /go/ HTTP/1.1\r\n\r\n", "{\"ok\":true}", json, true, { "/go/", -1, 0.0, "", "", "" } },
        { "GET /no/such/route HTTP/1.1\r\n\r\n", "{\"ok\":true}", json, true, { "/no/such/route", -1, 0.0, "", "", "" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        const auto reply = parseReply (exchangeRequest (port, c.request));
        ASSERT_TRUE (reply.complete);
        EXPECT_EQ (reply.statusLine, "HTTP/1.1 200 OK");
        // The header block excludes the status line and must match in full, order included.
        EXPECT_EQ (reply.headerBlock, "Content-Type: " + std::string (c.type) + "\r\nContent-Length: "
                                          + std::to_string (c.body.getNumBytesAsUTF8())
                                          + "\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n");
        EXPECT_EQ (reply.body, c.body.toStdString());

        const auto queued = server.takeCommands();
        ASSERT_EQ (queued.size(), c.queues ? 1 : 0);
        if (c.queues)
        {
            EXPECT_EQ (queued[0].path, c.command.path);
            EXPECT_EQ (queued[0].row, c.command.row);
            EXPECT_DOUBLE_EQ (queued[0].db, c.command.db);
            EXPECT_EQ (queued[0].id, c.command.id);
            EXPECT_EQ (queued[0].to, c.command.to);
            EXPECT_EQ (queued[0].dbText, c.command.dbText);
        }
    }
}

TEST_F (RemoteServer, ContentLengthCountsUtf8Bytes)
{
    const auto reply = parseReply (get ("/state"));
    ASSERT_TRUE (reply.complete);
    // Confirms the state has multi-byte characters, without which the check below would prove
    // nothing.
    EXPECT_GT (state.getNumBytesAsUTF8(), (size_t) state.length());
    EXPECT_NE (reply.headerBlock.find ("Content-Length: " + std::to_string (state.getNumBytesAsUTF8()) + "\r\n"),
               std::string::npos);
    EXPECT_EQ (reply.body.size(), state.getNumBytesAsUTF8());
}

// --include makes curl print the status line and headers as well, so parseReply can split them.
// The later calls print only the body.
TEST_F (RemoteServer, ServesCurl)
{
    std::string out;
    if (! test::runCurl ({ "--include", "http://127.0.0.1:" + std::to_string (port) + "/state" }, out))
        GTEST_SKIP() << "curl is not available";

    const auto reply = parseReply (out);
    ASSERT_TRUE (reply.complete) << out;
    EXPECT_EQ (reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ (reply.body, state.toStdString());

    ASSERT_TRUE (test::runCurl ({ "http://127.0.0.1:" + std::to_string (port) + "/"}, out));
    EXPECT_EQ (out, page.toStdString());

    // The POST body is ignored, and of the two row values the last one, 9, is taken.
    ASSERT_TRUE (test::runCurl ({ "-X", "POST", "--data", "ignored",
                                  "http://127.0.0.1:" + std::to_string (port) + "/jingle/play?id=a%20b&row=2&row=9" },
                                out));
    EXPECT_EQ (out, "{\"ok\":true}");
    const auto queued = server.takeCommands();
    ASSERT_EQ (queued.size(), 1);
    EXPECT_EQ (queued[0].path, "/jingle/play");
    EXPECT_EQ (queued[0].id, "a b");
    EXPECT_EQ (queued[0].row, 9);
}

// Origin must equal the server's own scheme, host and port, with the scheme compared without case.
// Referer is compared the same way, ignoring its path and fragment. Any one mismatching header
// rejects the request, even when another header matches. Sec-Fetch-Site passes only "none" and
// "same-origin", compared without case. "/" and "/index.html" skip these checks, while "/state"
// does not.
TEST_F (RemoteServer, CrossSiteRequestsAreRejected)
{
    struct Case
    {
        const char* target;
        std::vector<std::string> headers;
        bool allowed;
    };
    const std::string self = "http://" + host();
    const Case cases[] = {
        { "/go", {}, true },                                          // a control surface or curl
        { "/go", { "Origin: " + self }, true },
        { "/go", { "Origin: HTTP://127.0.0.1:" + std::to_string (port) }, true },
        { "/go", { "Origin: http://evil.example" }, false },
        { "/go", { "Origin: http://127.0.0.1:1" }, false },            // another port is another site
        { "/go", { "Origin: null" }, false },
        { "/go", { "Origin: NULL" }, false },
        { "/go", { "Referer: " + self + "/index.html#t=x" }, true },
        { "/go", { "Referer: http://evil.example/page" }, false },
        { "/go", { "Origin: " + self, "Referer: http://evil.example/" }, false },
        { "/go", { "Sec-Fetch-Site: cross-site" }, false },           // an image link on a stranger's page
        { "/go", { "sec-fetch-site: Cross-Site" }, false },
        { "/go", { "Sec-Fetch-Site: same-origin", "Origin: " + self }, true },
        { "/go", { "Sec-Fetch-Site: none" }, true },                  // typed into the address bar
        { "/go", { "Sec-Fetch-Site: same-origin" }, true },           // the phone page's own requests
        { "/go", { "Sec-Fetch-Site: same-site" }, false },            // a page of another port of this host
        { "/go", { "Sec-Fetch-Site: Same-Site" }, false },
        { "/go", { "Sec-Fetch-Site: same-site", "Origin: " + self }, false },
        { "/go", { "Sec-Fetch-Site: something-new" }, false },        // only the labels known to be safe pass
        { "/state", { "Sec-Fetch-Site: same-site" }, false },
        { "/", { "Sec-Fetch-Site: same-site" }, true },
        { "/state", { "Origin: http://evil.example" }, false },
        { "/", { "Origin: http://evil.example", "Sec-Fetch-Site: cross-site" }, true }, // the page is exempt
        { "/index.html", { "Origin: null" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.target) + " " + (c.headers.empty() ? "" : c.headers.front()));
        const auto bytes = get (c.target, c.headers);
        if (c.allowed)
        {
            EXPECT_EQ (parseReply (bytes).statusLine, "HTTP/1.1 200 OK");
        }
        else
        {
            // The rejection is compared byte for byte: it has no CORS or no-store header.
            EXPECT_EQ (bytes, "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json; charset=utf-8\r\n"
                              "Content-Length: 39\r\nConnection: close\r\n\r\n{\"error\":\"cross-site request rejected\"}");
        }
        // Of the allowed rows, only the /go ones queue a command.
        const bool queues = c.allowed && std::string (c.target) == "/go";
        EXPECT_EQ (server.takeCommands().size(), queues ? 1 : 0);
    }
}

// The header name is matched without case, the token value with case. The page is served without a
// token, and a cross-site rejection comes before the token check.
TEST_F (RemoteServer, TokenGuardsEverythingButThePage)
{
    server.setToken ("Secret123", true);

    struct Case
    {
        const char* target;
        std::vector<std::string> headers;
        const char* status;
    };
    const Case cases[] = {
        { "/state", {}, "HTTP/1.1 401 Unauthorized" },
        { "/state", { "X-Auth-Token: secret123" }, "HTTP/1.1 401 Unauthorized" },
        { "/state", { "X-Auth-Token: Secret12" }, "HTTP/1.1 401 Unauthorized" },
        { "/state", { "x-auth-token: Secret123" }, "HTTP/1.1 200 OK" },
        { "/go", {}, "HTTP/1.1 401 Unauthorized" },
        { "/go", { "X-Auth-Token: Secret123" }, "HTTP/1.1 200 OK" },
        { "/go", { "X-Auth-Token: Secret123", "Origin: null" }, "HTTP/1.1 403 Forbidden" }, // cross-site comes first
        { "/", {}, "HTTP/1.1 200 OK" },
        { "/index.html", {}, "HTTP/1.1 200 OK" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.target) + " " + (c.headers.empty() ? "" : c.headers.front()));
        const auto reply = parseReply (get (c.target, c.headers));
        EXPECT_EQ (reply.statusLine, c.status);
        if (reply.statusLine == "HTTP/1.1 401 Unauthorized")
        {
            EXPECT_EQ (reply.body, "{\"error\":\"unauthorized\"}");
        }
    }
    EXPECT_EQ (server.takeCommands().size(), 1); // only the /go that carried the token

    // Passing false turns the token requirement off while keeping the value.
    server.setToken ("Secret123", false);
    EXPECT_EQ (parseReply (get ("/state")).statusLine, "HTTP/1.1 200 OK");

    server.setToken ({}, true); // required but never set: nobody gets in
    EXPECT_EQ (parseReply (get ("/go", { "X-Auth-Token:" })).statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_TRUE (server.takeCommands().isEmpty());
}

// The body is built until it reaches at least 400 KiB, so it cannot go out in a single small
// write. The reply must arrive complete and equal byte for byte. The curl check runs only when
// curl is present.
TEST_F (RemoteServer, LargeStateArrivesWhole)
{
    juce::String big;
    {
        juce::MemoryOutputStream out;
        out << "{\"cues\":[";
        for (int i = 0; out.getDataSize() < 400 * 1024; ++i)
            out << (i > 0 ? "," : "") << "{\"n\":" << i << ",\"name\":\"" << CUE_TEXT ("Žluťoučký kůň") << "\"}";
        out << "]}";
        big = out.toUTF8();
    }
    server.setStateJson (big);

    const auto reply = parseReply (get ("/state"));
    ASSERT_TRUE (reply.complete);
    EXPECT_EQ (reply.body.size(), big.getNumBytesAsUTF8());
    EXPECT_TRUE (reply.body == big.toStdString());

    std::string out;
    if (test::runCurl ({ "http://127.0.0.1:" + std::to_string (port) + "/state.json" }, out))
    {
        EXPECT_TRUE (out == big.toStdString()) << "curl received " << out.size() << " bytes";
    }
}

TEST_F (RemoteServer, ClientLeavingMidReplyDoesNotEndTheProcess)
{
    // A 4 MiB reply ensures the server is still sending when the client resets.
    server.setStateJson (juce::String::repeatedString ("x", 4 * 1024 * 1024));

    // A client that ended its side after the request and then resets is the case where
    // a plain send raises SIGPIPE, which would end the whole program.
    for (int round = 0; round < 4; ++round)
    {
        RawClient client;
        ASSERT_TRUE (client.connect (port));
        ASSERT_TRUE (client.send (getRequest (port, "/state")));
        // Even rounds half-close the client's side first, and odd rounds do not, so both orders of
        // closing are covered.
        if (round % 2 == 0)
            client.shutdownWrite();
        ASSERT_EQ (client.readSome (16).size(), 16u); // the reply has begun
        client.abort();                                // reset with megabytes still to send
    }

    // Still here, and still serving.
    const auto reply = parseReply (get ("/go"));
    EXPECT_EQ (reply.body, "{\"ok\":true}");
}

// Three connections that never finish a header block: one half-closed, one silent, and one past
// the limit. Each must be closed within 5 s without a single reply byte, and none may queue its
// /go.
TEST_F (RemoteServer, CutRequestsAreNeverActedOn)
{
    {
        RawClient client; // ends its side before the blank line
        ASSERT_TRUE (client.connect (port));
        ASSERT_TRUE (client.send ("GET /go HTTP/1.1\r\nHost: " + host() + "\r\n"));
        client.shutdownWrite();
        std::string received;
        EXPECT_TRUE (client.waitClosed (5000, &received));
        EXPECT_EQ (received, "");
    }
    {
        RawClient client; // stops sending before its Origin header
        ASSERT_TRUE (client.connect (port));
        ASSERT_TRUE (client.send ("GET /go HTTP/1.1\r\nHost: " + host() + "\r\n"));
        // This client neither finishes nor closes, so the server must close the connection by
        // itself.
        std::string received;
        EXPECT_TRUE (client.waitClosed (5000, &received));
        EXPECT_EQ (received, "");
    }
    {
        RawClient client; // more than the header limit without an end
        ASSERT_TRUE (client.connect (port));
        client.send ("GET /go HTTP/1.1\r\nX-Filler: " + std::string (20000, 'a') + "\r\n\r\n");
        std::string received;
        EXPECT_TRUE (client.waitClosed (5000, &received));
        EXPECT_EQ (received, "");
    }
    EXPECT_TRUE (server.takeCommands().isEmpty());
}

// Measures a fresh /go against requestDeadlineMs while the slow connections are open, then waits
// for each slow one to be closed. The trickler sends one byte every 100 ms, so its /panic never
// completes before the deadline, and only the /go is queued.
TEST_F (RemoteServer, SlowClientsDoNotHoldUpOthers)
{
    // Five idle connections and one that trickles a request a byte at a time.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 5; ++i)
    {
        idle.push_back (std::make_unique<RawClient>());
        ASSERT_TRUE (idle.back()->connect (port));
    }

    RawClient trickler;
    ASSERT_TRUE (trickler.connect (port));
    std::atomic<bool> stopTrickle { false };
    std::thread trickle ([&] {
        const std::string request = getRequest (port, "/panic");
        // The loop ends early when the server has closed the connection (a failed send) or when
        // the test has finished waiting.
        for (size_t i = 0; i < request.size() && ! stopTrickle; ++i)
        {
            if (! trickler.send (request.substr (i, 1)))
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    });

    // Gives the slow connections time to be accepted and the trickle time to start before the /go
    // is timed.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto before = msNow();
    const auto reply = parseReply (get ("/go"));
    const auto elapsed = msNow() - before;

    EXPECT_EQ (reply.body, "{\"ok\":true}");
    EXPECT_LT (elapsed, RemoteControlServer::requestDeadlineMs) << "a well-behaved client waited " << elapsed << " ms";

    // The slow ones are cut off by their deadlines without any action.
    for (auto& c : idle)
        EXPECT_TRUE (c->waitClosed (RemoteControlServer::requestDeadlineMs + 4000));
    std::string fromTrickler;
    EXPECT_TRUE (trickler.waitClosed (RemoteControlServer::requestDeadlineMs + 4000, &fromTrickler));
    EXPECT_EQ (fromTrickler, "");
    stopTrickle = true;
    trickle.join();

    const auto queued = server.takeCommands();
    ASSERT_EQ (queued.size(), 1);
    EXPECT_EQ (queued[0].path, "/go");
}

// An 8 MiB reply fills the socket after the client reads 16 bytes. A /go from another client must
// still finish within requestDeadlineMs, and the stalled client must then get a reply that ends
// short.
TEST_F (RemoteServer, AClientThatStopsReadingIsCutOffWithoutHoldingUpOthers)
{
    const auto big = juce::String::repeatedString ("y", 8 * 1024 * 1024);
    server.setStateJson (big);

    RawClient stalled;
    ASSERT_TRUE (stalled.connect (port));
    ASSERT_TRUE (stalled.send (getRequest (port, "/state")));
    ASSERT_EQ (stalled.readSome (16).size(), 16u); // the reply has begun; now it reads no more
    const auto stalledAt = msNow();

    const auto before = msNow();
    EXPECT_EQ (parseReply (get ("/go")).body, "{\"ok\":true}");
    EXPECT_LT (msNow() - before, RemoteControlServer::requestDeadlineMs);

    // Once its write deadline has passed the server gives up on it: what was already on
    // its way arrives, then the stream ends short of the whole reply.
    const auto waitMs = RemoteControlServer::writeDeadlineMs + 200 - (msNow() - stalledAt);
    if (waitMs > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
    std::string rest;
    EXPECT_TRUE (stalled.waitClosed (10000, &rest));
    // Fewer bytes than the whole reply arrived, counting the 16 read earlier.
    EXPECT_LT (rest.size() + 16, big.getNumBytesAsUTF8());
    EXPECT_EQ (server.takeCommands().size(), 1);
}

TEST_F (RemoteServer, ManyConcurrentClientsAreAllServed)
{
    // A burst of states and commands from several clients at once, more commands than
    // the queue holds while nobody drains it: every request is answered, and a command is
    // answered as taken exactly when it was queued; the rest are refused, and counted.
    constexpr int clients = 8, requestsEach = 25;
    std::mutex lock;
    std::set<int> taken, refused;
    std::atomic<int> states { 0 }, other { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < requestsEach; ++i)
            {
                // Each request gets a unique row (t * 25 + i), so the sets can tell exactly which
                // commands were taken or refused.
                const int row = t * requestsEach + i;
                const bool command = i % 2 == 0;
                const auto reply = parseReply (exchangeRequest (port, getRequest (port, command ? "/select?row=" + std::to_string (row) : "/state")));
                // The sets are shared by every client thread, so each insert holds the mutex.
                const auto note = [&] (std::set<int>& rows) {
                    const std::lock_guard<std::mutex> held (lock);
                    rows.insert (row);
                };
                if (! command && reply.statusLine == "HTTP/1.1 200 OK" && reply.body == state.toStdString())
                    ++states;
                else if (command && reply.statusLine == "HTTP/1.1 200 OK" && reply.body == "{\"ok\":true}")
                    note (taken);
                else if (command && reply.statusLine == "HTTP/1.1 503 Service Unavailable")
                    note (refused);
                else
                    ++other;
            }
        });
    for (auto& t : threads)
        t.join();

    // Even values of i are commands, which is 13 of the 25 requests per client, so 8 * 13 = 104
    // commands and 200 - 104 = 96 states. The static_assert makes sure 104 exceeds the queue cap.
    constexpr int commands = clients * ((requestsEach + 1) / 2);
    static_assert (commands > RemoteControlServer::maxQueuedCommands);
    EXPECT_EQ (states.load(), clients * requestsEach - commands);
    EXPECT_EQ (other.load(), 0) << "an answer that is neither taken nor refused";
    EXPECT_EQ ((int) (taken.size() + refused.size()), commands);

    std::set<int> queuedRows;
    for (const auto& command : server.takeCommands())
        queuedRows.insert (command.row);
    // Exactly maxQueuedCommands are queued, they are the same rows that were answered as taken,
    // and the dropped counter equals the number refused.
    EXPECT_EQ (queuedRows.size(), (size_t) RemoteControlServer::maxQueuedCommands);
    EXPECT_EQ (queuedRows, taken) << "a command answered as taken is one that was queued, and only those";
    EXPECT_EQ (server.getDroppedCommands(), (std::int64_t) refused.size());
}

// The queue is filled exactly to the cap, and each of the next 6 requests gets a 503 with no
// no-store header and adds to the dropped counter.
TEST_F (RemoteServer, TheQueueIsCappedAndTheCommandsBeyondAreRefused)
{
    constexpr int sent = RemoteControlServer::maxQueuedCommands + 6;
    for (int i = 0; i < RemoteControlServer::maxQueuedCommands; ++i)
        ASSERT_EQ (parseReply (get ("/select?row=" + std::to_string (i))).body, "{\"ok\":true}");
    for (int i = RemoteControlServer::maxQueuedCommands; i < sent; ++i)
        EXPECT_EQ (get ("/select?row=" + std::to_string (i)),
                   "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 30\r\n"
                   "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n{\"error\":\"command queue full\"}");
    EXPECT_EQ (server.getDroppedCommands(), sent - RemoteControlServer::maxQueuedCommands);

    // The oldest stay, in order; the latest are the ones refused.
    const auto queued = server.takeCommands();
    ASSERT_EQ (queued.size(), RemoteControlServer::maxQueuedCommands);
    for (int i = 0; i < queued.size(); ++i)
        EXPECT_EQ (queued[i].row, i);

    // Once taken, there is room again.
    EXPECT_EQ (parseReply (get ("/go")).body, "{\"ok\":true}");
    EXPECT_EQ (server.takeCommands().size(), 1);
    // Draining the queue does not reset the dropped counter.
    EXPECT_EQ (server.getDroppedCommands(), sent - RemoteControlServer::maxQueuedCommands);
}

// An idle client and one that sent only a request line must not hold up stop: it must return
// within stopWaitMs, close both connections, and stop listening.
TEST_F (RemoteServer, StopWithAClientConnectedReturnsPromptly)
{
    RawClient idle;
    ASSERT_TRUE (idle.connect (port));
    RawClient half;
    ASSERT_TRUE (half.connect (port));
    ASSERT_TRUE (half.send ("GET /go HTTP/1.1\r\n"));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    const auto before = msNow();
    server.stop();
    EXPECT_LT (msNow() - before, RemoteControlServer::stopWaitMs);
    EXPECT_FALSE (server.isRunning());
    EXPECT_TRUE (idle.waitClosed (2000));
    EXPECT_TRUE (half.waitClosed (2000));

    RawClient late;
    EXPECT_FALSE (late.connect (port)); // nobody listens any more
}

// Stop empties the command queue but keeps the page and state, and the server can listen on the
// same port again right away.
TEST_F (RemoteServer, StopDiscardsQueuedCommandsButKeepsTheTexts)
{
    EXPECT_EQ (parseReply (get ("/go")).body, "{\"ok\":true}");
    server.stop();
    EXPECT_TRUE (server.takeCommands().isEmpty());

    ASSERT_TRUE (server.start (port)); // the same port again at once
    EXPECT_TRUE (server.isRunning());
    EXPECT_EQ (parseReply (get ("/state")).body, state.toStdString());
    EXPECT_EQ (parseReply (get ("/")).body, page.toStdString());
}

// Calling start on a server that is already running succeeds, and the server still serves on the
// same port.
TEST_F (RemoteServer, RestartOnARunningServerKeepsServing)
{
    ASSERT_TRUE (server.start (port));
    EXPECT_EQ (parseReply (get ("/state")).body, state.toStdString());
}

// With FD_CLOEXEC set, a program started with exec does not inherit the listening socket.
TEST_F (RemoteServer, ListenerIsNotInheritedByChildPrograms)
{
    ASSERT_NE (server.listener, nullptr);
    const int flags = fcntl (server.listener->getRawSocketHandle(), F_GETFD);
    ASSERT_GE (flags, 0);
    EXPECT_NE (flags & FD_CLOEXEC, 0);
}

TEST_F (RemoteServer, OnlyRequestsWhoseHostNamesThisServerAreActedOn)
{
    // An address of this machine that is not loopback, when it has one.
    juce::String lan;
    // Keeps the last address found that is not loopback or unspecified. When there is none, the
    // LAN row is left out.
    for (const auto& address : juce::IPAddress::getAllAddresses (false))
        if (! address.toString().startsWith ("127.") && address.toString() != "0.0.0.0")
            lan = address.toString();

    const auto p = std::to_string (port);
    struct Case
    {
        std::string target;
        std::vector<std::string> headers;   // without Host when the first is empty
        bool allowed;
    };
    // Unlike the cross-site check, the Host check also covers "/", so a foreign Host gets 403 even
    // for the page and even when its Origin agrees with it.
    std::vector<Case> cases {
        // A page whose name a DNS server pointed here: its Origin matches its own Host.
        { "/go", { "Host: evil.example:" + p, "Origin: http://evil.example:" + p }, false },
        { "/state", { "Host: evil.example:" + p, "Origin: http://evil.example:" + p }, false },
        { "/state", { "Host: evil.example:" + p }, false },
        { "/", { "Host: evil.example:" + p }, false },
        { "/go", { "Host: localhost:" + p }, true },
        { "/go", { "Host: [::1]:" + p }, true },
        { "/go", { "Host: 127.0.0.1" }, true },
        { "/go", {}, true },                 // no Host at all: not a browser
    };
    if (lan.isNotEmpty())
        cases.push_back ({ "/go", { "Host: " + lan.toStdString() + ":" + p }, true });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target + " " + (c.headers.empty() ? std::string ("(no Host)") : c.headers.front()));
        // Built by hand rather than with getRequest, so that Host can be replaced or left out.
        std::string request = "GET " + c.target + " HTTP/1.1\r\n";
        for (const auto& h : c.headers)
            request += h + "\r\n";
        request += "\r\n";

        const auto bytes = exchangeRequest (port, request);
        if (c.allowed)
        {
            EXPECT_EQ (parseReply (bytes).statusLine, "HTTP/1.1 200 OK");
        }
        else
        {
            EXPECT_EQ (bytes, "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json; charset=utf-8\r\n"
                              "Content-Length: 39\r\nConnection: close\r\n\r\n{\"error\":\"cross-site request rejected\"}");
        }
        EXPECT_EQ (server.takeCommands().size(), c.allowed && c.target == "/go" ? 1 : 0);
    }
}

// Finds the server's descriptors by scanning /proc/self/fd and keeping the IPv4 sockets whose
// local port is the server's. The client's socket has a different local port, and other
// descriptors fail getsockname. The scan repeats for up to 10 s, because the server accepts the
// connection on its own time, until both the listener and the accepted socket appear.
TEST_F (RemoteServer, AcceptedConnectionsAreNotInheritedByChildPrograms)
{
    RawClient idle;
    ASSERT_TRUE (idle.connect (port));

    // This process's descriptors of the server's port: the listener and, once the
    // server has taken it, the accepted connection (the client's has another port).
    const auto serverSide = [this]
    {
        std::vector<int> found;
        for (const auto& entry : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                                             juce::File::FollowSymlinks::no))
        {
            const int fd = entry.getFileName().getIntValue();
            sockaddr_in address {};
            socklen_t length = sizeof (address);
            if (::getsockname (fd, (sockaddr*) &address, &length) == 0 && address.sin_family == AF_INET
                && ntohs (address.sin_port) == port)
                found.push_back (fd);
        }
        return found;
    };

    std::vector<int> handles;
    for (const auto until = msNow() + 10000; msNow() < until && handles.size() < 2;)
    {
        handles = serverSide();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_GE (handles.size(), 2u);
    for (const int fd : handles)
        EXPECT_NE (fcntl (fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
}

TEST (RemoteServerFlood, AGoIsServedWhileACrowdFillsTheTable)
{
    // A thousand idle connections and two hundred that trickle a byte every 250 ms, each
    // opened again as soon as the server closes it; the table holds fewer, so it is
    // full and newcomers push out whoever has waited longest without a request.
    constexpr int idle = 1000, trickling = 200, table = 300;
    // Both ends of every connection live in this process, so 2 * 1200 descriptors plus headroom
    // are needed, which comes to 2656.
    if (test::ConnectionFlood::raiseDescriptorLimit (8192) < 2 * (idle + trickling) + 256)
        GTEST_SKIP() << "the descriptor limit is too low for the crowd";

    RemoteControlServer server;
    server.setConnectionLimit (table);
    ASSERT_TRUE (server.start (0));
    const int port = server.port;

    test::ConnectionFlood flood (port, idle, trickling, 250);
    flood.start();
    // Waits up to 30 s for all 1200 connections to be open at once and for at least 100 evictions,
    // which shows the table of 300 is full and turning over.
    for (const auto until = msNow() + 30000; msNow() < until && (flood.getMostOpen() < idle + trickling || server.getEvictedConnections() < 100);)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_EQ (flood.getMostOpen(), idle + trickling);
    ASSERT_GE (server.getEvictedConnections(), 100) << "the table never filled";

    // Each GO gets through the crowd within the second the operator is promised. The
    // benchmark's figure is a few milliseconds, some 30 ms with the machine's cores
    // twice over-committed; a first-come queue behind the crowd took seconds.
    constexpr int gos = 5;
    for (int i = 0; i < gos; ++i)
    {
        const auto before = msNow();
        // The generous 20 s timeout means a slow reply is measured and reported rather than cut
        // off.
        const auto reply = parseReply (exchangeRequest (port, getRequest (port, "/go"), 20000));
        const auto elapsed = msNow() - before;
        EXPECT_EQ (reply.body, "{\"ok\":true}") << i;
        EXPECT_LT (elapsed, 1000) << "GO " << i << " waited " << elapsed << " ms behind the crowd";
    }
    flood.stop();

    const auto queued = server.takeCommands();
    // Only the GOs are queued, because no connection in the crowd ever completes a request.
    ASSERT_EQ (queued.size(), gos) << "the crowd never completes a request";
    for (const auto& command : queued)
        EXPECT_EQ (command.path, "/go");
}

// With a limit of 4 and a grace of 2000 ms, none of the nine connections may be evicted within the
// first 500 ms. The phone's /go must still succeed, and each of the five newcomers must later get
// a place.
TEST (RemoteServerFlood, AConnectionIsNotClosedForRoomWithinItsGrace)
{
    // A full table of four idle connections, then a phone that connects but has not
    // sent its request yet when five newcomers arrive: the oldest four and then the
    // phone would make room for them at once. Within its grace the phone is kept and
    // the newcomers wait until a place is free.
    RemoteControlServer server;
    server.setConnectionLimit (4);
    server.setEvictionGrace (2000);
    ASSERT_TRUE (server.start (0));
    const int port = server.port;

    std::vector<std::unique_ptr<test::RawClient>> crowd;
    const auto connectOne = [&] {
        crowd.push_back (std::make_unique<test::RawClient>());
        return crowd.back()->connect (port);
    };
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (connectOne());
    test::RawClient phone;
    ASSERT_TRUE (phone.connect (port));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (connectOne());

    // Time for a server without the grace to have pushed the phone out.
    for (const auto until = msNow() + 500; msNow() < until && server.getEvictedConnections() < 5;)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (server.getEvictedConnections(), 0) << "closed for room within the grace";

    ASSERT_TRUE (phone.send (getRequest (port, "/go")));
    EXPECT_EQ (parseReply (phone.readAll (10000)).body, "{\"ok\":true}");
    EXPECT_EQ (server.takeCommands().size(), 1);

    // Every newcomer got in (and, sending nothing, was closed at its deadline).
    for (size_t i = 4; i < crowd.size(); ++i)
        EXPECT_TRUE (crowd[i]->waitClosed (20000)) << "newcomer " << i - 4 << " never got a place";
}

// The table size is the descriptor count minus reservedDescriptors, clamped between minConnections
// and maxConnections. 0 and 256 clamp to the minimum, 1024 gives 1024 - reservedDescriptors, and
// large counts clamp to the maximum.
TEST (RemoteServerLimits, TheTableFollowsTheDescriptorLimit)
{
    const std::pair<long, int> cases[] = {
        { 0, RemoteControlServer::minConnections },
        { 256, RemoteControlServer::minConnections },
        { 1024, 1024 - RemoteControlServer::reservedDescriptors },
        { 20000, RemoteControlServer::maxConnections },
        { 1L << 30, RemoteControlServer::maxConnections },
    };
    for (const auto& [descriptors, expected] : cases)
        EXPECT_EQ (RemoteControlServer::connectionLimitFor (descriptors), expected) << descriptors;
}

TEST (RemoteServerStop, AStopWhileAReplyIsStuckOnASlowClientReturnsAndAStartAfterItServes)
{
    RemoteControlServer server;
    // A 16 MiB page makes the reply block on a client that stops reading.
    server.setPageHtml (juce::String::repeatedString ("p", 16 * 1024 * 1024));

    for (int round = 0; round < 3; ++round)
    {
        // The first round takes a free port and later rounds reuse it, showing that each stop
        // releases the port.
        ASSERT_TRUE (server.start (round == 0 ? 0 : server.port));
        const int port = server.port;

        // A client that asks for the big page and reads no more than a few bytes: the
        // server's socket fills and the reply waits on it.
        RawClient slow;
        ASSERT_TRUE (slow.connect (port));
        ASSERT_TRUE (slow.send (getRequest (port, "/")));
        ASSERT_EQ (slow.readSome (16).size(), 16u);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        const auto before = msNow();
        server.stop();
        EXPECT_LT (msNow() - before, RemoteControlServer::writeDeadlineMs) << "the stop waited for the slow client";
        EXPECT_FALSE (server.isRunning());
        EXPECT_EQ (server.listener, nullptr);
        std::string rest;
        EXPECT_TRUE (slow.waitClosed (10000, &rest));

        // Started again on the same port, it serves at once.
        ASSERT_TRUE (server.start (port));
        EXPECT_EQ (parseReply (exchangeRequest (port, getRequest (port, "/go"))).body, "{\"ok\":true}");
        EXPECT_EQ (server.takeCommands().size(), 1);
        server.stop();
    }
}

// A port that is already in use, or outside 0 to 65535, makes start fail and leaves the server not
// running. server.port still records the port that was asked for, and a later start(0) shows that
// a failed start leaves the server able to start.
TEST (RemoteServerStart, TakenPortFails)
{
    juce::StreamingSocket other;
    ASSERT_TRUE (other.createListener (0));
    const int taken = other.getBoundPort();

    RemoteControlServer server;
    EXPECT_FALSE (server.start (taken));
    EXPECT_FALSE (server.isRunning());
    EXPECT_EQ (server.port, taken);

    EXPECT_FALSE (server.start (-1));
    EXPECT_FALSE (server.start (70000));
    EXPECT_FALSE (server.isRunning());

    ASSERT_TRUE (server.start (0));
    EXPECT_TRUE (server.isRunning());
}
} // namespace cue
