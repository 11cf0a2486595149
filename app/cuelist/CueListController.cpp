/*
 * Acts as the cue list's model and the owner of its rows: painting and row components read the
 * show's cue at each index, and presses, drags and releases from the rows arrive through the Owner
 * callbacks. Those callbacks share one gesture state (reorder source, drop index, scrub row),
 * which finishRowGesture clears on every release. Edits change services.show directly and then
 * tell the transport which cue is next. Dropped and chosen files are read off the message thread
 * and come back through callbacks that compare the show's generation captured at the start, so
 * results meant for a replaced show are discarded.
 */
#include "app/cuelist/CueListController.h"

#include "app/cuelist/CueFiles.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "model/ShowDocument.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "ui/cuelist/CueListView.h"
#include "ui/cuelist/DropLine.h"

namespace cue
{
CueListController::CueListController (AppServices& s, juce::AudioFormatManager& f, CueListView& l, DropLine& d,
                                      FileStatusSweep::Check fileCheck, CueImport::Formats importFormats)
    : services (s), formats (f), list (l), dropLine (d), texts (CueRowTexts::translated()),
      fileStatusSweep (std::move (fileCheck)), cueImport (std::move (importFormats))
{
    // The sweep hands its results back through this callback, which captures this, so the
    // destructor stops the sweep before the controller goes.
    fileStatusSweep.onResults = [this] (std::vector<FileStatusSweep::Result>&& results) { applyFileStatus (results); };
    // The marker starts hidden; a drag over the list reveals it through showDropLine.
    dropLine.setVisible (false);
    list.setModel (this);
}

CueListController::~CueListController()
{
    // The sweep and pending imports hold callbacks that capture this, so both are ended before the
    // list loses its model.
    stopFileStatusSweep();
    cueImport.cancelAll (3000);
    list.setModel (nullptr);
    // Any juce::WeakReference to this controller reads null from here on.
    masterReference.clear();
}

bool CueListController::isRow (int row) const noexcept
{
    // Checked against the current cue count before every index into show.cues, because the show
    // can shrink between a press and a later callback.
    return row >= 0 && row < services.show.getNumCues();
}

bool CueListController::isPlaying (const CueItem& cue) const noexcept
{
    return nowPlaying.active && nowPlaying.cueId == cue.id;
}

//==============================================================================
int CueListController::getNumRows()
{
    return services.show.getNumCues();
}

void CueListController::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! isRow (row))
        return;
    const auto& cue = services.show.cues[(size_t) row];

    CueRowPlayback playback;
    playback.playing = isPlaying (cue);
    playback.nowPlaying = nowPlaying;
    // Only the row under a scrub shows the drag fraction; for example, while row 3 is scrubbed at
    // 0.4, its bar shows 40% whatever the engine's snapshot says.
    if (seekDragging && seekDragRow == row)
        playback.scrubbed = seekDragFraction;

    const bool next = row == services.transport.getNextIndex();
    paintCueRow (g, makeCueRowView (cue, row, next, selected, playback, texts), width, height);
}

juce::Component* CueListController::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // The list owns what this returns, so a component that is not handed back has to be deleted
    // here.
    if (! isRow (row))
    {
        delete existing;
        return nullptr;
    }
    // A component of any other type cannot be reused, so it is replaced by a fresh CueRow bound to
    // this owner.
    auto* cueRow = dynamic_cast<CueRow*> (existing);
    if (cueRow == nullptr)
    {
        delete existing;
        cueRow = new CueRow (*this);
    }
    cueRow->setRow (row);
    cueRow->repaint();
    return cueRow;
}

void CueListController::deleteKeyPressed (int)
{
    removeSelectedCue();
}

//==============================================================================
void CueListController::setNowPlaying (const NowPlayingInfo& info)
{
    nowPlaying = info;
}

int CueListController::getPlayingRow() const
{
    return nowPlaying.active ? services.show.indexOf (nowPlaying.cueId) : -1;
}

void CueListController::trackPlayback()
{
    const int playingRow = getPlayingRow();
    const int nextRow = services.transport.getNextIndex();
    bool changed = false;

    // Both remembered rows start at -2, below the -1 of nothing playing, so the first call counts
    // as a change.
    if (playingRow != lastPlayingRow || nextRow != lastNextRow)
    {
        lastPlayingRow = playingRow;
        lastNextRow = nextRow;
        // The next row is scrolled first and the playing row second, so the playing row stays
        // visible when both cannot fit.
        if (isRow (nextRow))
            scrollToKeepVisible (nextRow);
        if (playingRow >= 0)
            scrollToKeepVisible (playingRow);
        changed = true;
    }
    // While a cue plays, the list repaints on every tick so the countdown and progress bar
    // advance.
    if (nowPlaying.active || changed)
        repaintList();
}

//==============================================================================
int CueListController::selectedIndex() const
{
    return list.getSelectedRow();
}

void CueListController::setSelected (int row)
{
    if (isRow (row))
        list.selectRow (row);
    else
        list.deselectAllRows();
}

void CueListController::scrollToKeepVisible (int row)
{
    if (isRow (row))
        list.scrollToEnsureRowIsOnscreen (row);
}

void CueListController::refreshContent()
{
    list.updateContent();
    list.repaint();
}

void CueListController::repaintList()
{
    list.repaint();
}

void CueListController::applyTexts()
{
    texts = CueRowTexts::translated();
    repaintList();
}

//==============================================================================
void CueListController::handleRowClick (int row, int rowWidth, juce::Point<int> position)
{
    if (! isRow (row))
        return;

    if (takeKeyboardFocus)
        takeKeyboardFocus();
    // Selects without scrolling, so the pressed row stays under the mouse, and deselects the
    // others.
    list.selectRow (row, true, true);
    // A press clears any earlier drag; only the select zone arms a new one, so presses on the
    // buttons never start a reorder.
    rowDragSource = -1;
    rowDragging = false;

    auto& cue = services.show.cues[(size_t) row];
    // The seek zone exists only for the playing row with a known length; with a zero length a
    // fraction could not be turned into a position.
    const bool playingWithLength = isPlaying (cue) && nowPlaying.lengthMs > 0.0;

    switch (rowClickZone (rowWidth, list.getRowHeight(), position, cue.missing, playingWithLength))
    {
        case RowZone::settings:
            if (onOpenCueSettings)
                onOpenCueSettings (cue.id);
            break;

        case RowZone::loop:
            cue.loop = ! cue.loop;
            // The transport is told about the flipped flag at once, so a loop change reaches the
            // cue while it plays.
            services.transport.applyCueChanges (row);
            repaintList();
            break;

        case RowZone::relink:
            chooseRelinkFile (row);
            break;

        case RowZone::seek:
            // The scrub state is set before the first seek so that rowDragged keeps seeking the
            // same row.
            seekDragging = true;
            seekDragRow = row;
            seekFromRowClick (rowWidth, position.x);
            break;

        case RowZone::select:
            rowDragSource = row;
            services.transport.select (row);
            repaintList();
            break;
    }
}

juce::Rectangle<int> CueListController::getSeekBarBounds (int rowWidth) const
{
    return cueRowSeekBar (rowWidth, list.getRowHeight());
}

void CueListController::seekFromRowClick (int rowWidth, int x)
{
    if (! isRow (seekDragRow))
        return;

    // The engine's own state, not the last snapshot: once another cue has started (the
    // automatic GO of REGULAR PLAYER during the drag) the mouse must not move it.
    const auto& cue = services.show.cues[(size_t) seekDragRow];
    const auto now = services.engine.getNowPlaying();
    if (! now.active || now.cueId != cue.id || now.lengthMs <= 0.0)
        return;

    const double fraction = seekFractionAt (rowWidth, list.getRowHeight(), x);
    // The fraction is kept only when the engine accepted the seek; for a 120000 ms cue, a press at
    // the bar's middle gives 0.5 and a seek to 60000 ms.
    if (services.engine.seekMostRecentIfCue (cue.id, fraction * now.lengthMs))
        seekDragFraction = fraction;
    repaintList();
}

void CueListController::showDropLine (int insertIndex)
{
    dropInsertIndex = insertIndex;
    const auto edge = list.insertionEdgeY (insertIndex);
    // The edge is in the list's coordinates; adding the list's y moves it into the parent's
    // coordinates, which is why the marker must share the list's parent.
    dropLine.setBounds (dropLineBounds (list.getBounds(), edge ? std::optional<int> (*edge + list.getY()) : std::nullopt));
    dropLine.setVisible (true);
    // Raises the marker above the list without taking the keyboard focus.
    dropLine.toFront (false);
}

void CueListController::hideDropLine()
{
    dropInsertIndex = -1;
    dropLine.setVisible (false);
}

//==============================================================================
void CueListController::rowPressed (int row, int rowWidth, const juce::MouseEvent& e)
{
    handleRowClick (row, rowWidth, e.getPosition());
}

void CueListController::rowDragged (int row, int rowWidth, const juce::MouseEvent& e)
{
    if (seekDragging)
    {
        // A scrub stays a scrub: drags reported by other rows are ignored, and it never turns into
        // a reorder.
        if (seekDragRow == row)
            seekFromRowClick (rowWidth, e.x);
        return;
    }
    // A reorder starts only after the mouse has travelled more than 5 pixels; once it has started,
    // the threshold no longer applies.
    if (rowDragSource < 0 || (! rowDragging && e.getDistanceFromDragStart() <= 5))
        return;

    rowDragging = true;
    const int index = list.insertionIndexAt (e.getEventRelativeTo (&list).getPosition());
    if (index < 0)
    {
        // Beside the list: a release there moves nothing, so no marker promises it.
        hideDropLine();
        return;
    }
    showDropLine (index);
    // The insertion index can be one past the last row; for example, with 8 rows, index 8 scrolls
    // to row 7.
    scrollToKeepVisible (juce::jlimit (0, getNumRows() - 1, index));
}

void CueListController::rowReleased (int, const juce::MouseEvent&)
{
    // The show may have shrunk during the drag, so the source is checked again before anything
    // moves.
    if (rowDragging && rowDragSource < getNumRows() && dropInsertIndex >= 0)
    {
        if (const auto target = reorderTarget (rowDragSource, dropInsertIndex, getNumRows()))
        {
            services.show.moveCue (rowDragSource, *target);
            list.selectRow (*target);
            services.transport.select (*target);
        }
    }
    // The gesture ends on every release, scrub or reorder, whether or not anything moved.
    finishRowGesture();
}

void CueListController::finishRowGesture()
{
    hideDropLine();
    rowDragging = false;
    rowDragSource = -1;
    seekDragging = false;
    seekDragRow = -1;
}

juce::String CueListController::rowTooltip (int row)
{
    if (! isRow (row))
        return {};
    const auto& cue = services.show.cues[(size_t) row];
    // A missing file's tooltip gives its path; otherwise the peak warning, which may be empty.
    if (cue.missing)
        return CUE_TR ("Soubor nenalezen:\n") + cue.getFilePathText();
    return cue.peakWarning;
}

//==============================================================================
bool CueListController::isInterestedInFileDrag (const juce::StringArray& files) const
{
    // A single folder or audio name among the paths is enough to accept the whole drag.
    for (const auto& path : files)
        if (juce::File (path).isDirectory() || isAcceptedAudioName (juce::File (path).getFileName()))
            return true;
    return false;
}

void CueListController::fileDragMove (juce::Point<int> inList)
{
    showDropLine (list.insertionIndexAt (inList));
}

void CueListController::fileDragExit()
{
    hideDropLine();
}

void CueListController::filesDropped (const juce::StringArray& files, juce::Point<int> inList)
{
    const int index = list.insertionIndexAt (inList);
    hideDropLine();

    // The cue the new ones go in front of, so they land there even when the list
    // changes while the files are read; none: at the end.
    const auto& cues = services.show.cues;
    // A point beside the list (index -1) inserts at the start, and an index beyond the end is
    // clamped; for example, with 4 cues, index 6 gives first = 4, no anchor cue, and the cues are
    // appended.
    const int first = index < 0 ? 0 : juce::jmin (index, (int) cues.size());
    std::optional<juce::Uuid> before;
    if (first < (int) cues.size())
        before = cues[(size_t) first].id;

    cueImport.start (files, CueImport::Source::drop,
                     [this, first, before, generation = services.show.getGeneration()] (std::vector<CueItem>&& imported) {
                         // A new or opened show changes the generation, so cues read for the old
                         // one are dropped.
                         if (services.show.getGeneration() == generation)
                             insertDropped (std::move (imported), first, before);
                     });
}

void CueListController::insertDropped (std::vector<CueItem>&& imported, int first, std::optional<juce::Uuid> before)
{
    if (imported.empty())
        return;

    auto& show = services.show;
    int at = show.getNumCues();
    if (before)
    {
        const int found = show.indexOf (*before);
        // If the anchor cue was removed while the files were read, the original index is used,
        // clamped to the current count.
        at = found >= 0 ? found : juce::jmin (first, show.getNumCues());
    }

    const int start = at;
    // The imported cues keep their order, each one going after the previous.
    for (auto& cue : imported)
        show.insertCue (at++, cue);

    // The list learns the new row count before the first new row is selected.
    list.updateContent();
    list.selectRow (juce::jmin (start, show.getNumCues() - 1));
    services.transport.select (start);
    scrollToKeepVisible (start);
}

bool CueListController::isImporting() const
{
    return cueImport.isBusy();
}

//==============================================================================
void CueListController::chooseCueFiles()
{
    if (! openFileDialog)
        return;
    // The files are for the show of the "+" press: once another show has replaced it,
    // whether before the answer or while the files are read, they go nowhere.
    openFileDialog ({ CUE_TR ("Vyber zvukové soubory"), {}, cueFilePatterns, true },
                    [this, generation = services.show.getGeneration()] (const juce::Array<juce::File>& chosen) {
                        // The generation is checked twice: here when the dialog answers, and again
                        // after the files have been read.
                        if (services.show.getGeneration() != generation)
                            return;
                        juce::StringArray paths;
                        for (const auto& file : chosen)
                            paths.add (file.getFullPathName());
                        cueImport.start (paths, CueImport::Source::chooser,
                                         [this, generation] (std::vector<CueItem>&& imported) {
                                             if (services.show.getGeneration() != generation)
                                                 return;
                                             // Chosen files are appended at the end, unlike a
                                             // drop, which inserts at the point.
                                             for (const auto& cue : imported)
                                                 services.show.addCue (cue);
                                         });
                    });
}

void CueListController::removeSelectedCue()
{
    const int row = selectedIndex();
    if (! isRow (row))
        return;

    auto& show = services.show;
    // The id and file are copied first because the cue is gone after removeCue.
    const auto removedId = show.cues[(size_t) row].id;
    const auto file = show.cues[(size_t) row].file;
    show.removeCue (row);
    if (onCueRemoved)
        onCueRemoved (removedId);

    // Media unpacked from an opened show belongs to the program: it goes with its last cue.
    const auto workFolder = platform::getWorkFolder();
    // Nothing is deleted unless the cue had a file, the work folder is known, and the file exists
    // inside that folder.
    if (file == juce::File() || workFolder == juce::File() || ! file.isAChildOf (workFolder) || ! file.existsAsFile())
        return;
    // A file shared with another cue is kept until its last cue is removed.
    for (const auto& cue : show.cues)
        if (cue.file == file)
            return;
    file.deleteFile(); // a failure leaves the file in the work folder, which goes at exit
}

void CueListController::moveSelectedCue (int delta)
{
    const int from = selectedIndex();
    // For example, moving the first row by -1 gives -1, which is not a row, so nothing moves; the
    // last row moving by +1 is refused the same way.
    const int to = from + delta;
    if (! isRow (from) || ! isRow (to))
        return;
    services.show.moveCue (from, to);
    list.selectRow (to);
    services.transport.select (to);
}

void CueListController::chooseRelinkFile (int row)
{
    if (! isRow (row) || ! openFileDialog)
        return;
    const auto& cue = services.show.cues[(size_t) row];
    // A path from another system has no folder here: the dialog starts at home.
    const auto startIn = cue.file != juce::File() ? cue.file.getParentDirectory()
                                                  : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    openFileDialog ({ CUE_TR ("Najít soubor: ") + cueFileName (cue), startIn, cueFilePatterns, false },
                    [this, id = cue.id] (const juce::Array<juce::File>& chosen) {
                        if (chosen.size() == 1 && platform::isRegularFile (chosen.getFirst()))
                            relinkCue (id, chosen.getFirst());
                    });
}

void CueListController::relinkCue (const juce::Uuid& cueId, const juce::File& file)
{
    auto& show = services.show;
    const int index = show.indexOf (cueId);
    if (index < 0)
        return;

    auto& cue = show.cues[(size_t) index];
    // The foreign path is cleared and the length is read again from the new file, and the missing
    // flag follows whether that file is a regular file.
    cue.file = file;
    cue.foreignFile = {};
    cue.sourceLengthMs = getMediaDurationMs (formats, file);
    cue.missing = ! platform::isRegularFile (file);

    // The other missing files are looked for in the same folder under their own names.
    const auto folder = file.getParentDirectory();
    for (auto& other : show.cues)
    {
        // Only cues whose file is absent are searched for; for example, after a relink to
        // /new/a.wav, a cue missing b.wav takes /new/b.wav if that file exists.
        if (other.id == cueId || platform::isRegularFile (other.file))
            continue;
        const auto name = cueFileName (other);
        if (name.isEmpty())
            continue;
        const auto candidate = folder.getChildFile (name);
        if (! platform::isRegularFile (candidate))
            continue;
        other.file = candidate;
        other.foreignFile = {};
        other.sourceLengthMs = getMediaDurationMs (formats, candidate);
        other.missing = false;
    }

    // The sweep restarts only if none is running; the list is re-read because the rows' files
    // changed.
    restartFileStatusSweep();
    list.updateContent();
    repaintList();
}

CueItem CueListController::makeCueFromFile (const juce::File& file)
{
    return cue::makeCueFromFile (formats, file);
}

//==============================================================================
void CueListController::restartFileStatusSweep()
{
    // A running sweep is left alone; a later call, such as the status timer's, starts a fresh one.
    if (! fileStatusSweep.isRunning())
        fileStatusSweep.start (fileStatusItems (services.show));
}

bool CueListController::stopFileStatusSweep (int timeoutMs)
{
    return fileStatusSweep.stop (timeoutMs);
}

void CueListController::applyFileStatus (const std::vector<FileStatusSweep::Result>& results)
{
    // The list repaints only when a missing flag actually changed.
    if (applyFileStatusResults (services.show, results))
        repaintList();
}
} // namespace cue
