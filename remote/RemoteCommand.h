#pragma once

#include <juce_core/juce_core.h>

namespace cue
{
/** One request queued by the remote control server for the message thread to execute.
    A plain value: made by the parser on the server thread, moved into the queue under
    the server's lock, read on the message thread once taken. */
struct RemoteCommand
{
    juce::String path;   ///< the request path without the query, exactly as sent
    int row = -1;        ///< "row" of the query: a whole integer in full, else -1 (no row)
    double db = 0.0;     ///< "db" of the query (always finite)
    juce::String id;     ///< "id" of the query, unescaped
    juce::String to;     ///< "to" of the query, unescaped

    /** "db" as sent (unescaped), empty when absent. `db` reads it leniently; the master
        reads the text in full, so a value that is missing or malformed changes nothing. */
    juce::String dbText;
};
} // namespace cue
