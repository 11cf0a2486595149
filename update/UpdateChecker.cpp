#include "update/UpdateChecker.h"

#include <juce_events/juce_events.h>

namespace cue::update
{
Info fetchUpdateInfo (CancellableGet& request, const juce::String& runningVersion)
{
    juce::MemoryBlock body;
    if (! request.open() || ! request.readAll (body, maxDocumentBytes))
        return {};
    return parseUpdateDocument (body.toString(), runningVersion);
}

UpdateChecker::UpdateChecker (UpdateSource s, juce::String version, int timeoutMs)
    : source (std::move (s)), runningVersion (std::move (version)), connectTimeoutMs (timeoutMs)
{
}

UpdateChecker::~UpdateChecker()
{
    alive->store (false, std::memory_order_release);
    for (auto& check : checks)
        if (check.thread != nullptr)
            check.thread->cancel();
    checks.clear(); // each FetchThread joins its thread
}

void UpdateChecker::startCheck (ResultCallback onResult)
{
    reapFinished();

    Check check;
    check.id = nextId++;
    check.onResult = std::move (onResult);

    // Posted results find this checker only while the flag says it still exists; the
    // flag is read and cleared on the message thread.
    auto post = [flag = alive, self = this, id = check.id] (Info info) {
        juce::MessageManager::callAsync ([flag, self, id, info = std::move (info)] {
            if (flag->load (std::memory_order_acquire))
                self->deliver (id, info);
        });
    };

    if (source.isEnabled())
    {
        check.thread = std::make_unique<FetchThread> (
            juce::URL (source.documentUrl), connectTimeoutMs,
            [post, version = runningVersion] (CancellableGet& request) {
                auto info = fetchUpdateInfo (request, version);
                if (! request.isCancelled())
                    post (std::move (info));
            });
    }
    else
    {
        post ({});
    }
    checks.push_back (std::move (check));
}

void UpdateChecker::deliver (int id, Info info)
{
    for (auto& check : checks)
    {
        if (check.id == id && check.onResult)
        {
            auto callback = std::move (check.onResult);
            check.onResult = nullptr;
            callback (std::move (info));
            return;
        }
    }
}

int UpdateChecker::getNumRunning()
{
    reapFinished();
    int running = 0;
    for (auto& check : checks)
        running += check.thread != nullptr && ! check.thread->hasFinished() ? 1 : 0;
    return running;
}

void UpdateChecker::reapFinished()
{
    // A check is done once its thread has ended and its result was handed over (or
    // never will be: the thread was cancelled).
    checks.erase (std::remove_if (checks.begin(), checks.end(),
                                  [] (const Check& c) {
                                      const bool threadDone = c.thread == nullptr || c.thread->hasFinished();
                                      return threadDone && ! c.onResult;
                                  }),
                  checks.end());
}
} // namespace cue::update
