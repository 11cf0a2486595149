#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace cue
{
/** Where every control of the main window goes, for one size and page. A pure
    function of its inputs, so the layout is checked without a window. */
struct WindowLayout
{
    // Header
    juce::Rectangle<int> logo, title, fileButton, settingsButton, aboutButton, pageButton, remoteButton,
        languageButton, minimiseButton, maximiseButton, closeButton;

    // Toolbar (empty on the jingle page)
    juce::Rectangle<int> addButton, removeButton, moveUpButton, moveDownButton, modeButton, moveNextToggle,
        duckToggle, repeatToggle, toneToggle, masterLabel, masterSlider, masterMeter, countLabel;

    juce::Rectangle<int> zoneStrip; // empty unless the strip is shown
    juce::Rectangle<int> listArea;  // the cue list or the jingle page
    juce::Rectangle<int> goButton, stopButton;
    juce::Rectangle<int> monitorLabel, bannerLabel;

    int headerHeight = 0;
};

struct LayoutInput
{
    int width = 0;
    int height = 0;
    bool jinglePage = false;
    bool zoneStripShown = false; // the matrix bar: player page with at least one zone
};

constexpr int headerStripHeight = 44;

/** The widths of the mode button, the meter and the count label for a toolbar of
    width A = W - 24: full size from 974 up, shrinking in proportion below. */
struct ToolbarWidths
{
    int mode = 150, meter = 120, count = 86;
};
ToolbarWidths toolbarWidths (int toolbarWidth);

WindowLayout computeWindowLayout (const LayoutInput& input);

/** One display as the window sees it: its whole area and the part free of panels. */
struct DisplayArea
{
    juce::Rectangle<int> total;
    juce::Rectangle<int> user;
    bool primary = false;
};

/** The display a rectangle belongs to: the one holding most of it, else the one
    whose centre is nearest. Null only without displays. */
const DisplayArea* displayForRect (juce::Rectangle<int> r, const std::vector<DisplayArea>& displays);

/** The primary display, else the first; null without displays. */
const DisplayArea* primaryDisplay (const std::vector<DisplayArea>& displays);

/** Saved bounds are usable when they are at least 400 x 300 and, on the user area of
    their display, at least 100 px of their width and 20 px of their 44-px header
    strip can be seen (so the window can still be grabbed and moved). */
bool isUsableWindowBounds (juce::Rectangle<int> r, const std::vector<DisplayArea>& displays);

struct WindowPlacement
{
    juce::Rectangle<int> bounds;
    bool maximised = false;
    juce::Rectangle<int> restoreBounds; // the normal bounds kept while maximised
};

/** Where the window opens: the saved maximised state on the right display, the saved
    bounds when usable, else centred at its current size on the primary display. */
WindowPlacement placeWindow (juce::Rectangle<int> savedBounds, bool savedMaximised, bool savedBoundsValid,
                             juce::Rectangle<int> currentBounds, const std::vector<DisplayArea>& displays);
} // namespace cue
