#pragma once

#include <juce_core/juce_core.h>

namespace cue::platform
{
/** The folder of "app.xml" and the other settings files: "Ferrolin" in the user's
    application-data folder (the XDG config folder here). Created when missing. */
juce::File getSettingsFolder();

/** The program's private temporary root, owned by this user with mode 0700, under
    TMPDIR (or /tmp). A folder of that name that is not ours (another owner, a link,
    a file) is never used: a fresh private folder is made instead.
    Returns an invalid File only when no private folder can be made at all. */
juce::File getPrivateTempRoot();

/** "work" below the private temporary root: the unpacked show. */
juce::File getWorkFolder();

/** "jingles" below the private temporary root: the unpacked jingle package. */
juce::File getJinglesWorkFolder();

/** The value of XDG_DOCUMENTS_DIR in the text of a user-dirs.dirs file
    (XDG_DOCUMENTS_DIR="$HOME/Documents"): "$HOME" at the start becomes the home
    folder; a value that is not an absolute path afterwards, or no such line, gives
    the empty text. */
juce::String parseUserDocumentsDir (const juce::String& userDirsText, const juce::String& home);

/** The folder a save dialog starts in: the first of these that is a folder: the
    environment's XDG_DOCUMENTS_DIR (absolute), the one in "user-dirs.dirs" of the
    config folder, ~/Documents; else the home folder. */
juce::File getDocumentsFolder();

/** True when the path is a real folder (not a link), owned by this user, with mode 0700. */
bool isPrivateFolder (const juce::File& folder);
} // namespace cue::platform
