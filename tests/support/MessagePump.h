#pragma once

#include <functional>

namespace cue::test
{
/** Runs the message loop of the calling (message) thread for a while. */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition holds or the time-out passes.
    Returns the condition's last value. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000);

/** Runs the message loop until every message posted before the call has been handled
    (a marker posted behind them has run). False when that took longer than the time-out. */
bool pumpPosted (int timeoutMilliseconds = 10000);
} // namespace cue::test
