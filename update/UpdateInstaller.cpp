/*
 * Replaces the running program's file with a verified download and starts it, keeping the previous
 * file as "<name>.prev" so it can be put back. The steps run in a fixed order: checkDownload
 * deletes a download that is missing, too small or fails verifyUpdateFile; swapIn sets mode 0755,
 * then renames the program to the backup and the download to the program; startNewVersion launches
 * the program with the restart argument. rollBack is the shared recovery step, used by swapIn and
 * startNewVersion and open to callers. The only state is the executable path plus the process
 * starter and renamer, and every other path is derived from that executable path.
 */
#include "update/UpdateInstaller.h"

#include "platform/Process.h"
#include "platform/Text.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::update
{
// The switch has no default: none and cannotStart fall through to the empty string.
juce::String describeUpdateError (UpdateError error)
{
    switch (error)
    {
        case UpdateError::downloadFailed: return CUE_TR ("Stažení aktualizace se nezdařilo.");
        case UpdateError::notTrusted:     return CUE_TR ("Stažený soubor nemá platný podpis — aktualizace zrušena.");
        case UpdateError::backupFailed:   return CUE_TR ("Nepodařilo se zálohovat stávající verzi — aktualizace zrušena.");
        case UpdateError::deployFailed:   return CUE_TR ("Nepodařilo se nasadit novou verzi — vrátil jsem původní.");
        case UpdateError::none:
        case UpdateError::cannotStart:    break;
    }
    return {};
}

namespace
{
    // On POSIX, std::rename replaces an existing target in one step. Both names lie in the
    // program's folder, so no copy across file systems is involved.
    bool renameReplacing (const juce::File& from, const juce::File& to)
    {
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    }
} // namespace

// Passes empty functions, so the delegated constructor fills in both defaults.
UpdateInstaller::UpdateInstaller() : UpdateInstaller (platform::currentExecutableFile())
{
}

// An empty starter or renamer falls back to platform::startProcess or renameReplacing, so a caller
// supplies only what it wants to replace.
UpdateInstaller::UpdateInstaller (juce::File exe, ProcessStarter s, FileRenamer r)
    : executable (std::move (exe)),
      starter (s ? std::move (s) : ProcessStarter ([] (const juce::File& program, const juce::StringArray& arguments) {
          return platform::startProcess (program, arguments);
      })),
      renamer (r ? std::move (r) : FileRenamer (renameReplacing))
{
}

juce::File UpdateInstaller::getDownloadFile() const
{
    // For example, "/opt/app/cue" gives "/opt/app/cue.new" in the same folder.
    return executable.getSiblingFile (executable.getFileName() + ".new");
}

juce::File UpdateInstaller::getBackupFile() const
{
    return executable.getSiblingFile (executable.getFileName() + ".prev");
}

// Creating, renaming and deleting entries needs write and search permission on the folder, not on
// the file, so the folder is what access() checks.
bool UpdateInstaller::canReplaceExecutable() const
{
    if (executable == juce::File() || ! executable.existsAsFile())
        return false;
    const auto folder = executable.getParentDirectory().getFullPathName();
    return ::access (folder.toRawUTF8(), W_OK | X_OK) == 0;
}

UpdateError UpdateInstaller::checkDownload (bool downloaded, const Info& offered, const std::optional<PublicKey>& key,
                                            const std::atomic<bool>* cancelled) const
{
    const auto download = getDownloadFile();
    // The size floor rejects tiny files before they are hashed. Either failure deletes the
    // download, so the next attempt starts without a stale file.
    if (! downloaded || ! download.existsAsFile() || download.getSize() < minimumDownloadBytes)
    {
        download.deleteFile();
        return UpdateError::downloadFailed;
    }
    if (verifyUpdateFile (download, offered, key, cancelled).failed())
    {
        download.deleteFile();
        return UpdateError::notTrusted;
    }
    return UpdateError::none;
}

UpdateError UpdateInstaller::swapIn() const
{
    const auto download = getDownloadFile();
    const auto backup = getBackupFile();

    // The mode is set before any rename, so a failure here leaves the original program untouched.
    if (::chmod (download.getFullPathName().toRawUTF8(), 0755) != 0)
    {
        download.deleteFile();
        return UpdateError::deployFailed; // nothing was moved: the original is where it was
    }

    // rename replaces an old backup in one step.
    if (! renamer (executable, backup))
    {
        // The program was not moved, so only the download has to go.
        download.deleteFile();
        return UpdateError::backupFailed;
    }
    // If this fails, the program's name is empty; rollBack moves the backup back there and the
    // download stays until deleteLeftovers.
    if (! renamer (download, executable))
    {
        // rollBack's result is not checked; the step reports deployFailed either way.
        rollBack();
        return UpdateError::deployFailed;
    }
    return UpdateError::none;
}

bool UpdateInstaller::rollBack() const
{
    const auto backup = getBackupFile();
    // Without a backup (for example, before any swapIn) this is false and nothing is renamed.
    return backup.existsAsFile() && renamer (backup, executable);
}

UpdateError UpdateInstaller::startNewVersion() const
{
    // Our pid goes to the new process; pid 4242 gives "--after-update=4242".
    if (starter (executable, { restartArgument ((int) ::getpid()) }).wasOk())
        return UpdateError::none;
    // The old program returns to its place, and the caller keeps running.
    rollBack();
    return UpdateError::deployFailed;
}

void UpdateInstaller::deleteLeftovers() const
{
    // A missing file is skipped; deleteFile's result is ignored, so an undeletable file just
    // stays.
    for (const auto& leftover : { getDownloadFile(), getBackupFile() })
        if (leftover.existsAsFile())
            leftover.deleteFile();
}

juce::String UpdateInstaller::restartArgument (int pid)
{
    return "--after-update=" + juce::String (pid);
}

// Only the first argument with the prefix is considered: if it is malformed, the result is nothing
// even when a later one is valid.
std::optional<int> UpdateInstaller::findRestartArgument (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        if (! argument.startsWith ("--after-update="))
            continue;
        const auto digits = argument.fromFirstOccurrenceOf ("=", false, false);
        // At most nine digits keeps the value below 10^9, inside int range. Examples:
        // "--after-update=12a" fails here, and "--after-update=0" parses to 0 and is then
        // rejected.
        if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
            return std::nullopt;
        const int pid = digits.getIntValue();
        return pid > 0 ? std::optional<int> (pid) : std::nullopt;
    }
    return std::nullopt;
}
} // namespace cue::update
