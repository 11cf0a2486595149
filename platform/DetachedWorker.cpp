#include "platform/DetachedWorker.h"

#include <system_error>
#include <thread>

namespace cue::platform
{
bool startDetachedWorker (std::atomic<int>& running, std::function<void()> work)
{
    running.fetch_add (1);
    try
    {
        std::thread ([&running, w = std::move (work)] () mutable {
            w();
            w = nullptr; // the captures go before the thread counts as ended
            running.fetch_sub (1);
        }).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        running.fetch_sub (1);
        return false;
    }
}
} // namespace cue::platform
