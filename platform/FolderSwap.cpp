/*
 * Replaces one folder with another through two renames, keeping the old folder aside until the new
 * one holds its name. makeSiblingFolder creates a uniquely named empty folder beside a given one.
 * Because such siblings share a parent, std::rename in swapFolderInto never has to cross file
 * systems. Failures come back as the text of errno, read right after the failing call.
 */
#include "platform/FolderSwap.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cue::platform
{
namespace
{
    // Must run straight after the failed call, because any later library call may overwrite errno.
    juce::String systemError() { return juce::String (juce::CharPointer_UTF8 (std::strerror (errno))); }

    bool renameFolder (const juce::File& from, const juce::File& to)
    {
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    }
} // namespace

juce::File makeSiblingFolder (const juce::File& folder)
{
    // mkdtemp fails when the parent is missing, so the parent is created first.
    folder.getParentDirectory().createDirectory();
    auto pattern = folder.getSiblingFile (folder.getFileName() + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::CharPointer_UTF8 (pattern.c_str()));
}

juce::String swapFolderInto (const juce::File& fresh, const juce::File& target, const juce::File& aside)
{
    const bool hadTarget = target.exists();
    if (hadTarget && ! renameFolder (target, aside))
        return systemError();

    if (! renameFolder (fresh, target))
    {
        // Read before the restoring rename, whose own outcome could change errno.
        const auto error = systemError();
        if (hadTarget)
            renameFolder (aside, target);
        return error;
    }

    // Deleting only after fresh holds the target's name means a failure at any earlier step leaves
    // either the old or the new folder under that name.
    if (hadTarget)
        aside.deleteRecursively();
    return {};
}
} // namespace cue::platform
