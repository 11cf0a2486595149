#include "engine/SecondaryOutput.h"
#include "engine/SecondaryOutputPlan.h"

#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace cue
{
namespace
{
/** The clock's side for a real card: 1024-frame blocks at 48000 Hz on absolute
    deadlines (late blocks are caught up), written while the sink accepts. */
class ClockFeeder
{
public:
    explicit ClockFeeder (OutputTap& s) : sink (s)
    {
        thread = std::thread ([this] { run(); });
    }

    ~ClockFeeder()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        std::vector<float> left (1024), right (1024);
        const float* src[] = { left.data(), right.data() };
        const auto t0 = std::chrono::steady_clock::now();
        std::int64_t frame = 0;
        for (long k = 1; ! stop; ++k)
        {
            for (int i = 0; i < 1024; ++i, ++frame)
            {
                left[(size_t) i] = 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) frame / 48000.0);
                right[(size_t) i] = -left[(size_t) i];
            }
            if (sink.isAccepting())
                sink.write (src, 2, 1024);
            std::this_thread::sleep_until (t0 + std::chrono::duration<double> (k * 1024 / 48000.0));
        }
    }

    OutputTap& sink;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace

/** A real JACK server with the dummy driver at 48000 and 44100 Hz: JUCE's JACK type
    lists it, and a secondary output plays into it for 20 s without an underrun once
    primed. Real time: generous limits, and every wait is bounded. */
TEST (JackSecondaryOutput, PlaysIntoADummyServerWithoutUnderruns)
{
    if (! test::isJackdInstalled())
        GTEST_SKIP() << "jackd is not installed (Debian package jackd2): the real JACK run is skipped";

    for (const int rate : { 48000, 44100 })
    {
        SCOPED_TRACE (testing::Message() << "server at " << rate << " Hz");
        const std::string serverName = "ferrolin-test-" + std::to_string (getpid()) + "-" + std::to_string (rate);
        test::ScopedEnvironment env;
        env.set ("JACK_DEFAULT_SERVER", serverName);
        env.set ("JACK_NO_AUDIO_RESERVATION", "1");

        test::DummyJackServer server (serverName, rate);
        ASSERT_TRUE (server.started());

        auto jack = test::waitForJack (15000);
        ASSERT_NE (jack, nullptr) << "the dummy JACK server did not answer";
        EXPECT_EQ (jack->getTypeName(), "JACK");
        const auto outputs = jack->getDeviceNames (false);
        ASSERT_TRUE (outputs.contains ("system")) << outputs.joinIntoString (", ").toStdString();

        SecondaryOutput out;
        ASSERT_TRUE (out.open (*jack, "system", 48000.0, 2));
        EXPECT_DOUBLE_EQ (out.getDeviceRate(), (double) rate);
        EXPECT_TRUE (out.isPlaying());

        {
            ClockFeeder feeder (out.getSink());

            // Priming: half the buffer must wait before the card plays.
            const auto primeDeadline = juce::Time::getMillisecondCounter() + 10000;
            while (! out.isPrimed() && juce::Time::getMillisecondCounter() < primeDeadline)
                juce::Thread::sleep (10);
            ASSERT_TRUE (out.isPrimed()) << "the JACK client never primed";

            const int underrunsAtPrime = out.getUnderruns();
            const int overflowsAtPrime = out.getOverflows();
            juce::Thread::sleep (20000);
            EXPECT_EQ (out.getUnderruns() - underrunsAtPrime, 0);
            EXPECT_EQ (out.getOverflows() - overflowsAtPrime, 0);
            EXPECT_TRUE (out.isPrimed());
            EXPECT_NEAR (out.getLastRatio(), 48000.0 / rate, 48000.0 / rate * 0.006);
        }
        out.release();
        EXPECT_FALSE (out.getSink().isAccepting());
    }
}
} // namespace cue
