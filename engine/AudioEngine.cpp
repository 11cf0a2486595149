/*
 * Carries requests from the message thread to the audio graph and keeps the devices in step with
 * what is wanted. initialise opens the virtual clock device and attaches the processor player;
 * shutdown undoes this in reverse, and most other operations forward to the graph's processors.
 * setSecondaryOutputs rebuilds the cards from a plan, silencing them with a neutral routing and
 * waiting on the matrix block counter before releasing anything, and parks outputs the matrix may
 * still read when that wait times out. Device changes, raised by the device manager or the card
 * watcher, reach changeListenerCallback, which reselects the main output, reopens the key input,
 * detects vanished or returned cards and then publishes the status, which reaches onStatusChanged
 * only when its signature changes.
 */
#include "engine/AudioEngine.h"

#include "engine/SecondaryOutputPlan.h"

namespace cue
{
namespace
{
    // Keeps the first occurrence of each name, so a card listed by two device types appears once.
    void addUnique (juce::StringArray& into, const juce::StringArray& names)
    {
        for (const auto& n : names)
            into.addIfNotAlreadyThere (n);
    }
} // namespace

//==============================================================================
AudioEngine::AudioEngine (platform::MicrophonePermission& microphonePermission)
    : permission (microphonePermission)
{
    // ALSA says nothing when a card comes or goes: the kernel's card list stands in
    // for its notices and goes through the same change handler.
    cardWatcher.onChanged = [this] { deviceManager.sendChangeMessage(); };
    // A card missing from the routing may come back without any notice (a JACK server
    // started again): while one is missing, every poll looks at the device lists.
    cardWatcher.keepLooking = [this] { return ! missingSecondaryDevices.isEmpty(); };

    // The engine's own hooks may be unset, so each forwarder checks before calling.
    graph.onChainReplacing = [this] {
        if (onMasterChainReplacing)
            onMasterChainReplacing();
    };
    graph.onChainReplaced = [this] {
        if (onMasterChainReplaced)
            onMasterChainReplaced();
    };
}

AudioEngine::~AudioEngine()
{
    // Cleared before shutdown, so a permission answer arriving later finds false through its own
    // copy of the flag and leaves the destroyed engine alone.
    alive->store (false);
    shutdown();
}

//==============================================================================
juce::Result AudioEngine::initialise()
{
    // A second call opens nothing and repeats the first outcome from clockError.
    if (initialised)
        return clockError.isEmpty() ? juce::Result::ok() : juce::Result::fail (clockError);

    // Called for its effect of creating the device types, so the clock type can then be selected
    // by name.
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
    // status carries the reason to the banner.
    clockError = deviceManager.setAudioDeviceSetup (setup, true);
    // No error text but no open device still counts as a failure.
    if (clockError.isEmpty() && deviceManager.getCurrentAudioDevice() == nullptr)
        clockError = "no clock device";

    // The clock device becomes the preferred output, so reselectMainOutput keeps it selected.
    preferredOutput = clockDeviceName;
    preferredOutputType = clockTypeName;

    // The processor is set before the player is added as a callback, so the first callback already
    // has a graph.
    player.setProcessor (&graph.processorGraph);
    graph.masterGain->setDucking (&ducking);
    graph.matrix->setDucking (&ducking);

    deviceManager.addAudioCallback (&player);
    deviceManager.addChangeListener (this);
    cardWatcher.start();

    // Set even when the clock failed, so shutdown still removes the callback, the listener and the
    // watcher.
    initialised = true;
    return clockError.isEmpty() ? juce::Result::ok() : juce::Result::fail (clockError);
}

void AudioEngine::shutdown()
{
    // Shutdown without initialise, or a second shutdown, does nothing; the destructor relies on
    // this.
    if (! initialised)
        return;

    // The watcher and listener go first, so no change callback reopens devices during teardown;
    // the audio callback is removed before the routing is emptied and the outputs are deleted.
    cardWatcher.stop();
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (&player); // the graph runs no more

    keyInput.stop();

    // An empty routing with no taps drops the matrix's pointers to the outputs before they are
    // deleted.
    graph.matrix->publishRouting ({}, {});

    // The graph no longer runs, so nothing reads the outputs after the empty routing.
    while (! secondaryOutputs.empty())
        secondaryOutputs.pop_back();
    // Parked outputs go too: with the graph no longer running, nothing can still read them.
    while (! parkedOutputs.empty())
        parkedOutputs.pop_back();

    player.setProcessor (nullptr);
    deviceManager.closeAudioDevice(); // ends the clock thread
    initialised = false;
}

//==============================================================================
bool AudioEngine::startVoice (const VoiceRequest& request)       { return graph.playback->startVoice (request); }
// These forward unchanged to the playback processor; the engine keeps no voice state of its own.
int AudioEngine::getNumActiveVoices() const                      { return graph.playback->getNumActiveVoices(); }
void AudioEngine::fadeOutMostRecent (double fadeMs)              { graph.playback->fadeOutMostRecent (fadeMs); }
void AudioEngine::fadeOutAll (double fadeMs)                     { graph.playback->fadeOutAll (fadeMs); }
void AudioEngine::fadeOutCue (const juce::Uuid& cueId, double fadeMs) { graph.playback->fadeOutCue (cueId, fadeMs); }
void AudioEngine::seekMostRecent (double ms)                     { graph.playback->seekMostRecent (ms); }
bool AudioEngine::seekMostRecentIfCue (const juce::Uuid& cueId, double ms)
{
    return graph.playback->seekMostRecentIfCue (cueId, ms);
}
NowPlayingInfo AudioEngine::getNowPlaying() const                { return graph.playback->getNowPlaying(); }

void AudioEngine::updateCueVoices (const juce::Uuid& cueId, const VoiceUpdate& update)
{
    graph.playback->updateCueVoices (cueId, update);
}

void AudioEngine::setMasterGainDb (double db) { graph.setMasterGainDb (db); }
void AudioEngine::setMono (bool shouldFold)   { graph.setMono (shouldFold); }
float AudioEngine::getMasterGain() const noexcept         { return graph.masterGain->getGain(); }
bool AudioEngine::isMono() const noexcept                 { return graph.masterGain->isMono(); }
void AudioEngine::setTestTone (bool shouldPlay) noexcept  { graph.masterGain->setTestTone (shouldPlay); }
bool AudioEngine::isTestToneOn() const noexcept           { return graph.masterGain->isTestToneOn(); }

MasterPeaks AudioEngine::takeMasterPeaks() noexcept
{
    return { graph.masterGain->takePeakLeft(), graph.masterGain->takePeakRight() };
}

//==============================================================================
void AudioEngine::setDuckingParameters (const DuckingParameters& p) noexcept { ducking.setParameters (p); }
void AudioEngine::setDuckingEnabled (bool on) noexcept                      { ducking.setEnabled (on); }
DuckingParameters AudioEngine::getDuckingParameters() const noexcept        { return ducking.getParameters(); }
DuckingLevels AudioEngine::getDuckingLevels() const noexcept                { return ducking.getLevels(); }

//==============================================================================
bool AudioEngine::addMasterPlugin (const juce::PluginDescription& description, juce::String& error)
{
    return graph.addPlugin (description, pluginHost.getFormatManager(), error);
}

void AudioEngine::removeMasterPlugin (int index)                      { graph.removePlugin (index); }
void AudioEngine::moveMasterPlugin (int from, int to)                 { graph.movePlugin (from, to); }
void AudioEngine::setMasterPluginBypassed (int index, bool bypassed)  { graph.setPluginBypassed (index, bypassed); }
bool AudioEngine::isMasterPluginBypassed (int index) const            { return graph.isPluginBypassed (index); }
int AudioEngine::getNumMasterPlugins() const noexcept                 { return graph.getNumPlugins(); }
juce::String AudioEngine::getMasterPluginName (int index) const       { return graph.getPluginName (index); }
juce::AudioProcessor* AudioEngine::getMasterPluginInstance (int index) const { return graph.getPluginInstance (index); }
juce::var AudioEngine::saveMasterPlugins() const                      { return graph.saveMasterPlugins(); }

void AudioEngine::restoreMasterPlugins (const juce::var& chain)
{
    graph.restoreMasterPlugins (chain, pluginHost.getFormatManager());
}

//==============================================================================
std::uint32_t AudioEngine::getBlockCount() const noexcept
{
    // Narrowed to 32 bits; callers compare by unsigned difference, so a start of 0xFFFFFFFF and a
    // count of 1 still differ by 2.
    return (std::uint32_t) graph.matrix->getBlockCounter();
}

bool AudioEngine::getZonePeaks (const juce::Uuid& zone, float& peakLeft, float& peakRight) const noexcept
{
    return graph.matrix->getZonePeaks (zone, peakLeft, peakRight);
}

JingleSlot& AudioEngine::getJingleSlot (int index) noexcept             { return graph.matrix->getJingleSlot (index); }
const JingleSlot& AudioEngine::getJingleSlot (int index) const noexcept { return graph.matrix->getJingleSlot (index); }

void AudioEngine::requestStopAllJingles() noexcept
{
    // Only requests a stop; the clock thread frees each slot later.
    for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
        graph.matrix->getJingleSlot (i).requestStop();
}

//==============================================================================
std::vector<SecondaryTap> AudioEngine::makeTaps() const
{
    // Same order as secondaryOutputs, so tap i belongs to output i.
    std::vector<SecondaryOutput*> outputs;
    for (auto& o : secondaryOutputs)
        outputs.push_back (o.get());
    return tapsFor (outputs);
}

void AudioEngine::publishNeutralRouting()
{
    graph.matrix->publishRouting (neutralRoutes(), {});
    // Counts how often a rebuild had to silence the cards.
    ++neutralPublications;
}

void AudioEngine::setSecondaryOutputs (const std::vector<SecondaryOutputSpec>& specs,
                                       const std::vector<MatrixRoute>& routes)
{
    // Read once and given to every reused or newly opened output.
    const double rate = secondaryEngineRate (deviceManager);

    std::vector<const SecondaryOutput*> current;
    for (auto& o : secondaryOutputs)
        current.push_back (o.get());
    // The plan gives, per spec, an existing output index to reuse (or -1 to open anew), plus the
    // conflicting and the leftover indices.
    const auto plan = planSecondaryOutputs (current, specs);

    // An output the new set cannot reuse but that carries a wanted card's name must be
    // reopened: the matrix is first shut out of every card, then it is released.
    if (plan.conflict)
    {
        publishNeutralRouting();
        // False means the matrix showed no two blocks within the polls and may still hold taps of
        // the old outputs.
        const bool confirmed = waitForMatrix();

        for (const int i : plan.conflicting) // last to first
        {
            // Moving out leaves a null entry, which the leftover loop below skips; an output not
            // parked is destroyed at the end of this iteration.
            auto output = std::move (secondaryOutputs[(size_t) i]);
            output->release();
            if (! confirmed)
                parkedOutputs.push_back (std::move (output));
        }
    }

    std::vector<std::unique_ptr<SecondaryOutput>> newList;
    for (size_t i = 0; i < plan.specs.size(); ++i)
    {
        // A reused output moves into the new list and takes the current engine rate.
        if (const int r = plan.reuse[i]; r >= 0)
        {
            newList.push_back (std::move (secondaryOutputs[(size_t) r]));
            newList.back()->setEngineRate (rate);
        }
        else
        {
            // A card that cannot be opened still yields an output without a device; the next lines
            // report it missing.
            newList.push_back (openSecondaryOutput (deviceManager, plan.specs[i], rate));
        }
    }

    std::vector<SecondaryOutput*> newOutputs;
    for (auto& o : newList)
        newOutputs.push_back (o.get());

    // Qualified, because the member of the same name would otherwise hide the free function.
    missingSecondaryDevices = cue::missingSecondaryDevices (plan.specs, newOutputs);
    // Published before any leftover is touched, so the matrix switches to the new taps first.
    graph.matrix->publishRouting (routes, tapsFor (newOutputs));

    // The leftovers are out of the routing just published; they, and whatever was
    // parked before, may go once the matrix has started a block after it.
    std::vector<std::unique_ptr<SecondaryOutput>> leftovers;
    // Entries already moved out as conflicting or reused are null and skipped.
    for (const int i : plan.leftovers) // last to first
        if (secondaryOutputs[(size_t) i] != nullptr)
            leftovers.push_back (std::move (secondaryOutputs[(size_t) i]));

    if (! leftovers.empty() || ! parkedOutputs.empty())
    {
        // A confirmed wait proves the matrix started a block under the new routing, so the
        // leftovers and all earlier parked outputs can be deleted; otherwise the leftovers are
        // released and parked until a later rebuild or shutdown.
        if (waitForMatrix())
        {
            parkedOutputs.clear();
            leftovers.clear();
        }
        else
        {
            for (auto& o : leftovers)
            {
                o->release();
                parkedOutputs.push_back (std::move (o));
            }
        }
    }

    secondaryOutputs = std::move (newList);
    // The missing-device list may have changed, which publishStatus reports only when the
    // signature differs.
    publishStatus();
}

//==============================================================================
void AudioEngine::setDuckInputDevice (const juce::String& deviceName)
{
    // Stored first, because openKeyInput plans from this member.
    wantedKeyInput = deviceName;
    openKeyInput();
    publishStatus();
}

juce::StringArray AudioEngine::listKeyInputDevices()
{
    return listRealDeviceNames (deviceManager, true);
}

void AudioEngine::openKeyInput()
{
    // One step is chosen from the wanted name, the current input, the permission status and
    // whether an answer is still awaited.
    const auto step = planKeyInputOpen (wantedKeyInput, keyInput, permission.status(), permissionPending);

    // Close and keep finish here without the common stop below; every other step falls through to
    // it.
    switch (step)
    {
        case KeyInputStep::close:
            keyInput.stop();
            keyInputDenied = false;
            return;

        case KeyInputStep::keep:
            return;

        case KeyInputStep::open:
        case KeyInputStep::askPermission:
        case KeyInputStep::waitForAnswer:
        case KeyInputStep::denied:
            break;
    }

    // Any remaining step stops the current input first, so an input for an old device ends even
    // while permission is awaited or refused.
    keyInput.stop();

    switch (step)
    {
        case KeyInputStep::open:
            keyInputDenied = false;
            // Tries the wanted device across device types and feeds the ducking record.
            openKeyInputOnAnyType (keyInput, deviceManager, wantedKeyInput, &ducking);
            break;

        case KeyInputStep::askPermission:
        {
            keyInputDenied = false;
            // Set before the request, so the callback's clearing is the final value even if it
            // runs at once.
            permissionPending = true;
            // The lambda holds its own share of the alive flag and can check it after the engine
            // is gone.
            permission.request ([this, aliveFlag = alive] (bool)
            {
                if (! aliveFlag->load())
                    return;
                // Whatever the answer, the status query now tells what to do.
                permissionPending = false;
                // With pending cleared, planning now sees the answered status and picks open or
                // denied.
                openKeyInput();
                publishStatus();
            });
            break;
        }

        case KeyInputStep::waitForAnswer:
            keyInputDenied = false;
            break;

        case KeyInputStep::denied:
            // Reported in the status only while a key input is wanted.
            keyInputDenied = true;
            break;

        // Already handled by the first switch; listed so the switch covers every step.
        case KeyInputStep::close:
        case KeyInputStep::keep:
            break;
    }
}

void AudioEngine::setRoutes (const std::vector<MatrixRoute>& routes)
{
    // Taps come from the current outputs, in their order.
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
        // Two, not one: the first increment may end a block that started before the call, the
        // second proves a block started after it; 40 polls of 5 ms bound the wait to about 200 ms
        // plus sleep overrun.
        if ((std::uint32_t) graph.matrix->getBlockCounter() - start >= 2u)
            return true;
        juce::Thread::sleep (pollMs);
    }

    return false;
}

bool AudioEngine::waitForMatrix()
{
    // Without a playing device no block runs, so there is nothing to wait for and the wait counts
    // as confirmed.
    if (! isDevicePlaying())
        return true;
    return waitForTwoBlocks();
}

bool AudioEngine::stopJinglesAndWait()
{
    auto& matrix = *graph.matrix;

    if (! isDevicePlaying())
    {
        // No clock will free the slots. A device that is still stopping may be inside
        // its last callback: the callback lock waits for it, and while it is held no
        // callback runs the graph, so the slots can be freed here.
        const juce::ScopedLock callbackLock (deviceManager.getAudioCallbackLock());
        // Busy slots are forced free directly, since the held lock proves no callback is reading
        // them.
        for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
            matrix.getJingleSlot (i).state.store (JingleSlot::State::free, std::memory_order_release);
        return true;
    }

    // With the clock running, only stop requests are sent; the clock thread frees the slots.
    requestStopAllJingles();

    const auto allFree = [&matrix]
    {
        for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
            if (matrix.getJingleSlot (i).isBusy())
                return false;
        return true;
    };

    bool slotsStopped = false;
    // At most 100 polls of 5 ms, about half a second.
    for (int poll = 0; poll < jinglePolls; ++poll)
    {
        if (allFree())
        {
            slotsStopped = true;
            break;
        }
        juce::Thread::sleep (pollMs);
    }

    // The device may have stopped while polling; then no block comes and the matrix counts as
    // moved. Otherwise two blocks ensure no block begun before the slots freed still reads them.
    const bool matrixMoved = isDevicePlaying() ? waitForTwoBlocks() : true;
    // False on either time-out tells the caller to keep the buffers.
    return slotsStopped && matrixMoved;
}

//==============================================================================
EngineStatus AudioEngine::getStatus() const
{
    EngineStatus s;
    // Taken from the setup, so it can name a device that did not open.
    s.currentOutput = deviceManager.getAudioDeviceSetup().outputDeviceName;
    s.preferredOutput = preferredOutput;
    if (keyInput.isPlaying())
        s.openKeyInput = keyInput.getDeviceName();
    s.wantedKeyInput = wantedKeyInput;
    s.missingSecondaryDevices = missingSecondaryDevices;
    // Compared with the setup's output: a preferred "X" while the setup names another device is
    // missing; an empty preference never is.
    s.preferredOutputMissing = preferredOutput.isNotEmpty() && preferredOutput != s.currentOutput;
    // True also while permission is awaited or refused, since the input then does not play.
    s.keyInputMissing = wantedKeyInput.isNotEmpty() && s.openKeyInput.isEmpty();
    s.keyInputDenied = wantedKeyInput.isNotEmpty() && keyInputDenied;
    s.clockError = clockError;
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
    // Appended only on a failure, so a clean status ends with the joined missing list.
    if (s.clockError.isNotEmpty())
        sig << "\n" << s.clockError;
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

    // Only the virtual clock device offers clock figures; with any other device they stay zero.
    if (auto* device = dynamic_cast<VirtualAudioIODevice*> (deviceManager.getCurrentAudioDevice()))
    {
        auto& clock = device->getClock();
        stats.virtualClockLateCount = clock.lateCount.load (std::memory_order_relaxed);
        // Exchange reads and resets the longest tick, so each call covers the time since the
        // previous one; ticks become milliseconds as ticks × 1000 / ticksPerSecond.
        const auto ticks = clock.longestTick.exchange (0, std::memory_order_relaxed);
        stats.maxTickMs = (double) ticks * 1000.0 / (double) VirtualClock::ticksPerSecond();
    }

    for (auto& o : secondaryOutputs)
    {
        // Null entries and outputs without a device, such as missing cards, add nothing.
        if (o != nullptr && o->holdsDevice())
        {
            stats.secondaryUnderruns += o->getUnderruns();
            stats.secondaryOverflows += o->getOverflows();
        }
    }
    return stats;
}

juce::StringArray AudioEngine::getOutputChannelNames() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getOutputChannelNames();
    return {};
}

juce::String AudioEngine::getCurrentOutputName() const
{
    // Without an open device the answer is empty even if the setup still names one.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return {};
    return deviceManager.getAudioDeviceSetup().outputDeviceName;
}

std::vector<OutputDeviceName> AudioEngine::listOutputDevices()
{
    std::vector<OutputDeviceName> devices;
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() == clockTypeName)
            continue;
        // Rescanned because a type's list may be stale after cards come or go.
        type->scanForDevices();
        for (const auto& name : type->getDeviceNames (false))
            devices.push_back ({ type->getTypeName(), name });
    }
    return devices;
}

juce::StringArray AudioEngine::getSecondaryOutputChannelNames (const juce::String& deviceName) const
{
    // The first output holding a device of that name wins.
    for (const auto& o : secondaryOutputs)
        if (o != nullptr && o->holdsDevice() && o->getDeviceName() == deviceName)
            return o->getChannelNames();
    return {};
}

juce::StringArray AudioEngine::getCardChannelNames (const juce::String& typeName, const juce::String& deviceName)
{
    // An empty name returns before any device type is rescanned.
    if (deviceName.isEmpty())
        return {};

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        const auto name = type->getTypeName();
        // An empty typeName searches every type except the clock's.
        if (name == clockTypeName || (typeName.isNotEmpty() && name != typeName))
            continue;

        type->scanForDevices();
        if (! type->getDeviceNames (false).contains (deviceName))
            continue;

        // The device is created but never opened and is deleted on leaving the block; a type whose
        // device reports no channel names lets the search go on to the next type.
        if (std::unique_ptr<juce::AudioIODevice> device { type->createDevice (deviceName, {}) })
            if (auto names = device->getOutputChannelNames(); ! names.isEmpty())
                return names;
    }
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
        // Types listing no outputs are skipped; the first type with any output decides.
        if (names.isEmpty())
            continue;

        const int index = type->getDefaultDeviceIndex (false);
        // With three names, an index of 5 gives names[2] and an index of -1 gives names[0].
        deviceName = index < 0 ? names[0] : names[juce::jmin (index, names.size() - 1)];
        typeName = type->getTypeName();
        return;
    }

    // Both cleared when no type lists an output.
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
    // Sorted case-sensitively, so the listing compares equal regardless of the order in which
    // types list their cards.
    names.sort (false);
    return names;
}

//==============================================================================
void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Changes arriving while openMainOutput is applying a setup are ignored, status publishing
    // included.
    if (reselecting)
        return;

    // Without a current device type only the status is published.
    if (deviceManager.getCurrentDeviceTypeObject() != nullptr)
    {
        if (! suppressMainReselect)
            reselectMainOutput();

        // Key input: one whose device is listed nowhere is stopped; one that does not
        // play is opened again (its card may have come back).
        if (wantedKeyInput.isNotEmpty())
        {
            // A vanished input is stopped first, and then, no longer playing, goes through
            // openKeyInput's planning like any stopped input.
            if (keyInputVanished (keyInput, deviceManager))
                keyInput.stop();
            if (! keyInput.isPlaying())
                openKeyInput();
        }

        // The listing is remembered on every change, so that a card which vanishes and
        // comes back is seen as a change of the list.
        juce::StringArray listed;
        // Remembered before the card checks, so a card that vanishes and returns counts as two
        // list changes.
        const bool listChanged = updateListedOutputs (listed);

        if (onOutputsChanged)
        {
            // A playing card listed nowhere is marked lost; any lost or stopped output
            // asks for a rebuild.
            std::vector<SecondaryOutput*> outputs;
            for (auto& o : secondaryOutputs)
                outputs.push_back (o.get());

            // Vanished outputs are checked first; a returned missing card is only looked for when
            // none vanished, so one change raises onOutputsChanged at most once.
            if (! outputs.empty() && markVanishedOutputs (outputs, listed))
                onOutputsChanged();
            else if (missingCardReturned (listed, listChanged))
                onOutputsChanged();
        }
    }

    // Always called; publishStatus itself drops an unchanged status.
    publishStatus();
}

bool AudioEngine::updateListedOutputs (juce::StringArray& listed)
{
    listed = listHardwareOutputs();
    // StringArray equality depends on order, which the sort in listHardwareOutputs fixes.
    const bool changed = listed != lastListedOutputs;
    lastListedOutputs = listed;
    return changed;
}

bool AudioEngine::missingCardReturned (const juce::StringArray& listed, bool listChanged) const
{
    // Both must hold: a missing "USB" listed again with an unchanged listing gives false, so a
    // card that keeps failing cannot trigger rebuilds forever.
    return listChanged && anyMissingDeviceListed (missingSecondaryDevices, listed);
}

void AudioEngine::reselectMainOutput()
{
    // Non-null here, because the only caller runs after changeListenerCallback has checked it.
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    const auto names = type->getDeviceNames (false);
    const auto current = deviceManager.getAudioDeviceSetup().outputDeviceName;

    // A listed preferred output is restored when it is not current; when it is absent, the current
    // device stays unless it is empty or no longer listed.
    if (names.contains (preferredOutput))
    {
        if (current != preferredOutput)
            openMainOutput (preferredOutput);
    }
    else if (current.isEmpty() || ! names.contains (current))
    {
        // An empty name asks openMainOutput for the type's default device.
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

    // Fallback order: the named device when listed, then the type's default when in range, then
    // the first listed, else empty.
    if (name.isNotEmpty() && names.contains (name))
        chosen = name;
    else if (const int index = type->getDefaultDeviceIndex (false); juce::isPositiveAndBelow (index, names.size()))
        chosen = names[index];
    else if (! names.isEmpty())
        chosen = names[0];

    auto setup = deviceManager.getAudioDeviceSetup();
    // Nothing is reopened when the chosen device is already set with default channels.
    if (setup.outputDeviceName == chosen && setup.useDefaultOutputChannels)
        return;

    // Holds the guard only for the duration of the setup call below.
    const juce::ScopedValueSetter<bool> guard (reselecting, true);
    setup.outputDeviceName = chosen;
    setup.useDefaultOutputChannels = true;
    deviceManager.setAudioDeviceSetup (setup, true);
}
} // namespace cue
