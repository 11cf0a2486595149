#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The key-mapping editor: every command of the window with its keys, editable, with a
// button that puts the defaults back. Message thread only.

namespace cue
{
/** Opens the editor on the mappings in a new asynchronous modal dialog window titled
    "Klávesové zkratky" (resizable, closed by Escape) and returns the window at once.
    The window owns the editor, which refers to the mappings: their owner deletes a
    window still open before the mappings go. Changes reach the mappings at once. */
juce::DialogWindow* showKeyMappingEditor (juce::KeyPressMappingSet& mappings);
} // namespace cue
