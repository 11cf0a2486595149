// The soak: the real program on a JACK card for an hour (`make soak`; FERROLIN_SOAK_MINUTES
// shortens it). A GO by the space key every 2 s in CUE AUTO over 16 cues that go round, a
// jingle from a phone every 10 s, and eight phones reading the state 2.5 times a second.
// It prints the program's late clock blocks, card underruns and overflows, its resident
// memory and open descriptors at the start and at the end, the largest delay from a GO
// key to the cue's first sample at the card, and every GO that did not bring the next
// cue. The exit code is 0 only when nothing grew and nothing dropped.
//
// Each cue's left channel is a tone of its own (its order is checked on it); its right
// channel is a 100 ms burst at the very start and silence after, so the first sample of
// a new cue stands out on the right channel even while the previous one fades out.

#include "e2e/rig/ProgramRig.h"

#include "platform/Clock.h"
#include "support/WavFixture.h"

#include <X11/keysym.h>

#include <atomic>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
using namespace cue;
using test::ProgramRig;

constexpr int cueCount = 16;
constexpr double goEverySeconds = 2.0;
constexpr int goesPerJingle = 5;
constexpr int phones = 8;
constexpr int phonePeriodMs = 400;
constexpr double cueSeconds = 6.0;
constexpr int burstFrames = 4800;
constexpr double jingleHz = 5000.0;

/** Set by SIGINT or SIGTERM: the run ends early and prints its figures for the time it ran. */
std::atomic<bool> interrupted { false };

double cueHz (int k) { return 300.0 + 150.0 * k; }

void print (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

juce::String writeMedia (const juce::File& folder, juce::File& show, juce::File& jingles)
{
    ShowDocument doc;
    doc.global.mode = PlayMode::cueAuto;
    doc.global.repeatAll = true;
    for (int k = 0; k < cueCount; ++k)
    {
        const auto wav = folder.getChildFile ("cue" + juce::String (k) + ".wav");
        const double hz = cueHz (k);
        if (! test::writeWav (wav, ProgramRig::sampleRate, 2, test::SampleFormat::float32,
                              (std::int64_t) (cueSeconds * ProgramRig::sampleRate), [hz] (int c, std::int64_t f) {
                                  if (c == 0)
                                      return 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) f / ProgramRig::sampleRate);
                                  return f < burstFrames ? ((f / 24) % 2 == 0 ? 0.4f : -0.4f) : 0.0f;
                              }))
            return "the cue files could not be written";
        CueItem cue;
        cue.name = "soak " + juce::String (k);
        cue.file = wav;
        cue.fadeInMs = 0.0;
        cue.fadeOutMs = 300.0;
        doc.cues.push_back (cue);
    }
    show = folder.getChildFile ("soak.tambrel");
    if (auto r = test::writeShow (doc, show); r.failed())
        return r.getErrorMessage();

    const auto jingleWav = folder.getChildFile ("jingle.wav");
    if (! test::writeWav (jingleWav, ProgramRig::sampleRate, 2, test::SampleFormat::float32, ProgramRig::sampleRate,
                          [] (int c, std::int64_t f) {
                              return c == 0 ? 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * jingleHz * (double) f / ProgramRig::sampleRate)
                                            : 0.0f;
                          }))
        return "the jingle file could not be written";
    jingles = folder.getChildFile ("soak.quivette");
    return test::writeJinglePackage (jingles, { jingleWav }, [] (JingleItem& j) {
        j.fadeInMs = 0.0;
        j.fadeOutMs = 50.0;
    });
}

/** Which cue's tone the left channel carries over 40 ms: the index whose tone is
    strongest, or -1 when none stands out. The stretch is short enough that the card's
    drift correction (up to 0.5 % off the pitch) hardly changes a reading. */
int heardCue (const test::JackCapture& capture, int from)
{
    int best = -1;
    double bestLevel = 0.0, second = 0.0;
    for (int k = 0; k < cueCount; ++k)
    {
        const double a = test::toneAmplitude (capture, 0, from, 1920, cueHz (k));
        if (a > bestLevel)
        {
            second = bestLevel;
            bestLevel = a;
            best = k;
        }
        else
            second = std::max (second, a);
    }
    // A cue ducked under a jingle stays well above this.
    return bestLevel > 0.01 && bestLevel > 4.0 * second ? best : -1;
}

struct Snapshot
{
    std::int64_t rssKb = 0;
    int fds = 0;
};

int run (double minutes)
{
    ProgramRig::Options options;
    options.tag = "soak";
    options.captureSeconds = 60;
    options.wrapCapture = true;
    ProgramRig rig (test::ProgramProcess::programBesideThisExecutable(), options);

    if (const auto error = rig.startServers(); error.isNotEmpty())
    {
        print ("soak: " + error);
        return 2;
    }
    juce::File show, jingles;
    if (const auto error = writeMedia (rig.workFolder(), show, jingles); error.isNotEmpty())
    {
        print ("soak: " + error);
        return 2;
    }
    auto settings = rig.settings();
    settings.repeatAll = true;
    if (rig.writeSettings (settings).failed())
    {
        print ("soak: the settings could not be written");
        return 2;
    }
    if (const auto error = rig.startProgram ({ show.getFullPathName(), jingles.getFullPathName() }); error.isNotEmpty())
    {
        print ("soak: " + error);
        return 2;
    }
    auto& program = rig.program();
    auto& capture = rig.capture();
    if (! program.waitForLine ("jingles 1 ", 60000))
    {
        print ("soak: the jingle package did not open: " + program.getLines().joinIntoString (" | "));
        return 2;
    }
    // The package opened on the jingle page; the player page takes the GO key.
    rig.phone ("/page?to=cues");

    juce::String jingleId;
    for (int attempt = 0; attempt < 100 && jingleId.isEmpty(); ++attempt)
    {
        const auto state = juce::JSON::parse (juce::String (rig.phone ("/state").body));
        if (auto* list = state["jingles"].getArray(); list != nullptr && ! list->isEmpty())
            jingleId = list->getFirst()["id"].toString();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    if (jingleId.isEmpty())
    {
        print ("soak: the state lists no jingle");
        return 2;
    }

    std::atomic<bool> stopPhones { false };
    std::atomic<int> stateReads { 0 }, stateFailures { 0 };
    std::vector<std::thread> phoneThreads;
    for (int p = 0; p < phones; ++p)
        phoneThreads.emplace_back ([&, p] {
            std::this_thread::sleep_for (std::chrono::milliseconds (p * phonePeriodMs / phones));
            while (! stopPhones.load())
            {
                const auto reply = rig.phone ("/state");
                ++stateReads;
                if (! reply.complete || reply.statusLine.find (" 200 ") == std::string::npos || reply.body.find ("\"cues\"") == std::string::npos)
                    ++stateFailures;
                std::this_thread::sleep_for (std::chrono::milliseconds (phonePeriodMs));
            }
        });

    const auto started = cue::platform::monotonicNanos();
    const auto elapsedSeconds = [started] { return (double) (cue::platform::monotonicNanos() - started) / 1.0e9; };
    const int period = 1024;
    std::optional<Snapshot> first;
    Snapshot last;
    std::optional<ProgramRig::EngineCounts> countsAtStart;
    double largestDelayMs = 0.0, sumDelayMs = 0.0;
    int goes = 0, goesUnanswered = 0, onsetsMissed = 0, wrongCues = 0, jinglesAsked = 0, jinglesUnheard = 0;
    int expectedCue = -1;
    auto nextGo = cue::platform::monotonicNanos();
    double nextReport = 0.0;

    print ("soak: " + juce::String (minutes, 1) + " minutes, a GO every 2 s over 16 cues (CUE AUTO), a jingle every 10 s, "
           + juce::String (phones) + " phones reading /state at 2.5 Hz");

    while (elapsedSeconds() < minutes * 60.0 && ! interrupted.load())
    {
        while (cue::platform::monotonicNanos() < nextGo)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        nextGo += (std::int64_t) (goEverySeconds * 1e9);

        const bool jingleNow = goes % goesPerJingle == goesPerJingle - 1;
        const int before = capture.getFramesRecorded();
        const auto sent = cue::platform::monotonicNanos();
        rig.keys().typeKey (XK_space);
        ++goes;
        if (! program.waitForLine ("go ", 5000))
            ++goesUnanswered;
        if (jingleNow)
        {
            rig.phone ("/jingle/play?id=" + jingleId.toStdString());
            ++jinglesAsked;
        }

        // A second of what followed: the burst of the new cue on the right channel.
        while (capture.getFramesRecorded() < before + ProgramRig::sampleRate && elapsedSeconds() < minutes * 60.0 + 30.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const int onset = test::firstFrameAbove (capture, 1, before - 2 * period, capture.getFramesRecorded(), 0.05f);
        const auto heardAt = onset >= 0 ? capture.nanosOfFrame (onset) : std::nullopt;
        if (! heardAt)
            ++onsetsMissed;
        else
        {
            const double ms = (double) (*heardAt - sent) / 1.0e6;
            largestDelayMs = std::max (largestDelayMs, ms);
            sumDelayMs += ms;
            // Order: the cue after the one heard last (the list goes round), read half a
            // second into it once the capture holds that (a late GO starts late).
            while (capture.getFramesRecorded() < onset + 24000 + 1920 && elapsedSeconds() < minutes * 60.0 + 30.0)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            const int cueHeard = heardCue (capture, onset + 24000);
            if (expectedCue >= 0 && cueHeard != expectedCue)
            {
                ++wrongCues;
                print ("soak: cue " + juce::String (cueHeard) + " heard where cue " + juce::String (expectedCue) + " was due, at "
                       + juce::String (elapsedSeconds(), 1) + " s");
            }
            expectedCue = cueHeard >= 0 ? (cueHeard + 1) % cueCount : -1;
        }
        if (jingleNow)
        {
            // The jingle sounds on the left channel within the second.
            const int end = capture.getFramesRecorded();
            double loudest = 0.0;
            juce::String profile;
            // 10 ms readings: the card's drift correction may put the 5 kHz up to 25 Hz off.
            for (int at = before; at + 480 <= end; at += 4800)
            {
                const double a = test::toneAmplitude (capture, 0, at, 480, jingleHz);
                loudest = std::max (loudest, a);
                profile << juce::String (a, 3) << " ";
            }
            if (loudest < 0.1)
            {
                ++jinglesUnheard;
                print ("soak: a jingle unheard at " + juce::String (elapsedSeconds(), 1) + " s: " + profile);
            }
        }

        // The start figures once the list has gone round and a few jingles played.
        if (! first && elapsedSeconds() >= 60.0)
        {
            first = Snapshot { rig.residentKb(), rig.openDescriptors() };
            countsAtStart = rig.lastEngineCounts();
            print ("soak: start  rss " + juce::String ((double) first->rssKb / 1024.0, 1) + " MB, " + juce::String (first->fds)
                   + " open descriptors");
        }
        if (elapsedSeconds() >= nextReport)
        {
            nextReport += 300.0;
            const auto counts = rig.lastEngineCounts().value_or (ProgramRig::EngineCounts {});
            print ("soak: " + juce::String (elapsedSeconds() / 60.0, 1) + " min: " + juce::String (goes) + " GOs, rss "
                   + juce::String ((double) rig.residentKb() / 1024.0, 1) + " MB, " + juce::String (rig.openDescriptors())
                   + " descriptors, late " + juce::String (counts.late) + ", underruns " + juce::String (counts.underruns)
                   + ", overflows " + juce::String (counts.overflows) + ", server xruns "
                   + juce::String ((int) capture.getXruns().size()) + ", largest GO to card "
                   + juce::String (largestDelayMs, 1) + " ms");
        }
    }

    stopPhones.store (true);
    for (auto& t : phoneThreads)
        t.join();
    std::this_thread::sleep_for (std::chrono::milliseconds (1500)); // one more counts line
    last = Snapshot { rig.residentKb(), rig.openDescriptors() };
    const auto counts = rig.lastEngineCounts().value_or (ProgramRig::EngineCounts {});
    const auto startCounts = countsAtStart.value_or (ProgramRig::EngineCounts {});
    if (! first)
        first = last;
    const double growthMb = (double) (last.rssKb - first->rssKb) / 1024.0;
    const int xruns = (int) capture.getXruns().size();

    print ("soak: end    rss " + juce::String ((double) last.rssKb / 1024.0, 1) + " MB, " + juce::String (last.fds)
           + " open descriptors");
    print ("soak_minutes: " + juce::String (elapsedSeconds() / 60.0, 1) + " min");
    print ("soak_rss_start_mb: " + juce::String ((double) first->rssKb / 1024.0, 1) + " MB");
    print ("soak_rss_end_mb: " + juce::String ((double) last.rssKb / 1024.0, 1) + " MB");
    print ("soak_rss_growth_mb: " + juce::String (growthMb, 2) + " MB");
    print ("soak_fds_start: " + juce::String (first->fds) + " count");
    print ("soak_fds_end: " + juce::String (last.fds) + " count");
    print ("soak_late_blocks: " + juce::String (counts.late) + " count");
    print ("soak_late_blocks_after_start: " + juce::String (counts.late - startCounts.late) + " count");
    print ("soak_card_underruns: " + juce::String (counts.underruns) + " count");
    print ("soak_card_overflows: " + juce::String (counts.overflows) + " count");
    print ("soak_server_xruns: " + juce::String (xruns) + " count");
    print ("soak_go_to_card_ms_max: " + juce::String (largestDelayMs, 1) + " ms");
    print ("soak_go_to_card_ms_mean: " + juce::String (goes > onsetsMissed ? sumDelayMs / (goes - onsetsMissed) : 0.0, 1) + " ms");
    print ("soak_goes: " + juce::String (goes) + " count");
    print ("soak_goes_unanswered: " + juce::String (goesUnanswered) + " count");
    print ("soak_onsets_missed: " + juce::String (onsetsMissed) + " count");
    print ("soak_wrong_cues: " + juce::String (wrongCues) + " count");
    print ("soak_jingles: " + juce::String (jinglesAsked) + " count");
    print ("soak_jingles_unheard: " + juce::String (jinglesUnheard) + " count");
    print ("soak_state_reads: " + juce::String (stateReads.load()) + " count");
    print ("soak_state_failures: " + juce::String (stateFailures.load()) + " count");

    const auto exit = rig.quitProgram();
    print ("soak: the program quit with " + (exit ? juce::String (*exit) : juce::String ("no exit")));

    const bool clean = growthMb < 5.0 && last.fds <= first->fds && counts.late == 0 && counts.underruns == 0
                       && counts.overflows == 0 && goesUnanswered == 0 && onsetsMissed == 0 && wrongCues == 0
                       && jinglesUnheard == 0 && stateFailures.load() == 0 && exit == std::optional<int> (0);
    print (clean ? "soak: clean" : "soak: NOT clean");
    return clean ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGINT, [] (int) { interrupted.store (true); });
    std::signal (SIGTERM, [] (int) { interrupted.store (true); });
    double minutes = 60.0;
    if (const char* m = std::getenv ("FERROLIN_SOAK_MINUTES"))
        minutes = std::atof (m);
    if (argc > 1)
        minutes = std::atof (argv[1]);
    return run (minutes > 0.0 ? minutes : 60.0);
}
