#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A JACK server of the test's own (the dummy driver: no sound card) and a JACK client of
// the test's own that listens to what plays into the server. The test points the
// framework's JACK type at the server through JACK_DEFAULT_SERVER.
//
// Threads: the server is a child process. The capture client's process callback and its
// xrun callback run on JACK's threads; they write only into buffers sized up front and
// publish their counts with release stores, which the test thread reads with acquire.

struct _jack_client;
struct _jack_port;

namespace cue::test
{
/** jackd, when installed. */
bool isJackdInstalled();

/** A JACK server with the dummy driver under a name of its own, stopped (by its process
    id) when the object goes. What it prints goes to a temporary file. */
class DummyJackServer
{
public:
    DummyJackServer (const std::string& name, int sampleRate, int periodFrames = 1024);
    ~DummyJackServer();
    DummyJackServer (const DummyJackServer&) = delete;
    DummyJackServer& operator= (const DummyJackServer&) = delete;

    bool started() const noexcept { return pid > 0; }

    /** Ends the server (SIGTERM, then SIGKILL after 5 s), as the destructor does. */
    void stop();

    /** The server's last lines of output so far, for a failure's message. */
    juce::String lastWords (int lines = 12) const;

private:
    juce::TemporaryFile log { ".log" };
    int pid = -1;
};

/** The framework's JACK type once the server (JACK_DEFAULT_SERVER) lists an output; null
    after the timeout. */
std::unique_ptr<juce::AudioIODeviceType> waitForJack (int timeoutMs);

/** A client with two inputs, fed from whatever plays into the server's first two
    playback ports. It counts the server's frames, records from startRecording() on,
    noting the monotonic time of each period with the frames before it (the server's own
    speed), and notes the monotonic time of every xrun the server reports.

    A client made with `wrap` records for ever into its capacity as a ring: frame f is
    found at f modulo the capacity until the capacity's worth of later frames has
    overwritten it (long runs read what they need as they go). */
class JackCapture
{
public:
    explicit JackCapture (int capacityFrames, const char* clientName = "ferrolin-capture", bool wrap = false);
    ~JackCapture();
    JackCapture (const JackCapture&) = delete;
    JackCapture& operator= (const JackCapture&) = delete;

    bool isActive() const noexcept { return active; }
    int getSampleRate() const noexcept { return sampleRate; }

    /** Connects input c to every port that feeds system:playback_(c+1); the names of
        those ports. */
    juce::StringArray connectToPlayback();

    void startRecording() noexcept { recording.store (true, std::memory_order_release); }
    /** Frames recorded so far, and the monotonic time (ns) at which the first was heard. */
    int getFramesRecorded() const noexcept { return framesRecorded.load (std::memory_order_acquire); }
    std::int64_t getRecordingStart() const noexcept { return recordingStart.load (std::memory_order_acquire); }
    const std::vector<float>& getRecording (int channel) const { return recorded[(size_t) channel]; }
    /** Recorded frame f of a channel (a ring holds the last capacity frames). */
    float sample (int channel, int frame) const noexcept
    {
        const auto& r = recorded[(size_t) channel];
        return r[(size_t) frame % r.size()];
    }
    /** The monotonic time (ns) at which recorded frame f went through the server: its
        period's start plus its place in the period at the server's rate; none when the
        period is not (or no longer) noted. */
    std::optional<std::int64_t> nanosOfFrame (int frame) const;

    /** Monotonic times (ns) of the xruns reported so far. */
    std::vector<std::int64_t> getXruns() const;

    /** Frames the server has run through this client since it was activated. */
    std::int64_t getFramesProcessed() const noexcept { return framesProcessed.load (std::memory_order_acquire); }

    /** One period while recording: when it began (monotonic ns) and the frames before it. */
    struct Period
    {
        std::int64_t nanos = 0, frames = 0;
    };
    std::vector<Period> getPeriods() const;

private:
    static int process (std::uint32_t frames, void* self);
    static int xrun (void* self);

    _jack_client* client = nullptr;
    std::array<_jack_port*, 2> ports {};
    bool active = false;
    int sampleRate = 0;
    std::array<std::vector<float>, 2> recorded;
    std::atomic<bool> recording { false };
    std::atomic<int> framesRecorded { 0 };
    std::atomic<std::int64_t> recordingStart { 0 };
    std::vector<std::int64_t> xruns;
    std::atomic<int> xrunCount { 0 };
    std::atomic<std::int64_t> framesProcessed { 0 };
    std::vector<Period> periods;
    std::atomic<int> periodsNoted { 0 };
    bool wrap = false;
    std::atomic<std::int64_t> framesBeforeRecording { -1 };
};
} // namespace cue::test
