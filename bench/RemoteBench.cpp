#include "bench/Bench.h"

#include "remote/RemoteControlServer.h"

#include "support/HttpTestClient.h"
#include "support/ConnectionFlood.h"

#include <iostream>
#include <memory>
#include <vector>

namespace
{
/** A wrk figure such as "850.00us", "1.20ms" or "2.00s" in milliseconds; -1 when unreadable. */
double wrkMilliseconds (const juce::String& text)
{
    const auto t = text.trim();
    const double value = t.getDoubleValue();
    if (t.endsWith ("us"))
        return value / 1000.0;
    if (t.endsWith ("ms"))
        return value;
    if (t.endsWith ("s"))
        return value * 1000.0;
    return -1.0;
}

/** Runs wrk for a fixed time and returns its output (empty when wrk is missing). */
juce::String runWrk (int port, int seconds)
{
    juce::ChildProcess wrk;
    const juce::StringArray command { "/usr/bin/wrk", "-t4", "-c16", "-d" + juce::String (seconds) + "s", "--latency",
                                      "http://127.0.0.1:" + juce::String (port) + "/state" };
    if (! juce::File ("/usr/bin/wrk").existsAsFile() || ! wrk.start (command, juce::ChildProcess::wantStdOut))
        return {};
    auto output = wrk.readAllProcessOutput();
    wrk.waitForProcessToFinish ((seconds + 10) * 1000);
    return output;
}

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
        std::cerr << "remote_server: cannot listen on a free port\n";
        return;
    }
    const int port = server.port;

    // Throughput and tail latency of the state feed: 16 connections for 10 s.
    const auto output = runWrk (port, 10);
    if (output.isEmpty())
    {
        std::cerr << "remote_server: wrk is not installed (scripts/install-deps.sh)\n";
    }
    else
    {
        double rps = -1, p99 = -1;
        for (const auto& line : juce::StringArray::fromLines (output))
        {
            const auto t = line.trim();
            if (t.startsWith ("Requests/sec:"))
                rps = t.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
            else if (t.startsWith ("99%"))
                p99 = wrkMilliseconds (t.fromFirstOccurrenceOf ("%", false, false));
            else if (t.startsWith ("Socket errors") || t.startsWith ("Non-2xx"))
                std::cerr << "remote_server: wrk reports " << t << "\n";
        }
        cue::bench::report ("remote_state_rps", rps, "requests/s");
        cue::bench::report ("remote_state_p99_ms", p99, "ms");
    }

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
        delays.push_back (reply.find ("{\"ok\":true}") != std::string::npos ? elapsed : 5000.0);
        server.takeCommands();
    }
    cue::bench::report ("remote_go_delay_ms_with_slow_clients", cue::bench::percentile (delays, 100), "ms");
    cue::bench::report ("remote_go_delay_ms_with_slow_clients_p50", cue::bench::percentile (delays, 50), "ms");

    server.stop();
}

namespace
{
/** Milliseconds from the connect of each of 20 GOs to its reply, while a crowd of 1,000
    idle and 200 trickling connections (a byte every 250 ms, reopened as soon as they
    are closed) presses on the server. 5000 for a GO that got no reply. */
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
        delays.push_back (reply.find ("{\"ok\":true}") != std::string::npos ? elapsed : 5000.0);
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
        std::cerr << "remote_flood: the descriptor limit is too low for the crowd\n";
        return;
    }

    // The table as the descriptor limit sizes it (the whole crowd fits), and one of 512
    // that the crowd keeps full, so newcomers push out the longest waiting.
    const auto delays = goDelaysUnderFlood (0);
    cue::bench::report ("remote_go_delay_ms_with_flood", cue::bench::percentile (delays, 100), "ms");
    cue::bench::report ("remote_go_delay_ms_with_flood_p50", cue::bench::percentile (delays, 50), "ms");

    const auto full = goDelaysUnderFlood (512);
    cue::bench::report ("remote_go_delay_ms_with_flood_full_table", cue::bench::percentile (full, 100), "ms");
}
