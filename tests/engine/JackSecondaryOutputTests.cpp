#include "engine/SecondaryOutput.h"
#include "engine/SecondaryOutputPlan.h"
#include "platform/Clock.h"

#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

/* The real run: a JACK server with its dummy driver, a secondary output playing into it
   through the framework's JACK type, a clock of the test's own feeding the output, and a
   capture client of the test's own listening to the card's ports.

   The machines this runs on stop every thread at once for 10 to 130 ms now and then.
   The dummy driver drops the time it loses in such a pause (and reports an xrun), so
   the server then plays slower than its nominal rate, by more than the drift
   correction can follow. A pause therefore may overflow or underrun the buffer in a
   correct program. So the run always asserts only what such a machine cannot break:
   the card plays the tone, at the server's rate and with the channels right, and the
   resampling ratio leans the way the server drifts. Glitches and the fill are asserted
   only over stretches in which the server reported no xrun and the clock was never
   late, well after the last such disturbance; when there is no such stretch, that part
   reports the counts and is skipped, never passed. */

namespace cue
{
namespace
{
constexpr double engineRate = 48000.0;
constexpr int engineBlock = 1024;
constexpr double toneHz = 440.0;
constexpr float leftLevel = 0.4f;   ///< the left channel's tone
constexpr float rightGain = -0.5f;  ///< the right channel is the left one times this

constexpr double runSeconds = 20.0;
constexpr double sampleSeconds = 0.01;

/** Later than this, the clock has starved the card long enough to matter. */
constexpr double lateFeederSeconds = 0.040;

/** After an xrun or a late clock the controller needs this long to bring the fill back
    within its margin: on the simulated card the worst case (a 130 ms loss after 30 s of
    a server 3.5 % slow) took 8.6 s. */
constexpr double settleSeconds = 12.0;

/** An xrun is reported when the server wakes up after its pause, and a late clock when
    the clock wakes up: a glitch that the disturbance caused may come this much sooner. */
constexpr double leadSeconds = 1.0;

/** A generous bound for the card to prime: on an idle machine it takes 0.1 s. */
constexpr double primeTimeoutSeconds = 30.0;

/** The shortest stretch that counts as a clean window. */
constexpr double cleanWindowSeconds = 3.0;

double seconds (std::int64_t nanos) { return (double) nanos / 1.0e9; }

//==============================================================================
/** The clock's side for a real card: 1024-frame blocks of the tone at 48000 Hz on
    absolute deadlines (late blocks are caught up), written while the sink accepts.
    It notes every wake-up later than lateFeederSeconds, with the deadline it missed. */
class ClockFeeder
{
public:
    /** Writes its first block at once; block k is due at start + k periods. */
    ClockFeeder (OutputTap& s, std::int64_t startNanos) : sink (s), t0 (startNanos)
    {
        thread = std::thread ([this] { run(); });
    }

    ~ClockFeeder()
    {
        stop = true;
        thread.join();
    }

    int getLateCount() const noexcept { return lateCount.load(); }
    std::int64_t getLastLateDeadline() const noexcept { return lastLateDeadline.load(); }

private:
    void run()
    {
        std::vector<float> left (engineBlock), right (engineBlock);
        const float* src[] = { left.data(), right.data() };
        std::int64_t frame = 0;
        for (std::int64_t k = 1; ! stop; ++k)
        {
            for (int i = 0; i < engineBlock; ++i, ++frame)
            {
                left[(size_t) i] = leftLevel * (float) std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * (double) frame / engineRate);
                right[(size_t) i] = rightGain * left[(size_t) i];
            }
            if (sink.isAccepting())
                sink.write (src, 2, engineBlock);

            const auto deadline = t0 + (std::int64_t) std::llround ((double) k * engineBlock / engineRate * 1.0e9);
            platform::sleepUntil (deadline);
            if (seconds (platform::monotonicNanos() - deadline) > lateFeederSeconds)
            {
                lastLateDeadline = deadline;
                ++lateCount;
            }
        }
    }

    OutputTap& sink;
    const std::int64_t t0;
    std::atomic<bool> stop { false };
    std::atomic<int> lateCount { 0 };
    std::atomic<std::int64_t> lastLateDeadline { 0 };
    std::thread thread;
};

//==============================================================================
/** What the test thread reads every 10 ms while the card plays. */
struct Sample
{
    double t = 0.0; ///< seconds since the clock started
    int xruns = 0, late = 0, underruns = 0, overflows = 0;
    double lateAt = 0.0; ///< the deadline the clock last missed, seconds since it started
    double fill = 0.0, ratio = 0.0;
};

/** One run at one server rate, kept for the tests that read it. */
struct JackRun
{
    int rate = 0;
    juce::String skipped;      ///< why nothing ran (no jackd)
    juce::String setupFailure; ///< why the run could not be made
    double deviceRate = 0.0;
    double primedAt = -1.0; ///< seconds since the clock started
    juce::StringArray cardPorts;
    std::vector<Sample> samples;
    std::array<std::vector<float>, 2> heard;
    std::vector<std::pair<double, std::int64_t>> serverPeriods; ///< from priming on: seconds since the clock started, frames before

    /** The server's frames per second between two moments, from the periods nearest them. */
    double serverRateBetween (double from, double to) const
    {
        const auto nearest = [this] (double t)
        {
            return *std::min_element (serverPeriods.begin(), serverPeriods.end(),
                                      [t] (auto& a, auto& b) { return std::abs (a.first - t) < std::abs (b.first - t); });
        };
        const auto a = nearest (from), b = nearest (to);
        return b.first > a.first ? (double) (b.second - a.second) / (b.first - a.first) : 0.0;
    }

    /** Seconds at which a disturbance began: an xrun was first seen or the clock missed
        a deadline by more than 40 ms. */
    std::vector<double> disturbances() const
    {
        std::vector<double> d;
        for (size_t i = 1; i < samples.size(); ++i)
        {
            if (samples[i].xruns != samples[i - 1].xruns)
                d.push_back (samples[i].t);
            if (samples[i].late != samples[i - 1].late)
                d.push_back (std::min (samples[i].t, samples[i].lateAt));
        }
        std::sort (d.begin(), d.end());
        return d;
    }

    /** The clean windows: from settleSeconds after a disturbance (or from priming) to
        leadSeconds before the next one (or the end), when at least cleanWindowSeconds
        long. */
    std::vector<std::pair<double, double>> cleanWindows() const
    {
        std::vector<std::pair<double, double>> windows;
        if (samples.empty())
            return windows;
        double from = primedAt + 0.1; // the first reading of the fill follows the priming
        for (const double d : disturbances())
        {
            if (d - leadSeconds - from >= cleanWindowSeconds)
                windows.push_back ({ from, d - leadSeconds });
            from = std::max (from, d + settleSeconds);
        }
        if (samples.back().t - from >= cleanWindowSeconds)
            windows.push_back ({ from, samples.back().t });
        return windows;
    }

    juce::String describe() const
    {
        if (samples.empty())
            return "no samples";
        const auto& first = samples.front();
        const auto& last = samples.back();
        juce::String s;
        s << rate << " Hz, primed at " << juce::String (primedAt, 2) << " s, then " << juce::String (last.t - primedAt, 1) << " s; in all " << (last.xruns - first.xruns) << " xruns, "
          << (last.late - first.late) << " late clock wake-ups, " << (last.underruns - first.underruns) << " underruns, "
          << (last.overflows - first.overflows) << " overflows; disturbances at";
        for (const double d : disturbances())
            s << " " << juce::String (d, 2);
        return s;
    }
};

JackRun makeRun (int rate)
{
    JackRun run;
    run.rate = rate;
    std::unique_ptr<test::DummyJackServer> server;
    const auto fail = [&run, &server] (const juce::String& why)
    {
        run.setupFailure = why;
        if (server != nullptr)
            run.setupFailure << "\nThe server's last words:\n" << server->lastWords();
        return run;
    };
    if (! test::isJackdInstalled())
    {
        run.skipped = "jackd is not installed (Debian package jackd2): the real JACK run is skipped";
        return run;
    }

    const std::string serverName = "ferrolin-test-" + std::to_string (getpid()) + "-" + std::to_string (rate);
    test::ScopedEnvironment env;
    env.set ("JACK_DEFAULT_SERVER", serverName);
    env.set ("JACK_NO_AUDIO_RESERVATION", "1");

    server = std::make_unique<test::DummyJackServer> (serverName, rate);
    if (! server->started())
        return fail ("jackd did not start");

    auto jack = test::waitForJack (15000);
    if (jack == nullptr || jack->getTypeName() != "JACK")
        return fail ("the dummy JACK server did not answer");
    const auto names = jack->getDeviceNames (false);
    if (! names.contains ("system"))
        return fail ("the server lists no \"system\" output: " + names.joinIntoString (", "));

    SecondaryOutput out;
    if (! out.open (*jack, "system", engineRate, 2))
        return fail ("the output did not open");
    run.deviceRate = out.getDeviceRate();

    const int recordFrames = rate * (int) (runSeconds + 2);
    test::JackCapture capture (recordFrames);
    if (! capture.isActive())
        return fail ("the capture client did not start");
    run.cardPorts = capture.connectToPlayback();
    std::int64_t startedAt = 0;

    {
        // Read from the clock's start, so that a disturbance while the card primes counts.
        const auto t0 = platform::monotonicNanos();
        ClockFeeder feeder (out.getSink(), t0);
        auto* device = out.getDevice();
        for (std::int64_t k = 0;; ++k)
        {
            Sample s;
            s.t = seconds (platform::monotonicNanos() - t0);
            s.xruns = device->getXRunCount();
            s.late = feeder.getLateCount();
            s.lateAt = seconds (feeder.getLastLateDeadline() - t0);
            s.underruns = out.getUnderruns();
            s.overflows = out.getOverflows();
            s.fill = out.getSmoothedFill();
            s.ratio = out.getLastRatio();
            run.samples.push_back (s);

            // Priming: half the buffer must wait before the card plays. The fill reading
            // starts with the priming and stays, so a priming is seen even when an
            // underrun followed it before this reading.
            if (run.primedAt < 0.0 && (out.isPrimed() || out.getSmoothedFill() >= 0.0))
            {
                run.primedAt = s.t;
                capture.startRecording();
            }
            if (run.primedAt < 0.0 && s.t > primeTimeoutSeconds)
                return fail ("the JACK client never primed: the server ran " + juce::String (capture.getFramesProcessed())
                             + " frames, the card's active outputs are " + device->getActiveOutputChannels().toString (2)
                             + ", " + juce::String (out.getSink().getNumReady()) + " frames wait, "
                             + juce::String (out.getOverflows()) + " overflows, " + juce::String (s.xruns) + " xruns");
            if (run.primedAt >= 0.0 && s.t >= run.primedAt + runSeconds)
                break;
            platform::sleepUntil (t0 + (std::int64_t) ((double) (k + 1) * sampleSeconds * 1.0e9));
        }
        startedAt = t0;
    }

    out.release();
    for (const auto& p : capture.getPeriods())
        run.serverPeriods.push_back ({ seconds (p.nanos - startedAt), p.frames });
    const int heardFrames = capture.getFramesRecorded();
    for (int c = 0; c < 2; ++c)
        run.heard[(size_t) c].assign (capture.getRecording (c).begin(), capture.getRecording (c).begin() + heardFrames);
    return run;
}

/** Each rate runs once, on the first test that asks for it. */
const JackRun& runAt (int rate)
{
    static std::map<int, JackRun> runs;
    auto it = runs.find (rate);
    if (it == runs.end())
        it = runs.emplace (rate, makeRun (rate)).first;
    return it->second;
}

//==============================================================================
/** One stretch of what the capture client heard, as a tone: its frequency (from the
    rising zero crossings of the left channel), the left channel's level (RMS x sqrt 2)
    and the right channel as a multiple of the left (least squares) with what is left
    over relative to the right channel. */
struct HeardTone
{
    double hz = 0.0, level = 0.0, rightGain = 0.0, residual = 1.0;
};

HeardTone analyse (const JackRun& run, size_t from, size_t length)
{
    const auto& l = run.heard[0];
    const auto& r = run.heard[1];
    HeardTone tone;
    double ll = 0, lr = 0, rr = 0, firstCrossing = -1, lastCrossing = -1;
    int crossings = 0;
    for (size_t i = from; i < from + length; ++i)
    {
        ll += (double) l[i] * l[i];
        lr += (double) l[i] * r[i];
        rr += (double) r[i] * r[i];
        if (i > from && l[i - 1] < 0.0f && l[i] >= 0.0f)
        {
            const double at = (double) (i - 1) + (double) -l[i - 1] / (double) (l[i] - l[i - 1]);
            if (crossings++ == 0)
                firstCrossing = at;
            lastCrossing = at;
        }
    }
    if (crossings >= 2 && ll > 0.0 && rr > 0.0)
    {
        tone.hz = (crossings - 1) * (double) run.rate / (lastCrossing - firstCrossing);
        tone.level = std::sqrt (2.0 * ll / (double) length);
        tone.rightGain = lr / ll;
        tone.residual = std::max (0.0, rr - tone.rightGain * lr) / rr;
    }
    return tone;
}

class JackSecondaryOutput : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        const auto& r = runAt (GetParam());
        if (r.skipped.isNotEmpty())
            GTEST_SKIP() << r.skipped;
        ASSERT_TRUE (r.setupFailure.isEmpty()) << r.setupFailure;
    }

    const JackRun& run() const { return runAt (GetParam()); }
};
} // namespace

/** The server lists its output, the card opens at the server's rate, and the capture
    client hears the tone at 440 Hz (within the 0.5 % the drift correction may bend
    it; an inverted ratio misses by some 18 % at 44.1 kHz), at its level, with the right
    channel the inverted half of the left (neither swapped nor mixed). Judged on 100 ms
    stretches: a machine pause spoils a few of them, never all. */
TEST_P (JackSecondaryOutput, TheCardPlaysTheToneAtTheServersRateWithTheChannelsRight)
{
    const auto& r = run();
    EXPECT_DOUBLE_EQ (r.deviceRate, (double) r.rate);
    ASSERT_EQ (r.cardPorts.size(), 2) << "the card's ports feed the server's playback: " << r.cardPorts.joinIntoString (", ");

    const size_t window = (size_t) r.rate / 10;
    int windows = 0, right = 0;
    HeardTone example;
    for (size_t from = 0; from + window <= r.heard[0].size(); from += window)
    {
        ++windows;
        const auto tone = analyse (r, from, window);
        if (std::abs (tone.hz / toneHz - 1.0) < 0.006 && std::abs (tone.level / leftLevel - 1.0) < 0.05
            && std::abs (tone.rightGain - rightGain) < 0.02 && tone.residual < 0.01)
        {
            ++right;
            example = tone;
        }
    }
    std::cout << "[ HEARD    ] " << right << " of " << windows << " stretches of 100 ms carry the tone as sent; e.g. "
              << example.hz << " Hz, level " << example.level << ", right x " << example.rightGain << std::endl;
    EXPECT_GT (windows, 50) << "the capture heard " << r.heard[0].size() << " frames";
    EXPECT_GT (right, windows / 4);
}

/** The server's own speed, from the capture client's periods against the monotonic
    clock, tells the ratio that would hold the buffer: nominal x (nominal rate / the
    server's rate), of which the correction gives at most 0.5 %. Where the server drifted
    clearly (0.2 % or more over the first three quarters of the run, which leaves the
    controller time to answer), the ratio leans that way over the second half; a sign
    error drives it to the other end. Where nothing disturbed the server, the ratio sits
    at the needed one. */
TEST_P (JackSecondaryOutput, TheRatioMovesTowardTheServersDrift)
{
    const auto& r = run();
    ASSERT_GT (r.samples.size(), 100u);
    ASSERT_GT (r.serverPeriods.size(), 100u);
    const double start = r.primedAt, end = r.samples.back().t, length = end - start;
    const double nominal = engineRate / r.rate;
    const auto neededOver = [&] (double from, double to)
    {
        return std::clamp ((double) r.rate / r.serverRateBetween (from, to) - 1.0, -drift::maxCorrection, drift::maxCorrection);
    };
    const double needed = neededOver (start, start + length * 0.75);

    double sum = 0.0;
    int count = 0;
    for (const auto& s : r.samples)
        if (s.t >= start + length / 2)
        {
            sum += s.ratio;
            ++count;
        }
    const double leaning = sum / count / nominal - 1.0;

    std::cout << "[ RATIO    ] server at " << r.serverRateBetween (start, end) << " Hz; over the first three quarters it needed "
              << needed * 1e6 << " ppm (within the correction); over the second half the ratio leaned " << leaning * 1e6
              << " ppm. " << r.describe() << std::endl;

    EXPECT_LE (std::abs (leaning), drift::maxCorrection + 1e-9);
    if (r.disturbances().empty())
    {
        EXPECT_NEAR (leaning, neededOver (start, end), 0.001);
    }
    else if (std::abs (needed) >= 0.002)
    {
        EXPECT_GT (leaning * needed, 0.0) << "the ratio leans against the server's drift";
    }
}

/** Zero underruns and overflows, and a fill within 4096 +- 2048, over every stretch in
    which the server reported no xrun and the clock was never more than 40 ms late,
    from 12 s after the last such disturbance. Without such a stretch the counts are
    printed and the test is skipped: inconclusive on this machine. */
TEST_P (JackSecondaryOutput, NoGlitchAndAHalfFullBufferWhileTheServerRunsClean)
{
    const auto& r = run();
    const auto windows = r.cleanWindows();
    if (windows.empty())
        GTEST_SKIP() << "no clean window: " << r.describe();

    for (const auto& [from, to] : windows)
    {
        SCOPED_TRACE (testing::Message() << "clean from " << from << " s to " << to << " s; " << r.describe());
        const Sample* start = nullptr;
        const Sample* end = nullptr;
        double lowest = 1e9, highest = -1e9;
        for (const auto& s : r.samples)
        {
            if (s.t < from || s.t > to)
                continue;
            if (start == nullptr)
                start = &s;
            end = &s;
            lowest = std::min (lowest, s.fill);
            highest = std::max (highest, s.fill);
        }
        ASSERT_NE (start, nullptr);
        std::cout << "[ CLEAN    ] " << from << " .. " << to << " s: fill " << lowest << " .. " << highest << std::endl;
        EXPECT_EQ (end->underruns - start->underruns, 0);
        EXPECT_EQ (end->overflows - start->overflows, 0);
        EXPECT_GE (lowest, drift::primeFrames - 2048.0);
        EXPECT_LE (highest, drift::primeFrames + 2048.0);
    }
}

INSTANTIATE_TEST_SUITE_P (JackDummyServer, JackSecondaryOutput, testing::Values (48000, 44100),
                          [] (const testing::TestParamInfo<int>& info) { return "At" + std::to_string (info.param) + "Hz"; });
} // namespace cue
