#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

// The texts the program hands to the translation, read from its sources: the keys that
// every translation table must know.

namespace cue::test
{
/** One literal given to the translation, and where it was found ("file:line"). */
struct SourceText
{
    juce::String text;
    juce::String where;
};

/** Every literal passed to CUE_TR, marked with CUE_TR_LATER or passed directly to
    juce::translate in a piece of C++ source, in order: adjacent literals joined, escapes
    resolved, the bytes read as UTF-8. Calls whose argument is not a literal (a variable,
    an expression) are skipped; comments and other literals are not searched. */
std::vector<SourceText> extractTranslatedTexts (const juce::String& source, const juce::String& fileName = {});

/** The same over every .cpp and .h file below the program's source folders (app, ui,
    model, engine, jingles, remote, update, platform): each text with the first place it
    was found. */
std::map<juce::String, juce::String> extractProgramTexts (const juce::File& sourceRoot);

/** The source tree these tests were built from. */
juce::File programSourceRoot();
} // namespace cue::test
