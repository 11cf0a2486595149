#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace cue::test
{
/** Writes an executable /bin/sh script (its folder made when missing) with Unix line
    ends: the framework's default "\r\n" would make the interpreter "/bin/sh\r". */
::testing::AssertionResult writeShellScript (const juce::File& file, const juce::String& body);
} // namespace cue::test
