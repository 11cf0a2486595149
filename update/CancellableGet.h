#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace cue::update
{
/** One HTTP GET read on a worker thread that any other thread may cancel at any moment.

    It is a juce::WebInputStream with a connection time-out (which also ends a transfer
    that stays under 100 bytes/s for as long) and the headers "Pragma: no-cache" and
    "Cache-Control: no-cache". The framework's cancel() closes the connection but
    leaves a thread that waits in the network code waiting until that wait's own
    time-out (up to about 200 ms); cancel() here also interrupts the worker's wait, so
    the worker returns at once.

    Threads: open(), read() and the getters run on one worker thread. cancel() may run
    on any thread, any number of times; it is sticky. The stream pointer and the
    "worker is inside a stream call" flag are guarded by `lock`, which no call into the
    network code holds, so cancel() never waits for the network. */
class CancellableGet
{
public:
    explicit CancellableGet (juce::URL address, int connectTimeoutMs = 10000);
    ~CancellableGet();

    CancellableGet (const CancellableGet&) = delete;
    CancellableGet& operator= (const CancellableGet&) = delete;

    /** Worker: connects and reads the status line and headers. False when cancelled,
        when no connection could be made, or when the status is not 2xx. */
    bool open();

    /** Worker, after open(): the body length the server announced; -1 when none. */
    juce::int64 getTotalLength() const noexcept { return totalLength; }
    int getStatusCode() const noexcept { return statusCode; }

    /** Worker: reads up to maxBytes of the body. Returns the byte count (> 0), 0 once the
        whole body has arrived, -1 on a failure (cancelled, connection lost, stalled
        beyond the time-out, or fewer bytes than the announced length). */
    int read (void* buffer, int maxBytes);

    /** Worker: reads the whole body into memory; fails (returns false) when it is longer
        than maxBytes (an announced longer length fails before reading) or read() fails. */
    bool readAll (juce::MemoryBlock& body, int maxBytes);

    /** Any thread: stops the request. The worker's current or next call fails soon. */
    void cancel() noexcept;
    bool isCancelled() const noexcept { return cancelled.load (std::memory_order_acquire); }

private:
    /** Marks the worker as inside a stream call for its length (so cancel() may interrupt it). */
    struct InsideCall;

    const juce::URL address;
    const int connectTimeoutMs;
    std::atomic<bool> cancelled { false };
    std::mutex lock;                                   // guards the three below
    std::unique_ptr<juce::WebInputStream> stream;
    pthread_t worker {};
    bool workerInsideCall = false;

    juce::int64 totalLength = -1;                      // worker only
    juce::int64 received = 0;                          // worker only
    int statusCode = 0;                                // worker only
};

/** A thread of ours that runs one body with one CancellableGet, and that its owner can
    cancel and join at any time: the owner's thread never waits on the network for
    longer than the worker takes to notice (normally well under a millisecond).

    Threads: the constructor starts the worker, which runs `body` once. cancel() may run
    on any thread; cancelAndJoin() and the destructor (which calls it) run on the
    owner's thread only. */
class FetchThread
{
public:
    using Body = std::function<void (CancellableGet&)>;

    FetchThread (juce::URL address, int connectTimeoutMs, Body body);
    ~FetchThread();

    FetchThread (const FetchThread&) = delete;
    FetchThread& operator= (const FetchThread&) = delete;

    /** Any thread: cancels the request; does not wait. */
    void cancel() noexcept { request.cancel(); }
    bool isCancelled() const noexcept { return request.isCancelled(); }

    /** True once the body has returned (the thread may still need joining). */
    bool hasFinished() const noexcept { return finished.load (std::memory_order_acquire); }

    /** Owner: cancels and returns once the worker has ended. */
    void cancelAndJoin();

private:
    CancellableGet request;
    std::atomic<bool> finished { false };
    std::mutex finishLock;
    std::condition_variable finishedSignal;
    std::thread thread;
};
} // namespace cue::update
