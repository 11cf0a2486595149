// The ducking dialog's load and the speed of a master-chain edit in the effects editor.
// Both need windows: each runs itself again as a child process on an X server of its
// own, which measures and prints its figures.

#include "bench/Bench.h"
#include "bench/PrivateDisplay.h"

#include "app/MainWindow.h"
#include "app/effects/EffectsWindow.h"
#include "engine/AudioEngine.h"
#include "plugins/PluginFixtures.h"
#include "support/AudioEngineTestAccess.h"
#include "support/DcVoice.h"
#include "support/FakeInputDevices.h"
#include "support/X11Windows.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

namespace
{
constexpr const char* duckingChildMarker = "FERROLIN_DUCKING_BENCH_CHILD";
constexpr const char* effectsChildMarker = "FERROLIN_EFFECTS_BENCH_CHILD";

/** Runs the message loop for a while (polling: for set-up steps only). */
void runLoop (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the message loop as the program does, waiting for messages, for a while; the
    loop cannot run again afterwards. */
void runBlockingLoopFor (int ms)
{
    juce::Timer::callAfterDelay (ms, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
}

/** CPU time (user + system, all threads) of this process in seconds. */
double processCpuSeconds()
{
    timespec t {};
    ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

//==============================================================================
constexpr int duckingMeasureSeconds = 10;

/** The program's main window with the ducking dialog open, ducking on, the key input a
    card whose level swells and fades every three seconds (a block every 10 ms). */
void duckingDialogChild()
{
    cue::test::holdWindowManagerAtoms();

    // The program's settings go to a folder of this run, not to the user's.
    const auto home = juce::File::createTempFile ("ferrolin-bench");
    home.createDirectory();
    ::setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        cue::MainWindow window;
        auto* main = window.getMainComponent();
        auto& engine = main->getEngine();

        auto type = std::make_unique<cue::test::FakeInputType>();
        auto* cards = type.get();
        cards->cards.push_back ({ "Bench Mic", 2 });
        cue::AudioEngineTestAccess::deviceManager (engine).addAudioDeviceType (std::move (type));

        auto& global = main->getShow().global;
        global.duckEnabled = true;
        global.duckInputDevice = "Bench Mic";
        main->applyDuckingToEngine();
        main->showDuckingDialog();
        runLoop (500);

        auto* card = cards->last;
        std::string failed;
        if (card == nullptr || engine.getStatus().openKeyInput != "Bench Mic")
            failed = "the key input did not open";
        else if (juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0)
            failed = "the dialog did not open";
        if (! failed.empty())
        {
            cue::bench::reportMissing ("ducking_dialog", failed);
            home.deleteRecursively();
            return;
        }

        std::atomic<bool> feeding { true };
        std::thread feeder ([&feeding, card] {
            const auto start = std::chrono::steady_clock::now();
            while (feeding.load())
            {
                const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                const float peak = (float) (0.25 * (1.0 + std::sin (2.0 * juce::MathConstants<double>::pi * t / 3.0)));
                card->pull ({ peak, peak }, 480);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });

        // A second to settle, then ten measured with the loop waiting for messages as
        // the program's does.
        runLoop (1000);
        const double cpuBefore = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        runBlockingLoopFor (duckingMeasureSeconds * 1000);
        const double cpu = processCpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        cue::bench::report ("ducking_dialog_cpu_percent", 100.0 * cpu / wall, "%");

        feeding = false;
        feeder.join();
        for (auto* dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0); dialog != nullptr;
             dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            delete dialog;
    }
    home.deleteRecursively();
}

//==============================================================================
constexpr int chainEdits = 50;

/** FerroGood added from the known list (the menu's answer) and removed again (the row's
    posted task), each edit timed until the rows are rebuilt and the new graph has run:
    a looping DC voice of 0.5 plays, and the master meter shows 0.25 once a block has
    gone through the plug-in (0.5 once one has gone without it). The clock runs a block
    every 21.3 ms, so up to that much is the wait for the next block. */
void effectsChainChild()
{
    cue::test::holdWindowManagerAtoms();
    cue::AudioEngine engine;
    if (const auto opened = engine.initialise(); opened.failed())
    {
        cue::bench::reportMissing ("effects_chain", "the engine did not start: " + opened.getErrorMessage().toStdString());
        return;
    }
    const auto started = engine.getBlockCount();
    for (int i = 0; i < 200 && engine.getBlockCount() - started < 4u; ++i)
        runLoop (10);

    auto& host = engine.getPluginHost();
    if (host.addPluginsFromFile (cue::test::builtFixture (cue::test::goodPlugin).getFullPathName()).size() != 1)
    {
        cue::bench::reportMissing ("effects_chain", "FerroGood did not load");
        return;
    }
    const auto known = host.getKnownPlugins().getTypes();
    int index = 0;
    while (index < known.size() && known[index].name != cue::test::goodPlugin)
        ++index;
    if (index == known.size())
    {
        cue::bench::reportMissing ("effects_chain", "FerroGood is not among the known plug-ins");
        return;
    }

    const auto dc = juce::File::createTempFile (".wav");
    if (! engine.startVoice (cue::test::makeDcLoopRequest (dc)))
    {
        cue::bench::reportMissing ("effects_chain", "the voice did not start");
        engine.shutdown();
        dc.deleteFile();
        return;
    }

    /** Polls the master meter until a block shows the level (a read with no block in
        between gives 0 and is skipped). */
    const auto waitForLevel = [&engine] (float level) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (std::chrono::steady_clock::now() < deadline)
        {
            const float peak = engine.takeMasterPeaks().left;
            if (std::abs (peak - level) < 1.0e-3f)
                return true;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        return false;
    };

    std::vector<double> editMs, syncMs;
    {
        cue::EffectsWindow window (engine);
        auto& list = window.getList();
        auto& controller = window.getController();
        runLoop (300);

        juce::Random random (1234);
        const auto timed = [&] (const std::function<void()>& edit, int expectedRows, float level) {
            using Clock = std::chrono::steady_clock;
            engine.takeMasterPeaks();
            const auto t0 = Clock::now();
            edit();
            const auto rebuilt = Clock::now();
            const bool ok = list.getNumRows() == expectedRows && waitForLevel (level);
            const auto t1 = Clock::now();
            editMs.push_back (ok ? std::chrono::duration<double, std::milli> (t1 - t0).count() : cue::bench::failedSample);
            syncMs.push_back (ok ? std::chrono::duration<double, std::milli> (rebuilt - t0).count() : cue::bench::failedSample);
            // A pause of random length, so that the edits fall at every phase of the clock.
            runLoop (5 + random.nextInt (40));
        };

        for (int i = 0; i < chainEdits; ++i)
        {
            timed ([&] { controller.handleAddMenuResult (cue::addMenuIds::knownBase + index, known); }, 1, 0.25f);
            timed ([&] { controller.remove (0); }, 0, 0.5f);
        }
    }
    engine.shutdown();
    dc.deleteFile();

    // An edit whose rows or sound did not follow within 5 s is a failed sample.
    const auto why = cue::bench::whyNoValue (editMs, "edits did not show in the rows and the sound within 5 s");
    cue::bench::report ("effects_chain_edit_ms_p50", cue::bench::percentile (editMs, 50), "ms", why);
    cue::bench::report ("effects_chain_edit_ms_p99", cue::bench::percentile (editMs, 99), "ms", why);
    // The edit itself, without the wait for the clock's next blocks: the graph has its
    // new render sequence and the rows are rebuilt.
    cue::bench::report ("effects_chain_edit_sync_ms_p99", cue::bench::percentile (syncMs, 99), "ms", why);
}
} // namespace

FERROLIN_BENCH (ducking_dialog)
{
    if (std::getenv (duckingChildMarker) != nullptr)
        duckingDialogChild();
    else
        cue::bench::runGroupOnPrivateDisplay ("ducking_dialog", duckingChildMarker, "1920x1080x24", 120000);
}

FERROLIN_BENCH (effects_chain)
{
    if (std::getenv (effectsChildMarker) != nullptr)
        effectsChainChild();
    else
        cue::bench::runGroupOnPrivateDisplay ("effects_chain", effectsChildMarker, "1920x1080x24", 300000);
}
