/*
 * Locates the artifact folder (from FERROLIN_TEST_BINARY_DIR, else the working folder) and writes
 * a component snapshot into it as PNG, creating the folder on every save.
 */
#include "support/Artifacts.h"

#include <cstdlib>

namespace cue::test
{
juce::File artifactFolder()
{
    const char* dir = std::getenv ("FERROLIN_TEST_BINARY_DIR");
    const juce::File build = dir != nullptr ? juce::File (juce::String (juce::CharPointer_UTF8 (dir)))
                                            : juce::File::getCurrentWorkingDirectory();
    return build.getChildFile ("artifacts");
}

bool saveArtifactPicture (juce::Component& component, const juce::String& fileName)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto folder = artifactFolder();
    if (! folder.createDirectory())
        return false;
    const auto png = folder.getChildFile (fileName);
    // Deleted first because a JUCE FileOutputStream opened on an existing file writes at its end.
    png.deleteFile();
    juce::FileOutputStream out (png);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace cue::test
