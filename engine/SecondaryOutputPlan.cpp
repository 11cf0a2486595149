/*
 * Decides, on the message thread, what a rebuild of the secondary cards keeps, opens and takes
 * out, and supplies the helpers that surround that decision. planSecondaryOutputs first marks as
 * conflicting every current output that carries a wanted device name but no longer fits it. Each
 * spec then claims the first unclaimed output that fits it, and the rest become leftovers. The
 * other functions build neutral routing and taps, name wanted devices that hold no device, find
 * and open a spec's device, and check the device list to mark vanished cards lost and to spot
 * cards that return.
 */
#include "engine/SecondaryOutputPlan.h"

#include "engine/VirtualDevice.h"

#include <algorithm>

namespace cue
{
SecondaryOutputPlan planSecondaryOutputs (const std::vector<const SecondaryOutput*>& outputs,
                                          const std::vector<SecondaryOutputSpec>& allSpecs)
{
    SecondaryOutputPlan plan;
    // Specs beyond maxSecondaryOutputs are dropped.
    plan.specs.assign (allSpecs.begin(), allSpecs.begin() + std::min ((int) allSpecs.size(), maxSecondaryOutputs));

    const int numOutputs = (int) outputs.size();
    std::vector<bool> taken ((size_t) numOutputs, false);

    auto misfits = [&] (int i)
    {
        const auto* o = outputs[(size_t) i];
        // With two specs of one device name, failing either one makes the output a misfit.
        for (const auto& s : plan.specs)
            if (o->getDeviceName() == s.deviceName && ! o->fits (s))
                return true;
        return false;
    };

    for (int i = numOutputs; --i >= 0;)
    {
        if (outputs[(size_t) i] != nullptr && misfits (i))
        {
            plan.conflicting.push_back (i);
            // Marking it taken keeps a conflicting output from being reused by any spec.
            taken[(size_t) i] = true;
        }
    }
    plan.conflict = ! plan.conflicting.empty();

    for (const auto& s : plan.specs)
    {
        int chosen = -1;
        // Example: outputs A on card X and B on card Y with specs Y then X give reuse {1, 0}; a
        // second spec for X finds A taken and gets -1.
        for (int i = 0; i < numOutputs && chosen < 0; ++i)
            if (! taken[(size_t) i] && outputs[(size_t) i] != nullptr && outputs[(size_t) i]->fits (s))
                chosen = i;

        if (chosen >= 0)
            taken[(size_t) chosen] = true;
        plan.reuse.push_back (chosen);
    }

    // Each output that was neither reused nor conflicting, null entries included, becomes a
    // leftover.
    for (int i = numOutputs; --i >= 0;)
        if (! taken[(size_t) i])
            plan.leftovers.push_back (i);

    return plan;
}

std::vector<MatrixRoute> neutralRoutes()
{
    MatrixRoute r;
    r.zone = juce::Uuid ("00000000000000000000000000000002");
    r.channel = 0;
    r.stereo = false;
    // Disabled, so nothing is written through this route.
    r.enabled = false;
    r.gain = 1.0f;
    r.deviceIndex = 0;
    r.source = -1;
    return { r };
}

std::vector<SecondaryTap> tapsFor (const std::vector<SecondaryOutput*>& outputs)
{
    std::vector<SecondaryTap> taps;
    for (auto* o : outputs)
        taps.push_back (o != nullptr ? o->getTap() : SecondaryTap {});
    return taps;
}

juce::StringArray missingSecondaryDevices (const std::vector<SecondaryOutputSpec>& specs,
                                           const std::vector<SecondaryOutput*>& outputs)
{
    juce::StringArray missing;
    for (size_t i = 0; i < specs.size(); ++i)
        if (i >= outputs.size() || outputs[i] == nullptr || ! outputs[i]->holdsDevice())
            missing.add (specs[i].deviceName);
    return missing;
}

juce::AudioIODeviceType* findSpecDeviceType (juce::AudioDeviceManager& manager, const juce::String& typeName)
{
    const auto& types = manager.getAvailableDeviceTypes();
    // An empty type name takes the first type, or null when the manager lists none.
    if (typeName.isEmpty())
        return types.getFirst();

    for (auto* t : types)
        if (t->getTypeName() == typeName)
            return t;
    return nullptr;
}

std::unique_ptr<SecondaryOutput> openSecondaryOutput (juce::AudioDeviceManager& manager,
                                                      const SecondaryOutputSpec& spec, double engineRate)
{
    auto output = std::make_unique<SecondaryOutput>();

    // A card that reports an error is lost as if it had vanished: the device-list
    // handler, which the manager's change message runs, asks for the rebuild that
    // replaces it (and reports it missing when it cannot be opened again).
    output->setLostCallback ([&manager] { manager.sendChangeMessage(); });

    if (auto* type = findSpecDeviceType (manager, spec.typeName))
    {
        // The rescan lets a card plugged in since the last scan be found.
        type->scanForDevices();
        // When the name is not listed, the output is returned without a device.
        if (type->getDeviceNames (false).contains (spec.deviceName))
            output->open (*type, spec.deviceName, engineRate, spec.channels);
    }
    return output;
}

double secondaryEngineRate (juce::AudioDeviceManager& manager)
{
    if (auto* d = manager.getCurrentAudioDevice())
        if (d->getCurrentSampleRate() > 0.0)
            return d->getCurrentSampleRate();
    return 48000.0;
}

//==============================================================================
juce::StringArray listRealDeviceNames (juce::AudioDeviceManager& manager, bool wantInputNames)
{
    juce::StringArray names;
    for (auto* t : manager.getAvailableDeviceTypes())
    {
        // The virtual device type is skipped, so only real cards are listed.
        if (t->getTypeName() == VirtualAudioIODevice::typeName)
            continue;
        // For input names, types that have no separate inputs and outputs are skipped.
        if (wantInputNames && ! t->hasSeparateInputsAndOutputs())
            continue;
        t->scanForDevices();
        names.addArray (t->getDeviceNames (wantInputNames));
    }
    return names;
}

bool markVanishedOutputs (const std::vector<SecondaryOutput*>& outputs, const juce::StringArray& listedNames)
{
    bool rebuild = false;
    for (auto* o : outputs)
    {
        if (o == nullptr || ! o->holdsDevice())
            continue;
        // Only a playing output that is not yet lost is checked against the list; an output
        // already lost or stopped asks for a rebuild either way.
        if (! o->isLost() && o->isPlaying() && ! listedNames.contains (o->getDeviceName()))
            o->markLost();
        if (o->isLost() || ! o->isPlaying())
            rebuild = true;
    }
    return rebuild;
}

bool anyMissingDeviceListed (const juce::StringArray& missing, const juce::StringArray& listedNames)
{
    for (const auto& name : missing)
        if (listedNames.contains (name))
            return true;
    return false;
}
} // namespace cue
