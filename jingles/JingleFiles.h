#pragma once

#include <juce_core/juce_core.h>

namespace cue
{
/** True when the path, its links followed, names a regular file. Only such a file is
    handed to a decoder or copied into a package: opening a FIFO would block the message
    thread for as long as nobody writes to it. Never blocks. */
bool isRegularJingleFile (const juce::File& file);
} // namespace cue
