#pragma once

#include "engine/RoutingSnapshot.h"
#include "engine/SecondaryOutput.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

namespace cue
{
/** The decisions of a rebuild of the secondary outputs, apart from the engine that
    carries them out, so that each can be tested on its own. All run on the message
    thread. */

/** At most this many cards are used; further specs are ignored. */
constexpr int maxSecondaryOutputs = RoutingSnapshot::maxTaps;

/** What a rebuild does with the current outputs (indices into the current list). */
struct SecondaryOutputPlan
{
    /** The specs in use: the first four given. */
    std::vector<SecondaryOutputSpec> specs;

    /** Some current output carries a spec's device name without fitting it (it died, was
        lost, stopped or has too few channels): the matrix must first be given neutral
        routing and confirmed before those outputs are taken out. */
    bool conflict = false;

    /** Outputs to take out because of the conflict, from the last to the first. */
    std::vector<int> conflicting;

    /** For each wanted output: the current output it reuses, or -1 for a new output to open. */
    std::vector<int> reuse;

    /** Outputs that no spec reuses and no conflict took out, from the last to the first. */
    std::vector<int> leftovers;
};

/** Plans a rebuild: outputs[i] is the current list in tap order. An output fits a spec
    as SecondaryOutput::fits says; each spec reuses the first still unused output that
    fits it. */
SecondaryOutputPlan planSecondaryOutputs (const std::vector<const SecondaryOutput*>& outputs,
                                          const std::vector<SecondaryOutputSpec>& specs);

/** The routing that keeps the matrix from writing into any card: one disabled route to
    the engine's own device and no taps. */
std::vector<MatrixRoute> neutralRoutes();

/** One tap per output, in order. */
std::vector<SecondaryTap> tapsFor (const std::vector<SecondaryOutput*>& outputs);

/** The device names of the wanted outputs that hold no device, in the order given. */
juce::StringArray missingSecondaryDevices (const std::vector<SecondaryOutputSpec>& specs,
                                           const std::vector<SecondaryOutput*>& outputs);

/** The device type a spec names: the first type when its name is empty, else the type
    of that name; null when no such type exists here (a card stored under a type that
    this system does not have opens nothing). */
juce::AudioIODeviceType* findSpecDeviceType (juce::AudioDeviceManager& manager, const juce::String& typeName);

/** Opens a new secondary output: only when its type exists and, after a scan,
    lists its device among its outputs. The output is returned whether or not it
    opened (without a device it is reported missing and replaced at a later rebuild).
    When its card reports an error, the output raises the manager's change message,
    so the device-list handler finds it lost. The manager outlives the output. */
std::unique_ptr<SecondaryOutput> openSecondaryOutput (juce::AudioDeviceManager& manager,
                                                      const SecondaryOutputSpec& spec, double engineRate);

/** The engine's rate for the cards: its current device's rate when above 0, else 48000. */
double secondaryEngineRate (juce::AudioDeviceManager& manager);

//==============================================================================
// Device-list changes.

/** Device names listed by every type except "Virtual" (each scanned first). Inputs: only
    types with separate inputs and outputs, as the key input uses. */
juce::StringArray listRealDeviceNames (juce::AudioDeviceManager& manager, bool wantInputNames);

/** Marks lost every output that holds a playing device not yet lost whose name is not in
    the listed names; true when any output that holds a device is now lost or not
    playing (the card set must be rebuilt). */
bool markVanishedOutputs (const std::vector<SecondaryOutput*>& outputs, const juce::StringArray& listedNames);

/** True when a missing card's name is listed again (the card set must be rebuilt). */
bool anyMissingDeviceListed (const juce::StringArray& missing, const juce::StringArray& listedNames);
} // namespace cue
