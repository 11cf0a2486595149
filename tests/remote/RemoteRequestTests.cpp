/*
 * Checks the request-parsing helpers one table of cases at a time, then passes whole request
 * buffers to a server's handleRequest with no socket involved, so that the exact reply bytes can
 * be compared. Each table row pairs an input with its expected result, and the input is streamed
 * into the failure message so that a failing row names itself. The helpers are pure functions of
 * their arguments. The RequestHandling fixture builds a fresh server for each test, so a token set
 * or a command queued in one test never reaches another.
 */
#include "platform/Text.h"
#include "remote/RemoteControlServer.h"
#include "remote/RemoteRequest.h"

#include <gtest/gtest.h>

#include <climits>

namespace cue::remote
{
// Header names match without regard to case ("HOST", "X-Auth-Token"), and values are trimmed on
// both sides, so "   abc  " yields "abc". A header that is absent or has an empty value yields an
// empty string, and the request line itself is never read as a header.
TEST (RemoteRequestParsing, FindHeader)
{
    const juce::String request ("GET /go HTTP/1.1\r\n"
                                "Host: 192.168.1.20:8770\r\n"
                                "x-auth-token:   abc  \r\n"
                                ": nameless\r\n"
                                "Origin:\r\n"
                                "Referer : http://h/p\r\n"
                                "Host: second\r\n"
                                "\r\n");
    const std::pair<const char*, const char*> cases[] = {
        { "Host", "192.168.1.20:8770" }, // the first matching line wins
        { "HOST", "192.168.1.20:8770" },
        { "X-Auth-Token", "abc" },
        { "Origin", "" },
        { "Referer", "http://h/p" },     // the name is trimmed before the colon
        { "", "" },                      // a colon at index 0 never names a header
        { "Missing", "" },
        { "GET /go HTTP/1.1", "" },
    };
    for (auto [name, expected] : cases)
        EXPECT_EQ (findHeader (request, name), juce::String (expected)) << name;

    // "C" is found only because a lone CR ends the "B" line, just as a lone LF ends the "A" line.
    EXPECT_EQ (findHeader ("A: 1\nB: 2\rC: 3", "C"), "3"); // bare LF and CR end lines too
}

TEST (RemoteRequestParsing, NormaliseHost)
{
    const std::pair<const char*, const char*> cases[] = {
        { "192.168.1.20:8770", "192.168.1.20:8770" },
        { "http://192.168.1.20:8770", "192.168.1.20:8770" },
        { "  HTTP://Example.COM:80/path/x?q=1 ", "example.com:80" },
        { "https://a.b/c://d", "a.b" },
        { "host/", "host" },
        { "/only/path", "" },
        { "", "" },
        { "ftp://", "" },
    };
    for (auto [value, expected] : cases)
        EXPECT_EQ (normaliseHost (value), juce::String (expected)) << value;
}

// The path is the second whitespace-separated word, and runs of spaces count as one gap. The query
// is everything after the first "?", so "/a?b?c" splits into "/a" and "b?c". When there is no
// second word the path falls back to "/".
TEST (RemoteRequestParsing, RequestTarget)
{
    struct Case
    {
        const char* request;
        const char* path;
        const char* query;
    };
    const Case cases[] = {
        { "GET /go HTTP/1.1\r\n\r\n", "/go", "" },
        { "POST /select?row=3&x HTTP/1.1\r\n", "/select", "row=3&x" },
        { "GET /a?b?c HTTP/1.0\r\n", "/a", "b?c" },
        { "GET\r\n\r\n", "/", "" },         // one word: the page
        { "", "/", "" },
        { "GET  /spaced  HTTP/1.1\r\n", "/spaced", "" },
        { "GET /%47O HTTP/1.1\r\n", "/%47O", "" }, // never percent-decoded
    };
    for (const auto& c : cases)
    {
        const auto target = parseRequestTarget (c.request);
        EXPECT_EQ (target.path, juce::String (c.path)) << c.request;
        EXPECT_EQ (target.query, juce::String (c.query)) << c.request;
    }
}

// Query values are percent-decoded with "+" read as a space, multi-byte UTF-8 escapes recombine
// into one character, and malformed escapes stay literal ("%zz%"). Keys are case-sensitive. When a
// key repeats, the last occurrence wins even if it is invalid: "row=3&row=abc" gives -1, not 3.
TEST (RemoteRequestParsing, CommandQuery)
{
    struct Case
    {
        const char* query;
        int row;
        double db;
        juce::String id;
        juce::String to;
    };
    // Row must be a whole 32-bit integer after trimming, with only "-" allowed as a sign.
    // 2147483647 passes but one more is rejected rather than wrapped. Db is lenient about trailing
    // text ("+3.5dB" reads 3.5) but reads 0 for anything non-finite, hexadecimal or underflowing.
    const Case cases[] = {
        { "", -1, 0.0, "", "" },
        { "row=3&row=5", 5, 0.0, "", "" },
        { "db=-12.5", -1, -12.5, "", "" },
        { "to=jingles", -1, 0.0, "", "jingles" },
        { "id=ab%20cd", -1, 0.0, "ab cd", "" },
        { "id=a+b&to=x%2By", -1, 0.0, "a b", "x+y" },
        { "id=%C5%BElu%C5%A5", -1, 0.0, CUE_TEXT ("žluť"), "" },
        { "id=50%25&to=%zz%", -1, 0.0, "50%", "%zz%" },
        { "ROW=4", -1, 0.0, "", "" },                 // keys keep their case
        // A row is a whole integer or none (-1), as "/select" acts on it: anything that
        // is not one in full selects nothing.
        { "row=7&other=1&&=&row", -1, 0.0, "", "" },  // a bare "row" part is no row
        { "row=3&row=abc", -1, 0.0, "", "" },
        { "row=%2012%20", 12, 0.0, "", "" },          // spaces around it are allowed
        { "row=-7", -7, 0.0, "", "" },
        { "row=2147483647", INT_MAX, 0.0, "", "" },
        { "row=2147483648", -1, 0.0, "", "" },
        { "row=-2147483649", -1, 0.0, "", "" },
        { "row=99999999999999999999", -1, 0.0, "", "" },
        { "row= 12abc", -1, 0.0, "", "" },
        { "row=1.0", -1, 0.0, "", "" },
        { "row=1e2", -1, 0.0, "", "" },
        { "row=%2B3", -1, 0.0, "", "" },              // a sign "+"
        { "row=+3", 3, 0.0, "", "" },                 // "+" is a space: " 3"
        { "row=3+4", -1, 0.0, "", "" },               // "3 4"
        { "row=0x1", -1, 0.0, "", "" },
        { "row=", -1, 0.0, "", "" },
        { "db=nan", -1, 0.0, "", "" },
        { "db=1e999", -1, 0.0, "", "" },
        // Numbers past a double's range are infinite and so 0, never a wrapped value
        // (the framework's reader made 10 of the first).
        { "db=1e4294967297", -1, 0.0, "", "" },
        { "db=-1e999", -1, 0.0, "", "" },
        { "db=1e-400", -1, 0.0, "", "" },
        { "db=0x10", -1, 0.0, "", "" },
        { "db=1e308", -1, 1e308, "", "" },
        { "db=+3.5dB", -1, 3.5, "", "" },
        { "db=%20-.5", -1, -0.5, "", "" },
        { "id=first&id=second", -1, 0.0, "second", "" },
        { "to=a=b", -1, 0.0, "", "a=b" },
    };
    for (const auto& c : cases)
    {
        // The path argument is copied into the command unchanged, whatever the query holds.
        const auto command = parseCommand ("/go", c.query);
        EXPECT_EQ (command.path, "/go");
        EXPECT_EQ (command.row, c.row) << c.query;
        EXPECT_DOUBLE_EQ (command.db, c.db) << c.query;
        EXPECT_EQ (command.id, c.id) << c.query;
        EXPECT_EQ (command.to, c.to) << c.query;
    }
}

// Accepted hosts are an empty Host, any 127.x.y.z, "localhost" in any case, ::1 bracketed or bare,
// and the server's own addresses with IPv6 compared without case. An optional port must be digits
// that fit a port number. Suffixed names, a trailing dot, malformed IPv4 and unbalanced brackets
// are all refused.
TEST (RemoteRequestParsing, HostNamesThisServer)
{
    const juce::StringArray own { "192.168.1.20", "10.0.0.7", "fe80::1" };
    struct Case
    {
        const char* host;
        bool ours;
    };
    const Case cases[] = {
        { "", true },                        // no Host: no browser sent it
        { "127.0.0.1", true },
        { "127.0.0.1:8770", true },
        { "127.1.2.3:80", true },
        { "localhost", true },
        { "LocalHost:8770", true },
        { "[::1]:8770", true },
        { "[::1]", true },
        { "::1", true },
        { "192.168.1.20:8770", true },
        { " 10.0.0.7 ", true },
        { "[FE80::1]:8770", true },
        { "evil.example", false },           // a rebound name
        { "evil.example:8770", false },
        { "localhost.evil.example", false },
        { "127.0.0.1.evil.example", false },
        { "192.168.1.21:8770", false },
        { "192.168.1.20:", false },
        { "192.168.1.20:87a", false },
        { "192.168.1.20:123456", false },
        { "127.0.0.256", false },
        { "127.0.0", false },
        { "[::1", false },
        { "[::1]x", false },
        { "[::2]:8770", false },
        { "localhost.", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hostNamesThisServer (c.host, own), c.ours) << "'" << c.host << "'";
}

// dbText is the decoded text of the last db value, never the parsed number. "db=-12.5&db=1e999"
// keeps "1e999" even though db reads 0, and "+6" decodes to " 6" with no trimming.
TEST (RemoteRequestParsing, CommandKeepsTheDbTextAsSent)
{
    // The lenient db above is for show; the master reads the text.
    struct Case
    {
        const char* query;
        juce::String dbText;
    };
    const Case cases[] = {
        { "", "" },
        { "row=3&row=abc", "" },
        { "db=-12.5&db=1e999", "1e999" },
        { "row=%2012&db=+6", " 6" },
        { "row&db=", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseCommand ("/master", c.query).dbText, c.dbText) << c.query;
}

// Tokens match only when they are equal in full and in case. An empty expected token matches
// nothing, not even an empty given token.
TEST (RemoteRequestParsing, TokensMatch)
{
    struct Case
    {
        const char* given;
        const char* expected;
        bool match;
    };
    const Case cases[] = {
        { "Secret123", "Secret123", true }, { "secret123", "Secret123", false },
        { "Secret12", "Secret123", false }, { "Secret1234", "Secret123", false },
        { "", "Secret123", false },         { "", "", false }, // an empty token opens nothing
        { "x", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tokensMatch (c.given, c.expected), c.match) << c.given << " / " << c.expected;
}

// The result is the offset just past the CRLF CRLF, which is where the body starts (size - 4 here,
// before "body"). A result of 0 means no complete block: the terminator is not yet in the first 20
// bytes, the block ends with bare LFs, or the block is too long.
TEST (RemoteRequestParsing, HeaderBlockEnd)
{
    const std::string complete = "GET / HTTP/1.1\r\nHost: h\r\n\r\nbody";
    EXPECT_EQ (findHeaderBlockEnd (complete.data(), complete.size()), complete.size() - 4);
    EXPECT_EQ (findHeaderBlockEnd (complete.data(), 20), 0u);

    const std::string bareLf = "GET / HTTP/1.1\n\n";
    EXPECT_EQ (findHeaderBlockEnd (bareLf.data(), bareLf.size()), 0u);

    // The filler alone is maxHeaderBytes long, so the block passes the limit even though its
    // terminator is present.
    std::string oversized = "GET / HTTP/1.1\r\nX: " + std::string (maxHeaderBytes, 'a') + "\r\n\r\n";
    EXPECT_EQ (findHeaderBlockEnd (oversized.data(), oversized.size()), 0u);

    std::string exact = "GET / HTTP/1.1\r\nX: ";
    // The padding is maxHeaderBytes minus the 19-byte prefix minus the 4-byte terminator, so the
    // whole block is exactly maxHeaderBytes long. Being accepted shows that the limit is
    // inclusive.
    exact += std::string (maxHeaderBytes - exact.size() - 4, 'a') + "\r\n\r\n";
    ASSERT_EQ (exact.size(), maxHeaderBytes);
    EXPECT_EQ (findHeaderBlockEnd (exact.data(), exact.size()), maxHeaderBytes);
}

// Invalid bytes in one header do not throw away the ASCII around them, and valid UTF-8 still
// decodes to its character.
TEST (RemoteRequestParsing, DecodeKeepsAsciiOfInvalidUtf8)
{
    const char bytes[] = "GET /go HTTP/1.1\r\nHost: h\xff\xfe\r\n\r\n";
    const auto text = decodeRequestText (bytes, sizeof (bytes) - 1);
    EXPECT_TRUE (text.startsWith ("GET /go HTTP/1.1\r\nHost: h"));
    EXPECT_TRUE (text.endsWith ("\r\n\r\n"));

    const char utf8[] = "GET /x HTTP/1.1\r\nX: \xc5\xbe\r\n\r\n";
    EXPECT_EQ (findHeader (decodeRequestText (utf8, sizeof (utf8) - 1), "X"), CUE_TEXT ("ž"));
}

//==============================================================================
// Whole requests through the server's request handling, without sockets.

class RequestHandling : public ::testing::Test
{
protected:
    // Passes the raw bytes to the server and returns the reply bytes it would write. An empty
    // string means the server sends nothing at all.
    std::string handle (const std::string& request) { return server.handleRequest (request.data(), request.size()); }

    RemoteControlServer server;
};

// A 200 reply carries the CORS and no-store headers. A 403 carries neither, and a 401 carries CORS
// without no-store. The header order is fixed, so the replies are compared byte for byte.
TEST_F (RequestHandling, ReplyBytesAreExact)
{
    server.setStateJson (CUE_TEXT ("{\"name\":\"Přestávka\"}"));
    server.setPageHtml ("<html></html>");

    EXPECT_EQ (handle ("GET /state HTTP/1.1\r\nHost: 127.0.0.1:8770\r\n\r\n"),
               std::string ("HTTP/1.1 200 OK\r\n"
                            "Content-Type: application/json; charset=utf-8\r\n"
                            "Content-Length: 22\r\n" // 20 characters, "ř" and "á" take two bytes
                            "Access-Control-Allow-Origin: *\r\n"
                            "Cache-Control: no-store\r\n"
                            "Connection: close\r\n"
                            "\r\n")
                   + "{\"name\":\"P\xc5\x99\x65st\xc3\xa1vka\"}");

    EXPECT_EQ (handle ("GET / HTTP/1.1\r\n\r\n"),
               "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 13\r\n"
               "Access-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n<html></html>");

    // A literal "null" Origin is refused even when the request has no Host header.
    EXPECT_EQ (handle ("GET /go HTTP/1.1\r\nOrigin: null\r\n\r\n"),
               "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 39\r\n"
               "Connection: close\r\n\r\n{\"error\":\"cross-site request rejected\"}");

    server.setToken ("t", true);
    // With a token required, a /go without one gets 401 and queues nothing.
    EXPECT_EQ (handle ("GET /go HTTP/1.1\r\n\r\n"),
               "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 24\r\n"
               "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n{\"error\":\"unauthorized\"}");
    EXPECT_TRUE (server.takeCommands().isEmpty());
}

// None of these buffers holds a complete and acceptable header block, so each gets no reply at all
// (not even an error), and no command is queued.
TEST_F (RequestHandling, IncompleteOrUnsafeBlocksGetNothing)
{
    static const char nullByte[] = "GET /go HTTP/1.1\r\nX: \0\r\nOrigin: http://evil\r\n\r\n";
    // The explicit length keeps the embedded null byte and the Origin line after it. Built from
    // the char pointer alone, the string would end at the null byte.
    const std::string withNull (nullByte, sizeof (nullByte) - 1);
    const std::string cases[] = {
        "GET /go HTTP/1.1\r\nHost: 127.0.0.1:8770\r\n",            // cut before the end of the headers
        "GET /go HTTP/1.1\r\nHost: 127.0.0.1:8770\r\n\r",
        "GET /go HTTP/1.1\n\n",                        // bare line feeds never end the block
        withNull, // a null byte before Origin
        "GET /go HTTP/1.1\r\nX: " + std::string (20000, 'a') + "\r\n\r\n",
        "",
    };
    for (const auto& request : cases)
        EXPECT_EQ (handle (request), "") << request.substr (0, 40);
    EXPECT_TRUE (server.takeCommands().isEmpty());
}

// Headers are searched only before the blank line. A token in the body does not authenticate, and
// an "Origin: null" in the body does not cause a rejection, so only the second request queues a
// command.
TEST_F (RequestHandling, BodyNeverSuppliesHeaders)
{
    server.setToken ("secret", true);
    EXPECT_EQ (handle ("POST /go HTTP/1.1\r\nHost: 127.0.0.1:8770\r\n\r\nX-Auth-Token: secret\r\n").substr (0, 12), "HTTP/1.1 401");
    EXPECT_EQ (handle ("POST /go HTTP/1.1\r\nHost: 127.0.0.1:8770\r\nX-Auth-Token: secret\r\n\r\nOrigin: null\r\n").substr (0, 12),
               "HTTP/1.1 200");
    EXPECT_EQ (server.takeCommands().size(), 1);
}

TEST (RemoteUrls, SkipsLoopbackLinkLocalAndMulticast)
{
    // Link-local, multicast and empty entries are dropped. The loopback address is still listed
    // here, where it is the only one left, and the surviving addresses keep their order.
    EXPECT_EQ (RemoteControlServer::urlsForAddresses ({ "127.0.0.1", "169.254.10.1", "239.1.1.1", "", "224.0.0.1" }, 8770),
               juce::StringArray ("http://127.0.0.1:8770"));
    EXPECT_EQ (RemoteControlServer::urlsForAddresses ({ "10.0.0.5", "169.254.10.1", "192.168.1.20", "239.1.1.1" }, 80),
               juce::StringArray ({ "http://10.0.0.5:80", "http://192.168.1.20:80" }));

    // getUrls reads the machine's real addresses, so only the form of each URL can be checked.
    for (const auto& url : RemoteControlServer::getUrls (8770))
    {
        EXPECT_TRUE (url.startsWith ("http://") && url.endsWith (":8770")) << url;
        EXPECT_FALSE (url.contains ("169.254.")) << url;
    }
}
} // namespace cue::remote
