/*
 * Paints one cue-list row from a CueRowView whose contents are already worked out, placing
 * everything by the geometry from cueRowColumns. paintCueRow fills and outlines the row box, then
 * paints the gear, loop and gain boxes on the right, the number on the left, and the text area
 * between. The peak warning, the offline badge and the progress strip each trim the text area
 * before the name lines get what is left. The time column shows one of three contents chosen by
 * the view's Time value. cueRowSeekBar repeats the column cuts to find the scrub area, and most
 * helpers centre their drawing in the content box by adding its top of 8 to offsets worked out
 * from contentHeight.
 */
#include "ui/cuelist/CueRowPainter.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/common/Drawing.h"

#include <cmath>

namespace cue
{
namespace
{
    // The countdown's colour at RemainingLevel::soon; the other two levels take palette colours.
    constexpr juce::uint32 countdownAmber = 0xffffc061;

    using juce::Colour;

    /** The rounded box behind the gear, the loop button and the gain badge. */
    juce::Rectangle<float> buttonBox (juce::Rectangle<int> column, int contentHeight)
    {
        // Inset 2 px on each side of the column; the top is fixed at y 10 and the height is
        // contentHeight - 4, so with contentHeight 46 the box spans y 10 to 52 inside the
        // content's 8 to 54.
        return { (float) column.getX() + 2.0f, 10.0f, (float) juce::jmax (0, column.getWidth() - 4),
                 (float) juce::jmax (0, contentHeight - 4) };
    }

    void paintLoopIcon (juce::Graphics& g, juce::Rectangle<int> column, int contentHeight, bool looping)
    {
        const float cx = (float) column.getCentreX();
        const float cy = (float) contentHeight / 2.0f + 8.0f;
        constexpr float radius = 7.0f;
        constexpr float from = 0.9599f, to = 5.2360f; // clockwise from 12 o'clock

        g.setColour (looping ? Colour (palette::goGreen) : Colour (palette::mutedText));
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The arrowhead at the arc's end: its tip ahead along the direction of travel,
        // its base across the arc.
        const juce::Point<float> end { cx + radius * std::sin (to), cy - radius * std::cos (to) };
        // end follows JUCE's arc convention, x by sine and y by minus cosine; along is that
        // point's derivative, the clockwise tangent, and across is the outward radius, so the tip
        // points the way the arc runs.
        const juce::Point<float> along { std::cos (to), std::sin (to) };
        const juce::Point<float> across { std::sin (to), -std::cos (to) };
        juce::Path head;
        head.addTriangle (end + along * 4.8f, end + across * 3.3f, end - across * 3.3f);
        g.fillPath (head);
    }

    void paintGainBadge (juce::Graphics& g, juce::Rectangle<int> column, int contentHeight, double gainDb)
    {
        g.setColour (Colour (palette::windowFill).brighter (0.14f));
        g.fillRoundedRectangle (buttonBox (column, contentHeight), 6.0f);

        auto inner = column.reduced (7, 0);
        const auto slot = inner.removeFromLeft (14);
        inner.removeFromLeft (2);

        // Green at +0.05 dB and above, light blue at -0.05 and below, plain between; the same
        // bounds as the rounding below, so a gain shown as 0.0dB is never tinted.
        const Colour ink = gainDb >= 0.05    ? Colour (palette::goGreen)
                           : gainDb <= -0.05 ? Colour (palette::accentBlue).brighter (0.2f)
                                             : Colour (palette::text);
        g.setColour (ink.withAlpha (0.95f));

        // A speaker: a bar, a cone opening to the right and one sound wave.
        const float z = (float) juce::jmin (12, contentHeight - 6);
        // z is the speaker's height, capped at 12 and kept 6 px under the content height; at
        // contentHeight 6 or less the icon is skipped while the label still draws.
        if (z > 0.0f)
        {
            const float cy = (float) contentHeight / 2.0f + 8.0f;
            const float barX = (float) slot.getX() + 1.0f;
            const float barHalf = 0.23f * z;
            g.fillRect (barX, cy - barHalf, 3.4f, 2.0f * barHalf);

            const float coneX = barX + 3.4f;
            const float tipX = coneX + 0.62f * z;
            juce::Path cone;
            cone.startNewSubPath (coneX, cy - barHalf);
            cone.lineTo (tipX, cy - z / 2.0f);
            cone.lineTo (tipX, cy + z / 2.0f);
            cone.lineTo (coneX, cy + barHalf);
            cone.closeSubPath();
            g.fillPath (cone);

            juce::Path wave;
            constexpr float quarter = juce::MathConstants<float>::halfPi;
            wave.addCentredArc (tipX + 1.0f, cy, 2.6f, 3.4f, 0.0f, quarter - 0.8727f, quarter + 0.8727f, true);
            g.strokePath (wave, juce::PathStrokeType (1.3f));
        }

        // One decimal and no "-0.0" for a gain that rounds to nothing.
        const double shown = std::abs (gainDb) < 0.05 ? 0.0 : gainDb;
        g.setFont (uiFont (11.0f, true));
        g.setColour (Colour (palette::text).withAlpha (0.95f));
        // On the 74 px gain column the label gets 44 px: 60 after the 7 px insets, less the 14 px
        // icon slot and 2 px gap.
        g.drawText (juce::String (shown, 1) + "dB", inner, juce::Justification::centred, false);
    }

    void paintPeakWarning (juce::Graphics& g, juce::Rectangle<int> slot, int contentHeight)
    {
        // Centres the 17 px wide mark in the slot; the mark rises 14 px from its origin, so the
        // origin y of (contentHeight - 14) / 2 + 22 centres it in the content box: for 46, y 38
        // with its top at 24.
        const juce::Point<float> origin { (float) slot.getX() + ((float) slot.getWidth() - 17.0f) / 2.0f,
                                          (float) (contentHeight - 14) / 2.0f + 22.0f };
        juce::Path mark;
        mark.startNewSubPath (origin);
        mark.lineTo (origin + juce::Point<float> (5.44f, -8.4f));
        mark.lineTo (origin + juce::Point<float> (7.82f, -4.76f));
        mark.lineTo (origin + juce::Point<float> (11.22f, -14.0f));
        mark.lineTo (origin + juce::Point<float> (17.0f, 0.0f));
        mark.closeSubPath();
        g.setColour (Colour (palette::dangerRed));
        g.fillPath (mark);
    }

    /** Cuts the OFFLINE badge (and its gap) from the left of the text area and paints it. */
    void paintOfflineBadge (juce::Graphics& g, juce::Rectangle<int>& text, int contentHeight)
    {
        const auto font = uiFont (10.5f, true);
        const juce::String label ("OFFLINE");
        const int badgeWidth = juce::jmax (64, (int) std::ceil (font.getStringWidthFloat (label) + 14.0f));
        const auto slot = text.removeFromLeft (juce::jmin (text.getWidth(), badgeWidth));
        // When the text area is narrower than the badge, the badge keeps its width and is centred
        // on the shorter slot: a 70 px badge on a 50 px slot starts 10 px left of it.
        const float x = (float) slot.getX() - (float) (badgeWidth - slot.getWidth()) / 2.0f;
        const juce::Rectangle<float> badge { x, (float) (contentHeight - 16) / 2.0f + 8.0f, (float) badgeWidth, 16.0f };

        g.setColour (Colour (palette::dangerRed));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (label, badge, juce::Justification::centred, false);
        text.removeFromLeft (8);
    }

    void paintNameLine (juce::Graphics& g, const CueRowView& row, juce::Rectangle<int> line)
    {
        const auto titleFont = uiFont (14.5f, true);
        const auto subtitleFont = uiFont (12.0f);
        const int r = line.getWidth();
        const float n = titleFont.getStringWidthFloat (row.title);
        const float s = subtitleFont.getStringWidthFloat (row.subtitle);

        int titleWidth = (float) r < n + s + 2.0f ? juce::jmax ((int) ((float) r - s - 1.0f), (int) ((float) r * 0.45f))
                                                  : (int) (n + 1.0f);
        titleWidth = juce::jlimit (0, r, titleWidth);

        g.setFont (titleFont);
        g.setColour (Colour (palette::text));
        g.drawText (row.title, line.removeFromLeft (titleWidth), juce::Justification::centredLeft, true);
        g.setFont (subtitleFont);
        g.setColour (Colour (palette::mutedText));
        g.drawText (row.subtitle, line, juce::Justification::centredLeft, true);
    }

    void paintTimeColumn (juce::Graphics& g, const CueRowView& row, juce::Rectangle<int> column, int contentHeight)
    {
        switch (row.time)
        {
            case CueRowView::Time::relink:
            {
                // At most 96 px and 8 px narrower than the column, so 96 on the 108 px column,
                // centred and 22 px high in the content box.
                const int w = juce::jmin (96, column.getWidth() - 8);
                const juce::Rectangle<float> button { (float) column.getCentreX() - (float) w / 2.0f,
                                                      (float) (contentHeight - 22) / 2.0f + 8.0f, (float) juce::jmax (0, w), 22.0f };
                g.setColour (Colour (palette::accentBlue));
                g.fillRoundedRectangle (button, 5.0f);
                g.setColour (juce::Colours::white);
                g.setFont (uiFont (12.0f, true));
                g.drawText (row.relinkText, button, juce::Justification::centred, false);
                break;
            }
            case CueRowView::Time::countdown:
            {
                auto area = column;
                // The remaining time takes the top 60% of the content height, truncated (27 of
                // 46), and the position line the rest below.
                const auto upper = area.removeFromTop (juce::jmin (contentHeight, (int) (0.6 * contentHeight)));
                g.setFont (uiFont (21.0f, true));
                g.setColour (remainingTimeColour (row.remainingLevel));
                g.drawText (row.remainingText, upper, juce::Justification::centredRight, false);
                g.setFont (uiFont (11.5f, true));
                g.setColour (Colour (palette::text).withAlpha (0.92f));
                g.drawText (row.positionText, area, juce::Justification::centredRight, false);
                break;
            }
            case CueRowView::Time::duration:
                g.setFont (uiFont (13.0f));
                g.setColour (Colour (palette::mutedText));
                g.drawText (row.durationText, column, juce::Justification::centredRight, false);
                break;
        }
    }
} // namespace

// Each cut takes what it asks or what remains, so a narrow row empties the left side first: at
// width 200 the content is 168, the gear through the gain's gap use 148, the time column gets 20
// and the number and text get nothing.
CueRowColumns cueRowColumns (int width, int height)
{
    CueRowColumns c;
    c.content = { 16, 8, juce::jmax (0, width - 32), juce::jmax (0, height - 16) };
    auto rest = c.content;
    c.gear = rest.removeFromRight (30);
    rest.removeFromRight (4);
    c.loop = rest.removeFromRight (30);
    rest.removeFromRight (4);
    c.gain = rest.removeFromRight (74);
    rest.removeFromRight (6);
    c.time = rest.removeFromRight (108);
    rest.removeFromRight (10);
    c.number = rest.removeFromLeft (22);
    rest.removeFromLeft (8);
    c.text = rest;
    return c;
}

juce::Rectangle<int> cueRowSeekBar (int width, int rowHeight)
{
    // The same cuts as cueRowColumns written out as numbers, so both must change together;
    // vertically it spans the row less 3 px each side, then keeps the lower half: at height 62, y
    // 3 to 59 becomes 31 to 59.
    auto rest = juce::Rectangle<int> (16, 3, juce::jmax (0, width - 32), juce::jmax (0, rowHeight - 6));
    for (int cut : { 30, 4, 30, 4, 74, 6, 108, 10 })
        rest.removeFromRight (cut);
    for (int cut : { 22, 8 })
        rest.removeFromLeft (cut);
    return rest.withTrimmedTop (rest.getHeight() / 2);
}

juce::Colour remainingTimeColour (RemainingLevel level)
{
    switch (level)
    {
        case RemainingLevel::imminent: return Colour (palette::dangerRed);
        case RemainingLevel::soon:     return Colour (countdownAmber);
        case RemainingLevel::plenty:   break;
    }
    return Colour (palette::text);
}

void paintCueRow (juce::Graphics& g, const CueRowView& row, int width, int height)
{
    const auto fw = [] (int v) { return (float) juce::jmax (0, v); };

    // The row's box and its outlines.
    const Colour fill = row.playing ? Colour (palette::goGreen).withAlpha (0.22f)
                        : row.next  ? Colour (palette::accentBlue).withAlpha (0.2f)
                                    : Colour (palette::darkSurface).withAlpha (0.55f);
    // Playing wins over next, and next over the plain fill.
    g.setColour (fill);
    fillRoundedBox (g, { 4.0f, 3.0f, fw (width - 8), fw (height - 6) }, 9.0f);

    const juce::Rectangle<float> outline { 4.5f, 3.5f, fw (width - 9), fw (height - 7) };
    // Next gets the full blue outline even when selected; a selected row gets the faint one only
    // when neither next nor playing.
    if (row.next)
    {
        g.setColour (Colour (palette::accentBlue));
        g.drawRoundedRectangle (outline, 9.0f, 1.4f);
    }
    else if (row.selected && ! row.playing)
    {
        g.setColour (Colour (palette::accentBlue).withAlpha (0.55f));
        g.drawRoundedRectangle (outline, 9.0f, 1.0f);
    }
    // Drawn after the others, so a missing row's red outline covers a blue one.
    if (row.missing)
    {
        g.setColour (Colour (palette::dangerRed).withAlpha (0.6f));
        g.drawRoundedRectangle (outline, 9.0f, 1.4f);
    }

    const auto columns = cueRowColumns (width, height);
    const int contentHeight = columns.content.getHeight();

    // Gear and loop button.
    g.setColour (Colour (palette::windowFill).brighter (0.1f));
    g.fillRoundedRectangle (buttonBox (columns.gear, contentHeight), 6.0f);
    g.setFont (uiFont (16.0f));
    g.setColour (row.playing ? Colour (palette::text) : Colour (palette::mutedText));
    g.drawText (CUE_TEXT ("⚙"), columns.gear, juce::Justification::centred, false);

    g.setColour (row.loop ? Colour (palette::goGreen).withAlpha (0.25f) : Colour (palette::windowFill).brighter (0.1f));
    g.fillRoundedRectangle (buttonBox (columns.loop, contentHeight), 6.0f);
    paintLoopIcon (g, columns.loop, contentHeight, row.loop);

    paintGainBadge (g, columns.gain, contentHeight, row.gainDb);

    g.setFont (uiFont (13.0f, true));
    g.setColour (row.playing ? Colour (palette::goGreen) : Colour (palette::mutedText));
    g.drawText (juce::String (row.number), columns.number, juce::Justification::centredLeft, true);

    // The text area: warnings from its left, the progress bar from its bottom.
    auto text = columns.text;
    if (row.peakWarning)
    {
        paintPeakWarning (g, text.removeFromLeft (18), contentHeight);
        text.removeFromLeft (6);
    }
    if (row.missing)
        paintOfflineBadge (g, text, contentHeight);

    juce::Rectangle<int> progressArea;
    if (row.showProgress)
        progressArea = text.removeFromBottom (juce::jmin (contentHeight, 7));

    const int usable = text.getHeight();
    if (row.description.isNotEmpty())
    {
        // With a description the name takes the top 20 px and the description the rest after a 2
        // px gap: contentHeight 46 with a progress strip leaves 39, so the description sits at y
        // 30, 17 high.
        const int nameHeight = juce::jmin (usable, 20);
        const int rest = usable - nameHeight;
        const int gap = juce::jmin (rest, 2);
        paintNameLine (g, row, { text.getX(), 8, text.getWidth(), nameHeight });
        g.setFont (uiFont (14.5f, true));
        g.setColour (Colour (palette::accentBlue).brighter (0.35f));
        g.drawText (row.description, juce::Rectangle<int> (text.getX(), 8 + nameHeight + gap, text.getWidth(), rest - gap),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        paintNameLine (g, row, { text.getX(), (usable - 20) / 2 + 8, text.getWidth(), 20 });
    }

    paintTimeColumn (g, row, columns.time, contentHeight);

    if (row.showProgress)
    {
        // A 3 px bar around the strip's middle, as wide as the text area after the left cuts: a
        // strip at y 47 to 54 gives 49.5 to 52.5.
        const juce::Rectangle<float> bar { (float) text.getX(),
                                           (float) progressArea.getY() + (float) progressArea.getHeight() / 2.0f - 1.0f,
                                           (float) text.getWidth(), 3.0f };
        g.setColour (Colour (palette::windowFill).brighter (0.15f));
        g.fillRoundedRectangle (bar, 1.5f);
        g.setColour (Colour (palette::goGreen));
        // Progress is clamped to 0..1 first, so 0.25 on a 272 px bar fills 68 px.
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * juce::jlimit (0.0f, 1.0f, row.progress)), 1.5f);
    }
}
} // namespace cue
