#include "bench/Bench.h"

#include "remote/RemoteControlServer.h"

#include "remote/HttpTestClient.h"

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
