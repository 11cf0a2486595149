#pragma once

#include "support/AudioEngineTestAccess.h"
#include "support/FakeCards.h"

#include <initializer_list>

namespace cue::test
{
/** Adds a fake card type with these cards to the engine's device manager, after the
    engine's own types; the manager owns it. Returns the type, for plugging cards. */
inline FakeCardType& addFakeCards (AudioEngine& engine, std::initializer_list<FakeCard> cards)
{
    auto* type = new FakeCardType();
    for (const auto& c : cards)
        type->add (c);
    AudioEngineTestAccess::deviceManager (engine).addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
    return *type;
}
} // namespace cue::test
