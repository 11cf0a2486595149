/*
 * Draws the routing matrix as a row of blocks, one per zone, each with an on/off button, a gain
 * wheel, a speaker icon and a decaying level meter. A block holds only its zone's id and asks the
 * bar's describeZone for name, colour, state and stereo flag whenever it needs them. A zone with
 * no description is drawn in goneColour and its edits are dropped. Edits leave through the bar's
 * onRoutingChanged and onGainsChanged, and levels come in through the query taken from
 * levelsForZone. rebuild replaces every block and lays them out again.
 */
#include "ui/routing/MatrixBar.h"

#include "ui/common/CueLookAndFeel.h"

#include <cmath>

namespace cue
{
namespace
{
    // Levels at or below this, and NaN, draw no bar at all.
    constexpr float silentLevel = 0.00025f;
    // The meter's left end: anything at or under -48 dB is empty.
    constexpr float meterFloorDb = -48.0f;
    // The speaker icon's colour while the zone is switched off.
    constexpr juce::uint32 offIconColour = 0xff8a8d99;
} // namespace

//==============================================================================
MatrixZoneBlock::MatrixZoneBlock (MatrixBar& b, const juce::Uuid& z)
    : bar (b), zone (z), levelQuery (b.levelsForZone)
{
    // A click flips the toggle state before onClick runs, so switched already sees the new state.
    button.setClickingTogglesState (true);
    button.setWantsKeyboardFocus (false);
    button.onClick = [this] { switched(); };
    addAndMakeVisible (button);

    // Gain runs from -60 to +12 dB in 0.1 dB steps.
    wheel.setRange (-60.0, 12.0, 0.1);
    wheel.wheelStep = 0.1;
    wheel.shiftWheelStep = 1.0;
    wheel.setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 18);
    wheel.setTextValueSuffix (" dB");
    wheel.onValueChange = [this] { levelChanged(); };
    addAndMakeVisible (wheel);

    // The initial state is set without notification, so building a block sends no edits. A zone
    // already unknown here is marked gone at once, so the first tick does not redo the colours.
    if (const auto view = describe())
    {
        button.setButtonText (view->name);
        button.setToggleState (view->on, juce::dontSendNotification);
        wheel.setValue (view->gainDb, juce::dontSendNotification);
    }
    else
    {
        shownGone = true;
    }

    updateColours();
    startTimerHz (timerHz);
}

MatrixZoneBlock::~MatrixZoneBlock()
{
    // Stops the timer first, so no tick runs on a block that is being destroyed.
    stopTimer();
}

std::optional<ZoneBlockView> MatrixZoneBlock::describe() const
{
    // Nothing comes back both when the bar has no describeZone and when it knows no such zone;
    // every caller treats both cases as a gone zone.
    return bar.describeZone ? bar.describeZone (zone) : std::nullopt;
}

juce::Colour MatrixZoneBlock::currentColour() const
{
    const auto view = describe();
    return view ? view->colour : juce::Colour (goneColour);
}

void MatrixZoneBlock::switched()
{
    // A zone removed since the last rebuild takes no edit: the button goes back.
    if (! describe())
    {
        // The click has already flipped the state, so flipping it back undoes the click, and no
        // routing edit is sent.
        button.setToggleState (! button.getToggleState(), juce::dontSendNotification);
        updateColours();
        return;
    }

    updateColours();
    if (bar.onRoutingChanged)
        bar.onRoutingChanged (zone, button.getToggleState());
}

void MatrixZoneBlock::levelChanged()
{
    // A gone zone sends no gain edit.
    if (! describe())
        return;
    if (bar.onGainsChanged)
        bar.onGainsChanged (zone, wheel.getValue());
}

void MatrixZoneBlock::updateColours()
{
    const auto view = describe();
    const auto c = view ? view->colour : juce::Colour (goneColour);
    const bool on = button.getToggleState();

    // On shows the zone's colour solid and off a 20% tint. The label turns black on colours
    // brighter than 0.55 and white on darker ones, and the wheel's track is fainter while the zone
    // is off.
    button.setColour (juce::TextButton::buttonOnColourId, c);
    button.setColour (juce::TextButton::buttonColourId, c.withAlpha (0.2f));
    button.setColour (juce::TextButton::textColourOnId,
                      c.getPerceivedBrightness() > 0.55f ? juce::Colour (0xff000000) : juce::Colour (0xffffffff));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::text));
    wheel.setColour (juce::Slider::trackColourId, c.withAlpha (on ? 0.9f : 0.4f));
    wheel.setColour (juce::Slider::thumbColourId, c);
    repaint();
}

void MatrixZoneBlock::tick()
{
    // Without a level query both channels read as silence, so the meter decays to empty.
    float left = 0.0f, right = 0.0f;
    if (levelQuery)
        levelQuery (zone, left, right);

    // Compares the bars as drawn, in quarter pixels, before and after the decay, so a change too
    // small to see causes no repaint. For example, on a 98-pixel bar a level of 0.5 is 85.7 px,
    // which rounds to 343 quarter pixels.
    const float barWidth = (float) meterArea.getWidth() - 2.0f;
    const auto drawn = [barWidth] (float level) { return std::round (levelBarWidth (level, barWidth) * 4.0f); };
    const bool changed = drawn (leftLevel) != drawn (decay (leftLevel, left))
                      || drawn (rightLevel) != drawn (decay (rightLevel, right));
    leftLevel = decay (leftLevel, left);
    rightLevel = decay (rightLevel, right);

    // The zone may have gone since the last tick (the routing was read again).
    if (const bool gone = ! describe().has_value(); gone != shownGone)
    {
        shownGone = gone;
        updateColours();
    }

    // Only the meter is drawn again, and only when its bars move (a quarter pixel).
    if (changed)
        repaint (meterArea);
}

float MatrixZoneBlock::decay (float level, float peak) noexcept
{
    // The shown level shrinks by decayPerTick on each tick but jumps straight up to any higher
    // peak.
    return std::max (level * decayPerTick, peak);
}

float MatrixZoneBlock::levelBarWidth (float level, float barWidth) noexcept
{
    // Written as a negated comparison, so NaN also returns 0.
    if (! (level > silentLevel))
        return 0.0f;
    // Worked values on a 98-pixel bar: 0.5 is -6.02 dB, fraction (-6.02 + 48) / 48 = 0.875, width
    // 85.7. Next, 0.01 is -40 dB, fraction 0.167, width 16.3. Last, 0.001 is -60 dB, clamped to
    // -48, fraction 0, no bar.
    const float db = std::max (20.0f * std::log10 (level), meterFloorDb);
    const float fraction = juce::jlimit (0.0f, 1.0f, (db - meterFloorDb) / -meterFloorDb);
    if (fraction <= 0.0f)
        return 0.0f;
    // Any visible bar is at least 2 pixels wide, so a quiet signal still shows, but never wider
    // than the bar area, or 2 when the area is narrower.
    return std::min (std::max (fraction * barWidth, 2.0f), std::max (barWidth, 2.0f));
}

//==============================================================================
void MatrixZoneBlock::resized()
{
    // take never removes more than is left, so a block too short for all rows gets empty
    // rectangles at the bottom rather than overlapping ones. The full stack needs 26 + 4 + 22 + 4
    // + 10 = 66 pixels plus 10 of margin.
    auto inner = getLocalBounds().reduced (6, 5);
    const auto take = [&inner] (int wanted) { return inner.removeFromTop (std::min (wanted, inner.getHeight())); };

    auto firstRow = take (26);
    // The icon takes up to 22 pixels on the left, then comes a 4-pixel gap, and the button takes
    // the rest of the row.
    iconArea = firstRow.removeFromLeft (std::min (22, firstRow.getWidth()));
    firstRow.removeFromLeft (4);
    button.setBounds (firstRow);
    take (4);
    wheel.setBounds (take (22));
    take (4);
    meterArea = take (10);
}

void MatrixZoneBlock::paint (juce::Graphics& g)
{
    const auto view = describe();
    const auto c = view ? view->colour : juce::Colour (goneColour);

    // The background is the zone colour at 10%, or goneColour when the zone is gone.
    g.setColour (c.withAlpha (0.1f));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (2.0f), 6.0f);

    drawSpeakerIcon (g, c, button.getToggleState());
    // A gone zone is drawn as mono because view is empty.
    drawLevelBar (g, c, view && view->stereo);
}

juce::Path MatrixZoneBlock::speakerShape (juce::Rectangle<float> a)
{
    // Every point is a fraction of the area, so the shape scales with iconArea: a box from 5% to
    // 27% of the width and a cone reaching the middle, spanning 12% to 88% of the height.
    const float x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();
    juce::Path p;
    p.addRectangle (x + 0.05f * w, y + 0.36f * h, 0.22f * w, 0.28f * h);
    p.startNewSubPath (x + 0.27f * w, y + 0.36f * h);
    p.lineTo (x + 0.5f * w, y + 0.12f * h);
    p.lineTo (x + 0.5f * w, y + 0.88f * h);
    p.lineTo (x + 0.27f * w, y + 0.64f * h);
    p.closeSubPath();
    return p;
}

void MatrixZoneBlock::drawSpeakerIcon (juce::Graphics& g, juce::Colour c, bool on) const
{
    const auto a = iconArea.toFloat();
    const float x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();

    g.setColour (on ? c : juce::Colour (offIconColour));
    g.fillPath (speakerShape (a));

    if (on)
    {
        const float cx = x + 0.5f * w, cy = y + 0.5f * h;
        // Two arcs around the icon's centre, the second wider and taller, draw the waves of a
        // switched-on zone.
        for (const auto& [rx, ry] : { std::pair { 0.16f * w, 0.26f * h }, std::pair { 0.28f * w, 0.42f * h } })
        {
            juce::Path arc;
            // The framework measures angles clockwise from twelve o'clock; the arcs open
            // to the right of the cone, -0.7 to +0.7 rad around three o'clock.
            const float half = juce::MathConstants<float>::halfPi;
            arc.addCentredArc (cx, cy, rx, ry, 0.0f, half - 0.7f, half + 0.7f, true);
            g.setColour (c);
            g.strokePath (arc, juce::PathStrokeType (1.2f));
        }
    }
    else
    {
        // A switched-off zone gets a red slash across its icon.
        g.setColour (juce::Colour (palette::dangerRed));
        g.drawLine (x + 0.1f * w, y + 0.15f * h, x + 0.78f * w, y + 0.85f * h, 1.6f);
    }
}

void MatrixZoneBlock::drawLevelBar (juce::Graphics& g, juce::Colour c, bool stereo) const
{
    // A block too short for its meter row draws no meter.
    if (meterArea.isEmpty())
        return;

    const auto m = meterArea.toFloat();
    g.setColour (juce::Colour (0xff000000).withAlpha (0.3f));
    g.fillRoundedRectangle (m, 2.0f);

    const float barWidth = m.getWidth() - 2.0f;
    // Bars start one pixel in from the left edge; a width of 0 draws nothing, not even the 2-pixel
    // minimum.
    const auto drawBar = [&] (float level, float top, float height) {
        if (const float width = levelBarWidth (level, barWidth); width > 0.0f)
        {
            g.setColour (c.withAlpha (0.92f));
            g.fillRoundedRectangle (m.getX() + 1.0f, top, width, height, 2.0f);
        }
    };

    // Stereo splits the meter into left on top and right below; mono draws the left level over the
    // full height.
    if (stereo)
    {
        const float half = m.getHeight() / 2.0f;
        drawBar (leftLevel, m.getY() + 0.5f, half - 1.0f);
        drawBar (rightLevel, m.getY() + half + 0.5f, half - 1.0f);
    }
    else
    {
        drawBar (leftLevel, m.getY() + 1.0f, m.getHeight() - 2.0f);
    }
}

//==============================================================================
void MatrixBar::rebuild (const std::vector<juce::Uuid>& zones)
{
    // Clearing destroys the old blocks and stops their timers before blocks for the new zone list
    // are made, in its order.
    blocks.clear();
    for (const auto& z : zones)
    {
        blocks.push_back (std::make_unique<MatrixZoneBlock> (*this, z));
        addAndMakeVisible (*blocks.back());
    }
    // Lays out the new blocks at once, without waiting for a size change.
    resized();
}

MatrixZoneBlock* MatrixBar::getBlock (int index) const
{
    // An index out of range, negative included, gives nullptr.
    return juce::isPositiveAndBelow (index, (int) blocks.size()) ? blocks[(size_t) index].get() : nullptr;
}

std::vector<juce::Rectangle<int>> MatrixBar::layoutBlocks (int width, int height, int count)
{
    std::vector<juce::Rectangle<int>> bounds;
    // Blocks start 6 pixels from the left and keep 6 pixels clear at the right. Each is at most
    // blockWidth wide, placed 4 pixels from the top and 8 pixels shorter than the bar, with a gap
    // of up to 6 pixels after it.
    int x = 6;
    int remaining = std::max (0, width - 12);
    for (int i = 0; i < count; ++i)
    {
        // Once 39 pixels or fewer remain, this block and every later one get empty rectangles, so
        // the result still has one entry per block and the indices used in resized stay matched.
        if (remaining <= 39)
        {
            bounds.emplace_back();
            continue;
        }
        const int w = std::min (remaining, blockWidth);
        bounds.emplace_back (x, 4, w, std::max (0, height - 8));
        remaining -= w;
        const int gap = std::min (remaining, 6);
        remaining -= gap;
        x += w + gap;
    }
    return bounds;
}

void MatrixBar::resized()
{
    if (blocks.empty())
        return;
    const auto bounds = layoutBlocks (getWidth(), getHeight(), (int) blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i]->setBounds (bounds[i]);
}
} // namespace cue
