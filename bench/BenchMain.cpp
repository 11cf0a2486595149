#include "bench/Bench.h"
#include "bench/MachinePauseProbe.h"
#include "bench/PrivateDisplay.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace cue::bench
{
void report (const std::string& name, double value, const std::string& unit)
{
    std::printf ("%s: %.3f %s\n", name.c_str(), value, unit.c_str());
    std::fflush (stdout);
}

double percentile (std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0.0;
    std::sort (samples.begin(), samples.end());
    const double rank = std::clamp (p, 0.0, 100.0) / 100.0 * (double) (samples.size() - 1);
    const auto lo = (size_t) std::floor (rank);
    const auto hi = std::min (lo + 1, samples.size() - 1);
    return samples[lo] + (samples[hi] - samples[lo]) * (rank - (double) lo);
}

std::vector<Benchmark>& registry()
{
    static std::vector<Benchmark> all;
    return all;
}

Registrar::Registrar (std::string name, std::function<void()> run)
{
    registry().push_back ({ std::move (name), std::move (run) });
}
} // namespace cue::bench

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    // Groups that need a window run this program again as a child on an X server of its
    // own. The probe runs in the first process only: its thread wakes every millisecond,
    // which a child would count in the CPU figures it measures of itself.
    std::optional<cue::bench::MachinePauseProbe> pauseProbe;
    if (std::getenv (cue::bench::childVariable) == nullptr)
        pauseProbe.emplace();
    auto& all = cue::bench::registry();
    std::sort (all.begin(), all.end(), [] (auto& a, auto& b) { return a.name < b.name; });

    for (auto& b : all)
    {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || b.name == argv[i];
        if (wanted)
            b.run();
    }

    if (! pauseProbe)
        return 0;
    pauseProbe->stop();
    cue::bench::report ("machine_pause_count", pauseProbe->getPauseCount(), "pauses");
    cue::bench::report ("machine_pause_ms_max", pauseProbe->getLongestPauseMs(), "ms");
    // Without real-time priority a loaded machine's scheduler adds its own delays.
    cue::bench::report ("machine_pause_probe_realtime", pauseProbe->ranAtRealtimePriority() ? 1.0 : 0.0, "bool");
    return 0;
}
