#pragma once

#include <juce_core/juce_core.h>

namespace cue::bench
{
/** The program built beside the benchmark: <build>/bench/ferrolin_bench -> <build>/bin/Ferrolin. */
inline juce::File programFile()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("bin/Ferrolin");
}
} // namespace cue::bench
