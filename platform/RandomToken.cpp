/*
 * Fills buffers from getrandom, retrying until every byte is filled, and turns 16 such bytes into
 * a 32-digit lower-case hex token.
 */
#include "platform/RandomToken.h"

#include <cerrno>
#include <sys/random.h>

namespace cue::platform
{
bool fillRandomBytes (void* buffer, std::size_t size) noexcept
{
    auto* out = static_cast<unsigned char*> (buffer);
    std::size_t filled = 0;

    while (filled < size)
    {
        const auto n = ::getrandom (out + filled, size - filled, 0);
        // A partial read advances `filled` and the loop asks for the rest; EINTR retries, and any
        // other error fails.
        if (n > 0)
            filled += (std::size_t) n;
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

juce::String randomHexToken()
{
    unsigned char bytes[16];
    if (! fillRandomBytes (bytes, sizeof (bytes)))
        return {};

    static constexpr char digits[] = "0123456789abcdef";
    char text[2 * sizeof (bytes)];
    for (std::size_t i = 0; i < sizeof (bytes); ++i)
    {
        // High nibble first: byte 0xa7 becomes "a7".
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    // The length is passed explicitly because `text` has no terminating zero.
    return juce::String (text, sizeof (text));
}
} // namespace cue::platform
