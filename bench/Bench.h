#pragma once

#include <functional>
#include <limits>
#include <span>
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

/** The sample of a trial that failed (a request without its answer, a GO never heard):
    not a number, so that a figure of samples holding one has no value. */
inline constexpr double failedSample = std::numeric_limits<double>::quiet_NaN();

/** Percentile (0..100) of a set of samples; not a number for an empty set or one that
    holds a failed sample, so that what is reported of it has no value either. */
double percentile (std::vector<double> samples, double p);

/** Why a figure of these samples has no value: "<failed> of <all> <failure>" (say
    "3 of 200 GOs were not heard"), followed by ": <firstError>" when one is given, or
    "no samples" for an empty set. */
std::string whyNoValue (const std::vector<double>& samples, const std::string& failure, const std::string& firstError = {});

/** Something the run could not measure (a figure without a value, a child run that
    failed): named on the error output with why, and the benchmark exits non-zero at
    its end. */
void reportMissing (const std::string& what, const std::string& why);

/** reportMissing for each of these figures, for the one reason. */
void reportMissing (std::span<const char* const> figures, const std::string& why);

/** Whether anything was missing so far (the run's exit code). */
bool anythingMissing();

/** How many of something a group does: `full`, or as many as the environment variable
    says (fewer, down to none) for a quick run of the group. */
int countFromEnvironment (const char* variable, int full);

struct Benchmark
{
    std::string name;
    std::function<void()> run;
    /** Measures only as the child of another group, which runs it by name on a display of
        its own: a run that names no groups leaves it out. */
    bool childOnly = false;
};

std::vector<Benchmark>& registry();

/** The groups that a run of these names runs, in the order it runs them (by name): the
    named ones, or with no names every group but those that measure only as a child. */
std::vector<const Benchmark*> chooseGroups (const std::vector<std::string>& names);

struct Registrar
{
    Registrar (std::string name, std::function<void()> run, bool childOnly = false);
};
} // namespace cue::bench

#define FERROLIN_BENCH_CONCAT2(a, b) a##b
#define FERROLIN_BENCH_CONCAT(a, b) FERROLIN_BENCH_CONCAT2 (a, b)

/** The registration behind FERROLIN_BENCH and FERROLIN_BENCH_CHILD. */
#define FERROLIN_BENCH_GROUP(groupName, childOnly)                                                 \
    static void FERROLIN_BENCH_CONCAT (benchBody_, groupName)();                                   \
    static ::cue::bench::Registrar FERROLIN_BENCH_CONCAT (benchRegistrar_, groupName) {            \
        #groupName, &FERROLIN_BENCH_CONCAT (benchBody_, groupName), childOnly                      \
    };                                                                                             \
    static void FERROLIN_BENCH_CONCAT (benchBody_, groupName)()

/** Defines a benchmark group; run all with no arguments, or name groups on the command line. */
#define FERROLIN_BENCH(groupName) FERROLIN_BENCH_GROUP (groupName, false)

/** Defines the part of a group that runs only in its child (see Benchmark::childOnly). */
#define FERROLIN_BENCH_CHILD(groupName) FERROLIN_BENCH_GROUP (groupName, true)
