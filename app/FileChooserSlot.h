#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cue
{
/** What a file dialog asks for. */
struct FileDialogRequest
{
    juce::String title;
    juce::File startIn;       ///< a folder or a file; an empty or missing one starts in the default place
    juce::String patterns;    ///< "*.wav;*.mp3"; empty = every file
    bool multiple = false;    ///< several files can be chosen
    /** A file to write instead: it need not exist, and the dialog does not warn about
        replacing one (the caller decides that). */
    bool saving = false;
};

/** The files chosen: empty when the dialog was cancelled. */
using FileDialogHandler = std::function<void (const juce::Array<juce::File>& chosen)>;

/** A handler for a dialog of one file: onChosen gets the first file chosen, or an
    empty file when the dialog was cancelled. */
FileDialogHandler firstFileOnly (std::function<void (const juce::File&)> onChosen);

/** The patterns with the upper-case form of each added ("*.wav" also as "*.WAV"), for
    the dialogs that compare names case-sensitively. */
juce::String withUpperCasePatterns (const juce::String& patterns);

/** The window's one file dialog. Opening a dialog closes the one before, whose
    handler then never runs, so only the latest question is ever answered. The dialog
    is the system's (zenity or kdialog when installed) or the framework's own, opened
    asynchronously; its patterns are given in both letter cases, as those dialogs
    compare names case-sensitively here.

    The answer reaches the handler from the message loop, after the dialog object has
    finished, so a handler may open the next dialog. Message thread only. */
class FileChooserSlot
{
public:
    FileChooserSlot() = default;
    ~FileChooserSlot();

    /** Opens a dialog for existing files (or for a file to save, see FileDialogRequest). */
    void open (const FileDialogRequest& request, FileDialogHandler handler);

    /** True while a dialog is open and its answer not delivered. */
    bool isOpen() const noexcept { return handler != nullptr; }

    /** The question of the open dialog (nothing open: an empty request). */
    const FileDialogRequest& getRequest() const noexcept { return request; }

    /** Closes the open dialog; its handler is not called. */
    void close();

    /** Tests answer the open dialog as the operator would: it closes and its handler
        gets these files (or nothing for a cancel). False when no dialog is open. */
    bool answerForTest (const juce::Array<juce::File>& chosen);

private:
    void deliver (const juce::Array<juce::File>& chosen);

    std::unique_ptr<juce::FileChooser> fileChooser;
    FileDialogRequest request;
    FileDialogHandler handler;
    int generation = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FileChooserSlot)
    JUCE_DECLARE_NON_COPYABLE (FileChooserSlot)
};
} // namespace cue
