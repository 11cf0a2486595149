#include "app/MainWindow.h"
#include "model/AppSettings.h"
#include "platform/Clock.h"

#include "support/JackTestServer.h"
#include "support/MessagePump.h"
#include "support/RoutingFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/WindowInput.h"
#include "support/X11Windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <unistd.h>

/* The whole program on a real sound server: a JACK server with its dummy driver started
   before the window, the routing's one zone on the server's "system" card, a one-cue
   show of a 1 kHz tone, GO; a JACK client of the test's own listens to what the program
   plays into the server. Then the zone is switched off in the strip.

   The machines this runs on stop every thread at once for 10 to 130 ms now and then.
   The dummy driver drops the time it loses in such a pause and reports an xrun; the
   card's buffer may then run dry or over, which a correct program shows too. So the run
   always asserts what such a pause cannot break: the tone is heard at its frequency and
   level over most of the run, and silence once the zone is off. Gaps are asserted only
   over stretches with no xrun and no late clock since the window opened; without such
   a stretch that test reports the counts and is skipped, never passed. */

namespace cue
{
namespace
{
constexpr int serverRate = 48000;
constexpr double toneHz = 1000.0;
constexpr float toneLevel = 0.5f;
constexpr double playSeconds = 8.0;
constexpr double silentSeconds = 3.0;

/** After the switch, the ramp (30 ms) and what the card's buffer still holds (8192
    frames) have long passed. */
constexpr double switchSettleSeconds = 1.0;
/** A glitch that a disturbance caused may show this long before it is reported. */
constexpr double leadSeconds = 1.0;

/** What the test thread reads every 10 ms while the program plays. */
struct Sample
{
    int frames = 0; ///< recorded by the capture client
    int xruns = 0, clockLate = 0, underruns = 0;
};

struct JackRun
{
    juce::String skipped, setupFailure;
    juce::String banner;
    juce::StringArray cardPorts;
    /** GO; the last frame before the zone's button is clicked (the tone plays until
        then); the first frame after the click has been handled (silence follows). The
        click may take long on a loaded machine, and the zone goes off somewhere within
        it. */
    int goFrame = -1, clickFrame = -1, offFrame = -1;
    std::vector<Sample> samples;
    std::array<std::vector<float>, 2> heard;

    /** The frame from which a disturbance (an xrun, a late clock) was first seen, for
        every one; -1 when there was none. */
    int firstDisturbedFrame() const
    {
        for (size_t i = 1; i < samples.size(); ++i)
            if (samples[i].xruns != samples[0].xruns || samples[i].clockLate != samples[0].clockLate)
                return samples[i - 1].frames;
        return -1;
    }

    juce::String describe() const
    {
        if (samples.empty())
            return "no samples";
        const auto& a = samples.front();
        const auto& b = samples.back();
        juce::String s;
        s << (b.xruns - a.xruns) << " xruns, " << (b.clockLate - a.clockLate) << " late clock wake-ups, "
          << (b.underruns - a.underruns) << " card underruns over " << juce::String ((double) b.frames / serverRate, 1)
          << " s heard; disturbances at";
        for (size_t i = 1; i < samples.size(); ++i)
            if (samples[i].xruns != samples[i - 1].xruns || samples[i].clockLate != samples[i - 1].clockLate)
                s << " " << juce::String ((double) (samples[i - 1].frames - goFrame) / serverRate, 2);
        s << " s after GO";
        return s;
    }
};

/** One stretch as a tone: frequency from the rising zero crossings, level as RMS x sqrt 2. */
struct Tone
{
    double hz = 0.0, level = 0.0, peak = 0.0;
};

Tone analyse (const std::vector<float>& x, size_t from, size_t length)
{
    Tone t;
    double sum = 0.0, first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from; i < from + length; ++i)
    {
        sum += (double) x[i] * x[i];
        t.peak = std::max (t.peak, (double) std::abs (x[i]));
        if (i > from && x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = (double) (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]);
            if (crossings++ == 0)
                first = at;
            last = at;
        }
    }
    t.level = std::sqrt (2.0 * sum / (double) length);
    if (crossings >= 2)
        t.hz = (crossings - 1) * (double) serverRate / (last - first);
    return t;
}

bool carriesTheTone (const JackRun& run, size_t from, size_t length)
{
    for (const auto& channel : run.heard)
    {
        const auto t = analyse (channel, from, length);
        if (std::abs (t.hz / toneHz - 1.0) > 0.01 || std::abs (t.level / toneLevel - 1.0) > 0.05)
            return false;
    }
    return true;
}

JackRun makeRun()
{
    JackRun run;
    const auto fail = [&run] (const juce::String& why) {
        run.setupFailure = why;
        return run;
    };
    if (! test::isJackdInstalled())
    {
        run.skipped = "jackd is not installed (Debian package jackd2): the real JACK run is skipped";
        return run;
    }

    test::TempFolder folder;
    test::ScopedEnvironment env;
    env.set ("XDG_CONFIG_HOME", folder.file ("config").getFullPathName().toStdString());
    const std::string serverName = "ferrolin-app-test-" + std::to_string (getpid());
    env.set ("JACK_DEFAULT_SERVER", serverName);
    env.set ("JACK_NO_AUDIO_RESERVATION", "1");

    test::DummyJackServer server (serverName, serverRate);
    if (! server.started())
        return fail ("jackd did not start");
    if (test::waitForJack (15000) == nullptr)
        return fail ("the dummy JACK server did not answer");

    AppSettings settings;
    settings.matrixJson = test::zoneOnTheJackCard().toText();
    if (saveAppSettings (settings, getAppSettingsFile()).failed())
        return fail ("the settings could not be written");

    const auto wav = folder.file ("tone.wav");
    test::WavSpec spec;
    spec.signal = test::Signal::sine;
    spec.frequency = toneHz;
    spec.level = toneLevel;
    spec.frames = (std::int64_t) (48000 * (playSeconds + silentSeconds + 5.0));
    if (! test::writeWav (wav, spec))
        return fail ("the tone could not be written");

    test::holdWindowManagerAtoms();
    auto window = std::make_unique<MainWindow>();
    auto& content = *window->getMainComponent();
    auto& engine = content.getEngine();
    const auto& outputs = engine.getSecondaryOutputs();
    if (outputs.size() != 1 || outputs[0]->getDeviceName() != "system" || ! outputs[0]->isPlaying())
        return fail ("the zone's card did not open: " + engine.getStatus().missingSecondaryDevices.joinIntoString (", "));
    run.banner = content.getBannerLabel().getText();

    test::JackCapture capture ((int) (serverRate * (playSeconds + silentSeconds + 4.0)));
    if (! capture.isActive())
        return fail ("the capture client did not start");
    run.cardPorts = capture.connectToPlayback();

    CueItem cue;
    cue.file = wav;
    content.getShow().addCue (cue);

    const auto sample = [&] {
        Sample s;
        s.frames = capture.getFramesRecorded();
        s.xruns = (int) capture.getXruns().size();
        s.clockLate = engine.getStats().virtualClockLateCount;
        s.underruns = outputs[0]->getUnderruns();
        run.samples.push_back (s);
    };
    const auto playFor = [&] (double seconds) {
        const auto end = platform::monotonicNanos() + (std::int64_t) (seconds * 1e9);
        while (platform::monotonicNanos() < end)
        {
            test::pumpMessages (10);
            sample();
        }
    };

    sample();
    capture.startRecording();
    playFor (0.3);
    run.goFrame = capture.getFramesRecorded();
    content.go();
    playFor (playSeconds);

    auto* zoneBlock = content.getZoneStrip().getBlock (0);
    run.clickFrame = capture.getFramesRecorded();
    if (zoneBlock == nullptr || ! test::clickThroughPeer (zoneBlock->getButton()))
        return fail ("the zone's button could not be clicked");
    run.offFrame = capture.getFramesRecorded();
    if (content.getBaseRoutes().empty() || content.getBaseRoutes()[0].enabled)
        return fail ("the zone's route is still on");
    playFor (silentSeconds);

    content.stop();
    const int heard = capture.getFramesRecorded();
    for (int c = 0; c < 2; ++c)
        run.heard[(size_t) c].assign (capture.getRecording (c).begin(), capture.getRecording (c).begin() + heard);
    window.reset();
    return run;
}

const JackRun& theRun()
{
    static const JackRun run = makeRun();
    return run;
}

class JackEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        if (theRun().skipped.isNotEmpty())
            GTEST_SKIP() << theRun().skipped;
        ASSERT_TRUE (theRun().setupFailure.isEmpty()) << theRun().setupFailure;
    }
};

constexpr size_t stretch = serverRate / 10;
} // namespace

/** The zone's card plays the cue: 1 kHz at the file's level on both channels, judged on
    100 ms stretches of which a machine pause spoils a few, never most. */
TEST_F (JackEndToEnd, TheZoneOnTheJackCardPlaysTheCueAtItsFrequencyAndLevel)
{
    const auto& r = theRun();
    EXPECT_TRUE (r.banner.isEmpty()) << r.banner;
    ASSERT_EQ (r.cardPorts.size(), 2) << "the card's ports feed the server's playback: " << r.cardPorts.joinIntoString (", ");

    const size_t from = (size_t) r.goFrame + serverRate / 2, to = (size_t) r.clickFrame;
    int stretches = 0, carrying = 0;
    for (size_t at = from; at + stretch <= to; at += stretch)
    {
        ++stretches;
        carrying += carriesTheTone (r, at, stretch) ? 1 : 0;
    }
    std::cout << "[ HEARD    ] " << carrying << " of " << stretches << " stretches of 100 ms carry the tone; " << r.describe()
              << std::endl;
    EXPECT_GT (stretches, 40);
    EXPECT_GT (carrying, stretches / 2);
}

/** Every stretch of the cue heard before any xrun or late clock (less a second's lead)
    carries the tone: no gap while nothing disturbed the server. */
TEST_F (JackEndToEnd, NoGapWhileTheServerRunsClean)
{
    const auto& r = theRun();
    const int disturbed = r.firstDisturbedFrame();
    const size_t from = (size_t) r.goFrame + serverRate / 2;
    size_t to = (size_t) r.clickFrame;
    if (disturbed >= 0)
        to = std::min (to, (size_t) std::max (0, disturbed - (int) (leadSeconds * serverRate)));
    if (to < from + 2 * stretch)
        GTEST_SKIP() << "no clean stretch: " << r.describe();

    int gaps = 0;
    for (size_t at = from; at + stretch <= to; at += stretch)
        if (! carriesTheTone (r, at, stretch))
        {
            ++gaps;
            ADD_FAILURE() << "a gap at " << (double) (at - (size_t) r.goFrame) / serverRate << " s after GO";
        }
    std::cout << "[ CLEAN    ] " << (double) (to - from) / serverRate << " s without a disturbance, " << gaps << " gaps; "
              << r.describe() << std::endl;
}

/** Once the zone is off, the card plays silence. */
TEST_F (JackEndToEnd, TheZoneSwitchedOffInTheStripFallsSilent)
{
    const auto& r = theRun();
    const size_t from = (size_t) r.offFrame + (size_t) (switchSettleSeconds * serverRate);
    ASSERT_GT (r.heard[0].size(), from + serverRate);
    double loudest = 0.0;
    for (const auto& channel : r.heard)
        for (size_t i = from; i < channel.size(); ++i)
            loudest = std::max (loudest, (double) std::abs (channel[i]));
    EXPECT_LT (loudest, 1.0e-4) << "over " << (double) (r.heard[0].size() - from) / serverRate << " s";
}
} // namespace cue
