/*
 * Saves the open show for a restart and reopens it at the next start. saveSessionForRestart writes
 * the show as a package, over its own file or, for an untitled show, into a package in the
 * settings folder, then writes a small XML note naming that package and whether it was untitled.
 * restoreSession reads and deletes the note and reopens the named show only when nothing else is
 * open. The untitled package is deleted by a restore once the show is back, or by
 * discardSessionForRestart, which opens nothing.
 */
#include "app/files/SessionRestore.h"

#include "app/EventReport.h"
#include "engine/AudioEngine.h"
#include "model/AppSettings.h"
#include "model/ShowPackage.h"
#include "platform/Paths.h"

namespace cue
{
namespace
{
    const juce::Identifier kRoot ("FerrolinRestore"), kReopen ("reopen"), kUntitled ("untitled");
} // namespace

SessionFiles SessionFiles::in (const juce::File& folder)
{
    // Both files sit in one folder: the note and the package used for an untitled show.
    return { folder.getChildFile ("session-restore.xml"), folder.getChildFile ("session-restore.tambrel") };
}

juce::String sessionNoteText (const SessionNote& note)
{
    juce::XmlElement xml (kRoot);
    xml.setAttribute (kReopen, note.reopen.getFullPathName());
    xml.setAttribute (kUntitled, note.untitled ? 1 : 0);
    return xml.toString();
}

std::optional<SessionNote> readSessionNote (const juce::File& file)
{
    // A missing, oversized or unparsable note reads as no note; a relative or empty reopen path
    // leaves reopen empty.
    if (! file.existsAsFile() || file.getSize() > maxSessionNoteBytes)
        return std::nullopt;
    const auto xml = juce::XmlDocument::parse (file.loadFileAsString());
    if (xml == nullptr)
        return std::nullopt;

    SessionNote note;
    const auto path = xml->getStringAttribute (kReopen);
    if (juce::File::isAbsolutePath (path))
        note.reopen = juce::File (path);
    note.untitled = xml->getBoolAttribute (kUntitled, false);
    return note;
}

//==============================================================================
SessionRestore::SessionRestore (AppServices& s, ShowFileController& f, std::function<void()> refresh, juce::File folder)
    : services (s), showFiles (f), refreshWindow (std::move (refresh)), settingsFolder (std::move (folder))
{
}

SessionFiles SessionRestore::files() const
{
    // An empty folder given to the constructor means the platform settings folder.
    return SessionFiles::in (settingsFolder != juce::File() ? settingsFolder : platform::getSettingsFolder());
}

juce::Result SessionRestore::saveSessionForRestart()
{
    const auto current = showFiles.currentShowFile();
    // An empty show with no file has nothing to restore, so no note is written.
    if (services.show.getNumCues() == 0 && current == juce::File())
        return juce::Result::ok();

    const auto f = files();
    // With no current file the show is untitled and goes into the package in the settings folder.
    const SessionNote note { current != juce::File() ? current : f.package, current == juce::File() };
    if (note.reopen.getParentDirectory().createDirectory().failed())
        return juce::Result::fail ("cannot create the folder " + note.reopen.getParentDirectory().getFullPathName());

    // The package is replaced only once the new one is complete.
    if (const auto written = writeShowPackage (services.show, services.engine.saveMasterPlugins(), note.reopen);
        written.failed())
        return written;
    // The note is written last, only after the package is complete, so it never names a
    // half-written file.
    return writeFileAtomically (f.note, sessionNoteText (note));
}

void SessionRestore::discardSessionForRestart()
{
    const auto f = files();
    if (! f.note.existsAsFile())
        return;
    const auto note = readSessionNote (f.note);
    f.note.deleteFile();

    // Only our own package goes, as after a restore.
    if (note && note->untitled && note->reopen == f.package)
        f.package.deleteFile();
}

SessionRestore::Restored SessionRestore::restoreSession()
{
    const auto f = files();
    const auto note = readSessionNote (f.note);
    if (! note)
        return Restored::noNote;
    // Deleted before any check, so a show that fails to open is not tried again at every start.
    f.note.deleteFile();

    // A show from the command line was opened before this runs: it stays.
    if (services.show.getNumCues() > 0 || showFiles.currentShowFile() != juce::File())
        return Restored::nothingToOpen;
    if (! note->reopen.existsAsFile())
        return Restored::nothingToOpen;

    if (showFiles.openShow (note->reopen) != ShowFileController::OpenOutcome::opened)
        return Restored::openFailed;

    // Only our own package goes, and only now that the show is back from it.
    if (note->untitled && note->reopen == f.package)
    {
        // The show is forgotten so it is untitled again instead of pointing at the deleted
        // package.
        showFiles.forgetShowFile();
        f.package.deleteFile();
    }
    if (refreshWindow)
        refreshWindow();
    reportEvent ("session restored " + juce::String (services.show.getNumCues()) + " cues");
    return Restored::opened;
}
} // namespace cue
