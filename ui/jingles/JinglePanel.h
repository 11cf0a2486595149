#pragma once

#include "ui/jingles/JingleRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
class JingleLibrary;
class MatrixConfig;
struct JingleItem;

/** The gap between 132-pixel rows nearest to y (row-container coordinates), held to
    0..numRows: where a dragged row or dropped files would be inserted. */
int jingleDropIndex (int y, int numRows);

/** Where a row dragged from `from` lands for the gap `dropIndex` of a list of numItems:
    the new index, or -1 when nothing moves (its own place or the gap just below it, or
    no gap). */
int jingleMoveTarget (int from, int dropIndex, int numItems);

/** The seconds a jingle plays of audio lengthSeconds long: from its IN to its OUT (the
    end when OUT is 0 or less); 0 when OUT lies before IN. */
double jingleSegmentSeconds (const JingleItem& item, double lengthSeconds);

/** The jingle page: a bar with "+ Přidat jingle", "STOP jingly", the current package's
    name, "Otevřít…", "Uložit" and "Uložit jako…", and below it a scrolling column of
    JingleRows, one per jingle of the library. It keeps the selected jingle (the one GO
    plays on this page), reorders jingles by dragging a row, shows where a row drag or a
    file drop would insert, and ten times a second shows each row's playing state.

    It owns no playback logic: everything that acts goes out through the callbacks, which
    the page's controller fills (app/jingles); an empty callback does nothing. It reads the
    library's list and decoded lengths and the routing's zones. None of its controls
    takes the keyboard focus.

    A rebuild fills every row from the library again. Rows are made anew only when the
    zones changed or the list grew (a row costs far more to make than to fill), while
    their container is hidden, and shown at once: a component added to a visible parent
    costs many times more. A rebuild ends a row drag under way.

    Message thread only. The refresh reads the engine only through progress, level and
    isPaused. */
class JinglePanel : public juce::Component,
                    private juce::Timer
{
public:
    static constexpr int rowHeight = JingleRow::height;
    static constexpr int refreshHz = 10;

    class DropLine;

    JinglePanel (JingleLibrary& library, const MatrixConfig& zones);
    ~JinglePanel() override;

    //==============================================================================
    std::function<void (const juce::Uuid&)> onPlay, onToggle, onStop;
    std::function<bool (const juce::Uuid&)> isPaused;
    std::function<void()> onStopAll;
    std::function<void (const juce::Uuid&)> onEdit, onRemove;
    std::function<void()> onAdd, onOpen, onSave, onSaveAs;
    std::function<float (const juce::Uuid&)> progress, level;
    std::function<void (const juce::Uuid&, float)> onSeek;
    std::function<void()> onFlagsChanged, onRoutingChanged;

    //==============================================================================
    /** Builds every row again from the library and the zones; keeps the selection while
        its jingle exists (else the first jingle, or none), shows the package's path (or
        "(neuložený balíček)") and refreshes. */
    void rebuildRows();

    /** Each row's playing state, time texts and meters. */
    void refreshRows();

    /** The texts again in the current language, then a rebuild. */
    void updateTexts();

    /** The insert marker at the gap nearest to y (row-container coordinates). */
    void showDropLine (int y);
    /** The marker hidden and no insert position. */
    void hideDropLine();

    /** Ends a row drag: the jingle moves to the last gap shown (y is not used). */
    void moveJingle (const juce::Uuid& id, int y);

    //==============================================================================
    const juce::Uuid& getSelectedId() const noexcept { return selectedId; }
    void setSelectedId (const juce::Uuid& id);
    int getDropIndex() const noexcept { return dropIndex; }
    bool isDropLineShown() const noexcept;
    int getNumRows() const noexcept { return rows.size(); }
    JingleRow* getRow (int index) const noexcept { return rows[index]; }
    /** The row showing this jingle, or null. */
    JingleRow* findRow (const juce::Uuid& id) const noexcept;
    juce::Component& getRowContainer() noexcept { return rowContainer; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    const juce::Label& getPackageLabel() const noexcept { return packageLabel; }

    enum class Action
    {
        add,
        stopAll,
        open,
        save,
        saveAs
    };
    juce::Button& getButton (Action action) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override { refreshRows(); }
    void wireRow (JingleRow& row, const juce::Uuid& id);
    void layoutRows();
    void select (const juce::Uuid& id);

    /** What a row's zone tiles were made from. */
    struct ZoneLook
    {
        juce::Uuid id;
        juce::String name;
        juce::Colour colour;
        bool operator== (const ZoneLook&) const = default;
    };
    std::vector<ZoneLook> currentZones() const;

    JingleLibrary& library;
    const MatrixConfig& zones;
    std::vector<ZoneLook> rowZones; // the zones the rows' tiles show

    juce::Uuid selectedId; // a fresh id: matches nothing until the first rebuild
    std::unique_ptr<DropLine> dropLine;
    int dropIndex = -1;
    juce::OwnedArray<JingleRow> rows;
    juce::Component rowContainer;
    juce::Viewport viewport;
    juce::TextButton addButton, stopAllButton, openButton, saveButton, saveAsButton;
    juce::Label packageLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JinglePanel)
};

/** The insert marker over the rows: paints only, never takes a click. */
class JinglePanel::DropLine : public juce::Component
{
public:
    DropLine();
    void paint (juce::Graphics&) override;
};
} // namespace cue
