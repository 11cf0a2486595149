#pragma once

#include "model/ShowDocument.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace cue
{
/** What a show package may hold. A package outside these limits is refused as a
    whole before anything is unpacked. */
struct ShowPackageLimits
{
    /** The writer has no ZIP64: offsets and sizes are 32-bit, so no package is larger. */
    static constexpr std::int64_t maxPackageBytes = 0xffffffffLL;
    /** Sum of the sizes that the entries of a package declare. */
    static constexpr std::int64_t maxUnpackedBytes = 0xffffffffLL;
    static constexpr int maxEntries = 10000;
    static constexpr std::int64_t maxProjectBytes = 64LL * 1024 * 1024;
};

/** Writes the show as a package (".tambrel"): every cue file that is a regular file
    (links resolved; a FIFO or a device is left alone like a missing file) once under
    "media/", then "project.dornaval" with "masterPlugins" added unchanged. The archive
    is written beside the target under a temporary name and only a complete, flushed
    archive replaces the target, so a failed save leaves the previous file as it was.
    The show is not changed. Message thread. */
juce::Result writeShowPackage (const ShowDocument& show, const juce::var& masterPlugins, const juce::File& target);

/** Unpacks a package into `extractFolder` (created when missing), parses its project
    and points the cues' "media/" paths into that folder. The archive goes through
    CheckedArchive (model/ArchiveSafety.h): a broken or hostile directory, entries that
    would land outside the folder, links, and packages beyond the limits are refused
    before anything is written. The project is read from its entry, at most
    maxProjectBytes, and parsed within the project reader's limits. On failure
    `projectOut` is unchanged. Message thread. */
juce::Result openShowPackage (const juce::File& package, const juce::File& extractFolder, juce::var& projectOut);

/** The name under "media/" that a file gets in a package, given the names already
    taken there (compared without regard to case: "Intro.wav" and "intro.wav" would
    merge on a file system that ignores case). Characters that are not allowed in a
    file name on every system become "_". */
juce::String chooseMediaName (const juce::String& fileName, const juce::StringArray& taken);
} // namespace cue
