#pragma once

#include <juce_core/juce_core.h>

namespace cue
{
/** One request queued by the remote control server for the message thread to execute. */
struct RemoteCommand
{
    juce::String path;   ///< the request path without the query, exactly as sent
    int row = -1;        ///< "row" of the query
    double db = 0.0;     ///< "db" of the query (always finite)
    juce::String id;     ///< "id" of the query, unescaped
    juce::String to;     ///< "to" of the query, unescaped

    /** "row" and "db" as sent (unescaped), empty when absent. `row` and `db` read them
        leniently; whoever acts on a number checks the text in full, so a value that is
        missing or malformed changes nothing. */
    juce::String rowText;
    juce::String dbText;
};
} // namespace cue
