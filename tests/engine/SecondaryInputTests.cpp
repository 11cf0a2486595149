/*
 * Tests the key input for ducking, a second audio device opened for input only, whose blocks store
 * the peak of one chosen channel in a shared DuckingState and raise its update counter. keyPeak is
 * checked on its own, then SecondaryInput is driven through FakeInputType cards, where pull feeds
 * one block. planKeyInputOpen picks the next step from the wanted name, the current input,
 * microphone access and whether a request is pending. openKeyInputOnAnyType and keyInputVanished
 * are run over the device types of a FakeManager.
 */
#include "engine/SecondaryInput.h"

#include "support/FakeInputDevices.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <vector>

namespace cue
{
namespace
{
using test::FakeInputDevice;
using test::FakeInputType;

// Gives the AudioDeviceManager these device types instead of the platform's, in this order; the
// OwnedArray it fills takes ownership of each pointer, which is why the test creates them with new
// and never deletes them.
class FakeManager : public juce::AudioDeviceManager
{
public:
    explicit FakeManager (std::vector<juce::AudioIODeviceType*> t) : types (std::move (t)) {}
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& list) override
    {
        for (auto* t : types)
            list.add (t);
    }
    std::vector<juce::AudioIODeviceType*> types;
};

// Null when the input holds no device, or one that is not a FakeInputDevice.
FakeInputDevice* deviceOf (SecondaryInput& input)
{
    return dynamic_cast<FakeInputDevice*> (input.getDevice());
}
} // namespace

//==============================================================================
TEST (SecondaryInputPeak, ThePeakOfTheKeyChannelOnly)
{
    const float a[] = { 0.1f, -0.7f, 0.3f };
    const float b[] = { 0.9f, 0.2f, -0.1f };
    const float* both[] = { a, b };
    const float* withNull[] = { a, nullptr };

    struct Case { const float* const* inputs; int numInputs, channel, frames; float expected; };
    // The peak is the largest absolute sample of the chosen channel, so channel 0 gives 0.7 from
    // -0.7; a channel out of range, zero frames, a null channel pointer or no inputs at all give
    // 0.
    const Case cases[] = {
        { both, 2, 0, 3, 0.7f },
        { both, 2, 1, 3, 0.9f },
        { both, 2, 3, 3, 0.0f },      // beyond the card's channels
        { both, 2, -1, 3, 0.0f },
        { both, 2, 0, 0, 0.0f },      // an empty block
        { withNull, 2, 1, 3, 0.0f },  // a null channel
        { nullptr, 0, 0, 3, 0.0f },   // no inputs at all
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (SecondaryInput::keyPeak (c.inputs, c.numInputs, c.channel, c.frames), c.expected)
            << "channel " << c.channel;
}

TEST (SecondaryInputDevice, StoresTheChosenChannelsPeakAndRaisesTheCounterEveryBlock)
{
    FakeInputType type;
    type.cards.push_back ({ "Mic", 2 });
    DuckingState ducking;
    SecondaryInput input;

    // Opening the two-input card must mark the ducking state active, start playback and open both
    // inputs at 48 kHz with 2048-sample blocks.
    ASSERT_TRUE (input.open (type, "Mic", &ducking));
    EXPECT_TRUE (ducking.inputActive.load());
    EXPECT_TRUE (input.isPlaying());
    auto& dev = *deviceOf (input);
    EXPECT_EQ (dev.openedInputs.countNumberOfSetBits(), 2);
    EXPECT_DOUBLE_EQ (dev.rate, 48000.0);
    EXPECT_EQ (dev.bufferSize, 2048);

    struct Step { int keyChannel; std::vector<float> peaks; float expected; };
    // Each step picks a key channel and pulls one block with the given per-channel peaks; the
    // stored peak follows that channel, so channel 1 with -0.9 stores 0.9, and the counter rises
    // by one for each block.
    const Step steps[] = {
        { 0, { 0.5f, 0.9f }, 0.5f },
        { 1, { 0.5f, -0.9f }, 0.9f },
        { 3, { 0.5f, 0.9f }, 0.0f }, // a key channel the card lacks: 0, and the counter still rises
        { 0, { 0.0f, 0.9f }, 0.0f },
    };
    int counter = ducking.inputUpdateCounter.load();
    for (const auto& s : steps)
    {
        ducking.setKeyChannel (s.keyChannel);
        dev.pull (s.peaks);
        EXPECT_FLOAT_EQ (ducking.inputPeak.load(), s.expected) << "key channel " << s.keyChannel;
        EXPECT_EQ (ducking.inputUpdateCounter.load(), ++counter);
    }

    // stop releases the device and clears the active flag and the peak, but keeps the device name.
    input.stop();
    EXPECT_FALSE (input.holdsDevice());
    EXPECT_FALSE (ducking.inputActive.load());
    EXPECT_EQ (ducking.inputPeak.load(), 0.0f);
    EXPECT_EQ (input.getDeviceName(), "Mic"); // kept after a stop
}

TEST (SecondaryInputDevice, CardsThatCannotServeAsKeyAreRefused)
{
    FakeInputType type;
    type.cards.push_back ({ "No inputs", 0 });
    type.cards.push_back ({ "Busy", 2, true });
    type.cards.push_back ({ "Wide", 24 });
    DuckingState ducking;
    SecondaryInput input;

    // A card without inputs, a busy card and an unknown name are each refused without leaving a
    // device held or marking the input active.
    EXPECT_FALSE (input.open (type, "No inputs", &ducking));
    EXPECT_FALSE (input.open (type, "Busy", &ducking));
    EXPECT_FALSE (input.open (type, "Unknown", &ducking));
    EXPECT_FALSE (input.holdsDevice());
    EXPECT_FALSE (ducking.inputActive.load());

    ASSERT_TRUE (input.open (type, "Wide", &ducking));
    // A 24-input card opens, but only maxChannels of its inputs are enabled.
    EXPECT_EQ (deviceOf (input)->openedInputs.countNumberOfSetBits(), SecondaryInput::maxChannels);

    // Reopening something that fails leaves the key input closed and inactive.
    ducking.inputPeak.store (0.4f);
    // The peak was set by hand, so this shows that a failed reopen closes the "Wide" device it
    // held and zeroes the peak.
    EXPECT_FALSE (input.open (type, "Busy", &ducking));
    EXPECT_FALSE (input.holdsDevice());
    EXPECT_FALSE (ducking.inputActive.load());
    EXPECT_EQ (ducking.inputPeak.load(), 0.0f);
}

//==============================================================================
TEST (SecondaryInputPlan, WhatOpeningTheKeyInputDoes)
{
    using platform::MicrophoneAccess;
    FakeInputType type;
    type.cards.push_back ({ "Mic", 2 });
    DuckingState ducking;
    SecondaryInput playing;
    ASSERT_TRUE (playing.open (type, "Mic", &ducking));
    SecondaryInput closed;

    struct Case { const char* wanted; const SecondaryInput* input; MicrophoneAccess access; bool pending; KeyInputStep expected; };
    // An empty name closes; the same name while playing is kept even with access denied; another
    // name opens anew; a closed input opens when access is granted, asks when it never was, waits
    // while a request is pending, and reports denial.
    const Case cases[] = {
        { "", &playing, MicrophoneAccess::granted, false, KeyInputStep::close },
        { "Mic", &playing, MicrophoneAccess::denied, false, KeyInputStep::keep }, // already playing: not reopened
        { "Other", &playing, MicrophoneAccess::granted, false, KeyInputStep::open },
        { "Mic", &closed, MicrophoneAccess::granted, false, KeyInputStep::open },
        { "Mic", &closed, MicrophoneAccess::notYetAsked, false, KeyInputStep::askPermission },
        { "Mic", &closed, MicrophoneAccess::notYetAsked, true, KeyInputStep::waitForAnswer },
        { "Mic", &closed, MicrophoneAccess::denied, false, KeyInputStep::denied },
    };
    for (const auto& c : cases)
        EXPECT_EQ (planKeyInputOpen (c.wanted, *c.input, c.access, c.pending), c.expected)
            << "'" << c.wanted << "' access " << (int) c.access;
}

TEST (SecondaryInputPlan, PermissionAnswers)
{
    using platform::MicrophoneAccess;

    // Here the status is 0 and access reads as granted; requestMicrophonePermission answers
    // through a posted message, never inside the call, so messages are pumped until it arrives.
    EXPECT_EQ (platform::getMicrophonePermissionStatus(), 0); // nobody asks here
    EXPECT_EQ (platform::systemMicrophonePermission().status(), MicrophoneAccess::granted);

    int answers = 0;
    bool answer = false;
    platform::requestMicrophonePermission ([&] (bool granted) { ++answers; answer = granted; });
    EXPECT_EQ (answers, 0); // posted, never answered during the call
    EXPECT_TRUE (test::pumpUntil ([&] { return answers == 1; }, 5000));
    EXPECT_TRUE (answer);

    // The fake holds each request until answer is called; answering false runs the callback, sets
    // the status to denied and empties the pending list.
    platform::FakeMicrophonePermission fake (MicrophoneAccess::notYetAsked);
    fake.request ([&] (bool granted) { ++answers; answer = granted; });
    EXPECT_EQ (fake.pendingCount(), 1);
    fake.answer (false);
    EXPECT_EQ (answers, 2);
    EXPECT_FALSE (answer);
    EXPECT_EQ (fake.status(), MicrophoneAccess::denied);
    EXPECT_EQ (fake.pendingCount(), 0);
}

//==============================================================================
TEST (SecondaryInputDevices, OpensOnTheFirstUsableTypeAndNoticesWhenTheCardVanishes)
{
    // All three types list a "Mic" card, but only "Usable" is expected to open it, which its last
    // pointer shows; the other two keep null.
    auto* virtualType = new FakeInputType ("Virtual");
    virtualType->cards.push_back ({ "Mic", 2 });
    auto* combined = new FakeInputType ("Combined", false); // inputs and outputs as one device
    combined->cards.push_back ({ "Mic", 2 });
    auto* usable = new FakeInputType ("Usable");
    usable->cards.push_back ({ "Mic", 2 });
    FakeManager manager ({ virtualType, combined, usable });

    DuckingState ducking;
    SecondaryInput input;
    ASSERT_TRUE (openKeyInputOnAnyType (input, manager, "Mic", &ducking));
    EXPECT_EQ (input.getDevice()->getTypeName(), "FakeInputs");
    EXPECT_EQ (usable->last, deviceOf (input));
    EXPECT_EQ (virtualType->last, nullptr);
    EXPECT_EQ (combined->last, nullptr);
    EXPECT_FALSE (keyInputVanished (input, manager));

    // Unplugged: the device-list change stops it; the gap shows until it is listed again.
    usable->cards[0].listed = false;
    ASSERT_TRUE (keyInputVanished (input, manager));
    input.stop();
    EXPECT_FALSE (openKeyInputOnAnyType (input, manager, "Mic", &ducking));
    EXPECT_FALSE (ducking.inputActive.load());

    usable->cards[0].listed = true;
    ASSERT_TRUE (openKeyInputOnAnyType (input, manager, "Mic", &ducking));
    EXPECT_TRUE (input.isPlaying());
    EXPECT_TRUE (ducking.inputActive.load());
    // The reopened device feeds the same DuckingState: one block raises the counter by one and
    // stores the 0.25 peak of channel 0.
    const int before = ducking.inputUpdateCounter.load();
    deviceOf (input)->pull ({ 0.25f, 0.0f });
    EXPECT_EQ (ducking.inputUpdateCounter.load(), before + 1);
    EXPECT_FLOAT_EQ (ducking.inputPeak.load(), 0.25f);
}
} // namespace cue
