// GO by the space key in the real program, heard at a JACK card: from the key sent
// through the X server to the cue's first sample at the card, as a JACK client of the
// benchmark's own records it. The program runs on an X server and a JACK server (dummy
// driver) of the benchmark's own.

#include "bench/Bench.h"

#include "e2e/rig/ProgramRig.h"
#include "support/ProgramProcess.h"
#include "engine/SecondaryOutput.h"
#include "platform/Clock.h"
#include "support/WavFixture.h"

#include <X11/keysym.h>

#include <string>
#include <thread>

FERROLIN_BENCH (e2e_go_key)
{
    using cue::test::ProgramRig;
    constexpr int presses = 100, cues = 10, period = 1024;

    const std::string figures = "e2e_go_key_to_card_ms_p50, e2e_go_key_to_card_ms_p99";
    // What the card path holds by design: the card buffer primed to half, and one
    // period of the JACK server.
    cue::bench::report ("e2e_card_path_ms", (double) (cue::drift::primeFrames + period) * 1000.0 / ProgramRig::sampleRate, "ms");

    ProgramRig::Options options;
    options.tag = "bench";
    options.captureSeconds = 200;
    ProgramRig rig (cue::test::ProgramProcess::programBesideThisExecutable(), options);
    if (const auto error = rig.startServers(); error.isNotEmpty())
    {
        cue::bench::reportMissing (figures, error.toStdString());
        return;
    }

    // Ten short cues that start at full level and end in silence before the next press.
    cue::ShowDocument show;
    for (int i = 0; i < cues; ++i)
    {
        const auto wav = rig.workFolder().getChildFile ("short" + juce::String (i) + ".wav");
        if (! cue::test::writeWav (wav, ProgramRig::sampleRate, 2, cue::test::SampleFormat::float32, ProgramRig::sampleRate / 5,
                                   [] (int, std::int64_t f) { return (f / 24) % 2 == 0 ? 0.4f : -0.4f; }))
        {
            cue::bench::reportMissing (figures, "could not write the cue files");
            return;
        }
        cue::CueItem c;
        c.name = "short " + juce::String (i);
        c.file = wav;
        c.fadeInMs = 0.0;
        c.fadeOutMs = 0.0;
        show.cues.push_back (c);
    }
    const auto package = rig.workFolder().getChildFile ("short.tambrel");
    if (const auto written = cue::test::writeShow (show, package); written.failed())
    {
        cue::bench::reportMissing (figures, "could not write the show: " + written.getErrorMessage().toStdString());
        return;
    }
    if (const auto written = rig.writeSettings (rig.settings()); written.failed())
    {
        cue::bench::reportMissing (figures, "could not write the settings: " + written.getErrorMessage().toStdString());
        return;
    }
    if (const auto error = rig.startProgram ({ package.getFullPathName() }); error.isNotEmpty())
    {
        cue::bench::reportMissing (figures, error.toStdString());
        return;
    }

    // A press that no GO answers, or whose cue the card never hears, is a failed sample
    // and the last.
    auto& capture = rig.capture();
    std::vector<double> ms;
    std::string failure;
    for (int press = 0; press < presses; ++press)
    {
        // Silence between the cues; the presses fall anywhere in the card's periods.
        std::this_thread::sleep_for (std::chrono::milliseconds (450 + (press * 37) % 100));
        const int before = capture.getFramesRecorded();
        const auto sent = cue::platform::monotonicNanos();
        if (! rig.pressAndWait (XK_space, "go ", 10000))
        {
            failure = "press " + std::to_string (press + 1) + " was not answered by a GO within 10 s";
            break;
        }
        int onset = -1;
        for (int waited = 0; waited < 10000 && onset < 0; waited += 5)
        {
            onset = cue::test::firstFrameAbove (capture, 0, before - 2 * period, capture.getFramesRecorded(), 0.01f);
            if (onset < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        const auto heard = onset >= 0 ? capture.nanosOfFrame (onset) : std::nullopt;
        if (! heard)
        {
            failure = "the cue of press " + std::to_string (press + 1) + " was not heard at the card within 10 s";
            break;
        }
        ms.push_back ((double) (*heard - sent) / 1.0e6);
    }
    rig.quitProgram();

    if (! failure.empty())
    {
        cue::bench::reportMissing (figures, failure);
        return;
    }
    cue::bench::report ("e2e_go_key_to_card_ms_p50", cue::bench::percentile (ms, 50), "ms");
    cue::bench::report ("e2e_go_key_to_card_ms_p99", cue::bench::percentile (ms, 99), "ms");
}
