#pragma once

#include <juce_core/juce_core.h>

namespace cue::platform
{
/** A new empty folder of our own beside `folder` ("<name>-XXXXXX", mode 0700), or an
    invalid File when none could be made. The parent is created when missing. */
juce::File makeSiblingFolder (const juce::File& folder);

/** Puts the folder `fresh` in the place of `target`: a `target` that exists first steps
    aside to `aside` (which must not exist, or be an empty folder), `fresh` takes its name,
    and only then is the old one deleted. Should `fresh` not move in, the old folder is put
    back. `fresh` is the caller's on failure. Returns an empty string, or the system's
    reason for the failed rename. Both renames stay on one file system (siblings). */
juce::String swapFolderInto (const juce::File& fresh, const juce::File& target, const juce::File& aside);
} // namespace cue::platform
