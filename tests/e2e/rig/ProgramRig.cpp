/*
 * Drives a full run of the built program for end-to-end tests. The constructor prepares a private
 * home with work and runtime folders. startServers brings up a private Xvfb display, an XTest
 * keyboard and a dummy-driver JACK server with an in-process capture client. startProgram then
 * launches the program with an environment that points at all of these, and waits for its ready
 * line, its keyboard grab and its card in turn. Later calls read the program's printed lines,
 * /proc entries and HTTP replies, and the free functions write show and jingle packages and
 * measure tones in the captured audio.
 */
#include "e2e/rig/ProgramRig.h"

#include "jingles/JingleLibrary.h"
#include "model/ShowPackage.h"
#include "support/RoutingFixtures.h"
#include "support/JingleEngines.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::test
{
namespace
{
    // Polling helper for the retry loops below; each call blocks the caller's thread.
    void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }
} // namespace

// The home member is built before this body runs, so the work and runtime folders can already be
// placed under its root.
ProgramRig::ProgramRig (juce::File program, Options o) : programFile (std::move (program)), options (std::move (o))
{
    // The server name joins the tag and this process's id, e.g. tag "e2e" and pid 4242 give
    // "ferrolin-e2e-4242", so rigs of separate test processes do not share a JACK server.
    serverName = ("ferrolin-" + options.tag + "-" + juce::String (::getpid())).toStdString();
    // A fresh random token per rig; settings() and phone() both use it.
    token = juce::Uuid().toString();
    workFolder().createDirectory();
    // createDirectory also makes the parent "runtime" folder when a subfolder is set, but the
    // owner-only mode below is applied only to the folder the program gets, as the XDG
    // base-directory spec asks of XDG_RUNTIME_DIR.
    runtimeFolder().createDirectory();
    ::chmod (runtimeFolder().getFullPathName().toRawUTF8(), 0700);
}

// Teardown order matters: the program dies first, then the capture client closes before its JACK
// server, and the XTest connection closes before the X server is asked to end.
ProgramRig::~ProgramRig()
{
    if (process != nullptr)
    {
        // SIGKILL rather than SIGTERM: a program still running at teardown is not given a chance
        // to save or ask anything.
        process->signal (SIGKILL);
        process->waitForExit (10000);
    }
    process.reset();
    recorder.reset();
    keyboard.reset();
    jack.reset();
    if (xserver != nullptr)
    {
        xserver->signal (SIGTERM);
        xserver->waitForExit (5000);
    }
}

// Returns an empty juce::File when ctest did not set FERROLIN_TEST_BINARY_DIR, so callers can skip
// instead of starting nothing.
juce::File ProgramRig::builtProgram()
{
    const char* dir = std::getenv ("FERROLIN_TEST_BINARY_DIR");
    return dir != nullptr ? ProgramProcess::programIn (juce::File (juce::String (juce::CharPointer_UTF8 (dir)))) : juce::File();
}

juce::File ProgramRig::workFolder() const { return home.root.getChildFile ("work"); }

juce::File ProgramRig::settingsFile() const { return home.root.getChildFile ("config/Ferrolin/app.xml"); }

juce::File ProgramRig::runtimeFolder() const
{
    const auto own = home.root.getChildFile ("runtime");
    // With runtimeSubfolder "abc" the program's runtime folder is <home>/runtime/abc; otherwise it
    // is <home>/runtime itself.
    return options.runtimeSubfolder.isEmpty() ? own : own.getChildFile (options.runtimeSubfolder);
}

std::map<std::string, std::string> ProgramRig::environment() const
{
    // display is empty until startServers has run, so the environment is only complete after it.
    auto env = home.environment (display);
    env["XDG_RUNTIME_DIR"] = runtimeFolder().getFullPathName().toStdString();
    env["JACK_DEFAULT_SERVER"] = serverName;
    env["JACK_NO_AUDIO_RESERVATION"] = "1";
    // A sanitizer build checks the child for memory errors but not for leaks: the sound
    // libraries loaded and unloaded at run time leave blocks the report cannot place.
    const char* asan = std::getenv ("ASAN_OPTIONS");
    // The caller's own sanitizer options are kept and detect_leaks=0 is appended after them; e.g.
    // "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0", and unset or empty gives just
    // "detect_leaks=0".
    env["ASAN_OPTIONS"] = (asan != nullptr && *asan != 0 ? std::string (asan) + ":" : std::string()) + "detect_leaks=0";
    return env;
}

// Each check or start that fails returns its own text at once, leaving what was already started
// for the destructor to stop; an empty result means everything is up.
juce::String ProgramRig::startServers()
{
    if (! programFile.existsAsFile())
        return "the program is not built: " + programFile.getFullPathName();
    if (! juce::File ("/usr/bin/Xvfb").existsAsFile())
        return "Xvfb is not installed (scripts/install-deps.sh installs it)";
    if (! isJackdInstalled())
        return "jackd is not installed (scripts/install-deps.sh installs it)";

    xserver = std::make_unique<ProgramProcess>();
    // Xvfb's screen is given as width x height x depth.
    const auto d = startPrivateXServer (*xserver, "1920x1080x24");
    if (! d)
        return "Xvfb did not start";
    display = *d;
    keyboard = std::make_unique<XTestInput> (display.c_str());
    if (! keyboard->isAvailable())
        return "no XTest on the private X server";

    // The capture client and the framework find the server by this name.
    ::setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // The port is only found free now; the program binds it later through the settings written
    // with settings().
    remotePort = findFreePort();
    if (remotePort <= 0)
        return "no free port on 127.0.0.1";
    return startJack();
}

juce::String ProgramRig::startJack()
{
    recorder.reset();
    // The old capture client is dropped first so that no client is left on the server being
    // replaced.
    jack = std::make_unique<DummyJackServer> (serverName, sampleRate, options.periodFrames);
    if (! jack->started())
        return "jackd did not start";
    // The server answers once a client can open on it.
    for (int attempt = 0; attempt < 300; ++attempt)
    {
        // A new client per attempt, since one that failed to open stays inactive. 300 attempts 100
        // ms apart give the server about 30 s; a capture of 120 s at 48 kHz holds 5,760,000
        // frames.
        auto client = std::make_unique<JackCapture> (options.captureSeconds * sampleRate, "ferrolin-capture", options.wrapCapture);
        if (client->isActive())
        {
            recorder = std::move (client);
            return {};
        }
        client.reset();
        sleepMs (100);
    }
    return "the JACK server did not answer: " + jack->lastWords();
}

void ProgramRig::stopJack()
{
    // The capture client goes before the server so it is not left on a dead server; waitForCard
    // then waits until startJack makes a new one.
    recorder.reset();
    if (jack != nullptr)
        jack->stop();
}

MatrixConfig ProgramRig::jackZoneRouting() { return zoneOnTheJackCard(); }

juce::Uuid ProgramRig::zoneId() { return jackZone; }

AppSettings ProgramRig::settings() const
{
    AppSettings s;
    // The routing is stored as text in the settings; remotePort is still 0 if startServers has not
    // run.
    s.matrixJson = jackZoneRouting().toText();
    s.remoteEnabled = true;
    s.remotePort = remotePort;
    s.remoteToken = token;
    s.remoteRequireToken = true;
    return s;
}

juce::Result ProgramRig::writeSettings (const AppSettings& s) const
{
    settingsFile().getParentDirectory().createDirectory();
    return saveAppSettings (s, settingsFile());
}

bool ProgramRig::writeKeyMappings (const juce::String& stopKey, const juce::String& saveKey) const
{
    // basedOnDefaults keeps the program's other default keys and overrides only the two commands
    // given here.
    juce::XmlElement xml ("KEYMAPPINGS");
    xml.setAttribute ("basedOnDefaults", true);
    const auto add = [&xml] (int command, const juce::String& key) {
        auto* m = xml.createNewChildElement ("MAPPING");
        // The command id is written in hex, so 0x3002 is stored as "3002".
        m->setAttribute ("commandId", juce::String::toHexString (command));
        m->setAttribute ("key", key);
    };
    add (0x3002, stopKey);
    add (0x3009, saveKey);
    // Written beside app.xml in the same config folder.
    const auto file = settingsFile().getSiblingFile ("keymappings.xml");
    file.getParentDirectory().createDirectory();
    return xml.writeTo (file);
}

juce::String ProgramRig::startProgram (const juce::StringArray& arguments, int timeoutMs, const juce::File& workingDirectory)
{
    process = std::make_unique<ProgramProcess>();
    if (! process->start (programFile, arguments, environment(), workingDirectory))
        return "the program did not start";
    // The ready line is kept because it carries the window's geometry.
    const auto ready = process->waitForLine ("ready", timeoutMs);
    if (! ready)
        return "the program never got ready: " + process->getLines().joinIntoString (" | ");
    // The pointer rests on the window, as the operator's hand would: the X server gives
    // the keys to the window under the pointer until a window takes the focus, and the
    // window's own request for the focus may come before it is mapped (no window
    // manager here). "ready window x y w h display ..."
    const auto words = juce::StringArray::fromTokens (*ready, " ", "");
    // Words 2 to 5 are x, y, width and height; e.g. "ready window 100 50 800 600" centres the
    // pointer at (500, 350). A shorter line leaves the pointer where it is.
    if (words.size() >= 6)
        keyboard->moveTo ({ words[2].getIntValue() + words[4].getIntValue() / 2, words[3].getIntValue() + words[5].getIntValue() / 2 });
    // findOrWaitForLine also accepts a line printed before this call, since the grab may come
    // while the pointer is still being moved.
    if (! process->findOrWaitForLine ("keyboard taken", timeoutMs))
        return "the window never took the keyboard: " + process->getLines().joinIntoString (" | ");
    if (! waitForCard (timeoutMs))
        return "the program's card never fed the server's playback: " + process->getLines().joinIntoString (" | ");
    return {};
}

bool ProgramRig::waitForCard (int timeoutMs)
{
    // A port already connected is not named again: count what every try connected.
    juce::StringArray connected;
    // The loop steps 100 ms, so a 60000 ms time-out allows about 600 tries. While recorder is null
    // (after stopJack) it simply keeps waiting.
    for (int waited = 0; waited < timeoutMs; waited += 100)
    {
        if (recorder != nullptr)
            for (const auto& port : recorder->connectToPlayback())
                connected.addIfNotAlreadyThere (port);
        // Two ports are needed for the stereo zone; recording starts only then, so the capture
        // begins with the program's card connected.
        if (connected.size() >= 2)
        {
            recorder->startRecording();
            return true;
        }
        sleepMs (100);
    }
    return false;
}

std::optional<int> ProgramRig::handOver (const juce::StringArray& arguments, int timeoutMs, const juce::File& workingDirectory)
{
    // The second process lives only for this call, with the same environment and thus the same
    // runtime folder as the running one.
    ProgramProcess second;
    if (! second.start (programFile, arguments, environment(), workingDirectory))
        return std::nullopt;
    return second.waitForExit (timeoutMs);
}

std::optional<int> ProgramRig::quitProgram (int timeoutMs)
{
    // None when no program was started or the signal could not be sent.
    if (process == nullptr || ! process->signal (SIGTERM))
        return std::nullopt;
    return process->waitForExit (timeoutMs);
}

std::optional<juce::String> ProgramRig::pressAndWait (unsigned long keySymbol, const juce::String& answer, int timeoutMs)
{
    // One press and no retry; a slow answer ends as none after the time-out.
    keyboard->typeKey (keySymbol);
    return process->waitForLine (answer, timeoutMs);
}

HttpReply ProgramRig::phone (const std::string& target, bool withToken) const
{
    std::vector<std::string> headers;
    if (withToken)
        headers.push_back ("X-Auth-Token: " + token.toStdString());
    // Each call opens one exchange with a 10 s limit; without the token the request goes bare.
    return parseReply (exchangeRequest (remotePort, getRequest (remotePort, target, headers), 10000));
}

std::optional<ProgramRig::EngineCounts> ProgramRig::lastEngineCounts() const
{
    const auto& lines = process->getLines();
    // Scans backwards so the newest matching line wins; a line with fewer than seven words is
    // passed over for an older one.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith ("engine late "))
        {
            // "engine late 3 underruns 0 overflows 1" splits so that words 2, 4 and 6 give late 3,
            // underruns 0, overflows 1.
            const auto t = juce::StringArray::fromTokens (lines[i], " ", "");
            if (t.size() >= 7)
                return EngineCounts { t[2].getIntValue(), t[4].getIntValue(), t[6].getIntValue() };
        }
    return std::nullopt;
}

void ProgramRig::readPrintedLines()
{
    // Each call consumes one matching line already printed; the loop ends at the first call that
    // finds none within 1 ms.
    while (process->waitForLine ("engine late ", 1))
    {
    }
}

std::optional<ProgramRig::EngineCounts> ProgramRig::nextEngineCounts (int timeoutMs)
{
    // Read past the lines already printed, then wait for a fresh one.
    readPrintedLines();
    // Because the lines already printed were consumed above, only a line printed after this call
    // can end this wait.
    if (! process->waitForLine ("engine late ", timeoutMs))
        return std::nullopt;
    return lastEngineCounts();
}

ProgramRig::EngineCounts ProgramRig::engineCountsNow()
{
    readPrintedLines();
    return lastEngineCounts().value_or (EngineCounts {});
}

std::int64_t ProgramRig::residentKb() const
{
    // The status file is read again on each call, so the value is current; a process gone or a
    // file without VmRSS gives -1.
    const auto status = juce::File ("/proc/" + juce::String (process->getPid()) + "/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

int ProgramRig::openDescriptors() const
{
    // Each entry under /proc/<pid>/fd is one open descriptor; files and directories are both
    // counted.
    return juce::File ("/proc/" + juce::String (process->getPid()) + "/fd")
        .getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*");
}

//==============================================================================
juce::Result writeShow (ShowDocument show, const juce::File& package)
{
    // The show is taken by value, so the caller's document keeps its own ducking flag.
    show.global.duckEnabled = SavedDucking().duckEnabled;
    return writeShowPackage (show, juce::var (juce::Array<juce::var>()), package);
}

juce::String writeJinglePackage (const juce::File& package, const juce::Array<juce::File>& files,
                                 const std::function<void (JingleItem&)>& adjust)
{
    // The library is built offline with a fake stop-wait, only to lay out the package.
    FakeStopWait wait;
    JingleLibrary library (wait);
    if (const auto error = library.addFiles (files, -1); error.isNotEmpty())
        return error;
    // The sends are synced before adjust runs, so adjust sees and may change the zone sends.
    library.syncSends (ProgramRig::jackZoneRouting());
    if (adjust)
        for (const auto& item : library.getItems())
            adjust (*library.find (item.id));
    package.getParentDirectory().createDirectory();
    return library.writeJinglePackage (package);
}

double toneAmplitude (const std::vector<float>& x, int from, int length, double hz)
{
    // A Hann window keeps a second tone a few dozen hertz away out of the reading.
    double re = 0.0, im = 0.0, weights = 0.0;
    // The phase step per sample; e.g. 1000 Hz at 48000 Hz is about 0.1309 rad.
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / ProgramRig::sampleRate;
    for (int i = 0; i < length; ++i)
    {
        // The sample-centred Hann form (i + 0.5) keeps even the first and last samples slightly
        // weighted.
        const double hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (i + 0.5) / length);
        const double v = hann * x[(size_t) (from + i)];
        re += v * std::cos (w * i);
        im += v * std::sin (w * i);
        weights += hann;
    }
    // Dividing by the window's sum and doubling scales a pure sine back to its peak: a full-scale
    // 1.0 sine at hz reads about 1.0, and the sum is about length / 2.
    return 2.0 * std::sqrt (re * re + im * im) / weights;
}

double toneAmplitude (const JackCapture& capture, int channel, int from, int length, double hz)
{
    // The stretch is copied into a buffer starting at index 0, so the buffer version is called
    // with from = 0.
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = capture.sample (channel, from + i);
    return toneAmplitude (x, 0, length, hz);
}

int firstFrameAbove (const JackCapture& capture, int channel, int from, int to, float threshold)
{
    // from is clamped to 0 but to is used as given; -1 when no frame in the range exceeds the
    // threshold.
    for (int f = std::max (0, from); f < to; ++f)
        if (std::abs (capture.sample (channel, f)) > threshold)
            return f;
    return -1;
}
} // namespace cue::test
