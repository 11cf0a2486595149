// The real program under Xvfb with a show: opening a large show, and GO from the space
// key (typed through the X server) to the started voice.

#include "bench/Bench.h"
#include "bench/PrivateDisplay.h"
#include "bench/BenchShows.h"
#include "support/PrivateHome.h"

#include "support/ProgramProcess.h"

#include "platform/Clock.h"
#include "support/XTestInput.h"

#include <X11/keysym.h>

#include <csignal>
#include <string>
#include <thread>

namespace
{
using cue::test::PrivateHome;
using cue::bench::writeShow;

/** The time the program reports for opening its show of `expectedCues` cues. */
std::optional<double> openedMs (cue::test::ProgramProcess& program, int expectedCues)
{
    std::optional<juce::String> line;
    for (const auto& l : program.getLines())
        if (l.startsWith ("show opened "))
            line = l;
    if (! line)
        line = program.waitForLine ("show opened ", 60000);
    if (! line || ! line->startsWith ("show opened " + juce::String (expectedCues) + " cues "))
        return std::nullopt;
    return line->fromLastOccurrenceOf ("cues ", false, false).getDoubleValue();
}
} // namespace

FERROLIN_BENCH (show_program)
{
    const auto built = cue::bench::builtProgram ("show_program");
    if (! built)
        return;
    const auto& program = *built;
    const cue::bench::PrivateDisplay privateDisplay ("show_program");
    if (! privateDisplay.isRunning())
        return;
    const std::string& display = privateDisplay.getName();
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ferrolin-show-program-bench-" + juce::String (juce::Time::currentTimeMillis()));

    // Opening 500 cues of distinct one-second files, until the list holds them (the
    // program reports the time of the open itself, started from its command line).
    const std::string openFigures = "show_open_500_cues_ms, show_open_500_cues_ms_max";
    const auto bigShow = root.getChildFile ("500.tambrel");
    if (! writeShow (bigShow, root.getChildFile ("media500"), 500, 500, 1.0, -1.0))
        cue::bench::reportMissing (openFigures, "the show could not be written");
    else
    {
        std::vector<double> ms;
        std::string failed; // why an open could not be measured; the runs stop there
        for (int run = 0; run < 5 && failed.empty(); ++run)
        {
            PrivateHome home;
            cue::test::ProgramProcess ferrolin;
            if (! cue::bench::programListensOnAFreePort (home.root)
                || ! ferrolin.start (program, { bigShow.getFullPathName() }, home.environment (display))
                || ! ferrolin.waitForLine ("ready", 60000))
                failed = "the program was not ready within 60 s";
            else if (const auto opened = openedMs (ferrolin, 500))
                ms.push_back (*opened);
            else
                failed = "the program reported no open of 500 cues";
            ferrolin.signal (SIGTERM);
            ferrolin.waitForExit (20000);
        }
        if (! failed.empty())
            cue::bench::reportMissing (openFigures, failed);
        else
        {
            cue::bench::report ("show_open_500_cues_ms", cue::bench::percentile (ms, 50), "ms");
            cue::bench::report ("show_open_500_cues_ms_max", cue::bench::percentile (ms, 100), "ms");
        }
    }

    // GO by key: 1,000 cues, one playing at every press (CUE AUTO crossfades), the list
    // painted every tick. From the key sent to the server until startVoice has
    // returned, on the one monotonic clock of the machine.
    const std::string goFigures = "go_key_to_voice_ms_p50, go_key_to_voice_ms_p99";
    const auto longShow = root.getChildFile ("1000.tambrel");
    if (! writeShow (longShow, root.getChildFile ("media1000"), 1000, 1, 60.0, 30.0))
        cue::bench::reportMissing (goFigures, "the show could not be written");
    else
    {
        PrivateHome home;
        cue::test::ProgramProcess ferrolin;
        cue::test::XTestInput keyboard (display.c_str());
        if (! keyboard.isAvailable())
            cue::bench::reportMissing (goFigures, "no keyboard of the X test extension");
        else if (! cue::bench::programListensOnAFreePort (home.root)
                 || ! ferrolin.start (program, { longShow.getFullPathName() }, home.environment (display))
                 || ! ferrolin.waitForLine ("ready", 60000))
            cue::bench::reportMissing (goFigures, "the program was not ready within 60 s");
        else if (! openedMs (ferrolin, 1000))
            cue::bench::reportMissing (goFigures, "the program reported no open of 1000 cues");
        else
        {
            // The window takes the keyboard on its first tick; until a GO answers, wait.
            bool answered = false;
            for (int attempt = 0; attempt < 20 && ! answered; ++attempt)
            {
                keyboard.typeKey (XK_space);
                answered = ferrolin.waitForLine ("go ", 1000).has_value();
            }

            // A press that no GO answers within 5 s is a failed sample, and the last.
            std::vector<double> ms;
            for (int press = 0; answered && press < 300; ++press)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (60 + (press * 37) % 50));
                const auto sent = cue::platform::monotonicNanos();
                keyboard.typeKey (XK_space);
                const auto line = ferrolin.waitForLine ("go ", 5000);
                if (! line)
                {
                    ms.push_back (cue::bench::failedSample);
                    break;
                }
                const auto started = line->fromFirstOccurrenceOf ("go ", false, false).upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
                ms.push_back ((double) (started - sent) / 1.0e6);
            }
            // A window that answers no key (a dialog in front takes them) measures nothing.
            const std::string why = answered ? cue::bench::whyNoValue (ms, "presses were not answered within 5 s")
                                             : "the window answered no GO by key";
            cue::bench::report ("go_key_to_voice_ms_p50", cue::bench::percentile (ms, 50), "ms", why);
            cue::bench::report ("go_key_to_voice_ms_p99", cue::bench::percentile (ms, 99), "ms", why);
        }
        ferrolin.signal (SIGTERM);
        ferrolin.waitForExit (20000);
    }

    root.deleteRecursively();
}
