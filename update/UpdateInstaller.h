#pragma once

#include "update/UpdateVerifier.h"

#include <atomic>
#include <functional>
#include <optional>

namespace cue::update
{
/** How an update step ended; each failure has its own message for the operator. */
enum class UpdateError
{
    none,
    cannotStart,     ///< the download could not be started (the dialog's default text)
    downloadFailed,  ///< "Stažení aktualizace se nezdařilo."
    notTrusted,      ///< "Stažený soubor nemá platný podpis — aktualizace zrušena."
    backupFailed,    ///< "Nepodařilo se zálohovat stávající verzi — aktualizace zrušena."
    deployFailed,    ///< "Nepodařilo se nasadit novou verzi — vrátil jsem původní."
};

/** The operator's message for a failure, translated (message thread). Empty for `none`
    and for `cannotStart`, whose default text (with the maker's web address) the
    download dialog owns. */
juce::String describeUpdateError (UpdateError error);

/** Replaces the running program's own file with a verified download, keeps the old one
    as a backup that puts itself back on any later failure, and starts the new one.

    Files, all in the program's folder: "<name>.new" (the download, made by
    UpdateDownload), "<name>.prev" (the previous program after a swap). Both are
    deleted at the next start (deleteLeftovers).

    The order is fixed: checkDownload (size floor, signature, size and digest) before
    anything is replaced; swapIn (mode 0755, program to backup, download to program,
    backup back on a failure); startNewVersion (the new program with the restart
    argument; on a failure the backup goes back, and the caller does not quit). A
    caller that gives up after swapIn (the session could not be saved) calls rollBack.

    A small value (a path and two functions): copy it into a delayed task freely.
    Operations touch only the file system and may run on any thread, one at a time. */
class UpdateInstaller
{
public:
    /** Starts a program with arguments; fails when it could not be started. */
    using ProcessStarter = std::function<juce::Result (const juce::File& program, const juce::StringArray& arguments)>;
    /** Renames a file, replacing the target atomically; false on a failure. */
    using FileRenamer = std::function<bool (const juce::File& from, const juce::File& to)>;

    /** The running program's own file, started with platform::startProcess, renamed
        with rename(2). */
    UpdateInstaller();
    explicit UpdateInstaller (juce::File executable, ProcessStarter starter = {}, FileRenamer renamer = {});

    const juce::File& getExecutable() const noexcept { return executable; }
    juce::File getDownloadFile() const;  ///< "<name>.new" beside the program
    juce::File getBackupFile() const;    ///< "<name>.prev" beside the program

    /** The program's folder can take the download and the backup (it is writable). In
        a folder the user cannot write, an update fails with backupFailed before the
        download starts. */
    bool canReplaceExecutable() const;

    /** Checks the download before anything is replaced: the download succeeded, the file
        exists and has at least minimumDownloadBytes (else downloadFailed), and it is the
        signed release (verifyUpdateFile; else notTrusted). A failed download is deleted.
        Reads the whole file: run it off the message thread. */
    UpdateError checkDownload (bool downloaded, const Info& offered, const std::optional<PublicKey>& key,
                               const std::atomic<bool>* cancelled = nullptr) const;

    /** Makes the download executable (0755), renames the program to the backup and the
        download to the program. backupFailed: the download is deleted, the program
        untouched. deployFailed: the backup is back in place; the download stays until
        the next start deletes it. */
    UpdateError swapIn() const;

    /** Puts the backup back in place of the program (discarding the new one). */
    bool rollBack() const;

    /** Starts the program's file (now the new version) with restartArgument(our pid).
        On a failure the backup goes back and the result is deployFailed: the caller
        keeps running and says so. On success the caller quits. */
    UpdateError startNewVersion() const;

    /** Start-up: deletes "<name>.new" and "<name>.prev" when present; files that cannot
        be deleted are left alone. */
    void deleteLeftovers() const;

    /** Smaller downloads fail as downloadFailed before the signature check. */
    static constexpr juce::int64 minimumDownloadBytes = 500000;

    /** "--after-update=<pid>": the new program waits for the process pid to end before
        it takes the single-instance lock. */
    static juce::String restartArgument (int pid);
    /** The pid of the restart argument among the arguments; nothing when absent or malformed. */
    static std::optional<int> findRestartArgument (const juce::StringArray& arguments);
    /** The longest the new program waits for the old one to end. */
    static constexpr int restartWaitMs = 20000;

private:
    juce::File executable;
    ProcessStarter starter;
    FileRenamer renamer;
};
} // namespace cue::update
