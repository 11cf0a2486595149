#pragma once

#include <juce_core/juce_core.h>

namespace cue::test
{
/** Makes a folder unwritable for the length of a test, also for root (which ignores
    the mode bits): the immutable flag is set as well where allowed. */
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder (const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator= (const ReadOnlyFolder&) = delete;

    /** True when writing into the folder really fails for this process. */
    bool isEffective() const;

private:
    bool setImmutable (bool on) const;

    juce::File folder;
    bool immutable = false;
};
} // namespace cue::test
