#pragma once

#include <juce_core/juce_core.h>

namespace cue::bench
{
/** For a figure that needs windows: runs this benchmark again as a child on an X server
    of its own (Xvfb with one screen of the given geometry), the child running `group`
    with the variable `childMarker` set, and prints the child's lines as they come. The
    group, seeing the marker, measures on that display. False (with a message naming the
    group) when the X server could not be started. */
bool runGroupOnPrivateDisplay (const char* group, const char* childMarker, const juce::String& screen, int childTimeoutMs);
} // namespace cue::bench
