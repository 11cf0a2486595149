#pragma once

#include <juce_core/juce_core.h>

namespace cue
{
/** The file a project path names on this system, or an empty File when the text is
    not an absolute path here (a path from another system, a relative path). Never
    turns such text into a path under the current folder. */
juce::File fileFromPathText (const juce::String& pathText);

/** The project text as stored: multi-line JSON, at most 15 decimal places, CR LF. */
juce::String projectToText (const juce::var& project);

/** Parses project text. Refuses nesting deeper than the project ever needs (the
    parser recurses per level) and reads integers too long for 64 bits as numbers
    instead of letting them overflow. On failure `result` is unchanged. */
juce::Result parseProjectText (const juce::String& text, juce::var& result);

/** Deepest nesting of arrays and objects the project reader accepts. */
constexpr int maxProjectNesting = 64;
} // namespace cue
