// The system monitor's line, and the registration of the file types with the desktop.

#include "bench/Bench.h"

#include "app/files/FileAssociations.h"
#include "app/layout/SystemMonitorLine.h"
#include "platform/SystemMonitor.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace
{
double microsecondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

FERROLIN_BENCH (system_monitor)
{
    // What the status timer does once a second: one sample and its line. Sampled here
    // 2000 times a few milliseconds apart, so the figure covers the kernel's work on
    // every /proc file, not a cached answer.
    cue::platform::SystemMonitor monitor;
    std::vector<double> times;
    juce::String line;
    for (int i = 0; i < 2000; ++i)
    {
        times.push_back (microsecondsOf ([&] { line = cue::formatSystemMonitorLine (monitor.sample()); }));
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    cue::bench::report ("system_monitor_sample_us_p50", cue::bench::percentile (times, 50), "us");
    cue::bench::report ("system_monitor_sample_us_p99", cue::bench::percentile (times, 99), "us");
}

FERROLIN_BENCH (file_association)
{
    // The whole registration with the real tools, into private XDG folders, as the
    // operator's click does it (the answer is shown when it ends).
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ferrolin-association-bench-" + juce::String (juce::Time::currentTimeMillis()));
    const auto program = root.getChildFile ("bin/ferrolin");
    program.getParentDirectory().createDirectory();
    program.replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n");
    ::chmod (program.getFullPathName().toRawUTF8(), 0755);

    juce::Image logo (juce::Image::ARGB, 256, 256, true);
    logo.clear (logo.getBounds(), juce::Colours::steelblue);

    cue::AssociationEnvironment env;
    env.executable = program;
    env.dataHome = root.getChildFile ("data");
    env.configHome = root.getChildFile ("config");
    env.stagingFolder = root.getChildFile ("staging");
    const char* path = std::getenv ("PATH");
    env.searchPath = path != nullptr ? juce::String (path) : juce::String ("/usr/bin:/bin");
    env.programIcon = logo;

    // A registration that failed is a failed sample.
    std::vector<double> times;
    std::string firstError;
    bool ok = true;
    for (int i = 0; i < 10; ++i)
    {
        bool succeeded = false;
        const double ms = microsecondsOf ([&] {
                              const auto result = cue::registerFileAssociations (env);
                              succeeded = result.succeeded;
                              if (! succeeded && firstError.empty())
                                  firstError = result.message.toStdString();
                          })
                        / 1000.0;
        times.push_back (succeeded ? ms : cue::bench::failedSample);
        ok = ok && succeeded;
    }

    const auto why = cue::bench::whyNoValue (times, "registrations failed", firstError);
    cue::bench::report ("file_association_register_ms", cue::bench::percentile (times, 50), "ms", why);
    cue::bench::report ("file_association_register_ms_max", cue::bench::percentile (times, 100), "ms", why);
    cue::bench::report ("file_association_register_ok", ok ? 1.0 : 0.0, "bool");
    root.deleteRecursively();
}
