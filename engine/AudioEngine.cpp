#include "engine/AudioEngine.h"

namespace cue
{
namespace
{
    void addUnique (juce::StringArray& into, const juce::StringArray& names)
    {
        for (const auto& n : names)
            into.addIfNotAlreadyThere (n);
    }
} // namespace

//==============================================================================
AudioEngine::AudioEngine()
{
    // ALSA says nothing when a card comes or goes: the kernel's card list stands in
    // for its notices and goes through the same change handler.
    cardWatcher.onChanged = [this] { deviceManager.sendChangeMessage(); };
}

AudioEngine::~AudioEngine()
{
    alive->store (false);
    shutdown();
}

//==============================================================================
void AudioEngine::initialise()
{
    if (initialised)
        return;

    deviceManager.getAvailableDeviceTypes();
    deviceManager.setCurrentAudioDeviceType (clockTypeName, true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = clockDeviceName;
    setup.inputDeviceName = {};
    setup.sampleRate = clockSampleRate;
    setup.bufferSize = clockBlockSize;
    setup.inputChannels.clear();
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = true;
    // A device that does not open leaves the engine without a running graph; the
    // device's own last error tells why.
    deviceManager.setAudioDeviceSetup (setup, true);

    preferredOutput = clockDeviceName;
    preferredOutputType = clockTypeName;

    player.setProcessor (&graph.processorGraph);
    graph.masterGain->setDucking (&ducking);
    graph.matrix->setDucking (&ducking);

    deviceManager.addAudioCallback (&player);
    deviceManager.addChangeListener (this);
    cardWatcher.start();

    initialised = true;
}

void AudioEngine::shutdown()
{
    if (! initialised)
        return;

    cardWatcher.stop();
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (&player); // the graph runs no more

    // The key input is stopped here once the engine holds one.

    graph.matrix->publishRouting ({}, {});

    // The secondary outputs, then the parked ones, are deleted here once the engine
    // holds them; nothing reads them after the empty routing above.

    player.setProcessor (nullptr);
    deviceManager.closeAudioDevice(); // ends the clock thread
    initialised = false;
}

//==============================================================================
bool AudioEngine::startVoice (const VoiceRequest& request)       { return graph.playback->startVoice (request); }
int AudioEngine::getNumActiveVoices() const                      { return graph.playback->getNumActiveVoices(); }
void AudioEngine::fadeOutMostRecent (double fadeMs)              { graph.playback->fadeOutMostRecent (fadeMs); }
void AudioEngine::fadeOutAll (double fadeMs)                     { graph.playback->fadeOutAll (fadeMs); }
void AudioEngine::fadeOutCue (const juce::Uuid& cueId, double fadeMs) { graph.playback->fadeOutCue (cueId, fadeMs); }
void AudioEngine::seekMostRecent (double ms)                     { graph.playback->seekMostRecent (ms); }
NowPlayingInfo AudioEngine::getNowPlaying() const                { return graph.playback->getNowPlaying(); }

void AudioEngine::updateCueVoices (const juce::Uuid& cueId, const VoiceUpdate& update)
{
    graph.playback->updateCueVoices (cueId, update);
}

void AudioEngine::setMasterGainDb (double db) { graph.setMasterGainDb (db); }
void AudioEngine::setMono (bool shouldFold)   { graph.setMono (shouldFold); }

//==============================================================================
std::vector<SecondaryTap> AudioEngine::makeTaps() const
{
    // One {output, opened channel count} per secondary output, in order, once the
    // engine holds secondary outputs; until then the matrix feeds only its own device.
    return {};
}

void AudioEngine::setRoutes (const std::vector<MatrixRoute>& routes)
{
    graph.matrix->publishRouting (routes, makeTaps());
}

bool AudioEngine::isDevicePlaying()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isPlaying();
}

bool AudioEngine::waitForTwoBlocks()
{
    const auto start = (std::uint32_t) graph.matrix->getBlockCounter();

    for (int poll = 0; poll < matrixPolls; ++poll)
    {
        if ((std::uint32_t) graph.matrix->getBlockCounter() - start >= 2u)
            return true;
        juce::Thread::sleep (pollMs);
    }

    return false;
}

bool AudioEngine::waitForMatrix()
{
    if (! isDevicePlaying())
        return true;
    return waitForTwoBlocks();
}

bool AudioEngine::stopJinglesAndWait()
{
    auto& matrix = *graph.matrix;

    if (! isDevicePlaying())
    {
        for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
            matrix.getJingleSlot (i).state.store (JingleSlot::stateFree, std::memory_order_release);
        return true;
    }

    for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
        matrix.getJingleSlot (i).requestStop();

    const auto allFree = [&matrix]
    {
        for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
            if (matrix.getJingleSlot (i).isBusy())
                return false;
        return true;
    };

    bool slotsStopped = false;
    for (int poll = 0; poll < jinglePolls; ++poll)
    {
        if (allFree())
        {
            slotsStopped = true;
            break;
        }
        juce::Thread::sleep (pollMs);
    }

    const bool matrixMoved = isDevicePlaying() ? waitForTwoBlocks() : true;
    return slotsStopped && matrixMoved;
}

//==============================================================================
EngineStatus AudioEngine::getStatus() const
{
    EngineStatus s;
    s.currentOutput = deviceManager.getAudioDeviceSetup().outputDeviceName;
    s.preferredOutput = preferredOutput;
    // openKeyInput: the key input's device name while it plays, once the engine holds one.
    s.wantedKeyInput = wantedKeyInput;
    s.missingSecondaryDevices = missingSecondaryDevices;
    s.preferredOutputMissing = preferredOutput.isNotEmpty() && preferredOutput != s.currentOutput;
    s.keyInputMissing = wantedKeyInput.isNotEmpty() && s.openKeyInput.isEmpty();
    s.keyInputDenied = wantedKeyInput.isNotEmpty() && keyInputDenied;
    return s;
}

juce::String AudioEngine::makeStatusSignature (const EngineStatus& s)
{
    const auto flag = [] (bool b) { return juce::String (b ? "1" : "0"); };

    juce::String sig;
    sig << s.currentOutput << "\n"
        << s.preferredOutput << "\n"
        << flag (s.preferredOutputMissing) << "\n"
        << s.openKeyInput << "\n"
        << s.wantedKeyInput << "\n"
        << flag (s.keyInputMissing) << "\n"
        << flag (s.keyInputDenied) << "\n"
        << s.missingSecondaryDevices.joinIntoString ("|");
    return sig;
}

void AudioEngine::publishStatus()
{
    auto signature = makeStatusSignature (getStatus());
    // A signature always holds its line breaks, so the first one differs from the
    // empty text held since construction.
    if (signature == lastStatusSignature)
        return;

    lastStatusSignature = std::move (signature);
    if (onStatusChanged)
        onStatusChanged();
}

EngineStats AudioEngine::getStats()
{
    EngineStats stats;

    if (auto* device = dynamic_cast<VirtualAudioIODevice*> (deviceManager.getCurrentAudioDevice()))
    {
        auto& clock = device->getClock();
        stats.virtualClockLateCount = clock.lateCount.load (std::memory_order_relaxed);
        const auto ticks = clock.longestTick.exchange (0, std::memory_order_relaxed);
        stats.maxTickMs = (double) ticks * 1000.0 / (double) VirtualClock::ticksPerSecond();
    }

    // secondaryUnderruns and secondaryOverflows: the sums over the secondary outputs
    // that hold a device, once the engine holds them.
    return stats;
}

juce::StringArray AudioEngine::getOutputChannelNames() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getOutputChannelNames();
    return {};
}

//==============================================================================
void AudioEngine::getDefaultHardwareOutput (juce::String& deviceName, juce::String& typeName)
{
    findDefaultHardwareOutput (deviceManager, deviceName, typeName);
}

void AudioEngine::findDefaultHardwareOutput (juce::AudioDeviceManager& manager,
                                             juce::String& deviceName, juce::String& typeName)
{
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() == clockTypeName)
            continue;

        type->scanForDevices();
        const auto names = type->getDeviceNames (false);
        if (names.isEmpty())
            continue;

        const int index = type->getDefaultDeviceIndex (false);
        deviceName = index < 0 ? names[0] : names[juce::jmin (index, names.size() - 1)];
        typeName = type->getTypeName();
        return;
    }

    deviceName = {};
    typeName = {};
}

juce::StringArray AudioEngine::listHardwareOutputs()
{
    juce::StringArray names;
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() == clockTypeName)
            continue;
        type->scanForDevices();
        addUnique (names, type->getDeviceNames (false));
    }
    names.sort (false);
    return names;
}

//==============================================================================
void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (reselecting)
        return;

    if (deviceManager.getCurrentDeviceTypeObject() != nullptr)
    {
        if (! suppressMainReselect)
            reselectMainOutput();

        // Key input: when one is wanted, a key input whose device is no longer listed
        // is stopped, and one that does not play is opened again. Added with the key input.

        if (onOutputsChanged)
        {
            // Secondary outputs: an output whose playing card is listed nowhere is
            // marked lost, and any lost or stopped output asks for a rebuild. Added
            // with the secondary outputs, ahead of the check below.

            if (missingCardReturned())
                onOutputsChanged();
        }
    }

    publishStatus();
}

bool AudioEngine::missingCardReturned()
{
    auto listed = listHardwareOutputs();
    const bool listChanged = listed != lastListedOutputs;
    lastListedOutputs = std::move (listed);

    if (! listChanged)
        return false;

    for (const auto& name : missingSecondaryDevices)
        if (lastListedOutputs.contains (name))
            return true;

    return false;
}

void AudioEngine::reselectMainOutput()
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    const auto names = type->getDeviceNames (false);
    const auto current = deviceManager.getAudioDeviceSetup().outputDeviceName;

    if (names.contains (preferredOutput))
    {
        if (current != preferredOutput)
            openMainOutput (preferredOutput);
    }
    else if (current.isEmpty() || ! names.contains (current))
    {
        openMainOutput ({});
    }
}

void AudioEngine::openMainOutput (const juce::String& name)
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return;

    const auto names = type->getDeviceNames (false);
    juce::String chosen;

    if (name.isNotEmpty() && names.contains (name))
        chosen = name;
    else if (const int index = type->getDefaultDeviceIndex (false); juce::isPositiveAndBelow (index, names.size()))
        chosen = names[index];
    else if (! names.isEmpty())
        chosen = names[0];

    auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.outputDeviceName == chosen && setup.useDefaultOutputChannels)
        return;

    const juce::ScopedValueSetter<bool> guard (reselecting, true);
    setup.outputDeviceName = chosen;
    setup.useDefaultOutputChannels = true;
    deviceManager.setAudioDeviceSetup (setup, true);
}
} // namespace cue
