/*
 * Measures how regularly the virtual audio device calls back. An empty callback stamps the
 * monotonic time of each block during ten seconds at 48 kHz with 1024-frame blocks. Each stamp is
 * then compared with an ideal grid started at the first block.
 */
#include "bench/Bench.h"

#include "engine/VirtualDevice.h"
#include "platform/Clock.h"

#include <cmath>
#include <mutex>
#include <thread>

namespace
{
/** Records the start time of every block of an empty callback. */
class TimingCallback : public juce::AudioIODeviceCallback
{
public:
    explicit TimingCallback (size_t capacity) { starts.reserve (capacity); }

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        // The vector never grows, so the audio thread does not allocate; blocks beyond the
        // capacity are not recorded.
        if (starts.size() < starts.capacity())
            starts.push_back (cue::platform::monotonicNanos());
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::vector<std::int64_t> starts;
};
} // namespace

FERROLIN_BENCH (virtual_clock)
{
    constexpr int seconds = 10;
    cue::VirtualAudioIODevice device;
    if (const auto error = device.open ({}, {}, 48000.0, 1024); error.isNotEmpty())
    {
        cue::bench::reportMissing ("virtual_clock", "the clock did not open: " + error.toStdString());
        return;
    }
    // 48000 × 10 / 1024 is 468 in integer division; 64 more give headroom for extra blocks.
    TimingCallback timing (48000 * seconds / 1024 + 64);

    device.start (&timing);
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    device.stop();

    // Each block's offset from the ideal grid; jitter is the spread of those offsets
    // around their median, so a late first wake-up does not shift every figure.
    const double period = 1024.0 * 1e9 / 48000.0;
    std::vector<double> offsets;
    for (size_t i = 0; i < timing.starts.size(); ++i)
        offsets.push_back ((double) (timing.starts[i] - timing.starts.front()) - period * (double) i);
    const double median = cue::bench::percentile (offsets, 50);
    std::vector<double> jitterUs;
    for (double o : offsets)
        jitterUs.push_back (std::abs (o - median) / 1000.0);

    cue::bench::report ("clock_blocks", (double) timing.starts.size(), "blocks");
    cue::bench::report ("clock_jitter_us_p50", cue::bench::percentile (jitterUs, 50), "us");
    cue::bench::report ("clock_jitter_us_p99", cue::bench::percentile (jitterUs, 99), "us");
    // A count kept by the device's own clock, not derived from the timestamps above.
    cue::bench::report ("clock_late_blocks", device.getClock().lateCount.load(), "blocks");
}
