// The remote control of the real main window with a 500-cue show: phones reading the
// state document while the status timer republishes it, a phone's GO to the first
// sample leaving the matrix, and the cost of one state document on the message thread.
//
// The window runs in a child of this program on an X server and in a home of its own;
// its server listens on a free port.

#include "bench/Bench.h"
#include "bench/PrivateDisplay.h"
#include "bench/TapSound.h"
#include "bench/WrkLoad.h"

#include "app/MainWindow.h"
#include "engine/OutputTap.h"
#include "platform/Clock.h"
#include "support/AudioEngineTestAccess.h"
#include "support/HttpTestClient.h"
#include "support/MessagePump.h"
#include "support/WavFixture.h"
#include "support/X11Windows.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using cue::bench::drainHasSound;

constexpr const char* childMarker = "FERROLIN_BENCH_REMOTE_WINDOW_CHILD";

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
}

/** The port the phones ask: the window's, or the one FERROLIN_BENCH_PHONE_PORT names,
    so that a test can send every request to a port that refuses it. */
int phonePort (cue::MainComponent& content)
{
    const char* port = std::getenv ("FERROLIN_BENCH_PHONE_PORT");
    return port != nullptr ? juce::String (port).getIntValue() : content.getRemoteServer().port;
}

/** Runs the window's message loop until the work on another thread is done. */
void pumpWhile (const std::atomic<bool>& busy)
{
    auto* messages = juce::MessageManager::getInstance();
    while (busy.load())
        messages->runDispatchLoopUntil (5);
}

/** 500 cues with names and descriptions as a show has them. */
void fillShow (cue::MainComponent& content, const juce::File& file)
{
    auto& show = content.getShow();
    for (int i = 0; i < 500; ++i)
    {
        cue::CueItem cue;
        cue.name = "Cue " + juce::String (i + 1) + " - scene " + juce::String (i / 20 + 1) + ", entrance music";
        cue.description = i % 2 == 0 ? juce::String ("Lights down, then the host walks on from stage left") : juce::String();
        cue.file = file;
        cue.sourceLengthMs = 60000.0;
        cue.fadeOutMs = 10.0;
        cue.loop = i % 11 == 0;
        show.cues.push_back (cue);
    }
    content.getCueList().refreshContent();
}

/** wrk on /state while the window's timer keeps republishing the document. */
cue::bench::WrkFigures stateLoad (int port)
{
    cue::bench::WrkFigures figures;
    std::atomic<bool> running { true };
    std::thread wrk ([&] {
        figures = cue::bench::runWrkOnState (port, { "-t4", "-c64" }, 10);
        running = false;
    });
    pumpWhile (running);
    wrk.join();
    return figures;
}

/** 64 phones, each reading /state every 400 ms for 20 s (or as many seconds as
    FERROLIN_BENCH_PHONE_SECONDS says, for a quick run): each request's time in ms, a
    failed sample for one that got no full document. */
std::vector<double> phonePolls (int port)
{
    const int seconds = cue::bench::countFromEnvironment ("FERROLIN_BENCH_PHONE_SECONDS", 20);
    std::vector<double> all;
    std::mutex mutex;
    std::atomic<int> left { 64 };
    std::atomic<bool> running { true };
    std::vector<std::thread> phones;
    const auto request = cue::test::getRequest (port, "/state");
    for (int p = 0; p < 64; ++p)
    {
        phones.emplace_back ([&, p] {
            std::vector<double> mine;
            // The phones start spread over the first period, as real ones would be.
            auto next = Clock::now() + std::chrono::milliseconds (p * 400 / 64);
            const auto end = Clock::now() + std::chrono::seconds (seconds);
            while (next < end)
            {
                std::this_thread::sleep_until (next);
                next += std::chrono::milliseconds (400);
                const auto t0 = Clock::now();
                const auto reply = cue::test::exchangeRequest (port, request, 5000);
                const bool ok = reply.rfind ("HTTP/1.1 200", 0) == 0 && reply.size() > 100000;
                mine.push_back (ok ? msSince (t0) : cue::bench::failedSample);
            }
            const std::lock_guard<std::mutex> lock (mutex);
            all.insert (all.end(), mine.begin(), mine.end());
            if (--left == 0)
                running = false;
        });
    }
    pumpWhile (running);
    for (auto& t : phones)
        t.join();
    return all;
}

/** 200 phone GOs (or as many as FERROLIN_BENCH_PHONE_GOS says, for a quick run): from
    the request leaving the phone to the first sample of the started cue that the matrix
    writes; a failed sample for a GO without its answer or not heard within 2 s. Each GO
    is followed by a PANIC and a wait for silence. */
std::vector<double> goToSound (cue::MainComponent& content, int port)
{
    const int trials = cue::bench::countFromEnvironment ("FERROLIN_BENCH_PHONE_GOS", 200);
    auto& engine = content.getEngine();
    cue::OutputTap tap (2, 48000);
    const auto listening = cue::bench::listenToTheMaster (engine, tap);

    std::vector<double> delays;
    std::atomic<bool> running { true };
    std::thread phone ([&] {
        juce::AudioBuffer<float> scratch (2, 8192);
        const auto go = cue::test::getRequest (port, "/go");
        const auto panic = cue::test::getRequest (port, "/panic");
        for (int trial = 0; trial < trials; ++trial)
        {
            // Silence for a while: the last cue has gone.
            auto quietSince = Clock::now();
            while (msSince (quietSince) < 150.0)
            {
                if (drainHasSound (tap, scratch))
                    quietSince = Clock::now();
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            // Spread the GOs over the timer's 50 ms and the clock's blocks.
            std::this_thread::sleep_for (std::chrono::microseconds ((trial * 3701) % 50000));

            const auto t0 = Clock::now();
            const bool answered = cue::test::exchangeRequest (port, go, 5000).rfind ("HTTP/1.1 200", 0) == 0;
            bool heard = false;
            while (answered && ! heard && msSince (t0) < 2000.0)
            {
                heard = drainHasSound (tap, scratch);
                if (! heard)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
            delays.push_back (heard ? msSince (t0) : cue::bench::failedSample);
            cue::test::exchangeRequest (port, panic, 5000);
        }
        running = false;
    });
    pumpWhile (running);
    phone.join();
    return delays;
}
} // namespace

/** The window figures, in the child on its own X server. */
FERROLIN_BENCH_CHILD (remote_window_child)
{
    if (std::getenv (childMarker) == nullptr)
    {
        cue::bench::reportMissing ("remote_window_child", "it measures only as the child of remote_window");
        return;
    }

    cue::test::holdWindowManagerAtoms();
    cue::MainWindow window;
    auto* content = window.getMainComponent();
    if (! cue::test::pumpUntil ([&] { return content->isShowing() && content->getRemoteServer().isRunning(); }, 20000))
    {
        cue::bench::reportMissing ("remote_window", "the window or its server did not come up");
        return;
    }

    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("remote-window-bench");
    work.deleteRecursively();
    cue::test::WavSpec spec;
    spec.frames = 48000 * 60;
    spec.signal = cue::test::Signal::sine;
    spec.level = 0.1f;
    const auto wav = work.getChildFile ("cue.wav");
    if (! cue::test::writeWav (wav, spec))
    {
        cue::bench::reportMissing ("remote_window", "could not write the cue file");
        return;
    }
    fillShow (*content, wav);
    content->getShow().global.mode = cue::PlayMode::cueAuto;
    const int port = phonePort (*content);

    // The document's cost on the message thread, 500 cues.
    std::vector<double> buildMs;
    std::size_t bytes = 0;
    for (int i = 0; i < 200; ++i)
    {
        const auto start = cue::platform::monotonicNanos();
        const auto json = content->buildRemoteStateJson();
        buildMs.push_back ((double) (cue::platform::monotonicNanos() - start) / 1.0e6);
        bytes = json.getNumBytesAsUTF8();
    }
    cue::bench::report ("remote_state_500_cues_kb", (double) bytes / 1024.0, "KB");
    cue::bench::report ("remote_state_build_ms_p50", cue::bench::percentile (buildMs, 50), "ms");
    cue::bench::report ("remote_state_build_ms_p99", cue::bench::percentile (buildMs, 99), "ms");

    // A cue plays, so the document the timer republishes changes every time.
    content->getTransport().go();
    cue::test::pumpMessages (500);

    const auto wrk = stateLoad (port);
    cue::bench::report ("remote_phones_state_rps", wrk.requestsPerSecond, "requests/s", wrk.whyNoRate);
    const auto polls = phonePolls (port);
    const auto whyNoPolls = cue::bench::whyNoValue (polls, "polls got no full state document");
    cue::bench::report ("remote_phones_poll_p50_ms", cue::bench::percentile (polls, 50), "ms", whyNoPolls);
    cue::bench::report ("remote_phones_poll_p99_ms", cue::bench::percentile (polls, 99), "ms", whyNoPolls);

    content->getTransport().panic();
    const auto delays = goToSound (*content, port);
    const auto whyNoGos = cue::bench::whyNoValue (delays, "GOs got no answer or were not heard within 2 s");
    cue::bench::report ("remote_go_to_sound_ms_p50", cue::bench::percentile (delays, 50), "ms", whyNoGos);
    cue::bench::report ("remote_go_to_sound_ms_p99", cue::bench::percentile (delays, 99), "ms", whyNoGos);

    work.deleteRecursively();
}

FERROLIN_BENCH (remote_window)
{
    cue::bench::runGroupOnPrivateDisplay ("remote_window", childMarker, "1920x1080x24", 600000, "remote_window_child");
}
