#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

namespace cue::platform
{
/** Fills the buffer from the system's random source (getrandom, which waits only until
    the kernel's pool has been seeded once after boot). False when the system gave
    fewer bytes; the buffer must then not be used.

    Threads: any. */
bool fillRandomBytes (void* buffer, std::size_t size) noexcept;

/** A fresh access token: 16 random bytes as 32 lower-case hexadecimal digits. The empty
    text when the system has no random source to give (a token guessed from a clock
    would be worse than none: an empty expected token lets nobody in). */
juce::String randomHexToken();

/** Where a new token comes from: randomHexToken in the program, a fixed sequence in tests. */
using TokenSource = std::function<juce::String()>;
} // namespace cue::platform
