#include "bench/Bench.h"
#include "bench/WrkLoad.h"

#include "remote/RemoteControlServer.h"

#include "support/HttpTestClient.h"
#include "support/ConnectionFlood.h"

#include <memory>
#include <vector>

namespace
{
double msNow()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

FERROLIN_BENCH (remote_server)
{
    cue::RemoteControlServer server;
    server.setStateJson ("{\"pad\":\"" + juce::String::repeatedString ("x", 20 * 1024 - 10) + "\"}");
    if (! server.start (0))
    {
        cue::bench::reportMissing ("remote_server", "cannot listen on a free port");
        return;
    }
    const int port = server.port;

    // Throughput and tail latency of the state feed: 16 connections for 10 s.
    const auto wrk = cue::bench::runWrkOnState (port, { "-t4", "-c16", "--latency" }, 10);
    cue::bench::report ("remote_state_rps", wrk.requestsPerSecond, "requests/s", wrk.whyNoRate);
    cue::bench::report ("remote_state_p99_ms", wrk.p99Ms, "ms", wrk.whyNoP99);

    // A GO while five slow clients hold connections open, each trickling its request.
    std::vector<double> delays;
    for (int trial = 0; trial < 20; ++trial)
    {
        std::vector<std::unique_ptr<cue::test::RawClient>> slow;
        for (int i = 0; i < 5; ++i)
        {
            slow.push_back (std::make_unique<cue::test::RawClient>());
            if (slow.back()->connect (port))
                slow.back()->send ("GET /st");
        }
        juce::Thread::sleep (30);

        const double start = msNow();
        const auto reply = cue::test::exchangeRequest (port, cue::test::getRequest (port, "/go"), 5000);
        const double elapsed = msNow() - start;
        delays.push_back (reply.find ("{\"ok\":true}") != std::string::npos ? elapsed : cue::bench::failedSample);
        server.takeCommands();
    }
    const auto why = cue::bench::whyNoValue (delays, "GOs got no answer");
    cue::bench::report ("remote_go_delay_ms_with_slow_clients", cue::bench::percentile (delays, 100), "ms", why);
    cue::bench::report ("remote_go_delay_ms_with_slow_clients_p50", cue::bench::percentile (delays, 50), "ms", why);

    server.stop();
}

namespace
{
/** Milliseconds from the connect of each of 20 GOs to its reply, while a crowd of 1,000
    idle and 200 trickling connections (a byte every 250 ms, reopened as soon as they
    are closed) presses on the server; a failed sample for a GO that got no answer.
    None when the server could not listen. */
std::vector<double> goDelaysUnderFlood (int connectionLimit)
{
    std::vector<double> delays;
    cue::RemoteControlServer server;
    server.setConnectionLimit (connectionLimit);
    if (! server.start (0))
        return delays;
    const int port = server.port;

    cue::test::ConnectionFlood flood (port, 1000, 200, 250);
    flood.start();
    for (const double until = msNow() + 30000; msNow() < until && flood.getMostOpen() < 1200;)
        juce::Thread::sleep (10);
    juce::Thread::sleep (1000); // a second of churn: the idle ones cycle, the tricklers trickle

    for (int trial = 0; trial < 20; ++trial)
    {
        const double start = msNow();
        const auto reply = cue::test::exchangeRequest (port, cue::test::getRequest (port, "/go"), 5000);
        const double elapsed = msNow() - start;
        delays.push_back (reply.find ("{\"ok\":true}") != std::string::npos ? elapsed : cue::bench::failedSample);
        juce::Thread::sleep (50);
    }
    flood.stop();
    server.stop();
    return delays;
}
} // namespace

FERROLIN_BENCH (remote_flood)
{
    if (cue::test::ConnectionFlood::raiseDescriptorLimit (8192) < 3000)
    {
        cue::bench::reportMissing ("remote_flood", "the descriptor limit is too low for the crowd");
        return;
    }

    // The table as the descriptor limit sizes it (the whole crowd fits), and one of 512
    // that the crowd keeps full, so newcomers push out the longest waiting.
    const auto why = [] (const std::vector<double>& delays) {
        return delays.empty() ? std::string ("the server could not listen on a free port")
                              : cue::bench::whyNoValue (delays, "GOs got no answer");
    };
    const auto delays = goDelaysUnderFlood (0);
    cue::bench::report ("remote_go_delay_ms_with_flood", cue::bench::percentile (delays, 100), "ms", why (delays));
    cue::bench::report ("remote_go_delay_ms_with_flood_p50", cue::bench::percentile (delays, 50), "ms", why (delays));

    const auto full = goDelaysUnderFlood (512);
    cue::bench::report ("remote_go_delay_ms_with_flood_full_table", cue::bench::percentile (full, 100), "ms", why (full));
}
