#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The translation tables read the strict way: every line accounted for, so that a line
// the framework would silently skip is reported instead.

namespace cue::test
{
struct TableEntry
{
    juce::String source, translation;
    int line = 0;
};

struct ParsedTable
{
    juce::String languageName;      ///< from the first line, "language: <name>"
    std::vector<TableEntry> entries;
    juce::StringArray problems;     ///< one per line that is not an entry ("line 7: ...")
};

/** Reads a table: the first line "language: <name>", then only empty lines and lines of
    the form "source" = "translation", both non-empty, with \" \' \n \r \t as the only
    escapes (the ones the framework resolves). */
ParsedTable parseTableStrictly (const juce::String& text);

/** The numbered placeholders ("%1", "%2", ...) of a text, sorted. */
juce::StringArray placeholdersOf (const juce::String& text);
} // namespace cue::test
