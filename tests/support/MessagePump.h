#pragma once

#include <functional>

namespace cue::test
{
/** Runs the message loop of the calling (message) thread for a while. */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition holds or the time-out passes.
    Returns the condition's last value. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000);
} // namespace cue::test
