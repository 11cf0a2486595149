/*
 * Builds a throwaway tree with home, config, runtime and tmp folders, hands out environment
 * variables that point a child process at it, and deletes the tree on destruction. The tree goes
 * at a fresh temporary path, or in a new child of the given parent.
 */
#include "support/PrivateHome.h"

#include <sys/stat.h>

namespace cue::test
{
PrivateHome::PrivateHome (const juce::File& parent)
{
    // createTempFile only names an unused path; each subfolder's createDirectory below also
    // creates this root.
    root = parent == juce::File() ? juce::File::createTempFile ("ferrolin-private-home")
                                  : parent.getNonexistentChildFile ("ferrolin-home", "", false);
    for (auto* sub : { "home", "config", "runtime", "tmp" })
    {
        root.getChildFile (sub).createDirectory();
        root.getChildFile (sub).setExecutePermission (true);
    }
    ::chmod (root.getChildFile ("runtime").getFullPathName().toRawUTF8(), 0700);
}

PrivateHome::~PrivateHome()
{
    root.deleteRecursively();
}

std::map<std::string, std::string> PrivateHome::environment (const std::string& display) const
{
    // Only these six variables are returned, and DISPLAY is passed through as given;
    // ProgramProcess::start lays such a map over the inherited environment.
    return { { "HOME", root.getChildFile ("home").getFullPathName().toStdString() },
             { "XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toStdString() },
             { "XDG_RUNTIME_DIR", root.getChildFile ("runtime").getFullPathName().toStdString() },
             { "TMPDIR", root.getChildFile ("tmp").getFullPathName().toStdString() },
             { "DISPLAY", display },
             { "FERROLIN_REPORT_EVENTS", "1" } };
}
} // namespace cue::test
