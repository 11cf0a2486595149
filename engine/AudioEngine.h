#pragma once

#include "engine/CardListWatcher.h"
#include "engine/DuckingState.h"
#include "engine/EngineGraph.h"
#include "engine/PluginHost.h"
#include "engine/RoutingSnapshot.h"
#include "engine/SecondaryInput.h"
#include "engine/SecondaryOutput.h"
#include "engine/VirtualDevice.h"
#include "engine/VoiceTypes.h"
#include "platform/MicrophonePermission.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cue
{
/** The state of the devices as the status banner shows it. */
struct EngineStatus
{
    juce::String currentOutput;           ///< output device of the current setup
    juce::String preferredOutput;
    juce::String openKeyInput;            ///< the key input's device when it plays, else empty
    juce::String wantedKeyInput;
    juce::StringArray missingSecondaryDevices;
    bool preferredOutputMissing = false;  ///< preferred set and not the current output
    bool keyInputMissing = false;         ///< a key input is wanted and none plays
    bool keyInputDenied = false;          ///< a key input is wanted and the platform refused it
};

/** Diagnostic figures of the clock and the cards. */
struct EngineStats
{
    std::int32_t virtualClockLateCount = 0; ///< resynchronisations of the virtual clock
    double maxTickMs = 0.0;                 ///< longest tick since the previous call
    std::int32_t secondaryUnderruns = 0;
    std::int32_t secondaryOverflows = 0;
};

/** The one door to the audio. It owns the device manager on the virtual clock device
    ("Ferrolin Clock", 48000 Hz, 1024 frames), the processor player that the clock
    drives, the graph with the cue player, master chain, master gain and matrix, the
    ducking record and the plug-in host; it carries voice, gain, routing and jingle
    requests to the processors and reports device trouble through onOutputsChanged,
    onStatusChanged and getStatus.

    Every operation runs on the message thread. The engine takes no lock: it meets the
    clock thread through the processors' atomics, the routing snapshot, the jingle
    slots' state words and the matrix's block counter. Its waits poll every 5 ms a
    fixed number of times and report false rather than block longer. */
class AudioEngine : public juce::ChangeListener,
                    public VoiceEngine
{
public:
    static constexpr const char* clockTypeName = VirtualAudioIODevice::typeName;
    static constexpr const char* clockDeviceName = VirtualAudioIODevice::deviceName;
    static constexpr double clockSampleRate = 48000.0;
    static constexpr int clockBlockSize = 1024;

    /** Waits for the audio thread: one poll every pollMs; jingle slots at most
        jinglePolls times, two matrix blocks at most matrixPolls times. */
    static constexpr int pollMs = 5;
    static constexpr int jinglePolls = 100;
    static constexpr int matrixPolls = 40;

    /** The permission asked before the key input records; tests give a fake. */
    explicit AudioEngine (platform::MicrophonePermission& microphonePermission = platform::systemMicrophonePermission());
    ~AudioEngine() override;

    /** Opens the virtual clock device and starts running the graph; once. */
    void initialise();

    /** Stops the graph and the devices: the graph is detached, the key input stopped,
        an empty routing published, the secondary outputs (parked ones included) deleted
        and the clock device closed. */
    void shutdown();

    bool isInitialised() const noexcept { return initialised; }

    //==============================================================================
    // Voices (VoiceEngine and the rest of the player's operations).

    bool startVoice (const VoiceRequest& request) override;
    int getNumActiveVoices() const override;
    void fadeOutMostRecent (double fadeMs) override;
    void fadeOutAll (double fadeMs) override;
    void updateCueVoices (const juce::Uuid& cueId, const VoiceUpdate& update) override;
    void fadeOutCue (const juce::Uuid& cueId, double fadeMs);
    void seekMostRecent (double ms);
    NowPlayingInfo getNowPlaying() const;

    //==============================================================================
    void setMasterGainDb (double db);
    void setMono (bool shouldFold);

    /** Publishes the routes with one tap per secondary output, in order. */
    void setRoutes (const std::vector<MatrixRoute>& routes);

    /** Replaces the cards: outputs that still fit a spec are kept, the others are taken
        out behind a neutral routing, the first four specs get one output each (opened
        or, when the card cannot be opened, held without a device and reported missing),
        and the routes are published with one tap per output. An output the matrix
        might still read is parked instead of deleted until a later rebuild confirms it
        or the engine shuts down. */
    void setSecondaryOutputs (const std::vector<SecondaryOutputSpec>& specs, const std::vector<MatrixRoute>& routes);

    /** A single disabled route to the engine's own device and no taps: the matrix stops
        writing into any card. */
    void publishNeutralRouting();

    /** The key-input device for ducking (empty = none); opened at once when possible. */
    void setDuckInputDevice (const juce::String& deviceName);

    /** (Re)opens the key input for the wanted device, asking for microphone access first
        where the platform wants it. */
    void openKeyInput();

    const std::vector<std::unique_ptr<SecondaryOutput>>& getSecondaryOutputs() const noexcept { return secondaryOutputs; }
    int getNumParkedOutputs() const noexcept { return (int) parkedOutputs.size(); }
    const SecondaryInput& getKeyInput() const noexcept { return keyInput; }

    /** How often a rebuild had to silence the cards with a neutral routing. */
    int getNeutralPublicationCount() const noexcept { return neutralPublications; }

    /** Asks every playing jingle slot to stop and waits until all four are free and the
        matrix has run two more blocks. False on a time-out: the caller must keep any
        buffer the slots might still read. */
    bool stopJinglesAndWait();

    /** Waits until the matrix has started a block after now (the counter advanced by
        two); true at once when the device does not play, false after 40 polls. */
    bool waitForMatrix();

    //==============================================================================
    EngineStatus getStatus() const;

    /** The clock's late count and its longest tick since the previous call (taken and
        reset), and the cards' underrun and overflow sums. */
    EngineStats getStats();

    /** The current device's output channel names; empty without a device. */
    juce::StringArray getOutputChannelNames() const;

    /** The first device type other than "Virtual" that lists an output gives its default
        output device (clamped to the list; the first when the index is negative) and its
        type name; both empty when no type lists an output. */
    void getDefaultHardwareOutput (juce::String& deviceName, juce::String& typeName);
    static void findDefaultHardwareOutput (juce::AudioDeviceManager& manager,
                                           juce::String& deviceName, juce::String& typeName);

    /** Calls onStatusChanged when the status signature differs from the last one. */
    void publishStatus();

    /** The status as one text: the seven values each followed by "\n" (flags "1"/"0"),
        then the missing devices joined by "|". */
    static juce::String makeStatusSignature (const EngineStatus& status);

    /** Cleared first thing in the destructor; deferred work checks it. */
    std::shared_ptr<std::atomic<bool>> getAliveFlag() const { return alive; }

    //==============================================================================
    // Called on the message thread: a card vanished or came back; the status changed.
    std::function<void()> onOutputsChanged;
    std::function<void()> onStatusChanged;

    SafeAudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    DuckingState ducking;

private:
    SecondaryInput keyInput;

public:
    PluginHost pluginHost;
    EngineGraph graph;

    /** The main output the engine keeps selected, and its type; stored in the settings. */
    juce::String preferredOutput;
    juce::String preferredOutputType;

    /** While set (the output-routing dialog is open), device-list changes leave the
        main output alone. */
    bool suppressMainReselect = false;

    /** Wanted secondary devices that failed to open, in the order they were given. */
    juce::StringArray missingSecondaryDevices;

    /** Polls the kernel's card list; a change raises the device manager's change message. */
    CardListWatcher cardWatcher;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Selects the named output of the current type (or its default device) when the
        setup differs. */
    void openMainOutput (const juce::String& name);
    void reselectMainOutput();

    /** A wanted card that failed to open is listed again. Fires only when the set of
        listed names changed since the previous check, so a card that is listed but
        keeps failing (or a change notice caused by our own opening) cannot loop.
        listChanged tells whether the listing differs from the previous one. */
    bool missingCardReturned (const juce::StringArray& listed, bool listChanged) const;

    /** Remembers the current listing of every real output; true when it changed. */
    bool updateListedOutputs (juce::StringArray& listed);

    /** Output names of every type other than "Virtual", each after a rescan. */
    juce::StringArray listHardwareOutputs();

    /** One tap per secondary output, in order. */
    std::vector<SecondaryTap> makeTaps() const;

    bool isDevicePlaying();
    bool waitForTwoBlocks();

    std::vector<std::unique_ptr<SecondaryOutput>> secondaryOutputs;
    std::vector<std::unique_ptr<SecondaryOutput>> parkedOutputs;
    platform::MicrophonePermission& permission;

    bool initialised = false;
    juce::String wantedKeyInput;
    bool keyInputDenied = false;
    bool permissionPending = false;
    int neutralPublications = 0;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    bool reselecting = false;
    juce::String lastStatusSignature;
    juce::StringArray lastListedOutputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
} // namespace cue
