/*
 * Downloads an offered program on a FetchThread and reports to the message thread through a Shared
 * block, which both sides hold by shared_ptr. The worker checks the installer and the offer's
 * signature first. It then streams the body into the installer's download file in 64 KiB chunks,
 * storing the counts in Shared's atomics, and asks the installer to check the file. Each report
 * goes through callAsync and is dropped on arrival once cancelled is set. The destructor joins the
 * worker before it empties the callbacks.
 */
#include "update/UpdateDownload.h"

#include <juce_events/juce_events.h>

namespace cue::update
{
struct UpdateDownload::Shared
{
    std::atomic<bool> cancelled { false };        // set on the message thread, read by the worker and the posts
    std::atomic<juce::int64> downloaded { 0 };    // written by the worker
    std::atomic<juce::int64> total { -1 };        // written by the worker
    std::atomic<bool> progressQueued { false };   // a progress message waits in the queue
    Callbacks callbacks;                          // message thread only

    /** Worker: hands a call to the message thread, where it runs only if not cancelled.
        The callback is copied before the call, so it may destroy its owner. */
    template <typename Call>
    static void post (const std::shared_ptr<Shared>& s, Call call)
    {
        // The lambda holds the shared_ptr, so the state outlives the UpdateDownload until the
        // queued message has run.
        juce::MessageManager::callAsync ([s, call] {
            if (! s->cancelled.load (std::memory_order_acquire))
                call (*s);
        });
    }

    static void postProgress (const std::shared_ptr<Shared>& s)
    {
        // exchange returns the previous value. If a progress message is already queued, nothing
        // more is posted: that message reads the counters when it runs, so it shows the latest.
        if (s->progressQueued.exchange (true, std::memory_order_acq_rel))
            return;
        juce::MessageManager::callAsync ([s] {
            // Cleared before the counters are read, so a store by the worker after this point
            // queues a fresh message rather than being lost.
            s->progressQueued.store (false, std::memory_order_release);
            if (s->cancelled.load (std::memory_order_acquire))
                return;
            if (auto onProgress = s->callbacks.onProgress)
                onProgress (s->downloaded.load(), s->total.load());
        });
    }
};

UpdateDownload::UpdateDownload (Info o, UpdateInstaller i, std::optional<PublicKey> k, Callbacks callbacks, int timeoutMs)
    : offered (std::move (o)), installer (std::move (i)), key (std::move (k)), connectTimeoutMs (timeoutMs),
      shared (std::make_shared<Shared>())
{
    shared->callbacks = std::move (callbacks);
}

UpdateDownload::~UpdateDownload()
{
    cancelAndJoin();
    // Emptying the callbacks releases their captures now, even while queued messages still hold
    // the shared state.
    shared->callbacks = {};
}

void UpdateDownload::start()
{
    // Does nothing on a second call, or after cancel().
    if (worker != nullptr || shared->cancelled.load())
        return;
    // The body captures this, so the worker runs run() on this object; that is why destruction
    // joins it first.
    worker = std::make_unique<FetchThread> (juce::URL (offered.url), connectTimeoutMs,
                                            [this] (CancellableGet& request) { run (request); });
}

void UpdateDownload::cancel()
{
    shared->cancelled.store (true, std::memory_order_release);
    if (worker != nullptr)
        worker->cancel();
}

void UpdateDownload::cancelAndJoin()
{
    cancel();
    if (worker != nullptr)
        worker->cancelAndJoin();
}

juce::int64 UpdateDownload::getDownloadedBytes() const noexcept
{
    return shared->downloaded.load();
}

void UpdateDownload::run (CancellableGet& request)
{
    // Runs on the worker: reads only the constant members and the shared state.
    const auto s = shared;
    const auto finish = [&s] (UpdateError error) {
        Shared::post (s, [error] (Shared& state) {
            if (auto onFinished = state.callbacks.onFinished)
                onFinished (error);
        });
    };

    // Both refusals come before any file is touched or any byte is fetched.
    if (! installer.canReplaceExecutable())
        return finish (UpdateError::backupFailed);
    if (verifyOffer (offered, key).failed())
        return finish (UpdateError::notTrusted);

    const auto target = installer.getDownloadFile();
    // Deleted first because juce::FileOutputStream appends to an existing file; the download
    // therefore starts from an empty file.
    target.deleteFile();
    auto out = std::make_unique<juce::FileOutputStream> (target, 1 << 16);
    if (! out->openedOk())
    {
        out.reset();
        target.deleteFile();
        return finish (UpdateError::cannotStart);
    }

    // Closes the stream before deleting the file. Nothing is reported after a cancel.
    const auto fail = [&] (UpdateError error) {
        out.reset();
        target.deleteFile();
        if (! s->cancelled.load())
            finish (error);
    };

    // An announced length above the signed size fails before reading; -1 passes. With size
    // 5,000,000, an announced 6,000,000 gives downloadFailed.
    if (! request.open() || request.getTotalLength() > offered.size)
        return fail (UpdateError::downloadFailed);
    // Stored before the first progress message, so the receiver sees the total along with a count
    // of 0.
    s->total.store (request.getTotalLength());
    Shared::postProgress (s);

    constexpr int chunkBytes = 1 << 16;
    juce::HeapBlock<char> chunk (chunkBytes);
    juce::int64 written = 0;
    for (;;)
    {
        const int n = request.read (chunk.get(), chunkBytes);
        if (n < 0)
            return fail (UpdateError::downloadFailed);
        if (n == 0)
            break;
        // With a size of 100,000, the first 65,536 bytes are written; the next chunk brings the
        // sum to 131,072 and fails before it reaches the disk.
        written += n;
        // Never more than the signed size reaches the disk.
        if (written > offered.size || ! out->write (chunk.get(), (size_t) n))
            return fail (UpdateError::downloadFailed);
        s->downloaded.store (written);
        Shared::postProgress (s);
    }
    // The flush pushes out buffered bytes, so the status also reflects errors in the last writes.
    out->flush();
    const bool writtenOk = out->getStatus().wasOk();
    out.reset();
    if (! writtenOk)
        return fail (UpdateError::downloadFailed);
    // A cancel after a complete body still removes the file, and fail with none posts nothing.
    if (s->cancelled.load())
        return fail (UpdateError::none);

    // onVerifying is posted before checkDownload runs, so the message thread can show the check
    // while it runs.
    Shared::post (s, [] (Shared& state) {
        if (auto onVerifying = state.callbacks.onVerifying)
            onVerifying();
    });
    // The cancel flag is handed to the check as well.
    const auto error = installer.checkDownload (true, offered, key, &s->cancelled);
    // After a cancel during the check, the file is deleted and nothing is reported.
    if (s->cancelled.load())
        return fail (UpdateError::none);
    // On success the verified file stays in place, and none is posted.
    finish (error);
}
} // namespace cue::update
