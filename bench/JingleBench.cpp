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

juce::File writeSine (const juce::File& file, double seconds, double frequency)
{
    cue::test::WavSpec spec;
    spec.sampleRate = 44100.0;
    spec.format = cue::test::SampleFormat::int16;
    spec.frames = (std::int64_t) (seconds * 44100.0);
    spec.signal = cue::test::Signal::sine;
    spec.frequency = frequency;
    cue::test::writeWav (file, spec);
    return file;
}

} // namespace

FERROLIN_BENCH (jingles)
{
    const auto root = benchFolder ("ferrolin-jingle-bench");
    cue::test::FakeStopWait stopWait;

    // Decoding: a 3-minute 44.1 kHz stereo WAV through the library's pipeline.
    {
        const auto file = writeSine (root.getChildFile ("three-minutes.wav"), 180.0, 440.0);
        std::vector<double> speeds;

        for (int run = 0; run < 5; ++run)
        {
            cue::JingleLibrary library (stopWait);
            cue::JingleItem item;
            item.file = file;
            const auto start = Clock::now();
            library.loadMedia (item);
            speeds.push_back (180.0 / (msSince (start) / 1000.0));
        }

        cue::bench::report ("jingle_decode_x_realtime", cue::bench::percentile (speeds, 50), "x");
    }

    // Start to sound: playJingle to the first non-zero sample out of the matrix, on the
    // running virtual clock, the starts spread over the block grid.
    {
        cue::platform::FakeMicrophonePermission permission;
        cue::AudioEngine engine (permission);
        engine.initialise();
        cue::OutputTap card (8, 1 << 16);
        card.setAccepting (true);
        cue::test::RunningEngineJingles jingles (engine, { { &card, 8 } });
        cue::ShowDocument show;
        cue::JingleLibrary library (jingles);
        cue::JingleControl control (library, jingles, show);

        library.addFile (writeSine (root.getChildFile ("sting.wav"), 2.0, 1000.0), -1);
        auto& item = *library.find (library.getItems()[0].id);
        const juce::Uuid zone;
        item.sends = { { zone, true, 0.0 } };
        item.fadeInMs = 0.0;
        item.fadeOutMs = 0.0;
        control.setRouting ({}, std::map<juce::String, Binding> { { zone.toString(), { 1, 0, true } } });

        std::mt19937 random (11);
        std::vector<double> latencies;
        juce::AudioBuffer<float> chunk (8, 4096);

        for (int trial = 0; trial < 200; ++trial)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (random() % 21334));
            card.discardAll();

            const auto start = Clock::now();
            control.playJingle (item.id);
            bool heard = false;

            while (! heard && msSince (start) < 1000.0)
            {
                const int got = card.read (chunk, 4096);
                for (int i = 0; i < got && ! heard; ++i)
                    heard = chunk.getSample (0, i) != 0.0f;
                if (! heard)
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
            }

            if (heard)
                latencies.push_back (msSince (start));

            control.stopAllJingles();
            while (control.isJinglePlaying (item.id))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        cue::bench::report ("jingle_to_sound_ms_p50", cue::bench::percentile (latencies, 50), "ms");
        cue::bench::report ("jingle_to_sound_ms_p99", cue::bench::percentile (latencies, 99), "ms");

        // Package open: 20 jingles, 10 minutes of 44.1 kHz stereo WAV (106 MB), with the
        // engine running (the open waits for it to confirm the jingles stopped). The work
        // folder goes below the benchmark's own folder.
        const auto tmp = root.getChildFile ("tmp");
        tmp.createDirectory();
        const char* oldTmp = std::getenv ("TMPDIR");
        const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
        setenv ("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);

        if (cue::jingleWorkFolder().isAChildOf (tmp))
        {
            cue::JingleLibrary source (jingles);
            for (int k = 0; k < 20; ++k)
                source.addFile (writeSine (root.getChildFile ("package/j" + juce::String (k) + ".wav"), 30.0, 200.0 + 20.0 * k), -1);
            const auto package = root.getChildFile ("twenty.quivette");
            source.writeJinglePackage (package);

            std::vector<double> times;
            for (int run = 0; run < 5; ++run)
            {
                cue::JingleLibrary opened (jingles);
                const auto start = Clock::now();
                opened.openPackage (package);
                times.push_back (msSince (start));
            }

            cue::bench::report ("jingle_package_open_ms", cue::bench::percentile (times, 50), "ms");
        }

        if (oldTmp != nullptr)
            setenv ("TMPDIR", savedTmp.c_str(), 1);
        else
            unsetenv ("TMPDIR");

        engine.shutdown();
    }

    root.deleteRecursively();
}
