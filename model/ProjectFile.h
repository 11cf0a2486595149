#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace cue
{
/** The file a project path names on this system, or an empty File when the text is
    not an absolute path here (a path from another system, a relative path). Never
    turns such text into a path under the current folder. */
juce::File fileFromPathText (const juce::String& pathText);

/** The project text as stored: multi-line JSON, at most 15 decimal places, CR LF. */
juce::String projectToText (const juce::var& project);

/** Parses project text (see parseJson). Refuses, with a message and before building
    anything, a project that no real show comes near: nesting deeper than
    maxProjectNesting, more than maxProjectCues elements in an array, more than
    maxProjectValues values, or a tree larger than a small multiple of the text.
    A number too large for a double reads as infinite, so the show reader gives the
    field its default as for any value that is not a finite number. On failure
    `result` is unchanged. */
juce::Result parseProjectText (const juce::String& text, juce::var& result);

/** Deepest nesting of arrays and objects the project reader accepts. */
constexpr int maxProjectNesting = 64;

/** Most cues in a show (elements of any one array of the project). */
constexpr std::int64_t maxProjectCues = 100'000;

/** Most values of any kind in a project: the cues with all their fields and the
    master plug-ins, with room to spare. */
constexpr std::int64_t maxProjectValues = 2'000'000;
} // namespace cue
