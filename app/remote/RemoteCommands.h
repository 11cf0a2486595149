#pragma once

#include "app/remote/RemoteTarget.h"
#include "model/ShowDocument.h"
#include "remote/RemoteCommand.h"

#include <optional>

namespace cue
{
/** Executes one command that a remote client queued: the path is compared exactly with
    "/go", "/stop", "/panic", "/mode", "/master", "/select", "/cue/go", "/page",
    "/jingle/stopall", "/jingle/play", "/jingle/stop", "/jingle/toggle", "/repeat",
    "/movenext" and "/duck" in this order; anything else does nothing. After any path the
    cue list is repainted. A number that is missing or malformed (a db of "nan", "inf",
    "1e999" or "abc", a row of "abc" or "2.5") changes nothing; a db in range is held
    to -60..0. An id that is not a cue's or a jingle's does nothing.

    Threads: message thread only. */
void handleRemoteCommand (const RemoteCommand& command, ShowDocument& show, RemoteTarget& target);

/** The master gain range that a remote client may set. */
inline constexpr double remoteMinMasterDb = -60.0;
inline constexpr double remoteMaxMasterDb = 0.0;

/** A whole decimal number (parseDecimalNumber), spaces around it allowed ("-12.5",
    " 3 ", "1e-3"); nothing for anything else, and for values that are not finite
    ("nan", "inf", "1e999"). */
std::optional<double> readRemoteDecimal (const juce::String& text);

/** An id as the state document writes it: 32 hexadecimal digits (either case, dashes
    between them ignored); nothing otherwise, so a malformed id never matches anything. */
std::optional<juce::Uuid> readRemoteId (const juce::String& text);
} // namespace cue
