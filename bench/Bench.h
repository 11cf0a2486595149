#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cue::bench
{
/** Prints one figure as "name: value unit". */
void report (const std::string& name, double value, const std::string& unit);

/** Percentile (0..100) of a set of samples; 0 for an empty set. */
double percentile (std::vector<double> samples, double p);

struct Benchmark
{
    std::string name;
    std::function<void()> run;
};

std::vector<Benchmark>& registry();

struct Registrar
{
    Registrar (std::string name, std::function<void()> run);
};
} // namespace cue::bench

#define FERROLIN_BENCH_CONCAT2(a, b) a##b
#define FERROLIN_BENCH_CONCAT(a, b) FERROLIN_BENCH_CONCAT2 (a, b)

/** Defines a benchmark group; run all with no arguments, or name groups on the command line. */
#define FERROLIN_BENCH(groupName)                                                                  \
    static void FERROLIN_BENCH_CONCAT (benchBody_, groupName)();                                   \
    static ::cue::bench::Registrar FERROLIN_BENCH_CONCAT (benchRegistrar_, groupName) {            \
        #groupName, &FERROLIN_BENCH_CONCAT (benchBody_, groupName)                                 \
    };                                                                                             \
    static void FERROLIN_BENCH_CONCAT (benchBody_, groupName)()
