#pragma once

// wrk's load on the state document of a remote server, for the phone figures.

#include <juce_core/juce_core.h>

#include <limits>
#include <string>

namespace cue::bench
{
/** What one run of wrk measured: its request rate and, asked with --latency, the 99th
    percentile of its latencies. Each is not a number when wrk is not on the PATH, did
    not end well, counted failed requests (socket errors, answers other than 2xx or 3xx)
    or printed no such line; its reason then says why. */
struct WrkFigures
{
    double requestsPerSecond = std::numeric_limits<double>::quiet_NaN();
    double p99Ms = std::numeric_limits<double>::quiet_NaN();
    std::string whyNoRate, whyNoP99;
};

/** Runs wrk (found on the PATH) with the options, for the given seconds, on
    http://127.0.0.1:<port>/state, and reads its figures. Blocks the calling thread
    until wrk has ended. */
WrkFigures runWrkOnState (int port, const juce::StringArray& options, int seconds);
} // namespace cue::bench
