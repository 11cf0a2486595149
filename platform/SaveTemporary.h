#pragma once

#include <juce_core/juce_core.h>

namespace cue::platform
{
/** The temporary file of one save. Every file the user cares about (a show package,
    a jingle package, the settings) is written to one of these beside its target and
    renamed over the target only when it is complete and on disk.

    A save that is killed (power cut, crash, kill -9) leaves its temporary behind, and
    a large show leaves gigabytes. So the temporaries are recognisable and carry what
    tells a dead save from a live one:
      - the name is "." + the target's name + ".ferrolin-save-" + the writer's process
        id + "-" + random letters, hidden, and nothing else of ours or of anyone else
        is named so;
      - the writer holds an exclusive lock (flock) on the file for as long as it lives.
    removeStaleSaveTemporaries() removes only a temporary whose lock it can take, which
    no living writer allows, and never one whose process id names another running
    process (the moment between the creation and the lock). A save running in another
    instance of the program is never touched.

    Message thread or a worker thread; one object is used by one thread. */
class SaveTemporary
{
public:
    /** Creates the temporary beside `target` with the given permissions (before the
        umask), and locks it. Check isOpen(). */
    explicit SaveTemporary (const juce::File& target, int permissions = 0644);

    /** Removes the temporary unless it was committed. */
    ~SaveTemporary();

    SaveTemporary (const SaveTemporary&) = delete;
    SaveTemporary& operator= (const SaveTemporary&) = delete;

    bool isOpen() const noexcept { return fd >= 0; }

    /** The open handle to write through (valid until commit). */
    int getHandle() const noexcept { return fd; }

    const juce::File& getFile() const noexcept { return file; }

    enum class Outcome
    {
        committed,
        writeFailed,      ///< the data could not be forced to disk or the file closed: the target is untouched
        replaceFailed,    ///< the rename failed: the target is untouched
        folderSyncFailed, ///< the target is replaced, but the rename may not survive a power cut
    };

    /** Forces the data to disk, closes the file, renames it over the target and forces
        the rename to disk with the folder. Any failure before the rename removes the
        temporary and leaves the target as it was. getErrorText() tells why. */
    Outcome commit();

    /** The system's words for the last failure (after errno), for messages and logs. */
    const juce::String& getErrorText() const noexcept { return errorText; }

private:
    juce::File target, file;
    int fd = -1;
    bool committed = false;
    juce::String errorText;
};

/** True when `fileName` (a name, not a path) is that of a save temporary. */
bool isSaveTemporaryName (const juce::String& fileName);

/** Removes from `folder` (not its subfolders) the save temporaries of saves that died,
    and returns how many it removed. A temporary that is locked, or whose process id
    names another running process, is kept; so is everything not named as ours. */
int removeStaleSaveTemporaries (const juce::File& folder);
} // namespace cue::platform
