#pragma once

#include <cstdint>

namespace cue
{
/** Counter ticks of one clock period: trunc(bufferSize x ticksPerSecond / sampleRate + 0.5). */
inline std::int64_t computeClockPeriod (int bufferSize, double sampleRate, std::int64_t ticksPerSecond) noexcept
{
    return static_cast<std::int64_t> ((double) bufferSize * (double) ticksPerSecond / sampleRate + 0.5);
}

/** How many whole periods the clock may fall behind before it gives up catching up. */
constexpr std::int64_t clockMaxPeriodsBehind = 8;

/** The deadline loop of the virtual clock. The environment gives the time and the
    waiting, so the loop is the same in the clock thread and in tests with fake time:

      std::int64_t now();              counter reading
      void waitUntil (std::int64_t);   sleep until the counter reaches the deadline
      bool shouldExit();
      void tick();                     one period of audio
      void late();                     one resynchronisation happened

    The deadline advances by whole periods, so no drift builds up against the counter.
    A clock that is late by up to eight periods ticks back to back until it has caught
    up; one that is later than that starts afresh from now, without a burst. */
template <typename Environment>
void runClockLoop (Environment& env, std::int64_t period)
{
    std::int64_t deadline = env.now();

    if (env.shouldExit())
        return;

    for (;;)
    {
        deadline += period;
        const std::int64_t now = env.now();

        if (now - deadline > clockMaxPeriodsBehind * period)
        {
            deadline = env.now();
            env.late();
        }
        else if (now < deadline)
        {
            env.waitUntil (deadline);
        }

        if (env.shouldExit())
            return;

        env.tick();

        if (env.shouldExit())
            return;
    }
}
} // namespace cue
