/*
 * Locates the per-user settings, documents and temporary folders from XDG variables,
 * user-dirs.dirs and TMPDIR. getPrivateTempRoot accepts only a real folder with mode 0700 owned by
 * this user: it creates or tightens the usual name, and takes a fresh mkdtemp folder when that
 * name belongs to someone else. The chosen root is cached under a lock and checked again on each
 * call. getWorkFolder and getJinglesWorkFolder only name children of that root and create nothing.
 */
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::platform
{
namespace
{
    /** XDG_CONFIG_HOME when it holds an absolute path, else ~/.config. (The framework's
        own lookup reads only user-dirs.dirs and misses the variable.) */
    juce::File configFolder()
    {
        // A relative XDG_CONFIG_HOME is ignored, as the XDG base-directory rules require.
        if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
            return juce::File (juce::CharPointer_UTF8 (xdg));
        return juce::File ("~/.config");
    }
} // namespace

juce::File getSettingsFolder()
{
    auto folder = configFolder().getChildFile ("Ferrolin");
    // The result of createDirectory is not checked; the caller gets the path either way.
    folder.createDirectory();
    return folder;
}

juce::String parseUserDocumentsDir (const juce::String& text, const juce::String& home)
{
    for (const auto& rawLine : juce::StringArray::fromLines (text))
    {
        const auto line = rawLine.trim();
        if (! line.startsWith ("XDG_DOCUMENTS_DIR="))
            continue;
        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        // With home "/home/u", "$HOME/Documents" becomes "/home/u/Documents"; substring (5) skips
        // the five characters of "$HOME".
        if (value.startsWith ("$HOME"))
            value = home + value.substring (5);
        // Only the first matching line is used: a relative value there gives the empty text
        // without reading later lines.
        return value.startsWithChar ('/') ? value : juce::String();
    }
    return {};
}

juce::File getDocumentsFolder()
{
    const auto home = juce::File ("~");
    juce::StringArray candidates;
    if (const char* env = std::getenv ("XDG_DOCUMENTS_DIR"); env != nullptr && *env == '/')
        candidates.add (juce::CharPointer_UTF8 (env));
    candidates.add (parseUserDocumentsDir (configFolder().getChildFile ("user-dirs.dirs").loadFileAsString(),
                                           home.getFullPathName()));
    candidates.add (home.getChildFile ("Documents").getFullPathName());

    // An empty candidate fails the '/' test, so an empty result from parseUserDocumentsDir simply
    // falls through to the next one.
    for (const auto& path : candidates)
        if (path.startsWithChar ('/') && juce::File (path).isDirectory())
            return juce::File (path);
    return home;
}

bool isPrivateFolder (const juce::File& folder)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder fails S_ISDIR.
    if (::lstat (folder.getFullPathName().toRawUTF8(), &st) != 0)
        return false;

    return S_ISDIR (st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

namespace
{
    juce::File tempBase()
    {
        if (const char* tmp = std::getenv ("TMPDIR"); tmp != nullptr && *tmp == '/')
            return juce::File (juce::CharPointer_UTF8 (tmp));
        return juce::File ("/tmp");
    }

    bool makePrivateFolder (const juce::File& folder)
    {
        const auto path = folder.getFullPathName().toRawUTF8();
        // EEXIST is accepted because the folder may already be ours; the checks below decide
        // whether it may be used.
        if (::mkdir (path, 0700) != 0 && errno != EEXIST)
            return false;

        struct stat st {};
        if (::lstat (path, &st) != 0 || ! S_ISDIR (st.st_mode) || st.st_uid != ::getuid())
            return false;

        // A folder of ours with a wider mode is tightened to 0700 rather than rejected.
        if ((st.st_mode & 0777) != 0700 && ::chmod (path, 0700) != 0)
            return false;

        // Checked again after chmod so that only the final state counts.
        return isPrivateFolder (folder);
    }
} // namespace

juce::File getPrivateTempRoot()
{
    static juce::CriticalSection lock;
    static juce::File cached;
    const juce::ScopedLock sl (lock);

    // Rechecking the cached folder on each call means a root that was removed or changed gets
    // replaced.
    if (cached != juce::File() && isPrivateFolder (cached))
        return cached;

    const auto base = tempBase();
    // The user id in the name keeps users who share one TMPDIR apart.
    const auto preferred = base.getChildFile ("Ferrolin-" + juce::String ((int) ::getuid()));
    if (makePrivateFolder (preferred))
        return cached = preferred;

    // Someone else holds the usual name: take a fresh folder of our own instead.
    auto pattern = base.getChildFile ("Ferrolin-XXXXXX").getFullPathName().toStdString();
    // mkdtemp creates a uniquely named folder with mode 0700, so no other user can have made it
    // first.
    if (::mkdtemp (pattern.data()) != nullptr)
    {
        juce::File fresh (juce::CharPointer_UTF8 (pattern.c_str()));
        if (isPrivateFolder (fresh))
            return cached = fresh;
    }
    // Nothing is cached on failure, so the next call tries again.
    return {};
}

juce::File getWorkFolder()
{
    const auto root = getPrivateTempRoot();
    return root == juce::File() ? juce::File() : root.getChildFile ("work");
}

juce::File getJinglesWorkFolder()
{
    const auto root = getPrivateTempRoot();
    return root == juce::File() ? juce::File() : root.getChildFile ("jingles");
}
} // namespace cue::platform
