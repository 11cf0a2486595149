#include "platform/RandomToken.h"

#include <gtest/gtest.h>

#include <set>

namespace cue::platform
{
TEST (RandomToken, ThirtyTwoLowerCaseHexDigitsNeverRepeated)
{
    std::set<juce::String> seen;
    int digitCounts[16] = {};
    constexpr int tokens = 2000;

    for (int i = 0; i < tokens; ++i)
    {
        const auto token = randomHexToken();
        ASSERT_EQ (token.length(), 32) << token;
        ASSERT_TRUE (token.containsOnly ("0123456789abcdef")) << token;
        EXPECT_TRUE (seen.insert (token).second) << "repeated: " << token;
        for (auto c : token)
            ++digitCounts[juce::CharacterFunctions::getHexDigitValue (c)];
    }

    // 64,000 digits: each of the 16 expected 4,000 times. A generator stuck on a few
    // values (or leaving bytes zero) is far outside these bounds; chance never is.
    for (int d = 0; d < 16; ++d)
    {
        EXPECT_GT (digitCounts[d], 3400) << d;
        EXPECT_LT (digitCounts[d], 4600) << d;
    }
}

TEST (RandomToken, FillsLargeBuffersCompletely)
{
    std::vector<unsigned char> buffer (1 << 20, 0);
    ASSERT_TRUE (fillRandomBytes (buffer.data(), buffer.size()));
    // The last 4 KB are not all zero (a short read would leave them so).
    EXPECT_TRUE (std::any_of (buffer.end() - 4096, buffer.end(), [] (unsigned char b) { return b != 0; }));
    EXPECT_TRUE (fillRandomBytes (buffer.data(), 0));
}
} // namespace cue::platform
