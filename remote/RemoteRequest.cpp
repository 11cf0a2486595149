#include "remote/RemoteRequest.h"

#include "model/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace cue::remote
{
std::size_t findHeaderBlockEnd (const char* data, std::size_t size, std::size_t maxBytes) noexcept
{
    const std::size_t limit = std::min (size, maxBytes);
    for (std::size_t i = 0; i + 4 <= limit; ++i)
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
            return i + 4;
    return 0;
}

juce::String decodeRequestText (const char* data, std::size_t size)
{
    if (size == 0)
        return {};

    if (juce::CharPointer_UTF8::isValidString (data, (int) size))
        return juce::String::fromUTF8 (data, (int) size);

    juce::String text;
    text.preallocateBytes (size * 3);
    for (std::size_t i = 0; i < size; ++i)
    {
        const auto byte = (unsigned char) data[i];
        text += (juce::juce_wchar) (byte < 0x80 ? byte : 0xfffd);
    }
    return text;
}

juce::String findHeader (const juce::String& request, const juce::String& name)
{
    for (const auto& line : juce::StringArray::fromLines (request))
    {
        const int colon = line.indexOfChar (':');
        if (colon >= 1 && line.substring (0, colon).trim().equalsIgnoreCase (name))
            return line.substring (colon + 1).trim();
    }
    return {};
}

juce::String normaliseHost (const juce::String& value)
{
    auto host = value.trim();
    if (host.contains ("://"))
        host = host.fromFirstOccurrenceOf ("://", false, false);
    return host.upToFirstOccurrenceOf ("/", false, false).trim().toLowerCase();
}

RequestTarget parseRequestTarget (const juce::String& request)
{
    auto words = juce::StringArray::fromTokens (request.upToFirstOccurrenceOf ("\r\n", false, false), " ", "");
    words.removeEmptyStrings();

    const auto target = words.size() < 2 ? juce::String ("/") : words[1];
    return { target.upToFirstOccurrenceOf ("?", false, false), target.fromFirstOccurrenceOf ("?", false, false) };
}

bool isPagePath (const juce::String& path)
{
    return path == "/" || path == "/index.html";
}

namespace
{
/** Four decimal numbers of at most 255 with dots, the first 127. */
bool isIPv4Loopback (const juce::String& host)
{
    juce::StringArray parts;
    parts.addTokens (host, ".", {});
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;
    return true;
}
} // namespace

bool hostNamesThisServer (const juce::String& hostHeader, const juce::StringArray& ownAddresses)
{
    const auto value = hostHeader.trim().toLowerCase();
    if (value.isEmpty())
        return true;

    juce::String host, port;
    if (value.startsWithChar ('['))
    {
        const auto close = value.indexOfChar (']');
        if (close < 0)
            return false;
        host = value.substring (1, close);
        const auto rest = value.substring (close + 1);
        if (rest.isNotEmpty() && ! rest.startsWithChar (':'))
            return false;
        port = rest.substring (1);
        if (rest.isNotEmpty() && port.isEmpty())
            return false;
    }
    else if (value == "::1")
    {
        host = value;
    }
    else
    {
        host = value.upToFirstOccurrenceOf (":", false, false);
        if (value.containsChar (':'))
        {
            port = value.fromFirstOccurrenceOf (":", false, false);
            if (port.isEmpty())
                return false;
        }
    }

    if (port.isNotEmpty() && (port.length() > 5 || ! port.containsOnly ("0123456789")))
        return false;

    if (host == "localhost" || host == "::1" || isIPv4Loopback (host))
        return true;

    for (const auto& address : ownAddresses)
        if (address.isNotEmpty() && host == address.trim().toLowerCase())
            return true;

    return false;
}

bool isCrossSiteRequest (const juce::String& request)
{
    // Every current browser labels the request of any page, even one without Origin or
    // Referer (an image link, a no-cors fetch, a form under a no-referrer policy). The
    // phone page comes from this server, so its own requests are "same-origin", and one
    // typed into the address bar is "none"; anything else (also "same-site": a page of
    // another port of this host) is another page's. No label: no browser sent it.
    const auto site = findHeader (request, "Sec-Fetch-Site");
    if (site.isNotEmpty() && ! site.equalsIgnoreCase ("same-origin") && ! site.equalsIgnoreCase ("none"))
        return true;

    const auto host = normaliseHost (findHeader (request, "Host"));
    for (auto* name : { "Origin", "Referer" })
    {
        const auto value = findHeader (request, name);
        if (value.isNotEmpty() && (value.equalsIgnoreCase ("null") || normaliseHost (value) != host))
            return true;
    }
    return false;
}

bool tokensMatch (const juce::String& given, const juce::String& expected) noexcept
{
    const char* a = given.toRawUTF8();
    const char* b = expected.toRawUTF8();
    const std::size_t lengthA = std::strlen (a);
    const std::size_t lengthB = std::strlen (b);

    // Every byte of the longer text is looked at whatever the content, so the time
    // tells an attacker nothing about how much of a guess was right.
    unsigned difference = (lengthA != lengthB) ? 1u : 0u;
    const std::size_t n = std::max (lengthA, lengthB);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto ca = (unsigned char) (i < lengthA ? a[i] : 0);
        const auto cb = (unsigned char) (i < lengthB ? b[i] : 0);
        difference |= (unsigned) (ca ^ cb);
    }
    return difference == 0 && lengthB > 0;
}

namespace
{
/** A whole decimal integer within the int range, spaces around it allowed; -1 (no row)
    for anything else. The row is read once, here, and "/select" acts on exactly this. */
int parseRow (const juce::String& text)
{
    const auto bytes = text.trim().toStdString();
    const auto* end = bytes.data() + bytes.size();
    int value = 0;
    const auto [stop, error] = std::from_chars (bytes.data(), end, value, 10);
    return bytes.empty() || error != std::errc() || stop != end ? -1 : value;
}
} // namespace

RemoteCommand parseCommand (const juce::String& path, const juce::String& query)
{
    RemoteCommand command;
    command.path = path;

    for (const auto& part : juce::StringArray::fromTokens (query, "&", ""))
    {
        const auto key = part.upToFirstOccurrenceOf ("=", false, false);
        const auto value = juce::URL::removeEscapeChars (part.fromFirstOccurrenceOf ("=", false, false));

        // The text as sent, for the master's strict reading.
        if (key == "db")
            command.dbText = value;

        if (key == "row")
            command.row = parseRow (value);
        else if (key == "db")
        {
            // Our own reader: an exponent past the range is infinite (and so 0 here),
            // where the framework's would wrap it into a made-up value.
            const double db = readLeadingNumber (value);
            command.db = std::isfinite (db) ? db : 0.0;
        }
        else if (key == "id")
            command.id = value;
        else if (key == "to")
            command.to = value;
    }
    return command;
}

namespace
{
std::string reply (const char* statusLine, const std::string& headers, const juce::String& body)
{
    const std::string bodyBytes = body.toStdString();
    std::string text;
    text.reserve (bodyBytes.size() + 256);
    text += statusLine;
    text += "\r\n";
    text += headers;
    text += "\r\n";
    text += bodyBytes;
    return text;
}

std::string lengthLine (const juce::String& body)
{
    return "Content-Length: " + std::to_string (body.getNumBytesAsUTF8()) + "\r\n";
}
} // namespace

std::string okReplyHead (const juce::String& contentType, std::size_t bodyBytes)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType.toStdString() + "\r\nContent-Length: " + std::to_string (bodyBytes)
           + "\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

std::string okReply (const juce::String& contentType, const juce::String& body)
{
    return okReplyHead (contentType, body.getNumBytesAsUTF8()) + body.toStdString();
}

std::string unauthorizedReply()
{
    const juce::String body ("{\"error\":\"unauthorized\"}");
    return reply ("HTTP/1.1 401 Unauthorized",
                  std::string ("Content-Type: ") + jsonType + "\r\n" + lengthLine (body)
                      + "Access-Control-Allow-Origin: *\r\nConnection: close\r\n",
                  body);
}

std::string forbiddenReply()
{
    const juce::String body ("{\"error\":\"cross-site request rejected\"}");
    return reply ("HTTP/1.1 403 Forbidden",
                  std::string ("Content-Type: ") + jsonType + "\r\n" + lengthLine (body) + "Connection: close\r\n",
                  body);
}

std::string queueFullReply()
{
    const juce::String body ("{\"error\":\"command queue full\"}");
    return reply ("HTTP/1.1 503 Service Unavailable",
                  std::string ("Content-Type: ") + jsonType + "\r\n" + lengthLine (body)
                      + "Access-Control-Allow-Origin: *\r\nConnection: close\r\n",
                  body);
}
} // namespace cue::remote
