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
    juce::String clockError;              ///< why the clock device did not open; empty when it did
};

/** An output device as its device type lists it. */
struct OutputDeviceName
{
    juce::String typeName;
    juce::String deviceName;

    bool operator== (const OutputDeviceName&) const = default;
};

/** The master stage's meters: the largest magnitude on each side since the last read. */
struct MasterPeaks
{
    float left = 0.0f;
    float right = 0.0f;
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
    ducking record and the plug-in host; it carries voice, gain, routing, ducking,
    plug-in and jingle requests to the processors and reports device trouble through
    onOutputsChanged, onStatusChanged and getStatus. Nothing outside reaches its members:
    every use is one of the operations below.

    Every operation runs on the message thread. The engine takes no lock of its own: it
    meets the clock thread through the processors' atomics, the routing snapshot, the
    jingle slots' state words and the matrix's block counter. Its waits poll every 5 ms a
    fixed number of times and report false rather than block longer. The one lock it
    takes is the device manager's callback lock, and only while the device does not
    play: holding it proves that no last callback is still inside the graph. */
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

    /** Opens the virtual clock device and starts running the graph; once. A clock
        device that does not open is returned as the failure and stays in the status
        (clockError) for the banner; the engine goes on without a running graph. */
    juce::Result initialise();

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
    /** Seeks the most recent voice only while it plays the cue (see PlaybackProcessor). */
    bool seekMostRecentIfCue (const juce::Uuid& cueId, double ms);
    NowPlayingInfo getNowPlaying() const;

    //==============================================================================
    // Master stage. The graph's processors exist from the engine's construction to its
    // destruction, so these work before initialise and after shutdown too.

    void setMasterGainDb (double db);
    void setMono (bool shouldFold);
    /** The master gain as the stage applies it (linear) and its mono fold. */
    float getMasterGain() const noexcept;
    bool isMono() const noexcept;

    /** The 1 kHz reference tone at -18 dBFS in place of the program; not stored anywhere. */
    void setTestTone (bool shouldPlay) noexcept;
    bool isTestToneOn() const noexcept;

    /** The master meters' peaks since the previous call (taken and reset). */
    MasterPeaks takeMasterPeaks() noexcept;

    //==============================================================================
    // Ducking: the parameters go through the record's bounds on their way in.

    void setDuckingParameters (const DuckingParameters& parameters) noexcept;
    /** Only the switch; the other parameters stay. */
    void setDuckingEnabled (bool enabled) noexcept;
    DuckingParameters getDuckingParameters() const noexcept;
    /** The detector's duck gain, its last key level and whether the key input is open. */
    DuckingLevels getDuckingLevels() const noexcept;

    //==============================================================================
    // Master plug-in chain (indices as in EngineGraph) and the plug-in host.

    bool addMasterPlugin (const juce::PluginDescription& description, juce::String& error);
    void removeMasterPlugin (int index);
    void moveMasterPlugin (int from, int to);
    void setMasterPluginBypassed (int index, bool bypassed);
    bool isMasterPluginBypassed (int index) const;
    int getNumMasterPlugins() const noexcept;
    juce::String getMasterPluginName (int index) const;
    /** For the plug-in's own editor; null out of range. */
    juce::AudioProcessor* getMasterPluginInstance (int index) const;
    /** The chain as the show stores it, and back (see EngineGraph). */
    juce::var saveMasterPlugins() const;
    void restoreMasterPlugins (const juce::var& chain);

    /** The known plug-ins, their scan and the format manager. */
    PluginHost& getPluginHost() noexcept { return pluginHost; }
    const PluginHost& getPluginHost() const noexcept { return pluginHost; }

    //==============================================================================
    // Matrix.

    /** Blocks the graph has run since construction (wraps; compare by unsigned difference). */
    std::uint32_t getBlockCount() const noexcept;

    /** Peaks of a zone's program route in the routing published last (see MatrixProcessor). */
    bool getZonePeaks (const juce::Uuid& zone, float& peakLeft, float& peakRight) const noexcept;

    /** One of the four jingle slots, for the jingle control: it fills a free slot with
        tryStart, asks with requestStop, and reads the slot back; only the clock thread
        frees a busy slot (see JingleSlot). */
    JingleSlot& getJingleSlot (int index) noexcept;
    const JingleSlot& getJingleSlot (int index) const noexcept;

    /** A stop request (playing to stop requested) on every jingle slot; waits for nothing. */
    void requestStopAllJingles() noexcept;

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

    /** The input devices a key input can be chosen from: every type but the clock's and
        those without separate inputs and outputs, each rescanned first, in type order. */
    juce::StringArray listKeyInputDevices();

    /** (Re)opens the key input for the wanted device, asking for microphone access first
        where the platform wants it. */
    void openKeyInput();

    const std::vector<std::unique_ptr<SecondaryOutput>>& getSecondaryOutputs() const noexcept { return secondaryOutputs; }
    int getNumParkedOutputs() const noexcept { return (int) parkedOutputs.size(); }
    const SecondaryInput& getKeyInput() const noexcept { return keyInput; }

    /** How often a rebuild had to silence the cards with a neutral routing. */
    int getNeutralPublicationCount() const noexcept { return neutralPublications; }

    /** Asks every playing jingle slot to stop and waits until all four are free and the
        matrix has run two more blocks. With the device not playing, the slots are freed
        here, but only under the device's callback lock, so that no last callback of a
        device that is still stopping reads them. False on a time-out: the caller must
        keep any buffer the slots might still read. */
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

    /** The current device's output name (the clock device while it runs); empty without one. */
    juce::String getCurrentOutputName() const;

    //==============================================================================
    // The cards as the output-routing editor lists them. Each rescans device types, which
    // may take a moment with some drivers: called when the editor opens or a choice
    // changes, never per block.

    /** Every output device of every type but the clock's, each type rescanned first, in
        the order of the types and of their lists. */
    std::vector<OutputDeviceName> listOutputDevices();

    /** The channel names of the first secondary output that holds a device of this name;
        empty when none does. */
    juce::StringArray getSecondaryOutputChannelNames (const juce::String& deviceName) const;

    /** The output channel names a listed card offers, read from a device made by name
        and never opened (a JACK device still registers a client meanwhile). The types
        named typeName are searched in order (every type but the clock's when typeName
        is empty), each rescanned first. Empty when no such type lists the card or the
        card names no channels. */
    juce::StringArray getCardChannelNames (const juce::String& typeName, const juce::String& deviceName);

    /** The first device type other than "Virtual" that lists an output gives its default
        output device (clamped to the list; the first when the index is negative) and its
        type name; both empty when no type lists an output. */
    void getDefaultHardwareOutput (juce::String& deviceName, juce::String& typeName);
    static void findDefaultHardwareOutput (juce::AudioDeviceManager& manager,
                                           juce::String& deviceName, juce::String& typeName);

    /** Calls onStatusChanged when the status signature differs from the last one. */
    void publishStatus();

    /** The status as one text: the seven values each followed by "\n" (flags "1"/"0"),
        then the missing devices joined by "|", then, only when the clock device failed,
        "\n" and its error. */
    static juce::String makeStatusSignature (const EngineStatus& status);

    /** The main output the engine keeps selected, and its type; stored in the settings. */
    const juce::String& getPreferredOutput() const noexcept { return preferredOutput; }
    const juce::String& getPreferredOutputType() const noexcept { return preferredOutputType; }

    /** While set (the output-routing dialog is open), device-list changes leave the main
        output alone; the cards and the key input are still checked. */
    void setMainReselectSuppressed (bool suppressed) noexcept { suppressMainReselect = suppressed; }
    bool isMainReselectSuppressed() const noexcept { return suppressMainReselect; }

    /** Cleared first thing in the destructor; deferred work checks it. */
    std::shared_ptr<std::atomic<bool>> getAliveFlag() const { return alive; }

    //==============================================================================
    // Called on the message thread: a card vanished or came back; the status changed.
    std::function<void()> onOutputsChanged;
    std::function<void()> onStatusChanged;

    /** Called on the message thread around restoreMasterPlugins: before any plug-in of
        the old chain is deleted (editors of its plug-ins close now), and when the new
        chain is in place (its indices are new). */
    std::function<void()> onMasterChainReplacing;
    std::function<void()> onMasterChainReplaced;

private:
    /** Tests reach the device manager, the graph and the player through it
        (tests/support/AudioEngineTestAccess.h). */
    friend struct AudioEngineTestAccess;

    SafeAudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    DuckingState ducking;
    SecondaryInput keyInput;
    PluginHost pluginHost;
    EngineGraph graph;

    juce::String preferredOutput;
    juce::String preferredOutputType;
    bool suppressMainReselect = false;

    /** Wanted secondary devices that failed to open, in the order they were given. */
    juce::StringArray missingSecondaryDevices;

    /** Why the clock device did not open at initialise; empty when it did. */
    juce::String clockError;

    /** Polls the kernel's card list; a change raises the device manager's change message. */
    CardListWatcher cardWatcher;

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
