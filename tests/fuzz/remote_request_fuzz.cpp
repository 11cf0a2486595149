// Fuzzes the remote control's request handling: header-block detection, UTF-8 decoding,
// header lookup, host normalisation, the cross-site and token checks, query parsing and
// reply building, through the same entry point the server thread uses.
#include "remote/RemoteControlServer.h"
#include "remote/RemoteRequest.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
cue::RemoteControlServer& server()
{
    static auto* s = [] {
        auto* created = new cue::RemoteControlServer();
        created->setStateJson ("{\"state\":1}");
        created->setPageHtml ("<html></html>");
        return created;
    }();
    return *s;
}

void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& s = server();
    const auto* bytes = reinterpret_cast<const char*> (data);

    // The first byte, when present, decides whether the token is required.
    s.setToken ("Secret123", size > 0 && (data[0] & 1) != 0);

    const auto reply = s.handleRequest (bytes, size);
    const auto headerEnd = cue::remote::findHeaderBlockEnd (bytes, size);
    check (reply.empty() || headerEnd > 0);

    if (! reply.empty())
    {
        // Every reply is one of the four forms, and its length header tells the truth.
        check (reply.rfind ("HTTP/1.1 200 OK\r\n", 0) == 0 || reply.rfind ("HTTP/1.1 401 Unauthorized\r\n", 0) == 0
               || reply.rfind ("HTTP/1.1 403 Forbidden\r\n", 0) == 0
               || reply.rfind ("HTTP/1.1 503 Service Unavailable\r\n", 0) == 0);
        const auto blockEnd = reply.find ("\r\n\r\n");
        check (blockEnd != std::string::npos);
        const auto lengthAt = reply.find ("Content-Length: ");
        check (lengthAt != std::string::npos && lengthAt < blockEnd);
        const auto declared = std::strtoull (reply.c_str() + lengthAt + 16, nullptr, 10);
        check (declared == reply.size() - (blockEnd + 4));
    }

    for (const auto& command : s.takeCommands())
        check (std::isfinite (command.db));

    // The parsing pieces on their own, over the decoded text.
    const auto text = cue::remote::decodeRequestText (bytes, size);
    const auto target = cue::remote::parseRequestTarget (text);
    (void) cue::remote::parseCommand (target.path, target.query);
    (void) cue::remote::isCrossSiteRequest (text);
    const auto host = cue::remote::normaliseHost (cue::remote::findHeader (text, "Host"));
    check (host == host.trim() && host == host.toLowerCase());
    (void) cue::remote::tokensMatch (cue::remote::findHeader (text, "X-Auth-Token"), "Secret123");
    return 0;
}
