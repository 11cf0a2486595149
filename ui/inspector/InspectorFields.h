#pragma once

#include <juce_core/juce_core.h>

namespace cue
{
/** The values of the cue inspector's editable controls: what the inspector shows for a
    cue and what it holds after the operator's edits. */
struct InspectorFields
{
    juce::String name;
    juce::String description;
    juce::String playFromText;
    juce::String playToText; ///< empty: to the end of the file
    double gainDb = 0.0;
    double fadeInMs = 0.0;
    double fadeOutMs = 0.0;
};
} // namespace cue
