// The benchmark's watch on the message thread: a stall is how long a posted message
// waited, however the message thread spent that time; the CPU time it used meanwhile is
// a figure of its own.

#include "bench/StallProbe.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace cue
{
TEST (StallProbe, AMessageHeldBackIsAStallWhateverTheMessageThreadDidMeanwhile)
{
    static constexpr double holdMs = 200.0;
    const auto sleep = [] { std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (holdMs)); };
    struct Row
    {
        const char* what;
        std::function<void()> hold; // runs on the message thread
        bool works;                 // whether it uses the CPU all along
    };
    const Row rows[] {
        { "sleeps", sleep, false },
        { "waits for another thread", [&] { std::thread (sleep).join(); }, false },
        { "works",
          [] {
              const auto clock = bench::thisThreadsCpuClock();
              const double start = bench::threadCpuMs (clock);
              while (bench::threadCpuMs (clock) - start < holdMs) {}
          },
          true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        bench::StallProbe probe; // its first message is posted before the hold
        row.hold();
        ASSERT_TRUE (test::pumpPosted (10000)); // what was posted before has run too
        probe.stop();

        ASSERT_FALSE (probe.stalls().empty());
        ASSERT_EQ (probe.busy().size(), probe.stalls().size());
        EXPECT_GE (*std::max_element (probe.stalls().begin(), probe.stalls().end()), holdMs);
        const double longestBusy = *std::max_element (probe.busy().begin(), probe.busy().end());
        if (row.works)
            EXPECT_GE (longestBusy, holdMs);
        else
            EXPECT_LT (longestBusy, holdMs / 2);
    }
}
} // namespace cue
