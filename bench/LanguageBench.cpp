// How long a change of the interface language takes to show: in the real main window
// at its default size, from LanguageState::setLanguage to the end of the next paint of
// the window. It needs a window: the group runs itself again as a child process on an X
// server of its own, which measures and prints the figure.

#include "bench/Bench.h"
#include "bench/PrivateDisplay.h"

#include "app/MainWindow.h"
#include "app/language/LanguageState.h"
#include "model/AppSettings.h"
#include "support/MessagePump.h"
#include "support/X11Windows.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
constexpr const char* childMarker = "FERROLIN_LANGUAGE_BENCH_CHILD";

using Clock = std::chrono::steady_clock;

/** A transparent layer over the whole window, painted last in every paint of it: the
    time of its latest paint is the end of the window's. */
class PaintProbe : public juce::Component
{
public:
    PaintProbe()
    {
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
    }

    void paint (juce::Graphics&) override
    {
        lastPaint = Clock::now();
        ++paints;
    }

    Clock::time_point lastPaint;
    int paints = 0;
};

void runOnThisDisplay()
{
    // The runner started this child in a private home: the program's settings go there.
    cue::test::holdWindowManagerAtoms();
    {
        cue::MainWindow window;
        window.setSize (1160, 680);
        auto* content = window.getMainComponent();
        PaintProbe probe;
        content->addAndMakeVisible (probe);
        probe.setBounds (content->getLocalBounds());
        cue::test::pumpMessages (1000);

        // Four rounds through the seven languages; the first warms the caches of the
        // fonts and glyphs that a language's texts need.
        std::optional<double> slowest;
        bool allPainted = true;
        for (int round = 0; round < 4; ++round)
        {
            for (const auto& code : cue::supportedLanguageCodes())
            {
                cue::test::pumpMessages (50);
                const int before = probe.paints;
                const auto t0 = Clock::now();
                cue::LanguageState::setLanguage (code);
                const auto deadline = t0 + std::chrono::seconds (5);
                while (probe.paints == before && Clock::now() < deadline)
                    cue::test::pumpMessages (1);
                if (probe.paints == before)
                {
                    allPainted = false;
                    continue;
                }
                const double ms = std::chrono::duration<double, std::milli> (probe.lastPaint - t0).count();
                if (round > 0)
                    slowest = std::max (slowest.value_or (0.0), ms);
            }
        }

        // The slowest switch is not known when one of them was never painted.
        cue::bench::report ("language_switch_ms", allPainted ? slowest.value_or (std::nan ("")) : std::nan (""), "ms",
                            allPainted ? "no switch was measured" : "a switch was not painted within 5 s");
        content->removeChildComponent (&probe);
        cue::LanguageState::setLanguage ("cs");
    }
}
} // namespace

FERROLIN_BENCH (language_switch)
{
    if (std::getenv (childMarker) != nullptr)
    {
        runOnThisDisplay();
        return;
    }
    cue::bench::runGroupOnPrivateDisplay ("language_switch", childMarker, "1920x1080x24", 120000);
}
