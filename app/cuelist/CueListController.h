#pragma once

#include "app/AppServices.h"
#include "app/FileChooserSlot.h"
#include "app/cuelist/CueImport.h"
#include "app/cuelist/CueRowFormat.h"
#include "app/cuelist/FileStatusSweep.h"
#include "engine/VoiceTypes.h"
#include "ui/cuelist/CueRow.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace cue
{
class CueListView;
class DropLine;

/** The cue list's logic: what each row shows, the row's click zones, scrubbing the
    playing cue, reordering by dragging, dropping files and folders, adding, removing,
    moving and relinking cues, and the file-status sweep that keeps the missing flags
    in step with the disk. It is the list's model; the list and the drop marker are
    panels of the window, handed in, and the file dialog and the cue settings window
    are hooks, so everything here is tested without a window.

    The list holds no copy of the cues: every row reads the show's cue at its index
    when it is painted. Rows are selected in the list (single selection); the next cue
    is the transport's.

    Threads: everything runs on the message thread, except the sweep's file checks and
    the reading of dropped and chosen files, which run on threads of their own and come
    back through the message loop (see FileStatusSweep and CueImport). The sweep must be stopped (stopFileStatusSweep) before the engine
    shuts down; the destructor stops it too.

    For the status timer, 20 times a second: setNowPlaying with the engine's snapshot,
    then trackPlayback (keeps the playing and next rows in view and repaints); every
    200 ticks restartFileStatusSweep. For the list commands: selectedIndex, setSelected,
    removeSelectedCue, moveSelectedCue. */
class CueListController : public juce::ListBoxModel,
                          private CueRow::Owner
{
public:
    /** The list and the marker must be children of the same parent. The check decides
        whether a file is there on the sweep's thread (by default: a regular file); the
        import's formats read dropped and chosen files (by default: the basic formats). */
    CueListController (AppServices& services, juce::AudioFormatManager& formats, CueListView& list, DropLine& dropLine,
                       FileStatusSweep::Check fileCheck = {}, CueImport::Formats importFormats = {});
    ~CueListController() override;

    //==============================================================================
    // Hooks.

    /** Opens the window's file dialog (replacing any open one). Without it the add and
        relink buttons open nothing. */
    std::function<void (const FileDialogRequest&, FileDialogHandler)> openFileDialog;
    /** A press on a row's gear: the settings window of that cue. The row is selected
        first. */
    std::function<void (const juce::Uuid& cueId)> onOpenCueSettings;
    /** A cue was removed from the list (the settings window closes). */
    std::function<void (const juce::Uuid& cueId)> onCueRemoved;
    /** A press on a row: the window takes the keyboard focus, so the keys reach the
        commands. */
    std::function<void()> takeKeyboardFocus;

    //==============================================================================
    // juce::ListBoxModel

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    /** Removes the selected cue. */
    void deleteKeyPressed (int lastRowSelected) override;

    //==============================================================================
    // Playback in the list (the status timer).

    /** The engine's snapshot of its most recent voice. The row of its cue is the
        playing row: highlighted, with countdown and progress bar. */
    void setNowPlaying (const NowPlayingInfo& info);
    const NowPlayingInfo& getNowPlaying() const noexcept { return nowPlaying; }

    /** The index of the first cue the snapshot plays; -1 when nothing plays or no
        cue matches (a preview, a removed cue). */
    int getPlayingRow() const;

    /** Keeps the playing and next rows in view: when either changed since the last
        call, the next row is scrolled into view and then the playing row (which wins
        when both do not fit). Repaints the list while a cue plays or after a change. */
    void trackPlayback();

    //==============================================================================
    // Selection and view.

    /** The selected row, or -1. */
    int selectedIndex() const;
    /** Selects one row (deselecting the others) and scrolls it into view; -1 or an
        index out of range clears the selection. The transport is not told. */
    void setSelected (int row);
    /** Scrolls the list so that the row is visible; nothing for an index out of range. */
    void scrollToKeepVisible (int row);
    /** The rows are read again (after the show changed). */
    void refreshContent();
    void repaintList();
    /** The row texts in the current language (after a language change). */
    void applyTexts();

    //==============================================================================
    // Row gestures: click zones, scrubbing, reordering.

    /** A press on a row at a point in row coordinates: selects the row, then acts by
        zone (see rowClickZone): the settings hook, the loop flag, the relink dialog,
        the scrub, or the next cue with a reorder drag armed. */
    void handleRowClick (int row, int rowWidth, juce::Point<int> position);
    /** The scrub area of a row of that width. */
    juce::Rectangle<int> getSeekBarBounds (int rowWidth) const;
    /** Seeks the scrubbed cue to the fraction of its length under x, while the engine's
        most recent voice still plays that cue; otherwise nothing moves. */
    void seekFromRowClick (int rowWidth, int x);

    /** The insertion marker at an index (-1 hides it). */
    void showDropLine (int insertIndex);
    int getDropInsertIndex() const noexcept { return dropInsertIndex; }
    bool isRowDragging() const noexcept { return rowDragging; }
    bool isScrubbing() const noexcept { return seekDragging; }

    //==============================================================================
    // Files dragged onto the window; points in the list's coordinates.

    bool isInterestedInFileDrag (const juce::StringArray& files) const;
    void fileDragMove (juce::Point<int> inList);
    void fileDragExit();
    /** Inserts a cue for each audio file the paths bring (see expandDroppedFiles) at
        the insertion index of the point (the start for a point beside the list) and
        makes the first of them selected and next. The folders are walked and the files
        read in the background; the cues arrive a moment later, in front of the cue
        that was at the insertion index (at that index if the cue has gone meanwhile).
        When another show has replaced this one by then (new, opened), they are dropped. */
    void filesDropped (const juce::StringArray& files, juce::Point<int> inList);
    /** True while dropped or chosen files are still being read. */
    bool isImporting() const;

    //==============================================================================
    // Editing.

    /** The "+" button: a dialog for audio files; the chosen ones are appended (read in
        the background, like a drop), unless another show has replaced this one since
        the press. */
    void chooseCueFiles();
    /** The "−" button and Delete: removes the selected cue. Its file goes too when it
        lies in the work folder of opened shows and no other cue uses it. */
    void removeSelectedCue();
    /** The "↑" (-1) and "↓" (+1) buttons: moves the selected cue, which stays selected
        and becomes next. */
    void moveSelectedCue (int delta);
    /** The relink dialog for a row's missing file. */
    void chooseRelinkFile (int row);
    /** Gives a cue a new file; the other missing cues whose file name is found in the
        new file's folder follow. Then a new sweep starts. */
    void relinkCue (const juce::Uuid& cueId, const juce::File& file);
    CueItem makeCueFromFile (const juce::File& file);

    //==============================================================================
    // File-status sweep.

    /** Starts a sweep over the show's cues; nothing while one runs or without cues. */
    void restartFileStatusSweep();
    /** Stops the sweep, waiting for its thread at most that long; true when it ended. */
    bool stopFileStatusSweep (int timeoutMs = 3000);
    bool isFileStatusSweepRunning() const { return fileStatusSweep.isRunning(); }
    /** A sweep's results into the missing flags; the list repaints when one changed. */
    void applyFileStatus (const std::vector<FileStatusSweep::Result>& results);

private:
    // CueRow::Owner
    void rowPressed (int row, int rowWidth, const juce::MouseEvent&) override;
    void rowDragged (int row, int rowWidth, const juce::MouseEvent&) override;
    void rowReleased (int row, const juce::MouseEvent&) override;
    juce::String rowTooltip (int row) override;

    bool isRow (int row) const noexcept;
    bool isPlaying (const CueItem& cue) const noexcept;
    void hideDropLine();
    void finishRowGesture();
    void insertDropped (std::vector<CueItem>&& imported, int first, std::optional<juce::Uuid> before);

    AppServices& services;
    juce::AudioFormatManager& formats;
    CueListView& list;
    DropLine& dropLine;

    NowPlayingInfo nowPlaying;
    CueRowTexts texts;

    // Row gestures.
    int dropInsertIndex = -1;
    int rowDragSource = -1;
    bool rowDragging = false;
    bool seekDragging = false;
    int seekDragRow = -1;
    double seekDragFraction = 0.0;

    // What trackPlayback last scrolled to.
    int lastPlayingRow = -2;
    int lastNextRow = -2;

    FileStatusSweep fileStatusSweep;
    CueImport cueImport;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CueListController)
    JUCE_DECLARE_NON_COPYABLE (CueListController)
};
} // namespace cue
