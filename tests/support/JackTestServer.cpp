/*
 * Starts a private jackd with the dummy driver as a child process, and records what plays into
 * that server through a JACK client of the test's own. DummyJackServer spawns jackd with its
 * output sent to a temporary log and stops it by process id. waitForJack polls the framework's
 * JACK type until the server lists an output. JackCapture sizes every buffer in its constructor,
 * then opens and activates its client. Its process and xrun callbacks run on JACK's threads, fill
 * those buffers and publish counts with release stores, which the getters read with acquire loads.
 */
#include "support/JackTestServer.h"

#include "platform/Clock.h"

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so that jackd inherits this process's environment.
extern char** environ;

namespace cue::test
{
namespace
{
    const char* const jackdPath = "/usr/bin/jackd";
    // The number of slots for xrun times. The count keeps rising past this, but only the first
    // maxXruns times are stored.
    constexpr int maxXruns = 4096;

    /** Sample i of a port's buffer. JACK runs the clients of a cycle one after another and
        hands over through futexes in its shared memory, which ThreadSanitizer does not see:
        to it, a buffer that another client of this process filled in its turn would be read
        here without order. So the load from the port goes unchecked (the one access left
        out), and what the capture does with the sample stays checked. */
    __attribute__ ((noinline, no_sanitize ("thread"))) float portSample (const float* port, std::uint32_t i) noexcept
    {
        return port[i];
    }
} // namespace

bool isJackdInstalled()
{
    return juce::File (jackdPath).existsAsFile();
}

DummyJackServer::DummyJackServer (const std::string& name, int rate, int period)
{
    // The server runs without realtime scheduling, under the given name, with the dummy driver at
    // the given rate and period.
    std::vector<std::string> args { jackdPath, "--no-realtime", "-n", name, "-d", "dummy",
                                    "-r", std::to_string (rate), "-p", std::to_string (period) };
    // argv points into the strings of args, which stay alive until posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto logPath = log.getFile().getFullPathName().toStdString();
    // In the child, standard output opens the log (truncated) and standard error becomes a copy of
    // it, so both streams land in the same file.
    posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    pid_t child = -1;
    // On failure pid stays -1, so started() is false and stop() does nothing.
    if (posix_spawn (&child, jackdPath, &actions, nullptr, argv.data(), environ) == 0)
        pid = child;
    posix_spawn_file_actions_destroy (&actions);
}

DummyJackServer::~DummyJackServer() { stop(); }

void DummyJackServer::stop()
{
    if (pid <= 0)
        return;
    const auto child = pid;
    // Cleared before the kill, so a second stop(), such as the destructor's after an explicit
    // stop, returns at once.
    pid = -1;
    ::kill (child, SIGTERM);
    for (int i = 0; i < 100; ++i) // up to 5 s for a clean exit
    {
        // WNOHANG reaps the child if it has exited, without blocking.
        if (waitpid (child, nullptr, WNOHANG) == child)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    ::kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
}

juce::String DummyJackServer::lastWords (int lines) const
{
    juce::StringArray text;
    text.addLines (log.getFile().loadFileAsString());
    text.removeEmptyStrings();
    text.removeRange (0, text.size() - lines);
    return text.joinIntoString ("\n");
}

std::unique_ptr<juce::AudioIODeviceType> waitForJack (int timeoutMs)
{
    // The deadline is on the millisecond counter, and the loop tries again every 100 ms until it
    // passes.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        std::unique_ptr<juce::AudioIODeviceType> jack { juce::AudioIODeviceType::createAudioIODeviceType_JACK() };
        // Returns null at once, without waiting out the time-out, when the framework cannot make a
        // JACK type at all.
        if (jack == nullptr)
            return nullptr;
        jack->scanForDevices();
        // False asks for output device names; the server counts as up once it lists one.
        if (! jack->getDeviceNames (false).isEmpty())
            return jack;
        juce::Thread::sleep (100);
    }
    return nullptr;
}

//==============================================================================
JackCapture::JackCapture (int capacityFrames, const char* clientName, bool wrapAround) : wrap (wrapAround)
{
    // Every buffer is sized here, before the client exists, so the callbacks only write into
    // memory already allocated.
    for (auto& r : recorded)
        r.assign ((size_t) capacityFrames, 0.0f);
    xruns.assign ((size_t) maxXruns, 0);
    // One period slot per 64 frames of capacity, plus one; for example, 48000 frames gives 751
    // slots.
    periods.resize ((size_t) capacityFrames / 64 + 1);

    jack_status_t status {};
    client = jack_client_open (clientName, JackNoStartServer, &status);
    // Without a server the client stays null, sampleRate stays 0 and isActive() is false.
    if (client == nullptr)
        return;
    sampleRate = (int) jack_get_sample_rate (client);
    for (int c = 0; c < 2; ++c)
        ports[(size_t) c] = jack_port_register (client, c == 0 ? "in_1" : "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // Both callbacks receive this object as their argument.
    jack_set_process_callback (client, &JackCapture::process, this);
    jack_set_xrun_callback (client, &JackCapture::xrun, this);
    active = jack_activate (client) == 0;
}

JackCapture::~JackCapture()
{
    if (client != nullptr)
    {
        jack_deactivate (client);
        jack_client_close (client);
    }
}

juce::StringArray JackCapture::connectToPlayback()
{
    juce::StringArray sources;
    if (client == nullptr)
        return sources;
    for (int c = 0; c < 2; ++c)
    {
        const std::string playback = "system:playback_" + std::to_string (c + 1);
        auto* port = jack_port_by_name (client, playback.c_str());
        if (port == nullptr)
            continue;
        // Every port already feeding playback port c is also connected to input c. Only the names
        // whose connect succeeded are returned, and JACK's list is freed with jack_free.
        if (const char** feeding = jack_port_get_all_connections (client, port))
        {
            for (int i = 0; feeding[i] != nullptr; ++i)
                if (jack_connect (client, feeding[i], jack_port_name (ports[(size_t) c])) == 0)
                    sources.add (feeding[i]);
            jack_free (feeding);
        }
    }
    return sources;
}

std::vector<std::int64_t> JackCapture::getXruns() const
{
    // xrunCount can pass maxXruns, so it is clamped to the number of times actually stored.
    const int n = std::min (xrunCount.load (std::memory_order_acquire), maxXruns);
    return { xruns.begin(), xruns.begin() + n };
}

std::vector<JackCapture::Period> JackCapture::getPeriods() const
{
    // In a ring periodsNoted keeps growing, so the copy is limited to the slots and comes in slot
    // order, not time order.
    const int n = std::min (periodsNoted.load (std::memory_order_acquire), (int) periods.size());
    return { periods.begin(), periods.begin() + n };
}

std::optional<std::int64_t> JackCapture::nanosOfFrame (int frame) const
{
    // The offset stays -1 until the first recorded callback, so no time is given before recording
    // starts.
    const auto offset = framesBeforeRecording.load (std::memory_order_acquire);
    const int noted = periodsNoted.load (std::memory_order_acquire);
    if (offset < 0 || sampleRate <= 0)
        return std::nullopt;
    // The server's frame count at the recorded frame.
    const auto wanted = offset + frame;
    const int size = (int) periods.size();
    // The latest noted period that starts at or before the frame; in a ring only the
    // last `size` periods are there.
    for (int p = noted - 1; p >= 0 && p >= noted - size; --p)
    {
        const auto& period = periods[(size_t) (p % size)];
        // The time is interpolated at the server's rate. For example, at 48000 Hz, a period that
        // starts at frame 96000 at time N gives frame 96480 the time N + 480 * 1e9 / 48000 = N +
        // 10 ms. A frame more than 8192 frames past the start of the latest noted period gets no
        // time.
        if (period.frames <= wanted)
            return p == noted - 1 && wanted - period.frames > 8192
                       ? std::nullopt
                       : std::optional<std::int64_t> (period.nanos + (wanted - period.frames) * 1'000'000'000LL / sampleRate);
    }
    return std::nullopt;
}

int JackCapture::process (std::uint32_t n, void* arg)
{
    auto& self = *static_cast<JackCapture*> (arg);
    const auto before = self.framesProcessed.load (std::memory_order_relaxed);
    // Counted on every callback, recording or not, so this is the server's frame count since
    // activation; `before` is the count at this period's start.
    self.framesProcessed.store (before + n, std::memory_order_release);
    if (! self.recording.load (std::memory_order_acquire))
        return 0;

    const int p = self.periodsNoted.load (std::memory_order_relaxed);
    const int size = (int) self.periods.size();
    // Without wrap, periods stop being noted once the slots are full; with wrap, the oldest slot
    // is overwritten.
    if (p < size || self.wrap)
    {
        self.periods[(size_t) (p % size)] = { platform::monotonicNanos(), before };
        self.periodsNoted.store (p + 1, std::memory_order_release);
    }

    const int at = self.framesRecorded.load (std::memory_order_relaxed);
    // Runs only on the first recorded callback and stores the time and the server's frames at the
    // recording's start, which nanosOfFrame uses as its offset.
    if (at == 0 && self.recordingStart.load (std::memory_order_relaxed) == 0)
    {
        self.recordingStart.store (platform::monotonicNanos(), std::memory_order_release);
        self.framesBeforeRecording.store (before, std::memory_order_release);
    }
    const int capacity = (int) self.recorded[0].size();
    // In a ring, frame at+i goes to slot (at+i) modulo capacity, and framesRecorded keeps counting
    // past the capacity.
    if (self.wrap)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (self.ports[(size_t) c], n));
            for (std::uint32_t i = 0; i < n; ++i)
                self.recorded[(size_t) c][(size_t) ((at + (int) i) % capacity)] = portSample (in, i);
        }
        self.framesRecorded.store (at + (int) n, std::memory_order_release);
        return 0;
    }
    // Without wrap, only what still fits is copied. For example, capacity 1000, at 900 and n 256
    // copies 100 frames. Once the buffer is full, the count stays at capacity.
    const int m = std::min ((int) n, capacity - at);
    for (int c = 0; c < 2 && m > 0; ++c)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (self.ports[(size_t) c], n));
        for (int i = 0; i < m; ++i)
            self.recorded[(size_t) c][(size_t) (at + i)] = portSample (in, (std::uint32_t) i);
    }
    if (m > 0)
        self.framesRecorded.store (at + m, std::memory_order_release);
    return 0;
}

int JackCapture::xrun (void* arg)
{
    auto& self = *static_cast<JackCapture*> (arg);
    // Only the first maxXruns times are kept, but the count still rises with every xrun.
    const int i = self.xrunCount.load (std::memory_order_relaxed);
    if (i < maxXruns)
        self.xruns[(size_t) i] = platform::monotonicNanos();
    self.xrunCount.store (i + 1, std::memory_order_release);
    return 0;
}
} // namespace cue::test
