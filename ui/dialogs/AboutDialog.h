#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The About box: the program's name and version, what it is built on, and a button
// that opens the licence notices. Message thread only.

namespace cue
{
/** Opens the About box titled "O aplikaci" in a new asynchronous modal dialog window
    and returns at once. The version is the application's own version string. */
void showAboutDialog (const juce::String& applicationVersion);

/** The About box's body: each line translated by itself. */
juce::String aboutBodyText();
} // namespace cue
