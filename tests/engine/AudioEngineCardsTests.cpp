/*
 * Tests how the audio engine opens, keeps, reopens, parks and reports its secondary output cards
 * and its ducking key input, using a fake card type added beside the engine's own devices. Each
 * test gets a fresh running engine with seven fake cards. Five are output cards, one refuses to
 * open and one has inputs only, and the engine must pass two blocks before the test starts.
 * Rebuilds go through setSecondaryOutputs, either directly or through followSpecs, which answers
 * the engine's rebuild requests the way the main component does. TearDown checks that every fake
 * device was closed and deleted with the engine.
 */
#include "engine/AudioEngine.h"

#include "support/AudioEngineTestAccess.h"
#include "support/FakeCardsEngine.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace cue
{
namespace
{
using platform::FakeMicrophonePermission;
using platform::MicrophoneAccess;

//==============================================================================
using CardInfo = test::FakeCard;
using CardDevice = test::FakeCardDevice;
using CardType = test::FakeCardType;
// A process-wide counter of fake card devices alive, shared by all tests, which is why SetUp
// zeroes it.
std::atomic<int>& liveDevices = test::FakeCardDevice::live;

// The defaults give a stereo spec on the fake card type; another type string, such as "ASIO",
// names a type the engine does not have.
SecondaryOutputSpec spec (const char* name, int channels = 2, const char* type = "FakeCards")
{
    return { type, name, channels };
}

// Null when the output holds no fake device, e.g. for a card that could not be opened; the
// statistics test relies on this.
CardDevice* cardOf (const SecondaryOutput& o) { return dynamic_cast<CardDevice*> (o.getDevice()); }

/** A running engine with the test's card type beside its own devices. */
class EngineCards : public testing::Test
{
protected:
    void SetUp() override
    {
        liveDevices = 0;
        engine = std::make_unique<AudioEngine> (permission);
        engine->initialise();
        // Each entry is name, outputs and inputs, plus a flag on "Broken" that makes it refuse to
        // open; "Mic" has no outputs, which keeps it off the output list.
        cards = &test::addFakeCards (*engine, { { "Card A", 2, 0 }, { "Card B", 4, 0 }, { "Card C", 2, 0 }, { "Card D", 2, 0 },
                                                { "Card E", 2, 0 }, { "Broken", 2, 0, true }, { "Mic", 0, 2 } });
        // Two blocks prove the engine's own device is running before the cards are touched.
        ASSERT_TRUE (blocksPass (2));
    }

    void TearDown() override
    {
        // The engine is destroyed before the count is checked, so outputs it parked or still held
        // count as leaks.
        engine.reset();
        EXPECT_EQ (liveDevices.load(), 0) << "every card device is closed and deleted";
    }

    bool blocksPass (int count)
    {
        // The count difference is taken unsigned, so a wrap of the block counter still gives the
        // right difference; the wait gives up after 10 s.
        const auto start = engine->getBlockCount();
        return test::pumpUntil ([&] {
            return engine->getBlockCount() - start >= (std::uint32_t) count;
        }, 10000);
    }

    // Raw pointers are enough here, and tests compare them to tell a kept output from a reopened
    // one.
    std::vector<SecondaryOutput*> outputs() const
    {
        std::vector<SecondaryOutput*> list;
        for (auto& o : engine->getSecondaryOutputs())
            list.push_back (o.get());
        return list;
    }

    /** Plays these specs and rebuilds with them whenever the engine asks, as the main
        component does; outputsChanged counts the asks. */
    void followSpecs (const std::vector<SecondaryOutputSpec>& specs)
    {
        // specs is captured by value so the callback still has them after the caller's vector is
        // gone; each request is counted and answered with the same specs.
        engine->onOutputsChanged = [this, specs] {
            ++outputsChanged;
            engine->setSecondaryOutputs (specs, {});
        };
        engine->setSecondaryOutputs (specs, {});
    }

    void stallGraph()  { AudioEngineTestAccess::stallGraph (*engine); }
    void resumeGraph() { AudioEngineTestAccess::resumeGraph (*engine); }

    FakeMicrophonePermission permission;
    std::unique_ptr<AudioEngine> engine;
    CardType* cards = nullptr;
    int outputsChanged = 0;
};

//==============================================================================
TEST_F (EngineCards, TheSameSpecsReuseTheOutputsAndMoreChannelsReopen)
{
    const std::vector<SecondaryOutputSpec> specs { spec ("Card A"), spec ("Card B") };
    // Both cards are opened and started synchronously inside this call.
    engine->setSecondaryOutputs (specs, {});

    const auto first = outputs();
    ASSERT_EQ (first.size(), 2u);
    for (auto* o : first)
        EXPECT_TRUE (o->isPlaying());
    EXPECT_EQ (first[1]->getDeviceName(), "Card B");
    EXPECT_TRUE (engine->getStatus().missingSecondaryDevices.isEmpty());
    // Baseline of fake devices made so far, so reuse can be shown as no new creations.
    const int created = cards->created;

    // Identical specs: kept outputs, no new device, no neutral routing and nothing parked.
    engine->setSecondaryOutputs (specs, {});
    EXPECT_EQ (outputs(), first) << "healthy cards are kept";
    EXPECT_EQ (cards->created, created) << "nothing is reopened";
    EXPECT_EQ (engine->getNeutralPublicationCount(), 0) << "the cards are never silenced";
    EXPECT_EQ (engine->getNumParkedOutputs(), 0);

    // Card B with four channels: it must be reopened behind a neutral routing.
    engine->setSecondaryOutputs ({ spec ("Card A"), spec ("Card B", 4) }, {});
    const auto second = outputs();
    ASSERT_EQ (second.size(), 2u);
    EXPECT_EQ (second[0], first[0]) << "Card A still fits";
    ASSERT_TRUE (second[1]->isPlaying());
    EXPECT_EQ (second[1]->getChannels(), 4);
    // The reopened device really opened all four output channels, not just the two of the old
    // spec.
    EXPECT_EQ (cardOf (*second[1])->openedOutputs.countNumberOfSetBits(), 4);
    EXPECT_EQ (engine->getNeutralPublicationCount(), 1);
    EXPECT_EQ (engine->getNumParkedOutputs(), 0) << "the running matrix confirmed; the old output was deleted";

    // Both taps are published: the matrix feeds the new output as well as the kept one.
    ASSERT_TRUE (blocksPass (3));
    // Data ready in each output's sink after three blocks shows the matrix feeds the new output as
    // well as the kept one.
    EXPECT_GT (second[0]->getSink().getNumReady(), 0);
    EXPECT_GT (second[1]->getSink().getNumReady(), 0);
}

TEST_F (EngineCards, CardsThatCannotOpenAreReportedMissingAndOnlyFourAreUsed)
{
    struct Case
    {
        const char* what;
        std::vector<SecondaryOutputSpec> specs;
        juce::StringArray opened, missing;
    };

    // opened lists the outputs holding a device and missing the names reported; a failed spec
    // still yields an output entry without a device.
    const std::vector<Case> cases {
        { "a listed card that refuses to open", { spec ("Card A"), spec ("Broken") }, { "Card A" }, { "Broken" } },
        { "a card no type lists", { spec ("Gone"), spec ("Card A") }, { "Card A" }, { "Gone" } },
        { "a type this system does not have", { spec ("Card A", 2, "ASIO") }, {}, { "Card A" } },
        { "five specs give four outputs",
          { spec ("Card A"), spec ("Card B"), spec ("Card C"), spec ("Card D"), spec ("Card E") },
          { "Card A", "Card B", "Card C", "Card D" }, {} },
    };

    for (const auto& c : cases)
    {
        int statusChanges = 0;
        engine->onStatusChanged = [&] { ++statusChanges; };
        engine->setSecondaryOutputs (c.specs, {});

        const auto list = outputs();
        // The output count is the spec count capped at four: the "Gone" case has two outputs with
        // one open, and five specs give four.
        EXPECT_EQ (list.size(), std::min<size_t> (c.specs.size(), 4)) << c.what;
        juce::StringArray opened;
        for (auto* o : list)
            if (o->holdsDevice())
                opened.add (o->getDeviceName());
        EXPECT_EQ (opened, c.opened) << c.what;

        const auto status = engine->getStatus();
        EXPECT_EQ (status.missingSecondaryDevices, c.missing) << c.what;
        // The signature ends with a newline and the missing names joined by "|", e.g. "\nBroken";
        // with none missing it ends in a bare newline.
        EXPECT_TRUE (AudioEngine::makeStatusSignature (status).endsWith ("\n" + c.missing.joinIntoString ("|"))) << c.what;
        EXPECT_EQ (statusChanges, c.missing.isEmpty() ? 0 : 1) << c.what << ": the banner hears of a missing card";
        // Cleared between cases so each case starts with no outputs and a fresh status.
        engine->setSecondaryOutputs ({}, {});
        engine->onStatusChanged = nullptr;
    }

    // The fifth card was never even opened.
    for (auto& o : engine->getSecondaryOutputs())
        EXPECT_NE (o->getDeviceName(), "Card E");
}

TEST_F (EngineCards, AStalledMatrixParksOutputsUntilALaterConfirmedRebuildOrShutdown)
{
    engine->setSecondaryOutputs ({ spec ("Card A"), spec ("Card B"), spec ("Card C") }, {});
    ASSERT_EQ (outputs().size(), 3u);
    // Card A's output is expected to survive every rebuild below, whether stalled or not.
    const auto* kept = outputs()[0];

    stallGraph();

    // Card C is dropped: the matrix cannot confirm, so its output is parked, device released.
    engine->setSecondaryOutputs ({ spec ("Card A"), spec ("Card B") }, {});
    // Three cards down to two: one output parked and only two fake devices left alive, since a
    // parked output keeps no device.
    EXPECT_EQ (engine->getNumParkedOutputs(), 1);
    EXPECT_EQ (liveDevices.load(), 2) << "the parked output gave up its card";

    // A conflict while stalled: Card B must be reopened; the old one is parked, not deleted.
    engine->setSecondaryOutputs ({ spec ("Card A"), spec ("Card B", 4) }, {});
    // The four-channel Card B needs a neutral routing; its old output joins the dropped Card C in
    // the parked list, giving two.
    EXPECT_EQ (engine->getNeutralPublicationCount(), 1);
    EXPECT_EQ (engine->getNumParkedOutputs(), 2);
    EXPECT_EQ (outputs()[0], kept);
    EXPECT_EQ (outputs()[1]->getChannels(), 4);

    // While the matrix still stalls, a rebuild keeps what is parked.
    engine->setSecondaryOutputs ({ spec ("Card A"), spec ("Card B", 4) }, {});
    // Still stalled: the rebuild cannot confirm, so the two parked outputs stay.
    EXPECT_EQ (engine->getNumParkedOutputs(), 2);

    // Once the matrix runs again, the next rebuild frees everything parked.
    resumeGraph();
    // Running blocks again let the next rebuild confirm and free everything parked.
    ASSERT_TRUE (blocksPass (2));
    engine->setSecondaryOutputs ({ spec ("Card A"), spec ("Card B", 4) }, {});
    EXPECT_EQ (engine->getNumParkedOutputs(), 0);

    // Parked again, then shut down: shutdown deletes active and parked outputs alike.
    stallGraph();
    engine->setSecondaryOutputs ({ spec ("Card A") }, {});
    EXPECT_EQ (engine->getNumParkedOutputs(), 1);
    // Shutdown frees parked outputs as well as active ones, leaving no fake device alive.
    engine->shutdown();
    EXPECT_EQ (engine->getNumParkedOutputs(), 0);
    EXPECT_TRUE (engine->getSecondaryOutputs().empty());
    EXPECT_EQ (liveDevices.load(), 0);
}

TEST_F (EngineCards, AnUnpluggedCardAsksForOneRebuildAndItsReturnForAnother)
{
    followSpecs ({ spec ("Card A"), spec ("Card B") });
    const auto* cardA = outputs()[0];

    // Pumping for 200 ms lets any further request arrive, so the counts after it show none did.
    const auto settle = [] { test::pumpMessages (200); };

    // Unplugging Card B makes the engine ask once for a rebuild; the rebuild it triggers must not
    // ask again.
    cards->plug ("Card B", false);
    ASSERT_TRUE (test::pumpUntil ([&] { return outputsChanged == 1; }));
    settle();
    EXPECT_EQ (outputsChanged, 1) << "the rebuild's own notices do not ask again";
    EXPECT_EQ (engine->getStatus().missingSecondaryDevices, juce::StringArray ({ "Card B" }));
    EXPECT_TRUE (AudioEngine::makeStatusSignature (engine->getStatus()).endsWith ("\nCard B"));
    EXPECT_EQ (outputs()[0], cardA) << "the card still plugged in plays on";
    // B's output stays in the list but holds no device.
    EXPECT_FALSE (outputs()[1]->holdsDevice());

    // Another card's notice while B is away asks for nothing.
    cards->plug ("Card E", true);
    settle();
    EXPECT_EQ (outputsChanged, 1);

    // B's return asks for one more rebuild, which opens it again and clears the missing list.
    cards->plug ("Card B", true);
    ASSERT_TRUE (test::pumpUntil ([&] { return outputsChanged == 2; }));
    settle();
    EXPECT_EQ (outputsChanged, 2);
    EXPECT_TRUE (engine->getStatus().missingSecondaryDevices.isEmpty());
    EXPECT_TRUE (outputs()[1]->isPlaying());
}

TEST_F (EngineCards, ACardThatReportsAnErrorIsLostAndReplacedOrReportedMissing)
{
    followSpecs ({ spec ("Card A"), spec ("Card B") });
    auto* cardA = outputs()[0];
    auto* cardB = outputs()[1];

    // Card B dies: it reports an error and cannot be opened again. The banner names it.
    cards->find ("Card B")->openFails = true;
    cardOf (*cardB)->reportError ("The device stopped responding");
    // The output is marked lost at once, inside reportError; the rebuild request comes later
    // through the message loop.
    EXPECT_TRUE (cardB->isLost());
    ASSERT_TRUE (test::pumpUntil ([&] { return outputsChanged == 1; }));
    test::pumpMessages (200);
    EXPECT_EQ (outputsChanged, 1);
    EXPECT_EQ (engine->getStatus().missingSecondaryDevices, juce::StringArray ({ "Card B" }));
    EXPECT_TRUE (AudioEngine::makeStatusSignature (engine->getStatus()).endsWith ("\nCard B"));
    EXPECT_EQ (outputs()[0], cardA) << "the healthy card plays on";
    EXPECT_FALSE (outputs()[1]->holdsDevice());

    // Card A reports an error but opens again: a fresh device plays it.
    const int created = cards->created;
    // Card A can reopen, so its rebuild makes a new device, which the creation count shows.
    cardOf (*cardA)->reportError ("A glitch in the driver");
    ASSERT_TRUE (test::pumpUntil ([&] { return outputsChanged == 2; }));
    EXPECT_GT (cards->created, created);
    EXPECT_FALSE (outputs()[0]->isLost());
    EXPECT_TRUE (outputs()[0]->isPlaying());
    // B stays missing because it still cannot open.
    EXPECT_EQ (engine->getStatus().missingSecondaryDevices, juce::StringArray ({ "Card B" }));
}

TEST_F (EngineCards, StatisticsSumTheCardsThatHoldADevice)
{
    for (auto& c : cards->cards)
        c.info.bufferSizes = { 8192 }; // a card period longer than the primed buffer can feed

    // "Gone" gets an output without a device, so only Card A and Card C count below.
    engine->setSecondaryOutputs ({ spec ("Card A"), spec ("Gone"), spec ("Card C") }, {});
    const auto list = outputs();
    for (auto* o : list)
        if (auto* card = cardOf (*o))
            card->pull(); // takes the restart request

    // Twelve blocks with no pulls fill past what the buffer holds, so writes overflow.
    ASSERT_TRUE (blocksPass (12)); // more than the buffer holds: the matrix overflows
    stallGraph();
    for (auto* o : list)
        if (auto* card = cardOf (*o))
            card->pull(); // primed, then wants more than is there: one underrun each

    int underruns = 0, overflows = 0;
    for (auto* o : list)
    {
        underruns += o->getUnderruns();
        overflows += o->getOverflows();
    }

    // The engine's totals must equal the sums over the outputs, covering only outputs that hold a
    // device.
    const auto stats = engine->getStats();
    EXPECT_EQ (stats.secondaryUnderruns, 2);
    EXPECT_EQ (stats.secondaryUnderruns, underruns);
    EXPECT_GT (stats.secondaryOverflows, 0);
    EXPECT_EQ (stats.secondaryOverflows, overflows);
    // Resumed so the fixture's teardown runs on a live graph.
    resumeGraph();
}

//==============================================================================
TEST_F (EngineCards, AWantedKeyInputOpensAndIsKeptWhileItPlays)
{
    int statusChanges = 0;
    engine->onStatusChanged = [&] { ++statusChanges; };

    // With the fixture's permission the Mic opens in this call, and one status change is reported.
    engine->setDuckInputDevice ("Mic");
    auto status = engine->getStatus();
    EXPECT_EQ (status.openKeyInput, "Mic");
    EXPECT_EQ (status.wantedKeyInput, "Mic");
    EXPECT_FALSE (status.keyInputMissing);
    // The signature holds both names as "Mic" followed by two zero fields.
    EXPECT_TRUE (AudioEngine::makeStatusSignature (status).contains ("\nMic\nMic\n0\n0\n"));
    EXPECT_TRUE (engine->getDuckingLevels().keyInputActive);
    EXPECT_EQ (statusChanges, 1);

    const auto* device = engine->getKeyInput().getDevice();
    const int created = cards->created;
    // Asking again for the name already open changes nothing: same device, no creation and no
    // extra status change.
    engine->setDuckInputDevice ("Mic");
    EXPECT_EQ (engine->getKeyInput().getDevice(), device) << "the same name already playing is not reopened";
    EXPECT_EQ (cards->created, created);
    EXPECT_EQ (statusChanges, 1);

    // Asking for none closes it.
    engine->setDuckInputDevice ({});
    EXPECT_FALSE (engine->getKeyInput().holdsDevice());
    EXPECT_FALSE (engine->getDuckingLevels().keyInputActive);
    EXPECT_EQ (engine->getStatus().openKeyInput, "");
    EXPECT_FALSE (engine->getStatus().keyInputMissing);
}

TEST_F (EngineCards, AVanishedKeyInputIsReportedAndReopenedWhenItReturns)
{
    engine->setDuckInputDevice ("Mic");
    ASSERT_EQ (engine->getStatus().openKeyInput, "Mic");

    // Unplugging the Mic marks the key input missing through the message loop; plugging it back
    // reopens it there too.
    cards->plug ("Mic", false);
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->getStatus().keyInputMissing; }));
    EXPECT_FALSE (engine->getKeyInput().holdsDevice());
    EXPECT_EQ (engine->getStatus().openKeyInput, "");

    cards->plug ("Mic", true);
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->getStatus().openKeyInput == "Mic"; }));
    EXPECT_FALSE (engine->getStatus().keyInputMissing);
    EXPECT_TRUE (engine->getDuckingLevels().keyInputActive);
}

TEST_F (EngineCards, TheMicrophonePermissionDecidesWhetherTheKeyInputOpens)
{
    struct Case
    {
        const char* what;
        MicrophoneAccess access;
        // answer: -1 leaves a question pending, 0 refuses and 1 grants.
        int answer; // -1 none, 0 refused, 1 granted
        bool opens, denied;
    };

    const std::vector<Case> cases {
        { "granted", MicrophoneAccess::granted, -1, true, false },
        { "denied", MicrophoneAccess::denied, -1, false, true },
        { "asked, still waiting", MicrophoneAccess::notYetAsked, -1, false, false },
        { "asked and granted", MicrophoneAccess::notYetAsked, 1, true, false },
        { "asked and refused", MicrophoneAccess::notYetAsked, 0, false, true },
    };

    for (const auto& c : cases)
    {
        engine->setDuckInputDevice ({});
        // Any question still pending from the previous case is answered no, so it cannot affect
        // this case.
        permission.answer (false); // drop any question left over
        permission.setStatus (c.access);
        const int requests = permission.requestCount();

        engine->setDuckInputDevice ("Mic");
        // A status not yet decided asks once; a second request for the same device while the
        // question is open asks nothing more.
        if (c.access == MicrophoneAccess::notYetAsked)
        {
            EXPECT_EQ (permission.requestCount(), requests + 1) << c.what;
            engine->setDuckInputDevice ("Mic");
            EXPECT_EQ (permission.requestCount(), requests + 1) << c.what << ": one question at a time";
        }
        if (c.answer >= 0)
            permission.answer (c.answer == 1);

        const auto status = engine->getStatus();
        EXPECT_EQ (status.openKeyInput == "Mic", c.opens) << c.what;
        EXPECT_EQ (status.keyInputDenied, c.denied) << c.what;
        // A key input that is not open counts as missing, whether the question is refused or still
        // waiting.
        EXPECT_EQ (status.keyInputMissing, ! c.opens) << c.what;
    }

    // Choosing no key input clears the refusal.
    permission.setStatus (MicrophoneAccess::denied);
    engine->setDuckInputDevice ("Mic");
    EXPECT_TRUE (engine->getStatus().keyInputDenied);
    // Choosing no device clears the refusal flag as well as closing the input.
    engine->setDuckInputDevice ({});
    EXPECT_FALSE (engine->getStatus().keyInputDenied);
}

TEST (AudioEngineKeyInput, APermissionAnswerAfterTheEngineIsGoneDoesNothing)
{
    FakeMicrophonePermission permission (MicrophoneAccess::notYetAsked);
    {
        AudioEngine engine (permission);
        engine.initialise();
        engine.setDuckInputDevice ("Mic");
        // The engine left one question unanswered when it went out of scope.
        EXPECT_EQ (permission.pendingCount(), 1);
    }
    // The answer arrives after the engine is destroyed; the test passes if this does not crash.
    permission.answer (true); // must not touch the destroyed engine
    SUCCEED();
}
} // namespace
} // namespace cue

namespace cue
{
TEST_F (EngineCards, TheCardsAreListedWithTheirChannelsForTheRoutingEditor)
{
    // The list holds output-capable devices of every type; the engine's own clock device must not
    // appear in it.
    const auto listed = engine->listOutputDevices();
    std::vector<OutputDeviceName> fakes;
    for (const auto& d : listed)
    {
        EXPECT_NE (d.typeName, AudioEngine::clockTypeName) << "the clock is no card";
        if (d.typeName == "FakeCards")
            fakes.push_back (d);
    }
    EXPECT_EQ (fakes, (std::vector<OutputDeviceName> { { "FakeCards", "Card A" }, { "FakeCards", "Card B" },
                                                       { "FakeCards", "Card C" }, { "FakeCards", "Card D" },
                                                       { "FakeCards", "Card E" }, { "FakeCards", "Broken" } }))
        << "outputs only: the microphone is not listed";

    // A listed card's names come from a device that is made and never opened.
    const int created = cards->created;
    EXPECT_EQ (engine->getCardChannelNames ("FakeCards", "Card B"), juce::StringArray ({ "Out 1", "Out 2", "Out 3", "Out 4" }));
    // An empty type name matches any type that lists the card.
    EXPECT_EQ (engine->getCardChannelNames ("", "Card B").size(), 4) << "any type";
    // Only the two lookups above made devices; the live count of 0 shows both were deleted again.
    EXPECT_EQ (cards->created, created + 2);
    EXPECT_EQ (liveDevices.load(), 0) << "and deleted again";
    EXPECT_TRUE (engine->getCardChannelNames ("ALSA", "Card B").isEmpty()) << "another type does not list it";
    EXPECT_TRUE (engine->getCardChannelNames ("ASIO", "Card B").isEmpty()) << "a type this system lacks";
    EXPECT_TRUE (engine->getCardChannelNames ("FakeCards", "Mic").isEmpty()) << "no outputs";
    EXPECT_TRUE (engine->getCardChannelNames ("FakeCards", "").isEmpty());

    // An open card's names are the output's; one that failed to open has none.
    EXPECT_TRUE (engine->getSecondaryOutputChannelNames ("Card B").isEmpty());
    engine->setSecondaryOutputs ({ spec ("Card B", 4), spec ("Broken") }, {});
    EXPECT_EQ (engine->getSecondaryOutputChannelNames ("Card B").size(), 4);
    EXPECT_TRUE (engine->getSecondaryOutputChannelNames ("Broken").isEmpty());
    // Opening secondary cards does not change the engine's main output from the clock device.
    EXPECT_EQ (engine->getCurrentOutputName(), AudioEngine::clockDeviceName);

    // An unplugged card is no longer listed, so its names come back empty.
    cards->plug ("Card B", false);
    EXPECT_TRUE (engine->getCardChannelNames ("FakeCards", "Card B").isEmpty()) << "unplugged";
}
} // namespace cue
