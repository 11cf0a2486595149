#pragma once

#include <juce_core/juce_core.h>

namespace cue::bench
{
/** A new folder in the temporary folder (named `name`, numbered when that is taken) for
    a group's files, deleted with everything in it when the object goes. */
class ScratchFolder
{
public:
    explicit ScratchFolder (const juce::String& name)
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, {}, false))
    {
        root.createDirectory();
    }

    ~ScratchFolder() { root.deleteRecursively(); }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    juce::File getChildFile (const juce::String& relativePath) const { return root.getChildFile (relativePath); }

private:
    const juce::File root;
};
} // namespace cue::bench
