#pragma once

#include "platform/BackgroundTask.h"
#include "platform/ToolRunner.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <vector>

namespace cue
{
/** One file type the program opens from the file manager. */
struct AssociatedFileType
{
    juce::String extension;    ///< without the dot: "tambrel"
    juce::String mimeType;     ///< "application/x-ferrolin-show"
    juce::String description;  ///< translated; the type's comment in the MIME database
    juce::String iconFileName; ///< a PNG looked for beside the executable: "tambrel.png"
};

/** Show packages and jingle packages, their descriptions translated now. */
std::vector<AssociatedFileType> programFileTypes();

/** Everything the registration reads and writes, so the tests register into private
    folders with tools and an executable of their choosing. */
struct AssociationEnvironment
{
    juce::File executable;    ///< what the file manager starts (the running program)
    juce::File dataHome;      ///< XDG_DATA_HOME: MIME database, applications, icons
    juce::File configHome;    ///< XDG_CONFIG_HOME: mimeapps.list
    juce::File stagingFolder; ///< a private folder where the MIME package is prepared
    juce::String searchPath;  ///< the PATH the tools are found on
    platform::ToolRunnerFunction runTool = platform::runTool;
    int toolTimeoutMs = 10'000;
    /** The program's own icon ("ferrolin"), for the entry and for a type without an
        icon file of its own. Left out when invalid. */
    juce::Image programIcon;
    /** When set and true, a running tool is killed and the registration stops. */
    const std::atomic<bool>* cancel = nullptr;

    /** The running program, this user's XDG folders and PATH (message thread: the icon
        is copied here). */
    static AssociationEnvironment forThisProgram (const juce::Image& programIcon);
};

/** The running program's file from the target of /proc/self/exe. After the program was
    replaced on disk while running (an update), the kernel names the old file with
    " (deleted)" appended: the file now at the plain path is the program to register. */
juce::File runningExecutableFromLink (const juce::String& linkTarget);

/** What the operator is told afterwards: the title is always "Přidružení souborů". */
struct AssociationOutcome
{
    bool succeeded = false;
    juce::String title;
    juce::String message;
};

inline constexpr const char* desktopEntryFileName = "ferrolin.desktop";
inline constexpr const char* mimePackageFileName = "ferrolin-types.xml";
inline constexpr const char* programIconName = "ferrolin";

/** One argument of a desktop entry's Exec key: in double quotes with '"', '`', '$' and
    '\' escaped, then escaped once more as a string value (so a backslash becomes four). */
juce::String quoteDesktopExecArgument (const juce::String& argument);

/** "ferrolin.desktop": starts the executable with the file (%f), for every type, hidden
    from the menus. */
juce::String createDesktopEntry (const juce::File& executable, const std::vector<AssociatedFileType>& types);

/** "ferrolin-types.xml": one MIME type per file type with its glob, its description as
    the comment, and its icon name (one per type, in order). */
juce::String createMimePackage (const std::vector<AssociatedFileType>& types, const juce::StringArray& iconNames);

/** One type's icon: its icon file beside the executable goes into the user's hicolor
    theme under the type's own icon name, which is returned; without such a file the
    type takes the program's icon name. A file that is there but not a readable PNG, or
    a failed write, is returned as the failure. */
juce::Result registerFileType (const AssociatedFileType& type, const AssociationEnvironment& environment, juce::String& iconName);

/** The whole registration for this user: icons, the MIME package through
    `xdg-mime install --mode user`, the desktop entry with `update-desktop-database`,
    and `xdg-mime default` for every type. Every write and every tool is checked; the
    first failure stops it and the outcome names the step and its path or command.
    Blocks on the tools: run it on a worker thread. */
AssociationOutcome registerFileAssociations (const AssociationEnvironment& environment);

/** Runs the registration on a worker thread and hands its outcome to the message thread.

    Threads: start(), isRunning() and the destructor are for the message thread (see
    platform::BackgroundTask). The worker works on its own copy of the environment. The
    destructor cancels (the running tool is killed) and waits for the worker. */
class FileAssociationTask
{
public:
    /** Starts a registration; returns false and does nothing while one runs. */
    bool start (AssociationEnvironment environment, std::function<void (const AssociationOutcome&)> onDone);
    bool isRunning() const noexcept { return task.isRunning(); }

private:
    platform::BackgroundTask<AssociationOutcome> task;
};
} // namespace cue
