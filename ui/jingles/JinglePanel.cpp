/*
 * Lays out the jingle page and turns row gestures into library changes and outside callbacks.
 * rebuildRows refills the reused JingleRows from the library, wires each to its jingle's id and
 * keeps the selection valid; a 10 Hz timer calls refreshRows, which reads progress, level and
 * pause through the callbacks and pushes them to every row. A row drag reports container y values:
 * showDropLine turns each one into a gap through jingleDropIndex and remembers it, and moveJingle,
 * on the drop, turns that remembered gap into a target index through jingleMoveTarget, moves the
 * item and rebuilds.
 */
#include "ui/jingles/JinglePanel.h"

#include "jingles/JingleLibrary.h"
#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"

namespace cue
{
namespace
{
    constexpr juce::uint32 dropLineColour = 0xffd3d3d3;
} // namespace

//==============================================================================
int jingleDropIndex (int y, int numRows)
{
    // The nearest gap: half a row either side of it. Division truncates towards zero.
    const int index = (y + JingleRow::height / 2) / JingleRow::height;
    // A negative numRows clamps the upper bound to 0, so the result is never negative.
    return std::min (std::max (index, 0), std::max (numRows, 0));
}

int jingleMoveTarget (int from, int dropIndex, int numItems)
{
    // An unknown jingle (indexOf giving -1) or a hidden drop line (dropIndex -1) both end here as
    // "no move".
    if (dropIndex < 0 || from < 0 || from >= numItems)
        return -1;
    int to = std::min (dropIndex, numItems);
    // Example with five items: from 1 to gap 3 gives 3, then 2, the index after removal; gap 2
    // gives 1, equal to from, so -1, just like gap 1.
    if (to > from)
        --to; // the gap was counted with the dragged row still in place
    return to == from ? -1 : to;
}

double jingleSegmentSeconds (const JingleItem& item, double length)
{
    // A negative IN counts as the start; an IN past the end is held to the length, so the segment
    // is then 0.
    const double start = item.inSec < 0.0 ? 0.0 : std::min (length, item.inSec);
    // Example with 30 s of audio: IN 5, OUT 20 gives 15 s; IN 5, OUT 3 puts the end at the start,
    // giving 0; OUT 0 runs to 30, giving 25.
    const double end = item.outSec <= 0.0 ? length : (start > item.outSec ? start : std::min (length, item.outSec));
    return end - start;
}

//==============================================================================
JinglePanel::DropLine::DropLine() { setInterceptsMouseClicks (false, false); }

void JinglePanel::DropLine::paint (juce::Graphics& g) { g.fillAll (juce::Colour (dropLineColour).withAlpha (0.85f)); }

//==============================================================================
JinglePanel::JinglePanel (JingleLibrary& lib, const MatrixConfig& z)
    : library (lib), zones (z), dropLine (std::make_unique<DropLine>())
{
    setWantsKeyboardFocus (false);

    rowContainer.setWantsKeyboardFocus (false);
    // Added hidden; showDropLine makes it visible. Staying on top keeps it over rows added later.
    rowContainer.addChildComponent (*dropLine);
    dropLine->setAlwaysOnTop (true);

    // The viewport does not take ownership: rowContainer is a member of this panel.
    viewport.setViewedComponent (&rowContainer, false);
    viewport.setScrollBarsShown (true, false);
    // The 10 pixels here match what layoutRows takes off the row width when the rows overflow.
    viewport.setScrollBarThickness (10);
    viewport.setWantsKeyboardFocus (false);
    viewport.getVerticalScrollBar().setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);

    addButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accentBlue));
    stopAllButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::dangerRed).withAlpha (0.8f));
    // Each button reads its callback only when clicked, so the callbacks can be assigned after
    // construction; an empty one does nothing.
    const auto forward = [] (const std::function<void()>& f) {
        if (f)
            f();
    };
    addButton.onClick = [this, forward] { forward (onAdd); };
    stopAllButton.onClick = [this, forward] { forward (onStopAll); };
    openButton.onClick = [this, forward] { forward (onOpen); };
    saveButton.onClick = [this, forward] { forward (onSave); };
    saveAsButton.onClick = [this, forward] { forward (onSaveAs); };
    for (auto* b : { &addButton, &stopAllButton, &openButton, &saveButton, &saveAsButton })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    packageLabel.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    packageLabel.setFont (uiFont (13.0f));
    packageLabel.setMinimumHorizontalScale (0.6f);
    packageLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (packageLabel);

    // Builds the rows for the first time, so the page is filled before the timer starts refreshing
    // them.
    updateTexts();
    startTimerHz (refreshHz);
}

JinglePanel::~JinglePanel()
{
    stopTimer();
    // Clearing here deletes the rows while rowContainer, their parent, still exists: it is
    // declared after rows and so would be destroyed before them.
    rows.clear();
}

juce::Button& JinglePanel::getButton (Action action) noexcept
{
    switch (action)
    {
        case Action::add:     return addButton;
        case Action::stopAll: return stopAllButton;
        case Action::open:    return openButton;
        case Action::save:    return saveButton;
        // Falls out of the switch so every path, including a value outside the enum, returns a
        // button.
        case Action::saveAs:  break;
    }
    return saveAsButton;
}

void JinglePanel::updateTexts()
{
    addButton.setButtonText (CUE_TR ("+ Přidat jingle"));
    stopAllButton.setButtonText (CUE_TR ("STOP jingly"));
    openButton.setButtonText (CUE_TR ("Otevřít…"));
    saveButton.setButtonText (CUE_TR ("Uložit"));
    saveAsButton.setButtonText (CUE_TR ("Uložit jako…"));
    // With no rows left, the rebuild has to make every row anew, so each gets its tooltips in the
    // new language.
    rows.clear(); // their tooltips are in the old language
    rebuildRows();
}

//==============================================================================
std::vector<JinglePanel::ZoneLook> JinglePanel::currentZones() const
{
    std::vector<ZoneLook> looks;
    for (const auto& z : zones.zones)
        looks.push_back ({ z.id, z.name, z.colour });
    return looks;
}

void JinglePanel::rebuildRows()
{
    // Every row shows its jingle anew. Rows are made only when the zones changed (their
    // tiles) or the list grew: a row costs far more to make than to fill. New rows are
    // added out of sight and shown once: adding to a showing container would lay out,
    // repaint and check the focus for every child of every row.
    rowContainer.setVisible (false);

    // ZoneLook compares id, name and colour, so renaming or recolouring a zone also discards every
    // row, because a row makes its tiles only once, when it is constructed.
    if (const auto looks = currentZones(); looks != rowZones)
    {
        rows.clear();
        rowZones = looks;
    }

    const auto& items = library.getItems();
    while (rows.size() > (int) items.size())
        rows.removeLast();

    // Rows are reused by position, so row i may now show another jingle; it is rewired with that
    // jingle's id before show() fills it.
    for (size_t i = 0; i < items.size(); ++i)
    {
        if ((int) i >= rows.size())
            rowContainer.addAndMakeVisible (rows.add (std::make_unique<JingleRow> (library, zones)));
        auto& row = *rows.getUnchecked ((int) i);
        wireRow (row, items[i].id);
        row.show (items[i]);
    }
    // Keeps the marker above rows just added to the container.
    dropLine->toFront (false);

    // Example: removing the selected jingle selects the first one left; an empty library leaves
    // the null id, which matches no row.
    if (library.find (selectedId) == nullptr)
        selectedId = library.getItems().empty() ? juce::Uuid::null() : library.getItems().front().id;

    const auto& package = library.getPackageFile();
    // A default File means the package has never been saved or opened.
    packageLabel.setText (package == juce::File() ? CUE_TR ("(neuložený balíček)") : package.getFullPathName(),
                          juce::dontSendNotification);

    resized();
    refreshRows();
    rowContainer.setVisible (true);
}

void JinglePanel::wireRow (JingleRow& row, const juce::Uuid& id)
{
    // Every lambda holds the id by value, which is why a reused row must be rewired whenever its
    // jingle changes.
    row.onSelect = [this, id] { select (id); };
    row.onToggle = [this, id] {
        select (id);
        if (onToggle)
            onToggle (id);
    };
    row.onStop = [this, id] {
        if (onStop)
            onStop (id);
    };
    row.onEdit = [this, id] {
        if (onEdit)
            onEdit (id);
    };
    row.onRemove = [this, id] {
        if (onRemove)
            onRemove (id);
    };
    row.onFlagsChanged = [this] {
        if (onFlagsChanged)
            onFlagsChanged();
    };
    row.onRoutingChanged = [this] {
        if (onRoutingChanged)
            onRoutingChanged();
    };
    row.onSeek = [this, id] (float fraction) {
        if (onSeek)
            onSeek (id, fraction);
    };
    row.onDragMove = [this] (int y) { showDropLine (y); };
    // The dragged row's own lambda calls moveJingle, and the rebuild there replaces that lambda
    // together with the id it holds.
    row.onDragDrop = [this, id] (int y) { moveJingle (id, y); };
}

void JinglePanel::select (const juce::Uuid& id)
{
    selectedId = id;
    refreshRows();
}

void JinglePanel::setSelectedId (const juce::Uuid& id) { select (id); }

JingleRow* JinglePanel::findRow (const juce::Uuid& id) const noexcept
{
    for (auto* row : rows)
        if (row->getJingleId() == id)
            return row;
    return nullptr;
}

void JinglePanel::refreshRows()
{
    for (auto* row : rows)
    {
        const auto& id = row->getJingleId();
        // A jingle counts as playing only while its progress is above 0; with no callback every
        // row shows idle.
        const float p = progress ? progress (id) : 0.0f;

        const auto* item = library.find (id);
        // A jingle not in the library shows a 0-second segment.
        const double segment = item != nullptr ? jingleSegmentSeconds (*item, library.decodedSeconds (id)) : 0.0;

        row->updateState (p > 0.0f, p, segment, id == selectedId, level ? level (id) : 0.0f, isPaused ? isPaused (id) : false);
    }
}

//==============================================================================
void JinglePanel::showDropLine (int y)
{
    dropIndex = jingleDropIndex (y, rows.size());
    const int bottom = rowContainer.getHeight() - 2;
    // Example: gap 2 with 132-pixel rows puts the 2-pixel line at y = 263, straddling the boundary
    // between rows 2 and 3; the clamp keeps the last gap inside the container.
    const int lineY = juce::jlimit (0, std::max (bottom, 0), dropIndex * rowHeight - 1);
    dropLine->setBounds (4, lineY, std::max (rowContainer.getWidth() - 8, 10), 2);
    dropLine->setVisible (true);
}

void JinglePanel::hideDropLine()
{
    dropLine->setVisible (false);
    dropIndex = -1;
}

bool JinglePanel::isDropLineShown() const noexcept { return dropLine->isVisible(); }

void JinglePanel::moveJingle (const juce::Uuid& id, int)
{
    // The dragged row's own callback calls this, and the rebuild below rewires that row.
    const auto jingle = id;
    // Read before hideDropLine resets dropIndex to -1.
    const int taken = dropIndex;
    hideDropLine();
    if (taken < 0)
        return;

    const int from = library.indexOf (jingle);
    const int to = jingleMoveTarget (from, taken, library.getNumItems());
    if (to < 0)
        return;

    library.moveItem (from, to);
    rebuildRows();
}

//==============================================================================
void JinglePanel::paint (juce::Graphics& g) { g.fillAll (juce::Colour (palette::windowFill)); }

void JinglePanel::resized()
{
    auto area = getLocalBounds().reduced (10, 8);
    auto bar = area.removeFromTop (30);

    addButton.setBounds (bar.removeFromLeft (140));
    bar.removeFromLeft (8);
    stopAllButton.setBounds (bar.removeFromLeft (110));
    saveAsButton.setBounds (bar.removeFromRight (100));
    bar.removeFromRight (6);
    saveButton.setBounds (bar.removeFromRight (72));
    bar.removeFromRight (6);
    openButton.setBounds (bar.removeFromRight (86));
    bar.removeFromRight (12);
    packageLabel.setBounds (bar.reduced (4, 0));

    area.removeFromTop (8);
    viewport.setBounds (area);
    layoutRows();
}

void JinglePanel::layoutRows()
{
    const int total = rows.size() * rowHeight;
    const int viewHeight = viewport.getHeight();
    // Takes off the scroll bar's 10 pixels only when the rows are taller than the view; the width
    // stays at least 50.
    const int width = std::max (viewport.getWidth() - (total > viewHeight ? 10 : 0), 50);
    // At least as tall as the view, so the container covers the whole visible area even with few
    // rows.
    rowContainer.setSize (width, std::max (total, viewHeight));

    for (int i = 0; i < rows.size(); ++i)
        rows.getUnchecked (i)->setBounds (0, i * rowHeight, width, rowHeight);
}
} // namespace cue
