#pragma once

#include "remote/RemoteCommand.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

/** Parsing of one remote-control HTTP request and the bytes of its replies.
    Pure functions, used by the server thread and tested (and fuzzed) without sockets. */
namespace cue::remote
{
/** A header block longer than this (request line and headers, with the blank line) is refused. */
constexpr std::size_t maxHeaderBytes = 16384;

/** The length of the header block up to and including the CR LF CR LF that ends it,
    or 0 while the block is not complete within the first maxBytes bytes. */
std::size_t findHeaderBlockEnd (const char* data, std::size_t size, std::size_t maxBytes = maxHeaderBytes) noexcept;

/** The request bytes as text: UTF-8 when they are valid UTF-8, otherwise every byte
    above 0x7f becomes U+FFFD. Never fails; a null byte ends nothing (callers refuse
    blocks that hold one before decoding). */
juce::String decodeRequestText (const char* data, std::size_t size);

/** The value of the first line "name: value" whose name equals `name` ignoring case
    (the colon at index 1 or later), trimmed; the empty text when there is none. */
juce::String findHeader (const juce::String& request, const juce::String& name);

/** A Host, Origin or Referer value reduced to "host[:port]" in lower case: the scheme
    and everything from the first "/" after it are dropped. */
juce::String normaliseHost (const juce::String& value);

/** The path and the query of the request line's target ("/" when the line has one word). */
struct RequestTarget
{
    juce::String path;
    juce::String query;
};
RequestTarget parseRequestTarget (const juce::String& request);

/** "/" and "/index.html": the phone page, served without the cross-site and token checks. */
bool isPagePath (const juce::String& path);

/** True when the Host header names this server, so that a page whose own name a DNS
    server has pointed at this machine (DNS rebinding) is never acted on: "localhost",
    a loopback address (127.x.x.x, ::1) or one of `ownAddresses` (this machine's
    addresses, the one the connection arrived at among them), IPv6 in brackets, each
    with or without a port, letter case ignored. A request without a Host header passes:
    every browser sends one, and without a browser there is no rebinding. */
bool hostNamesThisServer (const juce::String& hostHeader, const juce::StringArray& ownAddresses);

/** True when the browser says the request comes from another page than this server's
    own: an Origin or Referer that is "null" or names another host than Host, or a
    "Sec-Fetch-Site" other than "same-origin" and "none" ("same-site" included: a page
    of another port of this host). */
bool isCrossSiteRequest (const juce::String& request);

/** Compares a given token with the expected one in time that does not depend on where
    they differ. An empty expected token never matches. */
bool tokensMatch (const juce::String& given, const juce::String& expected) noexcept;

/** A command from its path and query: "row", "db", "id" and "to" are read from
    "&"-separated "key=value" parts (percent escapes and "+" decoded; a later part wins;
    other keys ignored). A row is a whole decimal integer within the int range, spaces
    around it allowed; anything else ("12abc", "2.5", "+3", a number out of range, an
    empty value) is no row, -1. A db is the number at the start of its value
    (readLeadingNumber), and one that is not a finite number, also one too large for a
    double, stays 0. */
RemoteCommand parseCommand (const juce::String& path, const juce::String& query);

/** Reply bytes: status line, headers in their fixed order, the blank line, the body. */
std::string okReply (const juce::String& contentType, const juce::String& body);
/** The head of okReply (everything before the body) for a body of bodyBytes UTF-8 bytes. */
std::string okReplyHead (const juce::String& contentType, std::size_t bodyBytes);
std::string unauthorizedReply();
std::string forbiddenReply();
/** A command refused because the queue is full: 503, so a client knows it was not taken. */
std::string queueFullReply();

inline const char* const htmlType = "text/html; charset=utf-8";
inline const char* const jsonType = "application/json; charset=utf-8";
} // namespace cue::remote
