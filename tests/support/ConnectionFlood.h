#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace cue::test
{
/** A crowd of clients of a server on 127.0.0.1, run by a thread of its own: `idle`
    connections that send nothing, and `trickling` ones that send one byte of a request
    (which never ends) every `trickleIntervalMs`. Every connection the server closes is
    opened again at once, so the crowd keeps its size for as long as it runs. */
class ConnectionFlood
{
public:
    ConnectionFlood (int port, int idle, int trickling, int trickleIntervalMs);
    ~ConnectionFlood();

    ConnectionFlood (const ConnectionFlood&) = delete;
    ConnectionFlood& operator= (const ConnectionFlood&) = delete;

    void start();
    void stop();

    /** Connections that have been open at once at the most, and opened in all. */
    int getMostOpen() const noexcept { return mostOpen.load(); }
    std::int64_t getOpened() const noexcept { return opened.load(); }

    /** Raises this process's soft limit on descriptors towards `wanted` (as far as the
        hard limit allows) and returns the soft limit now in force. */
    static long raiseDescriptorLimit (long wanted);

private:
    void run();

    const int port, idleCount, tricklingCount, intervalMs;
    std::atomic<bool> stopping { false };
    std::atomic<int> mostOpen { 0 };
    std::atomic<std::int64_t> opened { 0 };
    std::thread thread;
};
} // namespace cue::test
