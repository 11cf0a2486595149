// The jingle page in the real main window: a space key to the first sound of the
// selected jingle, one refresh of the page with what it repaints, and the switch to
// the page until it is painted, all with 100 jingles and four zones. The window needs an X server,
// so the group starts one of its own (Xvfb) and runs itself again as a child on it.

#include "bench/Bench.h"
#include "bench/PrivateDisplay.h"

#include "app/MainWindow.h"
#include "support/WavFixture.h"
#include "support/WindowInput.h"
#include "support/X11Windows.h"
#include "support/XTestInput.h"

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr const char* childMarker = "FERROLIN_JINGLE_PAGE_BENCH_CHILD";
constexpr int pageJingles = 100;
constexpr int keyTrials = 200;
constexpr int refreshTrials = 200;
constexpr int showTrials = 21;

double msSince (Clock::time_point start) { return std::chrono::duration<double, std::milli> (Clock::now() - start).count(); }

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = Clock::now();
    while (! condition())
    {
        if (msSince (start) > timeoutMs)
            return false;
        pump (1);
    }
    return true;
}

/** Paints what is pending now, as the next frame would. */
void paintNow (juce::Component& c)
{
    if (auto* peer = c.getPeer())
        peer->performAnyPendingRepaintsNow();
}

/** Watches the engine's jingle slots from a thread of its own: the time at which a slot
    other than the ones already busy first renders a non-zero sample. */
class FirstSound
{
public:
    explicit FirstSound (cue::AudioEngine& e) : engine (e) {}

    /** Arms the watch for slots not busy now; returns the start time. */
    Clock::time_point arm()
    {
        for (int i = 0; i < cue::MatrixProcessor::numJingleSlots; ++i)
            watched[(size_t) i] = ! engine.getJingleSlot (i).isBusy();
        heardAfterMs.store (-1.0);
        const auto start = Clock::now();
        running.store (true);
        thread = std::thread ([this, start] {
            while (running.load())
            {
                for (int i = 0; i < cue::MatrixProcessor::numJingleSlots; ++i)
                {
                    const auto& slot = engine.getJingleSlot (i);
                    if (watched[(size_t) i] && slot.isBusy() && slot.peak.load (std::memory_order_relaxed) > 0.0f)
                    {
                        heardAfterMs.store (msSince (start));
                        running.store (false);
                        return;
                    }
                }
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        });
        return start;
    }

    /** Waits (running the message loop) for the sound; its latency, or -1. */
    double wait (int timeoutMs)
    {
        pumpUntil ([this] { return heardAfterMs.load() >= 0.0; }, timeoutMs);
        running.store (false);
        thread.join();
        return heardAfterMs.load();
    }

private:
    cue::AudioEngine& engine;
    std::array<bool, cue::MatrixProcessor::numJingleSlots> watched {};
    std::atomic<double> heardAfterMs { -1.0 };
    std::atomic<bool> running { false };
    std::thread thread;
};

/** The space keys to type: keyTrials, or as many as FERROLIN_BENCH_JINGLE_KEYS says
    (fewer, down to none) for a quick run of the group. */
int keysToType()
{
    return cue::bench::countFromEnvironment ("FERROLIN_BENCH_JINGLE_KEYS", keyTrials);
}

/** Why a key typed now would not reach the page's key mappings; empty when it would. */
std::string whyKeysMissThePage (cue::MainWindow& window)
{
    // A dialog in front takes every key (the remote port's message, for one).
    if (auto* dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        return "the dialog \"" + dialog->getName().toStdString() + "\" holds the keyboard";
    auto* peer = window.getPeer();
    if (peer == nullptr || ! peer->isFocused())
        return "the window does not have the X server's keyboard focus";
    if (! window.getMainComponent()->hasKeyboardFocus (true))
        return "no component of the main window has the keyboard";
    return {};
}

void runOnThisDisplay()
{
    cue::test::holdWindowManagerAtoms(); // an Xvfb without a window manager lacks them
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("jingle-page-bench", {});
    folder.createDirectory();

    auto window = std::make_unique<cue::MainWindow>();
    auto* content = window->getMainComponent();
    if (! pumpUntil ([&] { return content->getClockBlockCount() > 2; }, 20000))
    {
        cue::bench::reportMissing ("jingle_page", "the clock did not run");
        window.reset();
        folder.deleteRecursively();
        return;
    }
    auto& engine = content->getEngine();
    auto& library = content->getJingleLibrary();
    auto& page = content->getJinglePanel();

    // Four zones, so every row carries four tiles.
    cue::MatrixConfig routing;
    routing.master.device = cue::MatrixMaster::noDevice;
    for (int z = 0; z < 4; ++z)
        routing.addZone();
    content->applySavedMatrixConfig (routing);

    // 100 jingles of two seconds, and two long loops that play throughout.
    juce::Array<juce::File> files;
    for (int i = 0; i < pageJingles + 2; ++i)
    {
        cue::test::WavSpec spec;
        spec.frames = i < pageJingles ? 96000 : 48000 * 30;
        spec.signal = cue::test::Signal::sine;
        spec.level = 0.3f;
        const auto file = folder.getChildFile ("jingle " + juce::String (i) + ".wav");
        if (! cue::test::writeWav (file, spec))
        {
            cue::bench::reportMissing ("jingle_page", "could not write " + file.getFullPathName().toStdString());
            window.reset();
            folder.deleteRecursively();
            return;
        }
        files.add (file);
    }
    if (const auto error = library.addFiles (files, -1); error.isNotEmpty())
    {
        cue::bench::reportMissing ("jingle_page", "the jingles were not added: " + error.toStdString());
        window.reset();
        folder.deleteRecursively();
        return;
    }
    for (const auto& item : library.getItems())
    {
        auto& stored = *library.find (item.id);
        stored.fadeInMs = 0.0;
        stored.fadeOutMs = 0.0;
        stored.loop = library.indexOf (item.id) >= pageJingles;
    }
    content->syncJingleSends();
    const auto idAt = [&] (int i) { return library.getItems()[(size_t) i].id; };

    // The switch to the page until it is painted (the rows are built then).
    {
        std::vector<double> shows;
        for (int trial = 0; trial < showTrials; ++trial)
        {
            content->showJinglePage (false);
            paintNow (*content);
            pump (20);
            const auto start = Clock::now();
            content->showJinglePage (true);
            paintNow (*content);
            shows.push_back (msSince (start));
        }
        cue::bench::report ("jingle_page_show_ms", cue::bench::percentile (shows, 50), "ms");
    }

    // A space key to the first sound, two other jingles playing.
    content->playJingle (idAt (pageJingles));
    content->playJingle (idAt (pageJingles + 1));
    window->toFront (true);
    cue::test::XTestInput keys;
    // A busy X server gives the window its focus late: wait for it (and for any dialog
    // to go) rather than type into nothing.
    std::string keysMiss;
    pumpUntil ([&] { return (keysMiss = whyKeysMissThePage (*window)).empty(); }, 30000);
    if (keys.isAvailable())
        keys.moveTo (cue::test::physicalScreenCentre (page));

    {
        std::mt19937 random (7);
        std::vector<double> latencies;
        FirstSound watch (engine);
        const int trials = keysMiss.empty() ? keysToType() : 0; // no key typed into nothing
        for (int trial = 0; trial < trials; ++trial)
        {
            const auto id = idAt ((trial * 37) % pageJingles);
            page.setSelectedId (id);
            pump (5);
            std::this_thread::sleep_for (std::chrono::microseconds (random() % 21334));

            watch.arm();
            if (keys.isAvailable())
                keys.typeKey (XK_space);
            else
                cue::test::pressKeyThroughPeer (*content, juce::KeyPress (juce::KeyPress::spaceKey));
            const double ms = watch.wait (2000);
            latencies.push_back (ms >= 0.0 ? ms : cue::bench::failedSample);

            content->requestJingleStop (id);
            pumpUntil ([&] { return ! content->getJingleControl().isJinglePlaying (id); }, 5000);
        }
        const auto missNow = whyKeysMissThePage (*window);
        const auto why = ! keysMiss.empty() ? "no space key was typed: " + keysMiss
                         : trials == 0      ? std::string ("no space key was typed")
                                            : cue::bench::whyNoValue (latencies, "space keys were not heard within 2 s", missNow);
        cue::bench::report ("jingle_key_to_sound_ms_p50", cue::bench::percentile (latencies, 50), "ms", why);
        cue::bench::report ("jingle_key_to_sound_ms_p99", cue::bench::percentile (latencies, 99), "ms", why);
    }

    // One refresh of the page with the paint it causes, four jingles playing.
    {
        for (int i : { 3, 50 })
        {
            auto& item = *library.find (idAt (i));
            item.loop = true;
            content->playJingle (item.id);
        }
        std::vector<double> refreshes;
        for (int trial = 0; trial < refreshTrials; ++trial)
        {
            pump (30);
            paintNow (*content);
            const auto start = Clock::now();
            page.refreshRows();
            paintNow (*content);
            refreshes.push_back (msSince (start));
        }
        cue::bench::report ("jingle_page_refresh_ms_p99", cue::bench::percentile (refreshes, 99), "ms");
    }

    content->stopAllJingles();
    window.reset();
    folder.deleteRecursively();
}
} // namespace

FERROLIN_BENCH (jingle_page)
{
    if (std::getenv (childMarker) != nullptr)
    {
        runOnThisDisplay();
        return;
    }
    // The child keeps its settings and work files to a private home.
    cue::bench::runGroupOnPrivateDisplay ("jingle_page", childMarker, "1600x1000x24", 10 * 60 * 1000);
}
