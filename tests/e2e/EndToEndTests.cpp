// The whole program as an operator meets it: bin/Ferrolin started on an X server and a
// JACK server (dummy driver) of the test's own, with settings that put the playlist on
// the JACK card "system" and the show named on the command line. Keys go through the X
// server, the phone over HTTP with the token, and every case is judged on what a JACK
// client of the test's own records from the card, or on the files the program leaves.
//
// The machines pause every thread at once for 10 to 130 ms at times; the dummy driver
// then loses that time and reports an xrun. Content, level and order are asserted
// always; the shape of a fade and the absence of gaps only over stretches of the
// recording with no xrun nearby.

#include "e2e/rig/ProgramRig.h"

#include "model/ShowPackage.h"
#include "platform/Clock.h"
#include "platform/SaveTemporary.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace cue
{
namespace
{
using test::ProgramRig;
using test::toDb;

constexpr int rate = ProgramRig::sampleRate;
constexpr int period = 1024;
/** Generous: a loaded machine starts the program, opens shows and reconnects slowly. */
constexpr int waitMs = 60000;
constexpr unsigned long stopKey = XK_F2, saveKey = XK_F5;
/** A level this far below the tone counts as silence. */
constexpr double silenceDb = -80.0;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

/** A stereo 32-bit float file of a cosine (full at its first sample, so its start is
    plain to see), both channels alike. */
juce::File writeTone (const juce::File& file, double hz, float level, double seconds)
{
    const bool ok = test::writeWav (file, rate, 2, test::SampleFormat::float32, (std::int64_t) (seconds * rate),
                                    [hz, level] (int, std::int64_t f) {
                                        return level * (float) std::cos (2.0 * juce::MathConstants<double>::pi * hz * (double) f / rate);
                                    });
    EXPECT_TRUE (ok) << file.getFullPathName();
    return file;
}

CueItem makeCue (const juce::String& name, const juce::File& file, double gainDb, double fadeInMs, double fadeOutMs, bool loop)
{
    CueItem c;
    c.name = name;
    c.file = file;
    c.gainDb = gainDb;
    c.fadeInMs = fadeInMs;
    c.fadeOutMs = fadeOutMs;
    c.loop = loop;
    return c;
}

/** A package opened as the program opens it, into a fresh folder that is deleted with
    the object: the result, the project and the show it holds. */
struct OpenedPackage
{
    OpenedPackage (const juce::File& package, const juce::File& parent)
        : folder (parent.getNonexistentChildFile ("unpacked", "", false)), result (openShowPackage (package, folder, project))
    {
        show.fromVar (project);
    }
    ~OpenedPackage() { folder.deleteRecursively(); }
    OpenedPackage (const OpenedPackage&) = delete;
    OpenedPackage& operator= (const OpenedPackage&) = delete;

    juce::File folder;
    juce::var project;
    juce::Result result;
    ShowDocument show;
};

/** What the three-cue show of these cases holds. */
struct ThreeCues
{
    static constexpr double toneHz = 1000.0, secondHz = 440.0, loopHz = 1500.0;
    static constexpr float level = 0.5f;
    static constexpr double cue1GainDb = -6.0, cue2GainDb = -2.0, masterDb = -3.0;
    static constexpr double cue1FadeOutMs = 400.0, cue2FadeInMs = 500.0;
};

class EndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        rig = std::make_unique<ProgramRig> (ProgramRig::builtProgram(), ProgramRig::Options {});
        // A missing jackd or Xvfb fails here: the install script provides both.
        const auto error = rig->startServers();
        ASSERT_TRUE (error.isEmpty()) << error;
        ASSERT_TRUE (rig->writeSettings (rig->settings()).wasOk());
        ASSERT_TRUE (rig->writeKeyMappings ("F2", "F5"));
    }

    juce::File file (const juce::String& name) const { return rig->workFolder().getChildFile (name); }

    /** The show of three cues: a 1 kHz tone of 2 s, a 440 Hz tone with a 500 ms fade-in
        and a 2 s looped file. */
    juce::File writeThreeCueShow (const juce::String& name, double masterDb = ThreeCues::masterDb)
    {
        ShowDocument show;
        show.global.masterGainDb = masterDb;
        show.cues.push_back (makeCue ("tone", writeTone (file ("tone.wav"), ThreeCues::toneHz, ThreeCues::level, 2.0),
                                      ThreeCues::cue1GainDb, 0.0, ThreeCues::cue1FadeOutMs, false));
        show.cues.push_back (makeCue ("fade in", writeTone (file ("a440.wav"), ThreeCues::secondHz, ThreeCues::level, 3.0),
                                      ThreeCues::cue2GainDb, ThreeCues::cue2FadeInMs, 300.0, false));
        show.cues.push_back (makeCue ("loop", writeTone (file ("loop.wav"), ThreeCues::loopHz, ThreeCues::level, 2.0), 0.0,
                                      0.0, 300.0, true));
        return writeShow (name, show);
    }

    juce::File writeShow (const juce::String& name, const ShowDocument& show)
    {
        const auto package = file (name);
        const auto written = test::writeShow (show, package);
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
        return package;
    }

    /** Starts the program on a show of one cue, a 1 kHz tone (cueHz, cueLevel) of 2 s looped. */
    void startOnALoopedCue()
    {
        ShowDocument show;
        show.cues.push_back (makeCue ("loop", writeTone (file ("loop.wav"), cueHz, cueLevel, 2.0), 0.0, 0.0, 300.0, true));
        startOn (writeShow ("loop.tambrel", show), 1);
    }

    static constexpr double cueHz = 1000.0;
    static constexpr float cueLevel = 0.5f;

    /** Starts the program on the show and waits until it has opened it. */
    void startOn (const juce::File& show, int cues)
    {
        const auto error = rig->startProgram ({ show.getFullPathName() }, waitMs);
        ASSERT_TRUE (error.isEmpty()) << error;
        // The show may open before the ready line, which the rig has read past.
        const auto opened = rig->program().findOrWaitForLine ("show opened ", waitMs);
        ASSERT_TRUE (opened.has_value()) << rig->program().getLines().joinIntoString (" | ");
        ASSERT_TRUE (opened->startsWith ("show opened " + juce::String (cues) + " cues")) << *opened;
    }

    int recorded() { return rig->capture().getFramesRecorded(); }

    /** Waits until the capture holds `frames`; false after the (generous) deadline. */
    bool waitForFrame (int frames)
    {
        return waitUntil ([&] { return recorded() >= frames; }, waitMs, 10);
    }

    /** GO by the space key; the recorded frame before the key. */
    int goByKey()
    {
        const int before = recorded();
        EXPECT_TRUE (rig->pressAndWait (XK_space, "go ", waitMs).has_value())
            << "the program never took the space key; it said: " << rig->program().getLines().joinIntoString (" | ");
        return before;
    }

    /** The first frame from `from` on where channel 0 is no longer silent (waiting up to
        the deadline for it), or -1. */
    int onsetAfter (int from)
    {
        int onset = -1;
        waitUntil (
            [&] {
                // What was recorded by the last look is silent: look only at what came since.
                const int now = recorded();
                onset = test::firstFrameAbove (rig->capture(), 0, std::max (0, from), now, 1.0e-3f);
                from = std::max (from, now);
                return onset >= 0;
            },
            waitMs);
        return onset;
    }

    double level (int channel, int from, int length, double hz) const
    {
        return test::toneAmplitude (rig->capture(), channel, from, length, hz);
    }

    /** The level of a steady tone over a stretch: the median of its 10 ms readings (short
        enough that the card's drift correction, up to 0.5 % off the pitch, changes no
        reading, and a disturbance spoils only a few of them). */
    double steadyLevel (int channel, int from, int to, double hz) const
    {
        std::vector<double> readings;
        for (int at = from; at + 480 <= to; at += 480)
            readings.push_back (level (channel, at, 480, hz));
        if (readings.empty())
            return 0.0;
        std::nth_element (readings.begin(), readings.begin() + (long) readings.size() / 2, readings.end());
        return readings[readings.size() / 2];
    }

    /** Whether the stretch of the recording ran clean: the program lost nothing since
        `before` (no late block, underrun or overflow in its next line) and the server
        reported no xrun within half a second of it. */
    bool ranClean (const ProgramRig::EngineCounts& before, int from, int to)
    {
        const auto after = rig->nextEngineCounts();
        return after && after->late == before.late && after->underruns == before.underruns
               && after->overflows == before.overflows && ! disturbed (from, to);
    }

    /** The start of the cue matched against the file (expectWholeStart) when the half
        second around it ran clean: a gap there is a disturbance, not the program's. */
    void expectWholeStartWhereClean (const ProgramRig::EngineCounts& before, int onset, double hz, double expected)
    {
        if (ranClean (before, onset - rate / 2, onset + rate / 2))
            expectWholeStart (onset, hz, expected);
        else
            std::cout << "[ DISTURBED ] the cue's first samples are not matched: the server or the card lost time then" << std::endl;
    }

    /** Whether the server reported an xrun within half a second of the stretch. */
    bool disturbed (int from, int to) const
    {
        const auto a = rig->capture().nanosOfFrame (std::max (0, from));
        const auto b = rig->capture().nanosOfFrame (to);
        if (! a || ! b)
            return true;
        for (const auto x : rig->capture().getXruns())
            if (x >= *a - 500'000'000 && x <= *b + 500'000'000)
                return true;
        return false;
    }

    /** The first frame from `from` on where the tone's 10 ms reading falls below `fraction`
        of `full`, or -1 before `to`. */
    int whereLevelFallsBelow (double hz, double full, double fraction, int from, int to) const
    {
        for (int at = from; at + 480 <= to; at += 48)
            if (level (0, at, 480, hz) < fraction * full)
                return at + 240;
        return -1;
    }

    int whereLevelRisesAbove (double hz, double full, double fraction, int from, int to) const
    {
        for (int at = from; at + 480 <= to; at += 48)
            if (level (0, at, 480, hz) > fraction * full)
                return at + 240;
        return -1;
    }

    /** Checks the tone's 10 ms readings over a fade against the equal-power law
        (sin of the remaining or elapsed part times a quarter turn) within 0.5 dB,
        wherever the law stands above -20 dB and no xrun was near. `start` is where the
        fade began; the number of readings compared. Only for a stretch that ran clean. */
    int expectFade (double hz, double full, int start, int lengthFrames, bool fadingIn, const char* what) const
    {
        int compared = 0;
        for (int centre = start + 240; centre < start + lengthFrames - 240; centre += 240)
        {
            const double u = (double) (centre - start) / lengthFrames;
            const auto lawAt = [fadingIn] (double v) {
                v = juce::jlimit (0.0, 1.0, v);
                return std::sin ((fadingIn ? v : 1.0 - v) * juce::MathConstants<double>::halfPi);
            };
            const double law = lawAt (u);
            if (law < 0.1)
                continue;
            // Where the fade began is known to a millisecond (the card reads through its
            // drift interpolator): near the end of a fade, where the law falls by a
            // quarter of a decibel per millisecond, that is the law a millisecond either
            // side, then 0.5 dB.
            const double slack = (rate / 1000.0) / lengthFrames;
            const double early = toDb (lawAt (u - slack)), late = toDb (lawAt (u + slack));
            const double heardDb = toDb (level (0, centre - 240, 480, hz) / full);
            const auto where = juce::String (what) + " at " + juce::String ((double) (centre - start) / rate * 1000.0) + " ms of "
                             + juce::String (lengthFrames * 1000.0 / rate) + " ms, law " + juce::String (toDb (law)) + " dB";
            EXPECT_GE (heardDb, std::min (early, late) - 0.5) << where;
            EXPECT_LE (heardDb, std::max (early, late) + 0.5) << where;
            ++compared;
        }
        return compared;
    }

    /** The first 10 ms of a cosine cue heard from `onset`, sample by sample against the
        file after the card's fixed delay. The card's drift correction reads the stream
        through a five-point Lagrange interpolator at a fractional position, so the file
        is read the same way at the delay (whole and fraction) and gain that fit best;
        what is left over must be almost nothing, and the gain the one the gains give. */
    void expectWholeStart (int onset, double hz, double expected) const
    {
        const int n = 480;
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
        const auto file = [w] (int i) { return i < 0 ? 0.0 : std::cos (w * i); };
        const auto interpolated = [&file] (double p) {
            const int base = (int) std::floor (p);
            const double f = p - base;
            double sum = 0.0;
            for (int k = 0; k < 5; ++k)
            {
                double c = 1.0;
                for (int j = 0; j < 5; ++j)
                    if (j != k)
                        c *= ((j - 2) - f) / (double) (j - k);
                sum += c * file (base - 2 + k);
            }
            return sum;
        };
        std::vector<double> y ((size_t) n + 8);
        for (int i = 0; i < n + 8; ++i)
            y[(size_t) i] = rig->capture().sample (0, onset - 4 + i);

        // The card reads its buffer at a ratio within 0.6 % of one, so the delay may
        // move by a few hundredths of a sample per sample over the stretch.
        double bestWorst = 1.0e9, bestGain = 0.0, bestDelay = 0.0;
        std::vector<double> model ((size_t) n + 8);
        for (double ratio = 0.994; ratio <= 1.006; ratio += 0.0005)
            for (double delay = 0.0; delay <= 8.0; delay += 0.01)
            {
                double xy = 0.0, xx = 0.0;
                for (int i = 0; i < n + 8; ++i)
                {
                    model[(size_t) i] = interpolated ((i - delay) * ratio);
                    xy += model[(size_t) i] * y[(size_t) i];
                    xx += model[(size_t) i] * model[(size_t) i];
                }
                const double gain = xx > 0.0 ? xy / xx : 0.0;
                double worst = 0.0;
                for (int i = 0; i < n + 8 && worst < bestWorst; ++i)
                    worst = std::max (worst, std::abs (y[(size_t) i] - gain * model[(size_t) i]));
                if (worst < bestWorst)
                {
                    bestWorst = worst;
                    bestGain = gain;
                    bestDelay = delay;
                }
            }
        juce::String around;
        for (int i = 0; i < 10; ++i)
            around << juce::String (y[(size_t) i], 5) << " ";
        EXPECT_NEAR (toDb (bestGain / expected), 0.0, 0.2) << "the level of the cue's first 10 ms";
        EXPECT_LT (bestWorst, 0.02 * expected) << "a sample of the first 10 ms is not the file's (best delay "
                                               << bestDelay << "); from 4 samples before the start: " << around;
    }

    /** Waits for the condition, looking every `stepMs`; false after the deadline (by
        default the generous one of a save). */
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 3 * waitMs, int stepMs = 20)
    {
        for (int waited = 0; waited < timeoutMs; waited += stepMs)
        {
            if (condition())
                return true;
            sleepMs (stepMs);
        }
        return false;
    }

    /** The file as the folder names it: a save renames a new file over the old one. */
    static std::pair<ino_t, std::int64_t> fileIdentity (const juce::File& f)
    {
        struct stat st {};
        if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0)
            return { 0, -1 };
        return { st.st_ino, (std::int64_t) st.st_size };
    }

    /** The package opens: its project reads and every cue's audio is there, whole. */
    void expectWholePackage (const juce::File& package, int cues) const
    {
        const OpenedPackage opened (package, rig->workFolder());
        ASSERT_TRUE (opened.result.wasOk()) << opened.result.getErrorMessage();
        ASSERT_EQ ((int) opened.show.cues.size(), cues);
        for (const auto& c : opened.show.cues)
            EXPECT_EQ (c.file.getSize(), file (c.name.replace ("big ", "big") + ".wav").getSize()) << c.name;
    }

    std::unique_ptr<ProgramRig> rig;
};
} // namespace

//==============================================================================
TEST_F (EndToEnd, OpenPlayByKeyAndStopWithTheCuesFadeOut)
{
    startOn (writeThreeCueShow ("three.tambrel"), 3);
    const double full = ThreeCues::level * dbToGain (ThreeCues::cue1GainDb + ThreeCues::masterDb);

    const auto counts = rig->engineCountsNow();
    const int before = goByKey();
    const int onset = onsetAfter (before - 2 * period);
    ASSERT_GE (onset, 0) << "the cue was never heard";
    ASSERT_TRUE (waitForFrame (onset + rate / 2));
    rig->keys().typeKey (stopKey);
    ASSERT_TRUE (waitForFrame (onset + (int) (2.5 * rate)));

    // The level the gains give on both channels, and nothing but the tone.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (toDb (steadyLevel (channel, onset + rate / 20, onset + rate * 4 / 10, ThreeCues::toneHz) / full), 0.0, 0.2)
            << "channel " << channel;
    expectWholeStartWhereClean (counts, onset, ThreeCues::toneHz, full);

    // STOP fades it out over the cue's 400 ms, by the equal-power law, and then silence.
    const int fadeFrames = (int) (ThreeCues::cue1FadeOutMs * rate / 1000.0);
    const int half = whereLevelFallsBelow (ThreeCues::toneHz, full, 0.5, onset + rate / 2 - 2 * period, onset + 2 * rate);
    ASSERT_GE (half, 0) << "the cue never faded";
    const int fadeStart = half - fadeFrames * 2 / 3;
    EXPECT_LT (fadeStart, onset + rate * 3 / 2) << "the cue faded at its own end, not on STOP";
    EXPECT_LT (toDb (level (0, fadeStart + fadeFrames + 480, rate / 10, ThreeCues::toneHz) / full), silenceDb);
    if (ranClean (counts, onset, fadeStart + fadeFrames))
        EXPECT_GT (expectFade (ThreeCues::toneHz, full, fadeStart, fadeFrames, false, "STOP's fade-out"), 20);
    else
        std::cout << "[ DISTURBED ] the fade's shape is not judged: the server or the card lost time meanwhile" << std::endl;
}

TEST_F (EndToEnd, GoWhileACuePlaysCrossfadesInCueAuto)
{
    startOn (writeThreeCueShow ("three.tambrel"), 3);
    const double full1 = ThreeCues::level * dbToGain (ThreeCues::cue1GainDb + ThreeCues::masterDb);
    const double full2 = ThreeCues::level * dbToGain (ThreeCues::cue2GainDb + ThreeCues::masterDb);

    const auto counts = rig->engineCountsNow();
    const int before = goByKey();
    const int onset = onsetAfter (before - 2 * period);
    ASSERT_GE (onset, 0);
    ASSERT_TRUE (waitForFrame (onset + rate / 4));
    ASSERT_TRUE (rig->pressAndWait (XK_space, "go ", waitMs).has_value());
    ASSERT_TRUE (waitForFrame (onset + 3 * rate));

    // Cue 2 rises over its 500 ms while cue 1 falls over its 400 ms, both equal-power.
    const int fadeInFrames = (int) (ThreeCues::cue2FadeInMs * rate / 1000.0);
    const int fadeOutFrames = (int) (ThreeCues::cue1FadeOutMs * rate / 1000.0);
    const int risen = whereLevelRisesAbove (ThreeCues::secondHz, full2, 0.5, onset, onset + 3 * rate);
    ASSERT_GE (risen, 0) << "cue 2 was never heard";
    const int fadeInStart = risen - fadeInFrames / 3;
    const int fallen = whereLevelFallsBelow (ThreeCues::toneHz, full1, 0.5, onset + rate / 10, onset + 3 * rate);
    ASSERT_GE (fallen, 0) << "cue 1 never faded";
    const int fadeOutStart = fallen - fadeOutFrames * 2 / 3;

    EXPECT_LT (fadeOutStart, onset + rate) << "cue 1 faded at its own end, not on GO";
    EXPECT_NEAR (toDb (steadyLevel (0, fadeInStart + fadeInFrames + 480, fadeInStart + fadeInFrames + rate, ThreeCues::secondHz) / full2),
                 0.0, 0.2);
    EXPECT_LT (toDb (level (0, fadeOutStart + fadeOutFrames + 480, rate / 10, ThreeCues::toneHz) / full1), silenceDb);
    if (ranClean (counts, onset, fadeInStart + fadeInFrames))
    {
        EXPECT_NEAR ((double) (fadeOutStart - fadeInStart) / rate * 1000.0, 0.0, 25.0) << "one GO starts both fades";
        EXPECT_GT (expectFade (ThreeCues::secondHz, full2, fadeInStart, fadeInFrames, true, "cue 2's fade-in"), 20);
        EXPECT_GT (expectFade (ThreeCues::toneHz, full1, fadeOutStart, fadeOutFrames, false, "cue 1's fade-out"), 20);
    }
    else
        std::cout << "[ DISTURBED ] the fades' shapes are not judged: the server or the card lost time meanwhile" << std::endl;
}

/** Two jingles over a looped cue: the first, which ducks the player, by the GO key on the
    jingle page; the second, which does not, from the phone. */
TEST_F (EndToEnd, AJingleByItsKeyPlaysOverTheCueAndDucksItAsItsSettingsSay)
{
    // Low enough that the card's drift correction (up to 0.5 % off the pitch) moves no
    // 10 ms reading by more than a tenth of a decibel.
    constexpr double duckingHz = 2000.0, plainHz = 2500.0;
    constexpr float jingleLevel = 0.3f;
    const ShowGlobals defaults;
    startOnALoopedCue();

    const auto jingles = file ("two.quivette");
    ASSERT_EQ (test::writeJinglePackage (jingles,
                                         { writeTone (file ("ducking.wav"), duckingHz, jingleLevel, 1.5),
                                           writeTone (file ("plain.wav"), plainHz, jingleLevel, 1.5) },
                                         [] (JingleItem& j) {
                                             j.duck = j.file.getFileNameWithoutExtension() == "ducking";
                                             j.fadeInMs = 0.0;
                                             j.fadeOutMs = 50.0;
                                         }),
               "");

    const int before = goByKey();
    const int onset = onsetAfter (before - 2 * period);
    ASSERT_GE (onset, 0);
    ASSERT_TRUE (waitForFrame (onset + rate));

    // The operator opens the jingles from the file manager: the program shows them.
    ASSERT_EQ (rig->handOver ({ jingles.getFullPathName() }), std::optional<int> (0));
    const auto shown = rig->program().waitForLine ("jingles ", waitMs);
    ASSERT_TRUE (shown.has_value());
    ASSERT_EQ (*shown, "jingles 2 on the jingle page");

    // GO on the jingle page plays the selected (first) jingle. The hand-over raised the
    // window, and the X server moves the keyboard to it a moment later: a key pressed
    // within that moment is lost, so the operator's hand comes a second later.
    ASSERT_TRUE (waitForFrame (recorded() + rate));
    const int keyAt = recorded();
    rig->keys().typeKey (XK_space);
    ASSERT_TRUE (waitForFrame (keyAt + 4 * rate));
    const int jingleAt = whereLevelRisesAbove (duckingHz, jingleLevel, 0.5, keyAt - 2 * period, recorded());
    ASSERT_GE (jingleAt, 0) << "the jingle was never heard";

    // Heard at once at its level, no fade-in; the cue under it 15 dB down (the show's
    // depth), and back once the jingle, the hold and the release are over.
    const double full = cueLevel;
    EXPECT_NEAR (toDb (level (0, jingleAt, 480, duckingHz) / jingleLevel), 0.0, 0.5) << "the jingle's first 10 ms";
    EXPECT_NEAR (toDb (steadyLevel (0, jingleAt + rate / 10, jingleAt + rate, duckingHz) / jingleLevel), 0.0, 0.2);
    EXPECT_NEAR (toDb (steadyLevel (0, keyAt - rate / 2, keyAt - 2 * period, cueHz) / full), 0.0, 0.2) << "before the jingle";
    EXPECT_NEAR (toDb (steadyLevel (0, jingleAt + rate / 5, jingleAt + rate * 13 / 10, cueHz) / full), defaults.duckDepthDb, 0.5)
        << "under the jingle";
    const int back = jingleAt + (int) ((1.5 + defaults.duckDelayMs / 1000.0 + 5.0 * defaults.duckReleaseMs / 1000.0) * rate);
    ASSERT_TRUE (waitForFrame (back + rate / 2));
    EXPECT_NEAR (toDb (steadyLevel (0, back, back + rate / 2, cueHz) / full), 0.0, 0.3) << "after the jingle";

    // The second jingle, which does not duck, from the phone: the cue stays as it is.
    juce::String plainId;
    const auto state = juce::JSON::parse (juce::String (rig->phone ("/state").body));
    if (auto* list = state["jingles"].getArray())
        for (const auto& j : *list)
            if (j["name"].toString() == "plain")
                plainId = j["id"].toString();
    ASSERT_TRUE (plainId.isNotEmpty()) << "the state lists no jingle named plain";
    const int askedAt = recorded();
    ASSERT_NE (rig->phone ("/jingle/play?id=" + plainId.toStdString()).statusLine.find (" 200 "), std::string::npos);
    ASSERT_TRUE (waitForFrame (askedAt + 3 * rate));
    const int plainAt = whereLevelRisesAbove (plainHz, jingleLevel, 0.5, askedAt - 2 * period, recorded());
    ASSERT_GE (plainAt, 0) << "the second jingle was never heard";
    EXPECT_NEAR (toDb (steadyLevel (0, plainAt + rate / 10, plainAt + rate, plainHz) / jingleLevel), 0.0, 0.2);
    EXPECT_NEAR (toDb (steadyLevel (0, plainAt + rate / 5, plainAt + rate * 13 / 10, cueHz) / full), 0.0, 0.3)
        << "a jingle that does not duck leaves the cue as it is";
}

TEST_F (EndToEnd, ThePhonePlaysRidesTheMasterAndPanicsOnlyWithTheToken)
{
    startOnALoopedCue();

    const auto status = [] (const test::HttpReply& r) { return juce::String (r.statusLine).fromFirstOccurrenceOf (" ", false, false).getIntValue(); };
    const auto listenFor = [this] (double seconds) {
        const int from = recorded();
        EXPECT_TRUE (waitForFrame (from + (int) (seconds * rate)));
        return from;
    };

    // Without the token the phone is refused and nothing plays.
    EXPECT_EQ (status (rig->phone ("/go", false)), 401);
    int from = listenFor (1.5);
    EXPECT_EQ (test::firstFrameAbove (rig->capture(), 0, from, recorded(), 1.0e-4f), -1) << "a refused /go played";

    // With it, /go plays the next cue.
    EXPECT_EQ (status (rig->phone ("/go")), 200);
    const int onset = onsetAfter (from);
    ASSERT_GE (onset, 0);
    ASSERT_TRUE (waitForFrame (onset + rate));
    EXPECT_NEAR (toDb (steadyLevel (0, onset + rate / 10, onset + rate, cueHz) / cueLevel), 0.0, 0.2);

    // /master?db=-20 lowers what the card plays by 20 dB; a refused request changes nothing.
    EXPECT_EQ (status (rig->phone ("/master?db=-20")), 200);
    from = listenFor (1.0);
    EXPECT_NEAR (toDb (steadyLevel (0, from + rate / 2, recorded(), cueHz) / cueLevel), -20.0, 0.2);
    EXPECT_EQ (status (rig->phone ("/master?db=0", false)), 401);
    EXPECT_EQ (status (rig->phone ("/panic", false)), 401);
    from = listenFor (1.0);
    EXPECT_NEAR (toDb (steadyLevel (0, from + rate / 2, recorded(), cueHz) / cueLevel), -20.0, 0.2) << "after refused requests";

    // /panic silences it, and it stays silent; within 50 ms of sound where the server and
    // the card lost no time (a lost stretch plays out what was buffered before it late).
    const double ridden = cueLevel * dbToGain (-20.0);
    const auto counts = rig->engineCountsNow();
    from = recorded();
    EXPECT_EQ (status (rig->phone ("/panic")), 200);
    ASSERT_TRUE (waitForFrame (from + 2 * rate));
    const int falling = whereLevelFallsBelow (cueHz, ridden, 0.9, from - 2 * period, recorded());
    ASSERT_GE (falling, 0) << "/panic did not silence the card";
    const int end = recorded();
    EXPECT_EQ (test::firstFrameAbove (rig->capture(), 0, end - rate, end, 1.0e-5f), -1) << "still sounding a second after /panic";
    if (ranClean (counts, falling - rate / 20, end))
    {
        const int silent = test::firstFrameAbove (rig->capture(), 0, falling + rate / 20, end, 1.0e-5f);
        EXPECT_EQ (silent, -1) << "still sounding " << (double) (silent - falling) / rate * 1000.0 << " ms after the level began to fall";
    }
    else
        std::cout << "[ DISTURBED ] the silence 50 ms after /panic is not judged: the server or the card lost time meanwhile" << std::endl;
}

/** The show saved by its key over its package, the program ended by SIGTERM and started
    again on that package: everything comes back and cue 1 plays the same. */
TEST_F (EndToEnd, ASavedShowComesBackWholeAfterAQuitAndPlaysTheSame)
{
    const auto package = writeThreeCueShow ("saved.tambrel");
    startOn (package, 3);
    constexpr double riddenDb = -7.0;
    const double full = ThreeCues::level * dbToGain (ThreeCues::cue1GainDb + riddenDb);

    // The operator rides the master from the phone, plays cue 1 and stops it, and saves.
    ASSERT_NE (rig->phone ("/master?db=" + juce::String (riddenDb).toStdString()).statusLine.find (" 200 "), std::string::npos);
    // The program takes the phone's commands on its next tick; the state tells when.
    ASSERT_TRUE (waitUntil ([&] {
        return (double) juce::JSON::parse (juce::String (rig->phone ("/state").body))["masterDb"] == riddenDb;
    })) << "the master never moved";
    const auto counts = rig->engineCountsNow();
    const int onset = onsetAfter (goByKey() - 2 * period);
    ASSERT_GE (onset, 0);
    ASSERT_TRUE (waitForFrame (onset + rate / 2));
    rig->keys().typeKey (stopKey);
    const double firstLevel = steadyLevel (0, onset + rate / 20, onset + rate * 4 / 10, ThreeCues::toneHz);
    EXPECT_NEAR (toDb (firstLevel / full), 0.0, 0.2);
    expectWholeStartWhereClean (counts, onset, ThreeCues::toneHz, full);

    const auto before = fileIdentity (package);
    rig->keys().typeKey (saveKey);
    ASSERT_TRUE (waitUntil ([&] { return fileIdentity (package) != before; })) << "the show was never saved";

    EXPECT_EQ (rig->quitProgram(), std::optional<int> (0));
    EXPECT_TRUE (rig->program().findOrWaitForLine ("saved settings", waitMs).has_value());

    // The package holds the same cues, gains and fades, the ridden master and the chain.
    {
        const OpenedPackage opened (package, rig->workFolder());
        ASSERT_TRUE (opened.result.wasOk()) << opened.result.getErrorMessage();
        const auto& reopened = opened.show;
        ASSERT_EQ (reopened.cues.size(), 3u);
        const struct
        {
            const char* name;
            double gainDb, fadeInMs, fadeOutMs;
            bool loop;
        } expected[] = { { "tone", ThreeCues::cue1GainDb, 0.0, ThreeCues::cue1FadeOutMs, false },
                         { "fade in", ThreeCues::cue2GainDb, ThreeCues::cue2FadeInMs, 300.0, false },
                         { "loop", 0.0, 0.0, 300.0, true } };
        for (size_t i = 0; i < 3; ++i)
        {
            const auto& c = reopened.cues[i];
            EXPECT_EQ (c.name, expected[i].name);
            EXPECT_DOUBLE_EQ (c.gainDb, expected[i].gainDb) << c.name;
            EXPECT_DOUBLE_EQ (c.fadeInMs, expected[i].fadeInMs) << c.name;
            EXPECT_DOUBLE_EQ (c.fadeOutMs, expected[i].fadeOutMs) << c.name;
            EXPECT_EQ (c.loop, expected[i].loop) << c.name;
            EXPECT_TRUE (c.file.existsAsFile()) << c.name << ": its audio is in the package";
        }
        EXPECT_DOUBLE_EQ (reopened.global.masterGainDb, riddenDb);
        EXPECT_TRUE (opened.project["masterPlugins"].isArray()) << "the master chain is saved with the show";
    }
    // The routing and the phone's settings are where the program keeps them.
    AppSettings kept;
    ASSERT_EQ (loadAppSettings (kept, rig->settingsFile(), "en"), SettingsLoad::loaded);
    MatrixConfig routing;
    routing.fromText (kept.matrixJson);
    EXPECT_EQ (routing, ProgramRig::jackZoneRouting());
    EXPECT_EQ (kept.remoteToken, rig->getToken());
    EXPECT_TRUE (kept.remoteRequireToken);

    // Started again on the package, cue 1 plays as it did.
    startOn (package, 3);
    const auto countsAgain = rig->engineCountsNow();
    const int again = onsetAfter (goByKey() - 2 * period);
    ASSERT_GE (again, 0);
    ASSERT_TRUE (waitForFrame (again + rate / 2));
    EXPECT_NEAR (toDb (steadyLevel (0, again + rate / 20, again + rate * 4 / 10, ThreeCues::toneHz) / firstLevel), 0.0, 0.2);
    expectWholeStartWhereClean (countsAgain, again, ThreeCues::toneHz, full);
}

/** SIGKILL at ten random moments while a 300 MB show is saved over its package: the
    previous package always opens whole, nothing of the killed saves is left beside it
    once the next save has run, and the next save succeeds. */
TEST_F (EndToEnd, AShowKilledWhileSavingKeepsThePreviousPackageAndSavesNextTime)
{
    // Four files of 75 MB (32-bit stereo, 195 s each) under four cues.
    ShowDocument show;
    constexpr std::int64_t framesEach = 75LL * 1000 * 1000 / 8;
    for (int i = 0; i < 4; ++i)
    {
        const auto wav = file ("big" + juce::String (i) + ".wav");
        ASSERT_TRUE (test::writeWav (wav, rate, 2, test::SampleFormat::float32, framesEach,
                                     [i] (int c, std::int64_t f) { return (float) ((f + 97 * i + c) % 1000) / 4000.0f; }));
        show.cues.push_back (makeCue ("big " + juce::String (i), wav, 0.0, 0.0, 300.0, false));
    }
    const auto package = writeShow ("big.tambrel", show);
    ASSERT_GT (package.getSize(), 300LL * 1000 * 1000);

    // One whole save first, to know how long a save takes.
    startOn (package, 4);
    auto previous = fileIdentity (package);
    const auto saveStarted = platform::monotonicNanos();
    rig->keys().typeKey (saveKey);
    ASSERT_TRUE (waitUntil ([&] { return fileIdentity (package) != previous; })) << "the first save never ended";
    const double saveMs = (double) (platform::monotonicNanos() - saveStarted) / 1.0e6;
    previous = fileIdentity (package);
    ASSERT_EQ (rig->quitProgram(), std::optional<int> (0));
    expectWholePackage (package, 4);

    std::mt19937 random (20261212);
    // From the key to a little past the end of a save, so that the rename is among them.
    std::uniform_real_distribution<double> moment (0.0, 1.3 * saveMs);
    int replaced = 0;
    for (int kill = 0; kill < 10; ++kill)
    {
        startOn (package, 4);
        const int atMs = (int) moment (random);
        rig->keys().typeKey (saveKey);
        sleepMs (atMs);
        ASSERT_TRUE (rig->program().signal (SIGKILL));
        ASSERT_TRUE (rig->program().waitForExit (waitMs).has_value());

        // Either the save had not replaced the package (it is the previous one, byte
        // for byte) or it had (then it is whole).
        const auto now = fileIdentity (package);
        if (now != previous)
            ++replaced;
        previous = now;
        SCOPED_TRACE ("killed " + std::to_string (atMs) + " ms after the key");
        expectWholePackage (package, 4);
    }
    std::cout << "[ KILLED   ] ten saves of " << saveMs << " ms at random moments; " << replaced
              << " had already replaced the package" << std::endl;

    // The next save succeeds and clears what the killed ones left.
    startOn (package, 4);
    rig->keys().typeKey (saveKey);
    ASSERT_TRUE (waitUntil ([&] { return fileIdentity (package) != previous; })) << "the save after the kills never ended";
    EXPECT_EQ (rig->quitProgram(), std::optional<int> (0));
    expectWholePackage (package, 4);
    for (const auto& f : package.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        EXPECT_FALSE (platform::isSaveTemporaryName (f.getFileName())) << "left beside the package: " << f.getFileName();
}

/** The JACK server goes away while a cue plays: the banner names the card. It comes
    back: the sound returns without a restart of the program. */
TEST_F (EndToEnd, ACardThatGoesAndComesBackIsNamedAndPlaysAgain)
{
    startOnALoopedCue();

    const int onset = onsetAfter (goByKey() - 2 * period);
    ASSERT_GE (onset, 0);
    ASSERT_TRUE (waitForFrame (onset + rate));
    EXPECT_NEAR (toDb (steadyLevel (0, onset + rate / 10, onset + rate, cueHz) / cueLevel), 0.0, 0.2);

    rig->stopJack();
    std::optional<juce::String> banner;
    while ((banner = rig->program().waitForLine ("banner ", waitMs)) && ! banner->contains ("system"))
    {
    }
    ASSERT_TRUE (banner.has_value()) << "the banner never named the card: " << rig->program().getLines().joinIntoString (" | ");

    const auto restarted = rig->startJack();
    ASSERT_TRUE (restarted.isEmpty()) << restarted;
    ASSERT_TRUE (rig->waitForCard (waitMs)) << "the program never played into the server again: "
                                          << rig->program().getLines().joinIntoString (" | ");
    ASSERT_TRUE (waitForFrame (2 * rate));
    EXPECT_NEAR (toDb (steadyLevel (0, rate, 2 * rate, cueHz) / cueLevel), 0.0, 0.2) << "the cue plays on where it was";
    const auto cleared = rig->program().waitForLine ("banner", waitMs);
    ASSERT_TRUE (cleared.has_value()) << "the banner never changed back";
    EXPECT_FALSE (cleared->contains ("system")) << *cleared;
}
} // namespace cue
