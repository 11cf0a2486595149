#pragma once

#include "app/AppServices.h"
#include "app/files/ShowFileController.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace cue
{
/** The files that carry the open show across the restart after an update, in the
    settings folder: the note "session-restore.xml", which names the package to reopen,
    and "session-restore.tambrel", the package of a show that had no file. */
struct SessionFiles
{
    juce::File note, package;

    static SessionFiles in (const juce::File& settingsFolder);
};

/** What a note says: the package to reopen, and whether the show had no file of its own. */
struct SessionNote
{
    juce::File reopen;
    bool untitled = false;
};

/** The note's text: one element "FerrolinRestore" with "reopen" (the full path) and
    "untitled" (1 or 0), in the framework's default XML text format. */
juce::String sessionNoteText (const SessionNote& note);

/** Reads a note; none when the file is missing, larger than maxSessionNoteBytes or not
    XML (the root tag is not examined). A missing "untitled" reads as 0. */
std::optional<SessionNote> readSessionNote (const juce::File& file);

/** A note is a line; anything much larger is not one of ours. */
constexpr juce::int64 maxSessionNoteBytes = 64 * 1024;

/** The show saved just before an update restarts the program, and reopened by the next
    start.

    The save writes a show with a file over that file (unsaved changes included), and
    an untitled show into "session-restore.tambrel"; then the note. Both through a
    temporary file and a rename, so a failed save leaves the old files; a failure is
    returned, and then the restart does not happen. An empty untitled show saves
    nothing.

    The restore consumes the note (it is deleted whether or not anything opens) and
    reopens the package only while no show is loaded (a show from the command line
    wins). An untitled show comes back untitled; its package is deleted only once it has
    opened, and only the settings folder's own "session-restore.tambrel": a note that
    names any other file never deletes it. A package that fails to open stays.

    Threads: message thread only. */
class SessionRestore
{
public:
    /** `settingsFolder`: where the files live; none: the program's settings folder at the
        time of each call. `refreshWindow` runs after a reopen (mode button, cue count). */
    SessionRestore (AppServices& services, ShowFileController& showFiles, std::function<void()> refreshWindow,
                    juce::File settingsFolder = {});

    /** Saves the show and writes the note; ok when there was nothing to save. */
    juce::Result saveSessionForRestart();

    /** Takes back a save for a restart that did not happen (the new program did not
        start, this one goes on): deletes the note, and the package it names when that is
        the settings folder's own package of an untitled show. A show's own file stays:
        it holds the show as it is. Without a note nothing is deleted. */
    void discardSessionForRestart();

    enum class Restored
    {
        noNote,       ///< no note, or not XML: nothing happened
        nothingToOpen,///< the note is consumed; a show was already there, or the package is gone
        opened,       ///< the show is back
        openFailed    ///< the note is consumed; the package stays (the failure was shown)
    };

    Restored restoreSession();

private:
    SessionFiles files() const;

    AppServices& services;
    ShowFileController& showFiles;
    std::function<void()> refreshWindow;
    juce::File settingsFolder;
};
} // namespace cue
