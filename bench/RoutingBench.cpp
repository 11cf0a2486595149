// The output routing: how long a routing takes to reach the engine again when a zone is
// switched in the strip (cards kept), and how long the routing dialog takes to open.
// The dialog needs a window, so the group starts an X server of its own (Xvfb) and runs
// itself again as a child on it for that part.

#include "bench/Bench.h"
#include "bench/PrivateDisplay.h"

#include "app/routing/RoutingController.h"
#include "support/AppServicesKit.h"
#include "support/FakeCardsEngine.h"
#include "support/X11Windows.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/AudioOutputDialog.h"
#include "ui/routing/MatrixBar.h"

#include <chrono>
#include <string>
#include <cstdlib>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr const char* childMarker = "FERROLIN_ROUTING_BENCH_CHILD";

double msSince (Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Cards with eight channels each, named "Card 1".. "Card n". */
cue::test::FakeCardType& addCards (cue::AudioEngine& engine, int count)
{
    auto& cards = cue::test::addFakeCards (engine, {});
    for (int i = 1; i <= count; ++i)
        cards.add ({ "Card " + juce::String (i), 8 });
    return cards;
}

/** Zones spread over the first `cards` cards, four mono zones a card. */
cue::MatrixConfig zonesOnCards (int zones, int cards)
{
    cue::MatrixConfig c;
    c.master.device = cue::MatrixMaster::noDevice;
    for (int i = 0; i < zones; ++i)
    {
        auto& z = *c.findZone (c.addZone());
        z.device = "Card " + juce::String (i % cards + 1);
        z.deviceType = cue::test::FakeCardDevice::typeName;
        z.ch = i / cards;
    }
    return c;
}

/** Ten opens of the dialog; a dialog that does not show within 10 s ends them. */
void openDialogs (cue::AudioEngine& engine, const std::string& figures)
{
    addCards (engine, 8);
    const auto live = zonesOnCards (16, 8);

    std::vector<double> openMs;
    for (int run = 0; run < 10; ++run)
    {
        const auto t0 = Clock::now();
        cue::showAudioOutputDialog (engine, live, nullptr);
        juce::ComponentPeer* peer = nullptr;
        for (int i = 0; i < 10000 && peer == nullptr; ++i)
        {
            if (auto* front = juce::ModalComponentManager::getInstance()->getModalComponent (0); front != nullptr && front->isShowing())
                peer = front->getPeer();
            if (peer == nullptr)
                pump (1);
        }
        if (peer == nullptr)
        {
            cue::bench::reportMissing (figures, "open " + std::to_string (run + 1) + " did not show the dialog within 10 s");
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            return;
        }
        peer->performAnyPendingRepaintsNow();
        openMs.push_back (msSince (t0));

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        for (int i = 0; i < 1000 && juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; ++i)
            pump (5);
        pump (50);
    }
    cue::bench::report ("routing_dialog_open_ms", cue::bench::percentile (openMs, 50), "ms");
    cue::bench::report ("routing_dialog_open_ms_max", cue::bench::percentile (openMs, 100), "ms");
}

/** The dialog from the call to its first paint: 16 zones, 8 listed cards. Run by the
    child on the private X server. */
void measureDialogOpening()
{
    // A bare X server may not know the window-manager atoms the framework looks up.
    cue::test::holdWindowManagerAtoms();
    cue::CueLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const std::string figures = "routing_dialog_open_ms, routing_dialog_open_ms_max";
    {
        cue::AudioEngine engine;
        if (const auto started = engine.initialise(); started.failed())
            cue::bench::reportMissing (figures, "the engine did not start: " + started.getErrorMessage().toStdString());
        else
            openDialogs (engine, figures);
        engine.shutdown();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace

FERROLIN_BENCH (routing)
{
    if (std::getenv (childMarker) != nullptr)
    {
        measureDialogOpening();
        return;
    }

    // A zone switched in the strip: the routing applied again, 16 zones on 4 cards kept.
    {
        cue::test::AppServicesKit kit { juce::File::createTempFile ("routing-bench.xml") };
        auto& engine = kit.engine;
        auto& routing = kit.routing;
        if (const auto started = engine.initialise(); started.failed())
        {
            cue::bench::reportMissing ("routing", "the engine did not start: " + started.getErrorMessage().toStdString());
            return;
        }
        addCards (engine, 4);
        routing = zonesOnCards (16, 4);
        cue::MatrixBar strip;
        {
            cue::RoutingController controller { kit.services, strip };
            controller.applyAudioConfiguration();

            std::vector<double> applyMs;
            for (int i = 0; i < 200; ++i)
            {
                auto& send = routing.playlistSource().sends[(size_t) (i % 16)];
                send.on = ! send.on;
                const auto t0 = Clock::now();
                controller.applyAudioConfiguration();
                applyMs.push_back (msSince (t0));
                pump (2);
            }
            cue::bench::report ("routing_apply_ms_p50", cue::bench::percentile (applyMs, 50), "ms");
            cue::bench::report ("routing_apply_ms_p99", cue::bench::percentile (applyMs, 99), "ms");
        }
        engine.shutdown();
        kit.file.deleteFile();
    }

    // The dialog, in a child of this benchmark on a private X server.
    cue::bench::runGroupOnPrivateDisplay ("routing", childMarker, "1920x1080x24", 10 * 60 * 1000);
}
