#pragma once

// The whole program as an operator runs it, for the end-to-end suite, the soak and the
// benchmark: an X server and a JACK server (dummy driver) of the rig's own, the built
// program started on them with a private home whose settings put the playlist on the
// JACK card "system", a JACK client of the rig's own that records what the program
// plays into the card, keys through the X server and the phone over HTTP on 127.0.0.1.
//
// Threads: every operation runs on the caller's thread. The capture client records on
// JACK's thread (see JackCapture); the rig only reads what it publishes.

#include "support/ProgramProcess.h"
#include "model/AppSettings.h"
#include "jingles/JingleItem.h"
#include "model/MatrixConfig.h"
#include "model/ShowDocument.h"
#include "support/HttpTestClient.h"
#include "support/JackTestServer.h"
#include "support/PrivateHome.h"
#include "support/XTestInput.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace cue::test
{
class ProgramRig
{
public:
    static constexpr int sampleRate = 48000;

    struct Options
    {
        int periodFrames = 1024;       ///< the JACK server's period
        int captureSeconds = 120;      ///< what the capture client holds
        bool wrapCapture = false;      ///< record for ever into a ring of that length
        juce::String tag = "e2e";      ///< names the servers, for several rigs at once
        /** A folder below the home's runtime folder that the program gets as its runtime
            folder instead (a path of the length a case needs); empty: the home's own. */
        juce::String runtimeSubfolder;
    };

    /** Nothing starts yet; `program` is the built bin/Ferrolin. */
    ProgramRig (juce::File program, Options options);
    ~ProgramRig();
    ProgramRig (const ProgramRig&) = delete;
    ProgramRig& operator= (const ProgramRig&) = delete;

    /** The program of the build folder that ctest names (FERROLIN_TEST_BINARY_DIR). */
    static juce::File builtProgram();

    /** Starts Xvfb and the JACK server and waits until both answer; an error text, or
        empty. A missing jackd or Xvfb is an error. */
    juce::String startServers();

    /** The routing of these runs: one stereo zone "PA" on the JACK card "system" that
        the playlist feeds at 0 dB, no master card. */
    static MatrixConfig jackZoneRouting();
    /** The id of the one zone of jackZoneRouting() (the same on every call). */
    static juce::Uuid zoneId();

    /** Settings for the run: the routing above, the remote control on a free port of
        127.0.0.1 with a token that every command must carry. */
    AppSettings settings() const;
    juce::Result writeSettings (const AppSettings&) const;
    /** The operator's own keys besides space for GO: `stopKey` for STOP and `saveKey`
        for "save the show" (key descriptions such as "F2"). */
    bool writeKeyMappings (const juce::String& stopKey, const juce::String& saveKey) const;

    /** Starts the program with these arguments, waits for its ready line, for its window
        to take the keyboard, then for its card to feed the server's playback, and
        connects the capture client to it; error text or empty. With a working directory
        it starts there, as from a terminal in that folder. */
    juce::String startProgram (const juce::StringArray& arguments, int timeoutMs = 60000,
                               const juce::File& workingDirectory = {});
    /** A second start of the program with these arguments, as a file manager would
        start it (or a terminal, in the working directory given): it hands them to the
        running one and ends; its exit code. */
    std::optional<int> handOver (const juce::StringArray& arguments, int timeoutMs = 60000,
                                 const juce::File& workingDirectory = {});
    /** SIGTERM and the exit code, or none within the time-out. */
    std::optional<int> quitProgram (int timeoutMs = 30000);
    ProgramProcess& program() { return *process; }

    /** Stops the JACK server (the capture client goes with it); startJack() starts it
        again under the same name and makes a new capture client, which connects once
        the program's card feeds the playback again (waitForCard). */
    void stopJack();
    juce::String startJack();
    /** Waits until the program's card feeds both playback ports, connects the capture
        client to them and starts recording; false after the time-out. */
    bool waitForCard (int timeoutMs);

    JackCapture& capture() { return *recorder; }
    XTestInput& keys() { return *keyboard; }

    /** Presses the key once and waits for the program's line that starts with `answer`;
        the line, or none. The program has taken the keyboard (startProgram waits for
        that), so a press is never lost; pressing again on a slow answer would GO twice. */
    std::optional<juce::String> pressAndWait (unsigned long keySymbol, const juce::String& answer, int timeoutMs = 30000);

    /** One request of the phone: GET the target with (or without) the token. */
    HttpReply phone (const std::string& target, bool withToken = true) const;

    int getRemotePort() const noexcept { return remotePort; }
    const juce::String& getToken() const noexcept { return token; }
    const PrivateHome& getHome() const noexcept { return home; }
    juce::File settingsFile() const;
    /** The program's runtime folder (XDG_RUNTIME_DIR), where its single-instance lock is. */
    juce::File runtimeFolder() const;
    /** A folder for the run's own files (shows, audio), deleted with the rig. */
    juce::File workFolder() const;
    const std::string& getDisplay() const noexcept { return display; }

    /** The last "engine late L underruns U overflows O" line the program printed. */
    struct EngineCounts
    {
        int late = 0, underruns = 0, overflows = 0;
    };
    std::optional<EngineCounts> lastEngineCounts() const;
    /** The counts of a line the program prints after this call (it prints one a second);
        none when no line comes within the time-out. */
    std::optional<EngineCounts> nextEngineCounts (int timeoutMs = 5000);
    /** The counts as they stand: those of the latest line the program has printed by
        now; zeros before its first. */
    EngineCounts engineCountsNow();

    /** The program's resident memory (kB) and open descriptors, from /proc. */
    std::int64_t residentKb() const;
    int openDescriptors() const;

private:
    std::map<std::string, std::string> environment() const;
    /** Reads every line the program has printed so far, waiting for none. */
    void readPrintedLines();

    juce::File programFile;
    Options options;
    PrivateHome home { juce::File ("/tmp") };
    std::string serverName, display;
    int remotePort = 0;
    juce::String token;
    std::unique_ptr<ProgramProcess> xserver, process;
    std::unique_ptr<DummyJackServer> jack;
    std::unique_ptr<JackCapture> recorder;
    std::unique_ptr<XTestInput> keyboard;
};

/** Writes the show as a package with no master chain, its ducking switched as the
    operator's own (so the program asks nothing on opening it); the error, or ok. */
juce::Result writeShow (ShowDocument show, const juce::File& package);

/** Writes a jingle package of one jingle per file, each sent on at 0 dB to the zone of
    jackZoneRouting() and then changed by `adjust`; the error text, or empty. */
juce::String writeJinglePackage (const juce::File& package, const juce::Array<juce::File>& files,
                                 const std::function<void (JingleItem&)>& adjust = {});

/** One stretch of a channel seen as a tone of a known frequency: its amplitude (the
    magnitude of the Hann-windowed transform at that frequency, so another tone a few
    dozen hertz away hardly counts) over [from, from + length) of the capture. */
double toneAmplitude (const JackCapture& capture, int channel, int from, int length, double hz);
/** The same over a plain buffer. */
double toneAmplitude (const std::vector<float>& x, int from, int length, double hz);

/** The first recorded frame at or after `from` (and before `to`) whose magnitude on the
    channel exceeds the threshold, or -1. */
int firstFrameAbove (const JackCapture& capture, int channel, int from, int to, float threshold);

/** Decibels of a linear ratio. */
inline double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-12)); }
} // namespace cue::test
