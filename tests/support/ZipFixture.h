#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace cue::test
{
/** One entry of a test archive: its name, its text and the level it is stored at
    (0 stored, 1..9 deflated). */
struct ZipEntrySpec
{
    juce::String name;
    juce::String data;
    int level = 0;
};

/** A ZIP made entry by entry with the framework's writer, for archives our own writer
    would never produce. */
juce::MemoryBlock makeZip (const std::vector<ZipEntrySpec>& entries);

/** Overwrites the uncompressed size that the central directory declares for every entry. */
void declareSizes (juce::MemoryBlock& zip, juce::uint32 size);

/** The offset of the end record (its signature searched from the end), -1 when none. */
std::int64_t findEndRecordOffset (const juce::MemoryBlock& zip);
} // namespace cue::test
