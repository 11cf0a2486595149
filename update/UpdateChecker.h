#pragma once

#include "update/CancellableGet.h"
#include "update/UpdateInfo.h"
#include "update/UpdateSource.h"

#include <functional>
#include <memory>
#include <vector>

namespace cue::update
{
/** One check, on the calling (worker) thread: GETs the update document, reads at most
    maxDocumentBytes of it and parses it (parseUpdateDocument). Every failure gives an
    Info with nothing available and empty strings: no connection or no answer within
    the request's time-out, a status other than 2xx, a longer body, a body that is not a
    JSON object, a cancel. */
Info fetchUpdateInfo (CancellableGet& request, const juce::String& runningVersion);

/** Runs update checks on threads of its own and hands each result to the message thread.

    Each startCheck() is independent: a manual check during the silent one runs a second
    thread, and each delivers its own result. The checker owns its threads: the
    destructor cancels every running check and joins its thread (a stalled server holds
    it up for well under a millisecond), and no result is delivered after it, because
    results are posted with a shared alive flag that the destructor clears first.

    Threads: construction, startCheck() and destruction on the message thread; the
    callbacks run on the message thread. The check threads touch only their own request
    and the values copied into them; callbacks are kept, called and destroyed on the
    message thread only. */
class UpdateChecker
{
public:
    using ResultCallback = std::function<void (Info)>;

    UpdateChecker (UpdateSource source, juce::String runningVersion, int connectTimeoutMs = 10000);
    ~UpdateChecker();

    UpdateChecker (const UpdateChecker&) = delete;
    UpdateChecker& operator= (const UpdateChecker&) = delete;

    /** Starts one check and returns at once. The callback later gets the result on the
        message thread, unless this checker is destroyed first. Without an update
        server or key (a build from source) the answer is that of a failed check, posted
        the same way. */
    void startCheck (ResultCallback onResult);

    /** Checks whose threads are still running. Ended checks whose result has been
        handed over are cleared (and their threads joined) here. */
    int getNumRunning();

private:
    struct Check
    {
        int id = 0;
        ResultCallback onResult;              // emptied once called
        std::unique_ptr<FetchThread> thread;  // none for a build without updates
    };

    void deliver (int id, Info info);
    void reapFinished();

    const UpdateSource source;
    const juce::String runningVersion;
    const int connectTimeoutMs;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::vector<Check> checks;
    int nextId = 1;
};
} // namespace cue::update
