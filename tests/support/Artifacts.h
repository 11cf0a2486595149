#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Pictures that tests leave for a reviewer in the build folder's "artifacts".

namespace cue::test
{
/** The build folder's "artifacts" (the working folder's when ctest did not say). */
juce::File artifactFolder();

/** A picture of the whole component as the screen shows it, written as a PNG file of
    that name into the artifact folder (replacing an older one). False when it could
    not be written. */
bool saveArtifactPicture (juce::Component& component, const juce::String& fileName);
} // namespace cue::test
