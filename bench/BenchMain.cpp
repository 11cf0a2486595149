#include "bench/Bench.h"
#include "bench/MachinePauseProbe.h"
#include "bench/PrivateDisplay.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace cue::bench
{
namespace
{
    bool missing = false;
}

void report (const std::string& name, double value, const std::string& unit, const std::string& whyNoValue)
{
    if (! std::isfinite (value))
    {
        reportMissing (name, whyNoValue);
        return;
    }
    std::printf ("%s: %.3f %s\n", name.c_str(), value, unit.c_str());
    std::fflush (stdout);
}

void reportMissing (const std::string& what, const std::string& why)
{
    missing = true;
    std::fflush (stdout);
    std::fprintf (stderr, "%s: no value: %s\n", what.c_str(), why.c_str());
    std::fflush (stderr);
}

void reportMissing (std::span<const char* const> figures, const std::string& why)
{
    for (const auto* figure : figures)
        reportMissing (figure, why);
}

bool anythingMissing()
{
    return missing;
}

int countFromEnvironment (const char* variable, int full)
{
    const char* text = std::getenv (variable);
    if (text == nullptr)
        return full;
    int count = full;
    std::from_chars (text, text + std::strlen (text), count);
    return std::clamp (count, 0, full);
}

double percentile (std::vector<double> samples, double p)
{
    if (samples.empty() || std::any_of (samples.begin(), samples.end(), [] (double s) { return std::isnan (s); }))
        return std::numeric_limits<double>::quiet_NaN();
    std::sort (samples.begin(), samples.end());
    const double rank = std::clamp (p, 0.0, 100.0) / 100.0 * (double) (samples.size() - 1);
    const auto lo = (size_t) std::floor (rank);
    const auto hi = std::min (lo + 1, samples.size() - 1);
    return samples[lo] + (samples[hi] - samples[lo]) * (rank - (double) lo);
}

std::string whyNoValue (const std::vector<double>& samples, const std::string& failure, const std::string& firstError)
{
    if (samples.empty())
        return "no samples";
    const auto failed = std::count_if (samples.begin(), samples.end(), [] (double s) { return std::isnan (s); });
    return std::to_string (failed) + " of " + std::to_string (samples.size()) + " " + failure
         + (firstError.empty() ? std::string() : ": " + firstError);
}

std::vector<Benchmark>& registry()
{
    static std::vector<Benchmark> all;
    return all;
}

std::vector<const Benchmark*> chooseGroups (const std::vector<std::string>& names)
{
    auto& all = registry();
    std::sort (all.begin(), all.end(), [] (auto& a, auto& b) { return a.name < b.name; });
    std::vector<const Benchmark*> chosen;
    for (const auto& b : all)
        if (names.empty() ? ! b.childOnly : std::find (names.begin(), names.end(), b.name) != names.end())
            chosen.push_back (&b);
    return chosen;
}

Registrar::Registrar (std::string name, std::function<void()> run, bool childOnly)
{
    registry().push_back ({ std::move (name), std::move (run), childOnly });
}
} // namespace cue::bench

int main (int argc, char** argv)
{
    std::vector<std::string> names (argv + 1, argv + argc);
    // "--list" prints the groups that a run of the other names would run, one a line,
    // and runs none.
    if (const auto list = std::find (names.begin(), names.end(), "--list"); list != names.end())
    {
        names.erase (list);
        for (const auto* b : cue::bench::chooseGroups (names))
            std::printf ("%s\n", b->name.c_str());
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    cue::bench::windowsListenOnFreePorts();

    // Groups that need a window run this program again as a child on an X server of its
    // own. The probe runs in the first process only: its thread wakes every millisecond,
    // which a child would count in the CPU figures it measures of itself.
    std::optional<cue::bench::MachinePauseProbe> pauseProbe;
    if (std::getenv (cue::bench::childVariable) == nullptr)
        pauseProbe.emplace();
    for (const auto* b : cue::bench::chooseGroups (names))
        b->run();

    // A figure without a value has been named on the error output; the exit code says
    // that the run is incomplete.
    const int exitCode = cue::bench::anythingMissing() ? 1 : 0;
    if (! pauseProbe)
        return exitCode;
    pauseProbe->stop();
    cue::bench::report ("machine_pause_count", pauseProbe->getPauseCount(), "pauses");
    cue::bench::report ("machine_pause_ms_max", pauseProbe->getLongestPauseMs(), "ms");
    // Without real-time priority a loaded machine's scheduler adds its own delays.
    cue::bench::report ("machine_pause_probe_realtime", pauseProbe->ranAtRealtimePriority() ? 1.0 : 0.0, "bool");
    return exitCode;
}
