#include "bench/Bench.h"

#include "engine/MatrixProcessor.h"
#include "platform/Clock.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 1024;

/** 256 routes over the engine's own channels and four 8-channel taps: three in four
    carry the program (stereo and mono), one in four a jingle slot. */
std::vector<cue::MatrixRoute> benchRoutes()
{
    std::vector<cue::MatrixRoute> routes;
    for (int r = 0; r < cue::RoutingSnapshot::maxRoutes; ++r)
    {
        cue::MatrixRoute route;
        route.deviceIndex = r % 5;
        route.stereo = r % 2 == 0;
        route.channel = route.deviceIndex == 0 ? 0 : (r / 5) % 7;
        route.enabled = true;
        route.gain = 0.1f + 0.001f * (float) r;
        route.source = r % 4 == 3 ? (r / 4) % 4 : -1;
        routes.push_back (route);
    }
    return routes;
}

/** CPU time of the calling thread: on a shared machine the wall time of a block also
    holds the time the scheduler gave to other processes, which the show's real-time
    clock thread does not lose. Both figures are reported. */
std::int64_t threadCpuNanos()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (std::int64_t) t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

struct BlockTimer
{
    std::int64_t wall = cue::platform::monotonicNanos();
    std::int64_t cpu = threadCpuNanos();

    /** Microseconds since construction, wall and CPU, added to the two lists. */
    void stop (std::vector<double>& wallUs, std::vector<double>& cpuUs) const
    {
        const auto cpuEnd = threadCpuNanos();
        const auto wallEnd = cue::platform::monotonicNanos();
        wallUs.push_back ((double) (wallEnd - wall) / 1000.0);
        cpuUs.push_back ((double) (cpuEnd - cpu) / 1000.0);
    }
};
} // namespace

FERROLIN_BENCH (matrix_render)
{
    cue::MatrixProcessor matrix;
    cue::DuckingState ducking;
    matrix.prepareToPlay (benchRate, benchBlock);
    matrix.setDucking (&ducking);

    cue::OutputTap taps[4];
    std::vector<cue::SecondaryTap> tapList;
    for (auto& t : taps)
    {
        t.prepare (8, cue::OutputTap::defaultCapacity);
        t.setAccepting (true);
        tapList.push_back ({ &t, 8 });
    }

    // Four playing jingles of 10 s, looping, two of them ducking.
    std::vector<float> left (480000), right (480000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.5f * (float) std::sin ((double) i * 0.01);
        right[i] = 0.5f * (float) std::cos ((double) i * 0.013);
    }
    for (int s = 0; s < cue::MatrixProcessor::numJingleSlots; ++s)
    {
        cue::JingleSlot::Start start;
        start.left = left.data();
        start.right = right.data();
        start.length = (int) left.size();
        start.loop = true;
        start.duck = s < 2;
        if (! matrix.getJingleSlot (s).tryStart (start))
        {
            cue::bench::reportMissing ("matrix_render", "jingle " + std::to_string (s + 1) + " of 4 did not start");
            return;
        }
    }

    auto routes = benchRoutes();
    matrix.publishRouting (routes, tapList);

    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    juce::Random random (1);
    const auto fillProgram = [&] {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < benchBlock; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
    };
    const auto drain = [&] {
        for (auto& t : taps)
            t.discardAll();
    };

    cue::platform::tryRealtimePriority(); // as the clock thread does; refused without rights

    constexpr int warmUp = 50;
    constexpr int blocks = 5000;
    for (int b = 0; b < warmUp; ++b)
    {
        fillProgram();
        matrix.processBlock (buffer, midi);
        drain();
    }

    std::vector<double> steadyWall, steadyCpu;
    for (int b = 0; b < blocks; ++b)
    {
        fillProgram();
        const BlockTimer timer;
        matrix.processBlock (buffer, midi);
        timer.stop (steadyWall, steadyCpu);
        drain();
    }

    // Blocks that first see a routing in which every zone is new.
    std::vector<double> changedWall, changedCpu;
    for (int p = 0; p < 200; ++p)
    {
        for (auto& r : routes)
            r.zone = juce::Uuid();
        matrix.publishRouting (routes, tapList);
        fillProgram();
        const BlockTimer timer;
        matrix.processBlock (buffer, midi);
        timer.stop (changedWall, changedCpu);
        drain();
    }

    const double budgetUs = benchBlock * 1.0e6 / benchRate;
    const double p99 = cue::bench::percentile (steadyCpu, 99);
    cue::bench::report ("matrix_render_us_p50", cue::bench::percentile (steadyCpu, 50), "us");
    cue::bench::report ("matrix_render_us_p99", p99, "us");
    cue::bench::report ("matrix_render_budget_percent_p99", 100.0 * p99 / budgetUs, "%");
    cue::bench::report ("matrix_render_wall_us_p50", cue::bench::percentile (steadyWall, 50), "us");
    cue::bench::report ("matrix_render_wall_us_p99", cue::bench::percentile (steadyWall, 99), "us");
    cue::bench::report ("matrix_routing_change_block_us_p99", cue::bench::percentile (changedCpu, 99), "us");
}
