// Jingles: decoding speed, start-to-sound latency on the running clock, package open.

#include "bench/Bench.h"

#include "app/routing/RoutingPlan.h"
#include "jingles/JingleControl.h"
#include "support/JingleEngines.h"
#include "support/WavFixture.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

namespace
{
using Binding = cue::ZoneBinding; // the routing plan's, as the application hands it over
using Clock = std::chrono::steady_clock;

// Elapsed steady-clock time in fractional milliseconds.
double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

juce::File benchFolder (const char* name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (juce::String (name) + "-" + juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    return folder;
}

/** A sine of the given length at 44.1 kHz; false when the file could not be written. */
bool writeSine (const juce::File& file, double seconds, double frequency)
{
    cue::test::WavSpec spec;
    spec.sampleRate = 44100.0;
    spec.format = cue::test::SampleFormat::int16;
    // For example, 180 s gives 180 × 44100 = 7,938,000 frames of 16-bit sine.
    spec.frames = (std::int64_t) (seconds * 44100.0);
    spec.signal = cue::test::Signal::sine;
    spec.frequency = frequency;
    return cue::test::writeWav (file, spec);
}

/** Decoding: a 3-minute 44.1 kHz stereo WAV through the library's pipeline. */
void decodeSpeed (const juce::File& root)
{
    cue::test::FakeStopWait stopWait;
    const auto file = root.getChildFile ("three-minutes.wav");
    if (! writeSine (file, 180.0, 440.0))
    {
        cue::bench::reportMissing ("jingle_decode_x_realtime", "could not write " + file.getFullPathName().toStdString());
        return;
    }
    std::vector<double> speeds;
    juce::String firstError;
    for (int run = 0; run < 5; ++run)
    {
        // Each run decodes the file into a new library.
        cue::JingleLibrary library (stopWait);
        cue::JingleItem item;
        item.file = file;
        const auto start = Clock::now();
        const auto error = library.loadMedia (item);
        const double seconds = msSince (start) / 1000.0;
        // Speed is audio seconds over wall seconds: 180 s decoded in 0.9 s gives 200×. An error
        // gives a failed sample.
        speeds.push_back (error.isEmpty() ? 180.0 / seconds : cue::bench::failedSample);
        // Keeps the first non-empty error for the report; empty results leave it unset.
        if (firstError.isEmpty())
            firstError = error;
    }
    cue::bench::report ("jingle_decode_x_realtime", cue::bench::percentile (speeds, 50), "x",
                        cue::bench::whyNoValue (speeds, "decodes failed", firstError.toStdString()));
}

/** Start to sound: playJingle to the first non-zero sample out of the matrix, on the
    running virtual clock, the starts spread over the block grid. */
void startToSound (const juce::File& root, cue::test::RunningEngineJingles& jingles, cue::OutputTap& card)
{
    const std::string figures = "jingle_to_sound_ms_p50, jingle_to_sound_ms_p99";
    cue::ShowDocument show;
    // The library and control both act on the same running engine's jingles.
    cue::JingleLibrary library (jingles);
    cue::JingleControl control (library, jingles, show);

    const auto sting = root.getChildFile ("sting.wav");
    if (! writeSine (sting, 2.0, 1000.0))
    {
        cue::bench::reportMissing (figures, "could not write " + sting.getFullPathName().toStdString());
        return;
    }
    if (const auto error = library.addFile (sting, -1); error.isNotEmpty())
    {
        cue::bench::reportMissing (figures, "the jingle was not added: " + error.toStdString());
        return;
    }
    // The sting is the library's only item; its sends, fades and id are edited in place through
    // the found entry.
    auto& item = *library.find (library.getItems()[0].id);
    // A new Uuid; its string is the key that ties the jingle's send to the routing binding below.
    const juce::Uuid zone;
    item.sends = { { zone, true, 0.0 } };
    item.fadeInMs = 0.0;
    item.fadeOutMs = 0.0;
    control.setRouting ({}, std::map<juce::String, Binding> { { zone.toString(), { 1, 0, true } } });

    // A fixed seed makes the pre-start delays, 0 to 21333 µs, repeat from run to run.
    std::mt19937 random (11);
    std::vector<double> latencies;
    juce::AudioBuffer<float> chunk (8, 4096);

    for (int trial = 0; trial < 200; ++trial)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (random() % 21334));
        // Anything still in the card from the last trial is dropped, so only this start can be
        // heard.
        card.discardAll();

        const auto start = Clock::now();
        control.playJingle (item.id);
        bool heard = false;

        while (! heard && msSince (start) < 1000.0)
        {
            // Reads up to 4096 frames and checks channel 0 only for the first non-zero sample.
            const int got = card.read (chunk, 4096);
            for (int i = 0; i < got && ! heard; ++i)
                heard = chunk.getSample (0, i) != 0.0f;
            if (! heard)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        latencies.push_back (heard ? msSince (start) : cue::bench::failedSample);

        control.stopAllJingles();
        // Waits, with no time limit, for the jingle to stop before the next trial starts.
        while (control.isJinglePlaying (item.id))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    const auto why = cue::bench::whyNoValue (latencies, "starts were not heard within 1 s");
    cue::bench::report ("jingle_to_sound_ms_p50", cue::bench::percentile (latencies, 50), "ms", why);
    cue::bench::report ("jingle_to_sound_ms_p99", cue::bench::percentile (latencies, 99), "ms", why);
}

/** Package open: 20 jingles, 10 minutes of 44.1 kHz stereo WAV (106 MB), with the engine
    running (the open waits for it to confirm the jingles stopped). */
void measurePackageOpen (const juce::File& root, cue::test::RunningEngineJingles& jingles, const std::string& figure)
{
    cue::JingleLibrary source (jingles);
    for (int k = 0; k < 20; ++k)
    {
        const auto file = root.getChildFile ("package/j" + juce::String (k) + ".wav");
        // Twenty 30 s sines at 200, 220 … 580 Hz make the package's ten minutes.
        if (! writeSine (file, 30.0, 200.0 + 20.0 * k))
        {
            cue::bench::reportMissing (figure, "could not write " + file.getFullPathName().toStdString());
            return;
        }
        if (const auto error = source.addFile (file, -1); error.isNotEmpty())
        {
            cue::bench::reportMissing (figure, "a jingle of the package was not added: " + error.toStdString());
            return;
        }
    }
    const auto package = root.getChildFile ("twenty.quivette");
    if (const auto error = source.writeJinglePackage (package); error.isNotEmpty())
    {
        cue::bench::reportMissing (figure, "the package was not written: " + error.toStdString());
        return;
    }

    std::vector<double> times;
    juce::String firstError;
    for (int run = 0; run < 5; ++run)
    {
        // Each run opens the package into a new library on the running engine.
        cue::JingleLibrary opened (jingles);
        const auto start = Clock::now();
        const auto error = opened.openPackage (package);
        const double ms = msSince (start);
        times.push_back (error.isEmpty() ? ms : cue::bench::failedSample);
        if (firstError.isEmpty())
            firstError = error;
    }
    cue::bench::report (figure, cue::bench::percentile (times, 50), "ms", cue::bench::whyNoValue (times, "opens failed", firstError.toStdString()));
}

/** The package open with the jingles' work folder below the benchmark's own folder
    (TMPDIR set to it for the while), never the user's. */
void packageOpen (const juce::File& root, cue::test::RunningEngineJingles& jingles)
{
    const auto tmp = root.getChildFile ("tmp");
    tmp.createDirectory();
    // TMPDIR is copied into a string before setenv, because setenv can invalidate the pointer
    // getenv returned.
    const char* oldTmp = std::getenv ("TMPDIR");
    const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
    setenv ("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);

    const std::string figure = "jingle_package_open_ms";
    // Measures only when the jingles' work folder actually falls below the benchmark's tmp folder.
    if (cue::jingleWorkFolder().isAChildOf (tmp))
        measurePackageOpen (root, jingles, figure);
    else
        cue::bench::reportMissing (figure, "the jingles' work folder is not below TMPDIR");

    // Restores TMPDIR as it was, or removes it if it had not been set.
    if (oldTmp != nullptr)
        setenv ("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv ("TMPDIR");
}
} // namespace

FERROLIN_BENCH (jingles)
{
    const auto root = benchFolder ("ferrolin-jingle-bench");
    decodeSpeed (root);

    cue::platform::FakeMicrophonePermission permission;
    cue::AudioEngine engine (permission);
    // An 8-channel card with room for 65536 frames; it takes output only once accepting is set.
    cue::OutputTap card (8, 1 << 16);
    card.setAccepting (true);
    if (const auto started = engine.initialise(); started.failed())
        cue::bench::reportMissing ("jingle_to_sound_ms_p50, jingle_to_sound_ms_p99, jingle_package_open_ms",
                                   "the engine did not start: " + started.getErrorMessage().toStdString());
    else
    {
        // The jingles drive the running engine with the card as an 8-channel output, so both
        // measurements below hear it.
        cue::test::RunningEngineJingles jingles (engine, { { &card, 8 } });
        startToSound (root, jingles, card);
        packageOpen (root, jingles);
    }
    engine.shutdown(); // no block writes into the card after this

    root.deleteRecursively();
}
