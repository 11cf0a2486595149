#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The licence notices of the components this build uses, in a resizable dialog window
// that the About box opens. Message thread only.

namespace cue
{
/** Opens the notices in a new asynchronous modal dialog window and returns at once. */
void showNoticesWindow();

/** The notices as the window shows them (fixed, not translated). */
juce::String noticesText();
} // namespace cue
