/*
 * Runs the wrk load tool against the local /state endpoint and turns its text report into two
 * figures. runWrkOnState builds the command from the caller's options, a duration and the URL,
 * runs it through the tool runner with a time-out 30 s past the run, then scans every output line
 * for the rate, the 99% latency and error counts. Any failure replaces both figures with NaN and
 * both reasons with the failure text.
 */
#include "bench/WrkLoad.h"

#include "platform/ToolRunner.h"

#include <cstdlib>

namespace cue::bench
{
namespace
{
    /** A wrk figure such as "850.00us", "1.20ms" or "2.00s" in milliseconds; not a number
        when unreadable. */
    double wrkMilliseconds (const juce::String& text)
    {
        // getDoubleValue reads only the leading number, so "1.20ms" gives 1.2 and the suffix picks
        // the scale.
        const auto t = text.trim();
        const double value = t.getDoubleValue();
        // "us" and "ms" also end in "s", so they must be tested before the bare seconds suffix:
        // "850.00us" gives 0.85 and "2.00s" gives 2000.
        if (t.endsWith ("us"))
            return value / 1000.0;
        if (t.endsWith ("ms"))
            return value;
        if (t.endsWith ("s"))
            return value * 1000.0;
        // A missing or unknown unit, as in "12" or an empty text, gives NaN rather than a guessed
        // scale.
        return std::numeric_limits<double>::quiet_NaN();
    }
} // namespace

WrkFigures runWrkOnState (int port, const juce::StringArray& options, int seconds)
{
    platform::ToolRunOptions run;
    const char* path = std::getenv ("PATH");
    run.searchPath = path != nullptr ? juce::String (path) : juce::String();
    // Thirty seconds of slack over the run itself: a 10 s run may take up to 40000 ms before it is
    // cut off.
    run.timeoutMs = (seconds + 30) * 1000;
    juce::StringArray command { "wrk" };
    command.addArray (options);
    command.addArray ({ "-d" + juce::String (seconds) + "s", "http://127.0.0.1:" + juce::String (port) + "/state" });
    const auto ran = platform::runTool (command, run);

    // Empty means no failure so far; the first cause recorded is kept, because the error-line
    // check below only fills it while it is still empty.
    std::string failed;
    if (ran.status == platform::ToolRun::Status::notFound)
        failed = "wrk is not on the PATH (scripts/install-deps.sh installs it)";
    else if (! ran.succeeded())
        failed = "wrk did not end well (exit " + std::to_string (ran.exitCode) + "): " + ran.output.trim().toStdString();

    WrkFigures figures;
    // The output is parsed even after a failed run; the figures read here are overwritten with NaN
    // further down in that case.
    for (const auto& line : juce::StringArray::fromLines (ran.output))
    {
        const auto t = line.trim();
        if (t.startsWith ("Requests/sec:"))
            figures.requestsPerSecond = t.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
        else if (t.startsWith ("99%"))
            figures.p99Ms = wrkMilliseconds (t.fromFirstOccurrenceOf ("%", false, false));
        else if (failed.empty() && (t.startsWith ("Socket errors") || t.startsWith ("Non-2xx")))
            failed = "wrk counted failed requests: " + t.toStdString();
    }
    // Both reasons are set even when their figure was read; they only matter while that figure is
    // still NaN.
    figures.whyNoRate = "wrk printed no request rate";
    figures.whyNoP99 = "wrk printed no 99th percentile";
    if (! failed.empty())
    {
        figures.requestsPerSecond = figures.p99Ms = std::numeric_limits<double>::quiet_NaN();
        figures.whyNoRate = figures.whyNoP99 = failed;
    }
    return figures;
}
} // namespace cue::bench
