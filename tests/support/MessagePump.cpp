/*
 * Runs the calling thread's JUCE message loop in 5 ms slices: for a fixed time, until a condition
 * holds, or until a marker posted behind earlier messages has run. Each function sets a deadline
 * on the millisecond counter, and a negative time-out counts as zero.
 */
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace cue::test
{
void pumpMessages (int milliseconds)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    do
        mm->runDispatchLoopUntil (5);
    while (juce::Time::getMillisecondCounter() < end);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMilliseconds);
    for (;;)
    {
        if (condition())
            return true;
        // At the deadline the condition is checked once more, so a message handled in the last
        // slice still counts as success.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        mm->runDispatchLoopUntil (5);
    }
}

bool pumpPosted (int timeoutMilliseconds)
{
    auto reached = std::make_shared<std::atomic<bool>> (false);
    // The flag is shared so the marker can still write to it if this call times out before the
    // marker runs.
    juce::MessageManager::callAsync ([reached] { reached->store (true); });
    return pumpUntil ([reached] { return reached->load(); }, timeoutMilliseconds);
}
} // namespace cue::test
