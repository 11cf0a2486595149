#pragma once

#include "update/CancellableGet.h"
#include "update/UpdateInstaller.h"

#include <functional>
#include <memory>

namespace cue::update
{
/** Downloads an offered program to the installer's "<name>.new" on a thread of its own
    and checks it there, so that the message thread only installs.

    The worker: refuses at once when the program's folder cannot be written
    (backupFailed) or the offer's signature does not verify with the pinned key
    (notTrusted: nothing is downloaded); GETs the offer's address with a 10 s
    connection time-out; fails as soon as the body announces or passes the signed size
    (downloadFailed); then reports onVerifying and runs UpdateInstaller::checkDownload.
    A failed or cancelled download leaves no file behind.

    Threads: construction, start(), cancel() and destruction on the message thread. The
    callbacks run on the message thread, never after cancel() or destruction: they are
    posted with a shared state whose flag those clear first, and they are kept, called
    and destroyed on the message thread only. Progress is coalesced: at most one progress
    message is in the queue, and it shows the latest count. The destructor cancels and
    joins the worker (a stalled server holds it up for well under a millisecond). */
class UpdateDownload
{
public:
    struct Callbacks
    {
        /** Bytes so far and the announced total (-1 when the server gave none). */
        std::function<void (juce::int64 downloaded, juce::int64 total)> onProgress;
        /** The download is complete; the signature and digest are being checked. */
        std::function<void()> onVerifying;
        /** The end: UpdateError::none means the download is verified and swapIn may run. */
        std::function<void (UpdateError)> onFinished;
    };

    UpdateDownload (Info offered, UpdateInstaller installer, std::optional<PublicKey> key,
                    Callbacks callbacks, int connectTimeoutMs = 10000);
    ~UpdateDownload();

    UpdateDownload (const UpdateDownload&) = delete;
    UpdateDownload& operator= (const UpdateDownload&) = delete;

    /** Starts the worker; a second call does nothing. */
    void start();

    /** Stops the download without waiting; nothing is delivered afterwards. */
    void cancel();

    /** Cancels and returns once the worker has ended (the destructor does this too). */
    void cancelAndJoin();

    /** Bytes written so far (any thread). */
    juce::int64 getDownloadedBytes() const noexcept;

    /** True once the worker has ended; its last message may still wait in the queue. */
    bool hasWorkerEnded() const noexcept { return worker != nullptr && worker->hasFinished(); }

private:
    struct Shared;
    void run (CancellableGet& request);

    const Info offered;
    const UpdateInstaller installer;
    const std::optional<PublicKey> key;
    const int connectTimeoutMs;
    std::shared_ptr<Shared> shared;
    std::unique_ptr<FetchThread> worker;
};
} // namespace cue::update
