/*
 * Turns the window's size, page and zone-strip flag into one rectangle per control, and decides
 * where the window opens. computeWindowLayout stacks header, toolbar and zone strip down from the
 * top, hangs the status line and GO/STOP row from the bottom, and gives the list what lies
 * between. placeWindow judges saved bounds with isUsableWindowBounds, which finds their display
 * through displayForRect.
 */
#include "app/layout/WindowLayout.h"

namespace cue
{
ToolbarWidths toolbarWidths (int a)
{
    ToolbarWidths w;
    // Only widths 619..973 scale, by integer division and with floors of 100, 80 and 60, so A =
    // 973 gives 149, 119 and 85; every other width keeps the struct's defaults.
    if (a >= 619 && a <= 973)
    {
        w.mode = juce::jmax (100, 150 * (a - 618) / 356);
        w.meter = juce::jmax (80, 120 * (a - 618) / 356);
        w.count = juce::jmax (60, 86 * (a - 618) / 356);
    }
    return w;
}

WindowLayout computeWindowLayout (const LayoutInput& in)
{
    using R = juce::Rectangle<int>;
    const int W = in.width, H = in.height;
    constexpr int margin = 12;

    WindowLayout l;

    // Header
    const int hh = juce::jmin (H, headerStripHeight);
    l.headerHeight = hh;
    const int cy = 7, ch = juce::jmax (0, hh - 14);

    int right = W - margin;
    // Places controls right to left, moving the edge by width plus gap each time: at W = 1000 the
    // close button spans 958..988 and right ends at 826 after the language button.
    const auto fromRight = [&] (int width, int gapAfter) {
        const R r (right - width, cy, width, ch);
        right -= width + gapAfter;
        return r;
    };
    l.closeButton = fromRight (30, 4);
    l.maximiseButton = fromRight (30, 4);
    l.minimiseButton = fromRight (30, 8);
    l.languageButton = fromRight (46, 10);

    int left = margin;
    l.logo = R (left + 1, 11, 22, 22);
    left += 24 + 8;
    const auto fromLeft = [&] (int width, int gapAfter) {
        const R r (left, cy, width, ch);
        left += width + gapAfter;
        return r;
    };
    l.title = fromLeft (86, 2);
    l.fileButton = fromLeft (74, 6);
    l.settingsButton = fromLeft (82, 6);
    l.aboutButton = fromLeft (64, 6);
    l.pageButton = R (left, 8, 72, juce::jmax (0, hh - 16));
    left += 72 + 14;
    l.remoteButton = R (left, cy, juce::jmax (0, right - left), ch);

    int top = hh;

    // Toolbar
    if (! in.jinglePage)
    {
        const int toolbarHeight = juce::jmin (48, juce::jmax (0, H - top));
        const int y = top + 8, h = juce::jmin (32, juce::jmax (0, toolbarHeight - 16));
        const auto widths = toolbarWidths (W - 2 * margin);

        l.addButton = R (14, y, 42, h);
        l.removeButton = R (14 + 46, y, 42, h);
        int x = l.removeButton.getRight() + 8;
        l.moveUpButton = R (x, y, 40, h);
        l.moveDownButton = R (x + 44, y, 40, h);
        x = l.moveDownButton.getRight() + 14;
        l.modeButton = R (x, y, widths.mode - 4, h);
        x = l.modeButton.getRight() + 8;
        l.moveNextToggle = R (x, y, 36, h);
        l.duckToggle = R (x + 40, y, 36, h);
        l.repeatToggle = R (x + 80, y, 36, h);
        l.toneToggle = R (x + 120, y, 36, h);
        x = l.toneToggle.getRight() + 14;
        l.masterLabel = R (x, y, 58, h);
        x = l.masterLabel.getRight() + 4;

        // The count label and the meter hang from the right margin; the slider takes what is left
        // after the master label, less a 12 px gap, clamped to zero on narrow windows.
        l.countLabel = R (W - margin - widths.count, y, widths.count, h);
        l.masterMeter = R (l.countLabel.getX() - 10 - widths.meter, top + 15, widths.meter, juce::jmin (18, h));
        l.masterSlider = R (x, top + 13, juce::jmax (0, l.masterMeter.getX() - 12 - x), juce::jmin (22, h));
        top += toolbarHeight;
    }

    // Zone strip
    if (in.zoneStripShown && ! in.jinglePage)
    {
        const int stripHeight = juce::jmin (90, juce::jmax (0, H - top));
        l.zoneStrip = R (margin, top, W - 2 * margin, stripHeight);
        top += stripHeight;
    }

    // Bottom line
    const int bottomTop = H - 26;
    const int monitorWidth = juce::jmin ((int) (0.58 * (W - 28)), 360);
    l.monitorLabel = R (14, bottomTop, monitorWidth, 26);
    l.bannerLabel = R (l.monitorLabel.getRight(), bottomTop, juce::jmax (0, W - 14 - l.monitorLabel.getRight()), 26);

    // GO / STOP row
    const int rowTop = bottomTop - 2 - 66;
    // At W = 1000, z = 972 and half = 483: GO starts at x 17 and STOP at x 506, both 477 wide.
    const int z = W - 28, half = (z - 6) / 2;
    l.goButton = R (17, rowTop + 8, half - 6, 50);
    l.stopButton = R (23 + half, rowTop + 8, z - half - 12, 50);

    // What is left holds the list or the jingle page.
    const int listTop = top + 6, listBottom = rowTop - 6;
    // The bottom rows hang from H, not from top, so on a short window the list height clamps to
    // zero.
    l.listArea = R (margin, listTop, W - 2 * margin, juce::jmax (0, listBottom - listTop));
    return l;
}

const DisplayArea* displayForRect (juce::Rectangle<int> r, const std::vector<DisplayArea>& displays)
{
    const DisplayArea* best = nullptr;
    long long bestArea = 0;
    // Takes the display covering most of r, with the area multiplied in 64 bits; on a tie the
    // earlier display keeps it.
    for (auto& d : displays)
    {
        const auto overlap = d.total.getIntersection (r);
        const auto area = (long long) overlap.getWidth() * overlap.getHeight();
        if (area > bestArea)
        {
            bestArea = area;
            best = &d;
        }
    }
    if (best != nullptr)
        return best;

    // Reached only when r overlaps no display: the nearest centre wins, so only an empty list
    // gives null.
    double bestDistance = 0;
    for (auto& d : displays)
    {
        const auto distance = d.total.getCentre().toDouble().getDistanceFrom (r.getCentre().toDouble());
        if (best == nullptr || distance < bestDistance)
        {
            bestDistance = distance;
            best = &d;
        }
    }
    return best;
}

const DisplayArea* primaryDisplay (const std::vector<DisplayArea>& displays)
{
    for (auto& d : displays)
        if (d.primary)
            return &d;
    return displays.empty() ? nullptr : &displays.front();
}

bool isUsableWindowBounds (juce::Rectangle<int> r, const std::vector<DisplayArea>& displays)
{
    if (r.getWidth() < 400 || r.getHeight() < 300)
        return false;
    const auto* display = displayForRect (r, displays);
    if (display == nullptr)
        return false;
    // Judged against the user area of r's display: at least 100 px of r's width and 20 px of its
    // header strip must lie inside it.
    const auto visible = display->user.getIntersection (r);
    const auto header = display->user.getIntersection (r.withHeight (headerStripHeight));
    return visible.getWidth() >= 100 && header.getHeight() >= 20 && header.getWidth() > 0;
}

WindowPlacement placeWindow (juce::Rectangle<int> saved, bool savedMaximised, bool savedValid,
                             juce::Rectangle<int> current, const std::vector<DisplayArea>& displays)
{
    WindowPlacement p;
    const bool usable = savedValid && isUsableWindowBounds (saved, displays);
    const auto centredOn = [&current] (const DisplayArea* d) {
        return d == nullptr ? current : current.withCentre (d->user.getCentre());
    };

    // A saved maximised state fills the user area of the display under the saved bounds, or under
    // the current ones when the saved bounds are unusable; with no display the window keeps its
    // current bounds and is not maximised.
    if (savedValid && savedMaximised)
    {
        const auto* display = displayForRect (usable ? saved : current, displays);
        if (display == nullptr)
            display = primaryDisplay (displays);
        if (display == nullptr)
        {
            p.bounds = current;
            return p;
        }
        // Unmaximising returns to the saved bounds, or to the current size centred on that
        // display.
        p.restoreBounds = usable ? saved : centredOn (display);
        p.bounds = display->user;
        p.maximised = true;
        return p;
    }

    if (usable)
    {
        p.bounds = saved;
        return p;
    }

    // Otherwise the current size is centred on the primary display, or left where it is when there
    // are no displays.
    p.bounds = centredOn (primaryDisplay (displays));
    return p;
}
} // namespace cue
