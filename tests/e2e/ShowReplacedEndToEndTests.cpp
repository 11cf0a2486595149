// A show opened over another in the real program, as the operator does it: the phone
// moves the next cue of the first show on, a file manager hands the program the second
// show (a second start), and the phone's state and GO are judged together with what
// the JACK client of the test hears at the card.

#include "e2e/rig/ProgramRig.h"

#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace cue
{
namespace
{
using test::ProgramRig;
using test::toDb;

constexpr int rate = ProgramRig::sampleRate;
/** Generous: a loaded machine starts the program, opens shows and reconnects slowly. */
constexpr int waitMs = 60000;
constexpr float level = 0.5f;
/** A tone this far below a cue's level is not playing. */
constexpr double absentDb = -60.0;

/** The tone of each cue: show A's all alike, show B's its own per cue. */
constexpr double showAHz = 600.0;
double showBHz (int cue) { return 300.0 + 250.0 * cue; }

class ShowReplacedEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        rig = std::make_unique<ProgramRig> (ProgramRig::builtProgram(), ProgramRig::Options {});
        const auto error = rig->startServers();
        ASSERT_TRUE (error.isEmpty()) << error;
        ASSERT_TRUE (rig->writeSettings (rig->settings()).wasOk());
    }

    juce::File file (const juce::String& name) const { return rig->workFolder().getChildFile (name); }

    /** A show of ten cues named prefix1..prefix10, each a steady stereo tone of one second
        (whole cycles) that loops until it is stopped, so nothing ends by itself while a
        loaded machine takes its time. */
    juce::File writeTenCueShow (const juce::String& prefix, const std::function<double (int)>& hzOfCue)
    {
        ShowDocument show;
        for (int i = 0; i < 10; ++i)
        {
            const double hz = hzOfCue (i);
            const auto wav = file (prefix + juce::String (i + 1) + ".wav");
            EXPECT_TRUE (test::writeWav (wav, rate, 2, test::SampleFormat::float32, rate, [hz] (int, std::int64_t f) {
                return level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) f / rate);
            }));
            CueItem cue;
            cue.name = prefix + juce::String (i + 1);
            cue.file = wav;
            cue.fadeInMs = 0.0;
            cue.fadeOutMs = 50.0;
            cue.loop = true;
            show.cues.push_back (cue);
        }
        const auto package = file (prefix + ".tambrel");
        const auto written = test::writeShow (show, package);
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
        return package;
    }

    juce::var state() const { return juce::JSON::parse (juce::String (rig->phone ("/state").body)); }

    static juce::String firstCueName (const juce::var& s)
    {
        const auto* cues = s["cues"].getArray();
        return cues != nullptr && ! cues->isEmpty() ? cues->getReference (0)["name"].toString() : juce::String();
    }

    bool phoneSays200 (const std::string& target) const
    {
        return rig->phone (target).statusLine.find (" 200 ") != std::string::npos;
    }

    /** Waits until the state document satisfies the condition (the program rebuilds it
        five times a second); the last document read. */
    juce::var waitForState (const std::function<bool (const juce::var&)>& condition) const
    {
        juce::var s;
        for (int waited = 0; waited < waitMs; waited += 50)
        {
            s = state();
            if (condition (s))
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return s;
    }

    int recorded() { return rig->capture().getFramesRecorded(); }

    bool waitForFrame (int frames)
    {
        for (int waited = 0; waited < waitMs; waited += 10)
        {
            if (recorded() >= frames)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    /** The median of the tone's readings over a stretch of channel 0, each reading 10 ms
        long (the level of a tone that plays) or 100 ms (a tone that should not be there,
        away from one that plays). */
    double steadyLevel (int from, int to, double hz, int readingFrames = 480) const
    {
        std::vector<double> readings;
        for (int at = from; at + readingFrames <= to; at += readingFrames)
            readings.push_back (test::toneAmplitude (rig->capture(), 0, at, readingFrames, hz));
        if (readings.empty())
            return 0.0;
        std::nth_element (readings.begin(), readings.begin() + (long) readings.size() / 2, readings.end());
        return readings[readings.size() / 2];
    }

    std::unique_ptr<ProgramRig> rig;
};
} // namespace

//==============================================================================
TEST_F (ShowReplacedEndToEnd, AShowOpenedByASecondStartStartsAtItsFirstCue)
{
    const auto a = writeTenCueShow ("A", [] (int) { return showAHz; });
    const auto b = writeTenCueShow ("B", showBHz);
    {
        const auto error = rig->startProgram ({ a.getFullPathName() }, waitMs);
        ASSERT_TRUE (error.isEmpty()) << error;
        const auto opened = rig->program().findOrWaitForLine ("show opened ", waitMs);
        ASSERT_TRUE (opened.has_value()) << rig->program().getLines().joinIntoString (" | ");
        ASSERT_TRUE (opened->startsWith ("show opened 10 cues")) << *opened;
    }

    // The phone makes A's 7th cue next and starts it: A's 8th is next.
    ASSERT_TRUE (phoneSays200 ("/select?row=6"));
    ASSERT_EQ ((int) waitForState ([] (const juce::var& s) { return (int) s["nextRow"] == 6; })["nextRow"], 6);
    ASSERT_TRUE (phoneSays200 ("/go"));
    const auto playingA = waitForState ([] (const juce::var& s) { return (bool) s["playing"] && (int) s["currentRow"] == 6; });
    ASSERT_EQ (playingA["currentName"].toString(), "A7");
    ASSERT_EQ ((int) playingA["nextRow"], 7);

    // The file manager hands the program show B.
    ASSERT_EQ (rig->handOver ({ b.getFullPathName() }), std::optional<int> (0));
    const auto opened = rig->program().waitForLine ("show opened ", waitMs);
    ASSERT_TRUE (opened.has_value()) << rig->program().getLines().joinIntoString (" | ");
    ASSERT_TRUE (opened->startsWith ("show opened 10 cues")) << *opened;

    // The state document shows B, starting at its first cue, with nothing of A playing.
    const auto shown = waitForState ([] (const juce::var& s) {
        return firstCueName (s) == "B1" && ! (bool) s["playing"];
    });
    ASSERT_EQ (firstCueName (shown), "B1");
    EXPECT_EQ ((int) shown["nextRow"], 0);
    EXPECT_FALSE ((bool) shown["playing"]) << "A's cue still plays under show B";
    EXPECT_EQ ((int) shown["currentRow"], -1);

    // GO from the phone plays B's first cue.
    ASSERT_TRUE (phoneSays200 ("/go"));
    const auto playingB = waitForState ([] (const juce::var& s) { return (bool) s["playing"]; });
    EXPECT_EQ ((int) playingB["currentRow"], 0);
    EXPECT_EQ (playingB["currentName"].toString(), "B1");
    EXPECT_EQ ((int) playingB["nextRow"], 1);

    // And that is what the card plays: B1's tone, neither B8's nor anything of A.
    const int from = recorded() + rate / 5;
    ASSERT_TRUE (waitForFrame (from + rate / 2));
    EXPECT_NEAR (toDb (steadyLevel (from, from + rate / 2, showBHz (0)) / level), 0.0, 0.5) << "B1 at its level";
    EXPECT_LT (toDb (steadyLevel (from, from + rate / 2, showBHz (7), rate / 10) / level), absentDb) << "B8 plays";
    EXPECT_LT (toDb (steadyLevel (from, from + rate / 2, showAHz, rate / 10) / level), absentDb) << "A plays on";
}
} // namespace cue
