/*
 * Lets one blocking HTTP GET be cut short from another thread. open() creates the stream under the
 * lock and records the worker thread. Each stream call runs inside an InsideCall, which marks the
 * worker as inside the network code under that lock, and only while no cancel has come. cancel()
 * sets the sticky flag, then under the same lock cancels the stream and interrupts the worker only
 * while that mark is set. FetchThread runs a body once with one request and signals when it
 * returns; cancelAndJoin repeats cancel() until that signal arrives.
 */
#include "update/CancellableGet.h"

#include "platform/ThreadInterrupt.h"

#include <chrono>

namespace cue::update
{
struct CancellableGet::InsideCall
{
    explicit InsideCall (CancellableGet& g) : get (g)
    {
        std::lock_guard<std::mutex> guard (get.lock);
        // A cancel() that took the lock first is seen here, and the worker stays out of the
        // network. One that takes it later sees the mark and interrupts.
        allowed = ! get.isCancelled() && get.stream != nullptr;
        get.workerInsideCall = allowed;
    }
    ~InsideCall()
    {
        std::lock_guard<std::mutex> guard (get.lock);
        // Cleared under the lock, so a later cancel() never interrupts the worker outside a stream
        // call.
        get.workerInsideCall = false;
    }
    InsideCall (const InsideCall&) = delete;
    InsideCall& operator= (const InsideCall&) = delete;

    CancellableGet& get;
    bool allowed = false;
};

CancellableGet::CancellableGet (juce::URL a, int timeoutMs)
    : address (std::move (a)), connectTimeoutMs (timeoutMs)
{
}

CancellableGet::~CancellableGet() = default;

bool CancellableGet::open()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // A second open(), or one after cancel(), fails without creating a stream.
        if (isCancelled() || stream != nullptr)
            return false;
        worker = ::pthread_self();
        stream = std::make_unique<juce::WebInputStream> (address, false);
        stream->withExtraHeaders ("Pragma: no-cache\r\nCache-Control: no-cache")
            .withConnectionTimeout (connectTimeoutMs);
    }

    bool connected = false;
    {
        InsideCall inside (*this);
        // connect runs outside the lock, so cancel() never waits for it.
        connected = inside.allowed && stream->connect (nullptr);
    }
    // A cancel during connect counts as failure even when connect succeeded.
    if (! connected || isCancelled())
        return false;

    statusCode = stream->getStatusCode();
    totalLength = stream->getTotalLength();
    // For example, 204 gives true, while 301 and 404 give false.
    return statusCode >= 200 && statusCode < 300;
}

int CancellableGet::read (void* buffer, int maxBytes)
{
    if (stream == nullptr || isCancelled())
        return -1;

    int n = 0;
    {
        InsideCall inside (*this);
        if (! inside.allowed)
            return -1;
        n = stream->read (buffer, maxBytes);
    }
    // Bytes read by a call that overlapped a cancel are dropped, and the call reports failure.
    if (isCancelled())
        return -1;
    if (n > 0)
    {
        received += n;
        return n;
    }

    // Nothing more arrives: the body is whole only when the transfer ended without an
    // error and with as many bytes as were announced.
    if (stream->isError() || (totalLength >= 0 && received != totalLength))
        return -1;
    return 0;
}

bool CancellableGet::readAll (juce::MemoryBlock& body, int maxBytes)
{
    body.reset();
    // A length of -1 (none announced) passes. An announced 2,000,000 bytes against a maxBytes of
    // 1,000,000 fails before any read.
    if (totalLength > maxBytes)
        return false;

    char chunk[8192];
    for (;;)
    {
        const int n = read (chunk, (int) sizeof (chunk));
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // The check runs before the append, so the body never exceeds maxBytes. With maxBytes
        // 10000, the first 8192 bytes fit, and the next chunk (16384 in all) fails.
        if (body.getSize() + (size_t) n > (size_t) maxBytes)
            return false;
        body.append (chunk, (size_t) n);
    }
}

void CancellableGet::cancel() noexcept
{
    // The flag is set before the lock is taken, so any InsideCall made afterwards refuses.
    cancelled.store (true, std::memory_order_release);
    std::lock_guard<std::mutex> guard (lock);
    if (stream != nullptr)
        stream->cancel();
    if (workerInsideCall)
        platform::interruptThread (worker);
}

//==============================================================================
FetchThread::FetchThread (juce::URL address, int connectTimeoutMs, Body body)
    : request (std::move (address), connectTimeoutMs)
{
    thread = std::thread ([this, body = std::move (body)] {
        body (request);
        {
            // finished is set under finishLock, so the owner cannot miss the notification between
            // testing the predicate and waiting.
            std::lock_guard<std::mutex> guard (finishLock);
            finished.store (true, std::memory_order_release);
        }
        finishedSignal.notify_all();
    });
}

FetchThread::~FetchThread()
{
    cancelAndJoin();
}

void FetchThread::cancelAndJoin()
{
    if (! thread.joinable())
        return;

    // One interrupt can land just before the worker enters its wait; repeat it until
    // the worker has come out.
    for (;;)
    {
        request.cancel();
        std::unique_lock<std::mutex> guard (finishLock);
        // Each round waits at most 5 ms and rechecks hasFinished before cancelling again.
        if (finishedSignal.wait_for (guard, std::chrono::milliseconds (5), [this] { return hasFinished(); }))
            break;
    }
    // The body has already returned, so join waits only for the thread itself to exit.
    thread.join();
}
} // namespace cue::update
