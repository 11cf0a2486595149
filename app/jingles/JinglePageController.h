#pragma once

#include "app/AppServices.h"
#include "app/jingles/JingleDecoder.h"
#include "jingles/JingleControl.h"
#include "jingles/JingleLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
class JinglePanel;

/** Save as and export write here: the chosen file with the extension "quivette" (any
    letter case kept), put in place of another extension or added when it has none. */
juce::File jinglePackageTarget (const juce::File& chosen);

/** The dialogs and the window around the jingle page, as the controller asks for them.
    Each answer comes later on the message thread; an empty hook asks nothing (and so
    gets no answer). */
struct JinglePageHooks
{
    using FilesAnswer = std::function<void (const juce::Array<juce::File>&)>;
    using FileAnswer = std::function<void (const juce::File&)>;

    /** Audio files to add, several at once; an empty array when cancelled. */
    std::function<void (FilesAnswer)> chooseAudioFiles;
    /** One package to open (title given); an empty file when cancelled. */
    std::function<void (const juce::String& title, FileAnswer)> choosePackageToOpen;
    /** Where to save a package (title, suggested file); the dialog asks nothing about a
        file that exists (the controller does); an empty file when cancelled. */
    std::function<void (const juce::String& title, const juce::File& suggested, FileAnswer)> choosePackageTarget;

    std::function<void (const juce::String& title, const juce::String& message)> showMessage;
    /** A yes-or-no question (title, message, confirm text): true for yes; nothing when closed. */
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                        std::function<void (bool)>)>
        confirm;
    /** A question with one or two actions and cancel: 1, 2 or 0; nothing when closed. */
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& firstText,
                        const juce::String& secondText, std::function<void (int)>)>
        choose;

    /** The jingle editor on a copy of the item, with its decoded length and the show's fades. */
    std::function<void (const JingleItem& copy, double lengthSec)> showEditor;
    /** The waveform editor on a stored jingle's file (title, file, length, IN, OUT, gain);
        onRange gets every change of IN and OUT. */
    std::function<void (const juce::String& title, const juce::File& file, double lengthMs, double inMs, double outMs,
                        double gainDb, std::function<void (double inMs, double outMs)> onRange)>
        showWaveform;

    /** The jingle page brought up (page switch on, the page shown). */
    std::function<void()> showPage;
    /** The window's layout after the page changed. */
    std::function<void()> layout;
    /** Publishes the player's routes with the jingles' routes (updateJingleRoutes). */
    std::function<void()> publishRoutes;
};

/** The jingle page at work: it wires the page's buttons and rows to the jingle control,
    and runs the jingle list commands: add files, edit and apply, remove after a
    question, open, save, save as, export and import a package (replace or append), and
    files dropped on the page. The main component's jingle members forward here.

    Every change of the list is followed by what keeps the engine right: a buffer goes
    only after the engine confirmed that no slot plays (stop and wait), sends follow the
    zones, routes are published again, and the page is rebuilt. Failures come back as
    texts from the library and are shown as they are, with the command's title.

    Files added or dropped become rows at once, "decoding" and silent; a drop's folders
    are walked and the files decoded on the decoder's worker (JingleDecoder), and each
    file's audio is handed to the library bound to the jingles' ids: a jingle removed
    or given another file meanwhile takes nothing. A file that cannot be decoded takes
    its row away again; the errors of one add or drop come in one box once all of its
    files are done. A file chosen in a jingle's editor is read the same way once the
    edit is applied: the row says "decoding" and plays nothing meanwhile; a file that
    cannot be decoded is reported and the jingle keeps its old file.

    Audio that a rewritten file replaced, or that went while a slot still played it, is
    kept aside by the library until no slot plays it; while any is kept, a timer here asks
    the library to free it (JingleLibrary::releaseRetired) so that a slot that ends later
    gives its copy back without a stop of every jingle.

    Threads: message thread only (the timer too); the decoder's worker reads files and
    touches nothing here, and its results come back on the message thread (none once the
    controller is gone). Dialog answers hold a weak reference, so an answer that arrives
    after the controller is gone does nothing; the editor and the removal question carry
    the jingle's id, so a jingle removed meanwhile makes them do nothing. */
class JinglePageController : private juce::Timer
{
public:
    JinglePageController (AppServices& services, JingleLibrary& library, JingleControl& control, JingleStopWait& audio,
                          JinglePanel& page, JinglePageHooks hooks);
    ~JinglePageController();

    /** GO on the jingle page: the selected jingle starts (or resumes); none: nothing. */
    void go();

    //==============================================================================
    void chooseJingleFiles();
    void addChosenJingleFiles (const juce::Array<juce::File>& files);

    void editJingle (const juce::Uuid& id);
    void applyEditedJingle (const JingleItem& edited);
    void showJingleWaveform (const juce::Uuid& id, double inMs, double outMs, std::function<void (double, double)> onRange);

    void confirmRemoveJingle (const juce::Uuid& id);
    void removeJingle (const juce::Uuid& id);

    void chooseJinglePackageToOpen();
    /** Replaces the list with the package's; the error text (empty on success). */
    juce::String openJinglePackage (const juce::File& file);
    void saveJinglePackage();
    void saveJinglePackageAs();
    void exportJinglePackage();
    void chooseJinglePackageToImport();
    void importJinglePackage (const juce::File& file);
    void replaceWithJinglePackage (const juce::File& file);
    void appendJinglePackage (const juce::File& file);

    /** The page built again, then the window's layout. */
    void refreshJinglePage();

    /** True while files added, dropped or chosen in an editor are still being walked or
        decoded. */
    bool isDecodingJingles() const noexcept { return outstandingJobs > 0; }

    /** Every jingle gets a send per zone of the routing. */
    void syncJingleSends();
    /** The routes published again. */
    void updateJingleRoutes();

    //==============================================================================
    // Files dragged over and dropped on the page (y in the row container's coordinates).

    void fileDragMove (int y);
    void fileDragExit();
    /** Adds the audio files the dropped paths bring (see expandDroppedFiles) at the
        gap nearest to y. */
    void filesDropped (const juce::StringArray& paths, int y);

private:
    enum class SaveKind
    {
        saveAs,
        exportList
    };
    void chooseTarget (SaveKind kind);
    void writeChosenPackage (const juce::File& chosen, SaveKind kind);
    void writePackage (const juce::File& target, SaveKind kind);
    void showMessage (const juce::String& title, const juce::String& text);
    void saveSettings();
    void wirePanel();

    /** Lists the files as jingles awaiting their audio at `index` (negative: appended)
        and has them decoded. */
    void addInBackground (const juce::Array<juce::File>& files, int index);
    /** Has the files decoded on the worker for the jingles waiting for them; the errors
        come in one box once all are done. */
    void decodeInBackground (std::vector<JingleDecoder::Request> requests);
    /** What one add, drop or edit still waits for, and the errors it collected. */
    struct Batch
    {
        size_t remaining = 0;
        juce::String errors;
    };
    void audioArrived (JingleAudio&& audio, Batch& batch);

    /** Frees retired audio that no slot plays any more; runs only while some is kept
        (JingleLibrary::onRetiredKept starts it). */
    void timerCallback() override;
    static constexpr int retiredCheckMs = 100;

    AppServices& services;
    JingleLibrary& library;
    JingleControl& control;
    JingleStopWait& audio;
    JinglePanel& page;
    JinglePageHooks hooks;
    int outstandingJobs = 0; // walks and decodes whose results are not all handled yet
    JingleDecoder decoder;   // last: its jobs are cancelled before anything they report to goes

    JUCE_DECLARE_WEAK_REFERENCEABLE (JinglePageController)
    JUCE_DECLARE_NON_COPYABLE (JinglePageController)
};
} // namespace cue
