#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::platform
{
juce::File getSettingsFolder()
{
    // The XDG config folder: XDG_CONFIG_HOME when it holds an absolute path, else
    // ~/.config. (The framework's own lookup reads only user-dirs.dirs and misses
    // the variable.)
    juce::File config;
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        config = juce::File (juce::CharPointer_UTF8 (xdg));
    else
        config = juce::File ("~/.config");

    auto folder = config.getChildFile ("Ferrolin");
    folder.createDirectory();
    return folder;
}

bool isPrivateFolder (const juce::File& folder)
{
    struct stat st {};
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
        if (::mkdir (path, 0700) != 0 && errno != EEXIST)
            return false;

        struct stat st {};
        if (::lstat (path, &st) != 0 || ! S_ISDIR (st.st_mode) || st.st_uid != ::getuid())
            return false;

        if ((st.st_mode & 0777) != 0700 && ::chmod (path, 0700) != 0)
            return false;

        return isPrivateFolder (folder);
    }
} // namespace

juce::File getPrivateTempRoot()
{
    static juce::CriticalSection lock;
    static juce::File cached;
    const juce::ScopedLock sl (lock);

    if (cached != juce::File() && isPrivateFolder (cached))
        return cached;

    const auto base = tempBase();
    const auto preferred = base.getChildFile ("Ferrolin-" + juce::String ((int) ::getuid()));
    if (makePrivateFolder (preferred))
        return cached = preferred;

    // Someone else holds the usual name: take a fresh folder of our own instead.
    auto pattern = base.getChildFile ("Ferrolin-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) != nullptr)
    {
        juce::File fresh (juce::CharPointer_UTF8 (pattern.c_str()));
        if (isPrivateFolder (fresh))
            return cached = fresh;
    }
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
