#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cue::bench
{
/** Prints one figure as "name: value unit". A figure without a value (not a finite
    number: measured on no samples, or computed from such a figure) prints no line
    there: the error output names it and says why, and the benchmark exits non-zero at
    its end. */
void report (const std::string& name, double value, const std::string& unit,
             const std::string& whyNoValue = "no samples");

/** Percentile (0..100) of a set of samples; not a number for an empty set, so that
    what is reported of it has no value either. */
double percentile (std::vector<double> samples, double p);

/** Something the run could not measure (a figure without a value, a child run that
    failed): named on the error output with why, and the benchmark exits non-zero at
    its end. */
void reportMissing (const std::string& what, const std::string& why);

/** Whether anything was missing so far (the run's exit code). */
bool anythingMissing();

/** How many of something a group does: `full`, or as many as the environment variable
    says (fewer, down to none) for a quick run of the group. */
int countFromEnvironment (const char* variable, int full);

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
