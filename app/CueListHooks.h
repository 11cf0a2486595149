#pragma once

#include "engine/VoiceTypes.h"

#include <functional>

namespace cue
{
/** What the commands, the status timer and the show file commands ask of the cue list.
    The cue list's controller answers (the main component wires each hook to it); a hook
    left empty does nothing and reads as "no selection". The rows are the show's cue
    indices.

    Message thread only. */
struct CueListHooks
{
    /** The selected row, or -1. */
    std::function<int()> selectedRow;
    /** Selects only this row and scrolls it into view. */
    std::function<void (int row)> selectRow;
    /** Deselects every row and shows the show's cues again (after the show was replaced). */
    std::function<void()> refresh;
    /** The Delete key on a selected row: removes that cue. */
    std::function<void (int row)> deleteKeyPressed;
    /** The engine's snapshot of this tick: the list shows the playing row and keeps the
        playing and the next cue in view (the next first, then the playing one). */
    std::function<void (const NowPlayingInfo& snapshot)> showPlayback;
    /** Paints the rows again. */
    std::function<void()> repaint;
    /** Starts the file-status sweep over the cues; does nothing while one runs. */
    std::function<void()> restartSweep;

    int getSelectedRow() const { return selectedRow ? selectedRow() : -1; }
    void select (int row) const            { if (selectRow) selectRow (row); }
    void refreshRows() const               { if (refresh) refresh(); }
    void deleteRow (int row) const         { if (deleteKeyPressed) deleteKeyPressed (row); }
    void followPlayback (const NowPlayingInfo& s) const { if (showPlayback) showPlayback (s); }
    void repaintRows() const               { if (repaint) repaint(); }
    void startSweep() const                { if (restartSweep) restartSweep(); }
};
} // namespace cue
