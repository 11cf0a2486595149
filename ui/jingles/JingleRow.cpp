/*
 * Draws one jingle's row and writes the row's edits straight into the library's item. A JingleRow
 * is made once per list position and refilled by show(); its flag toggles and its zone tiles (one
 * per zone, made in the constructor) change the item found by id, then report through
 * onFlagsChanged or onRoutingChanged. updateState is fed at the panel's refresh rate and passes
 * level, progress and times to the tiles, the seek strip and the labels through the free helpers
 * here, repainting only when something visible changed. Mouse presses select the row, a double
 * click toggles playback, and a drag past a threshold reports container y values to the panel.
 */
#include "ui/jingles/JingleRow.h"

#include "jingles/JingleLibrary.h"
#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"

#include <cmath>

namespace cue
{
namespace
{
    constexpr juce::uint32 seekStripFill = 0xf21a1b22;
    constexpr juce::uint32 meterBackground = 0xff000000;
    constexpr float silentMeterLevel = 0.00025f;
    constexpr float meterFloorDb = -48.0f;

    // Labels ignore mouse clicks, so presses on them reach the row and can select it or start a
    // drag.
    void quietLabel (juce::Label& label, float fontHeight, bool bold, juce::uint32 colour,
                     juce::Justification justification = juce::Justification::centredLeft)
    {
        label.setFont (uiFont (fontHeight, bold));
        label.setColour (juce::Label::textColourId, juce::Colour (colour));
        label.setJustificationType (justification);
        label.setInterceptsMouseClicks (false, false);
        label.setMinimumHorizontalScale (1.0f);
    }

    // updateState runs ten times a second; leaving unchanged text alone avoids a repaint on every
    // call.
    void setTextIfChanged (juce::Label& label, const juce::String& text)
    {
        if (label.getText() != text)
            label.setText (text, juce::dontSendNotification);
    }
} // namespace

//==============================================================================
juce::String formatMinutesSeconds (double seconds)
{
    // Rounds to whole seconds; NaN, infinite, zero or negative input gives "0:00". Example: 125.4
    // s gives 125, "2:05"; 59.6 s gives 60, "1:00".
    const auto total = std::isfinite (seconds) && seconds > 0.0 ? (long long) std::llround (seconds) : 0LL;
    return juce::String (total / 60) + ":" + juce::String (total % 60).paddedLeft ('0', 2);
}

JingleTimeTexts describeJingleTime (bool active, float progress, double segmentSeconds)
{
    const double elapsed = (double) progress * segmentSeconds;
    const double remaining = std::max (segmentSeconds - elapsed, 0.0);

    // Idle: the whole segment length, no elapsed text and the normal colour.
    if (! active)
        return { formatMinutesSeconds (segmentSeconds), {}, juce::Colour (palette::text) };

    // Example: a 90 s segment at progress 0.9 has 81 s elapsed and 9 s left, so "-0:09" in red
    // with "1:21 / 1:30"; 15 s left would be orange.
    const auto colour = remaining < 10.0   ? juce::Colour (palette::dangerRed)
                        : remaining < 20.0 ? juce::Colours::orange
                                           : juce::Colour (palette::text);
    return { "-" + formatMinutesSeconds (remaining),
             formatMinutesSeconds (elapsed) + " / " + formatMinutesSeconds (segmentSeconds), colour };
}

float zoneTileLevel (bool active, bool zoneOn, double gainDb, float jingleLevel)
{
    if (! active || ! zoneOn)
        return 0.0f;
    // dB to linear amplitude; -100 dB or below counts as silence. Example: -6 dB gives about 0.50,
    // and a jingle level of 0.8 gives 0.40; +12 dB (about 3.98) with level 0.5 gives 1.99, held to
    // 1.
    const float gain = gainDb > -100.0 ? (float) std::pow (10.0, gainDb / 20.0) : 0.0f;
    return juce::jlimit (0.0f, 1.0f, gain * jingleLevel);
}

float zoneMeterFraction (float meterLevel)
{
    // The negated test also sends NaN to 0.
    if (! (meterLevel > silentMeterLevel))
        return 0.0f;
    // Maps -48 dB..0 dB onto 0..1. Example: level 0.1 is -20 dB, giving 28 / 48, about 0.58; level
    // 0.001 is -60 dB, held at -48, giving 0, so the tile draws no bar.
    const float db = std::max (20.0f * std::log10 (meterLevel), meterFloorDb);
    return juce::jlimit (0.0f, 1.0f, (db - meterFloorDb) / -meterFloorDb);
}

//==============================================================================
JingleRow::ZoneTile::ZoneTile (const MatrixZone& z) : zone (z.id), colour (z.colour)
{
    toggle.setButtonText (z.name);
    toggle.setClickingTogglesState (true);
    toggle.setWantsKeyboardFocus (false);
    toggle.setColour (juce::TextButton::buttonColourId, colour.withAlpha (0.18f));
    toggle.setColour (juce::TextButton::buttonOnColourId, colour);
    // The text on a lit toggle is black or white, whichever stands out against the zone's colour.
    toggle.setColour (juce::TextButton::textColourOnId, colour.getPerceivedBrightness() > 0.55f ? juce::Colour (0xff000000)
                                                                                                : juce::Colour (0xffffffff));
    toggle.setTooltip (CUE_TR ("Jingle hraje do této zóny"));
    // The argument tells sendChanged which control moved: true for the toggle, false for the gain
    // slider.
    toggle.onClick = [this] {
        if (onChange)
            onChange (true);
    };
    addAndMakeVisible (toggle);

    // A send's gain is kept between -40 and +12 dB in 0.1 dB steps.
    gainSlider.setRange (-40.0, 12.0, 0.1);
    gainSlider.setNumDecimalPlacesToDisplay (1);
    gainSlider.setTextValueSuffix (" dB");
    gainSlider.setValue (0.0, juce::dontSendNotification);
    // The value is drawn inside the bar and changed by dragging or the wheel; a text
    // field here would take the keyboard away from GO.
    gainSlider.setTextBoxIsEditable (false);
    gainSlider.setWantsKeyboardFocus (false);
    gainSlider.setColour (juce::Slider::trackColourId, colour.withAlpha (0.55f));
    gainSlider.setTooltip (CUE_TR ("Hlasitost jinglu v této zóně (dB) — kolečko po 0,1 dB"));
    gainSlider.onValueChange = [this] {
        if (onChange)
            onChange (false);
    };
    addAndMakeVisible (gainSlider);
}

void JingleRow::ZoneTile::setMeterLevel (float level)
{
    // Changes of 0.003 or less are ignored, and only the meter strip is repainted, which keeps the
    // 10 Hz refresh cheap.
    if (std::abs (level - meterLevel) <= 0.003f)
        return;
    meterLevel = level;
    repaint (meterArea);
}

void JingleRow::ZoneTile::paint (juce::Graphics& g)
{
    g.setColour (colour.withAlpha (0.12f));
    g.fillRoundedRectangle (getLocalBounds().reduced (1).toFloat(), 6.0f);

    const auto meter = meterArea.toFloat();
    g.setColour (juce::Colour (meterBackground).withAlpha (0.3f));
    g.fillRoundedRectangle (meter, 2.0f);

    if (const float fraction = zoneMeterFraction (meterLevel); fraction > 0.0f)
    {
        g.setColour (colour.withAlpha (0.92f));
        const auto inner = meter.reduced (1.0f);
        // A bar that shows at all is at least 2 pixels wide.
        g.fillRoundedRectangle (inner.withWidth (std::max ((meter.getWidth() - 2.0f) * fraction, 2.0f)), 2.0f);
    }
}

void JingleRow::ZoneTile::resized()
{
    auto inner = getLocalBounds().reduced (5, 4);
    // Each band gets what it asks for or what is left, so a short tile never receives a negative
    // height.
    const auto take = [&inner] (int wanted) { return inner.removeFromTop (std::min (wanted, inner.getHeight())); };

    toggle.setBounds (take (24));
    take (4);
    gainSlider.setBounds (take (20));
    take (4);
    meterArea = take (9);
}

//==============================================================================
JingleRow::SeekStrip::SeekStrip() = default;

void JingleRow::SeekStrip::setProgress (float fraction)
{
    // Changes of 0.001 or less cause no repaint.
    if (std::abs (fraction - progress) <= 0.001f)
        return;
    progress = fraction;
    repaint();
}

void JingleRow::SeekStrip::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (seekStripFill));
    if (progress > 0.0f)
    {
        g.setColour (juce::Colour (palette::accentBlue));
        g.fillRect (0.0f, 0.0f, (float) getWidth() * progress, (float) getHeight());
    }
}

void JingleRow::SeekStrip::mouseDown (const juce::MouseEvent& e) { seekTo (e.position.x); }
void JingleRow::SeekStrip::mouseDrag (const juce::MouseEvent& e) { seekTo (e.position.x); }

void JingleRow::SeekStrip::seekTo (float x)
{
    if (getWidth() <= 0 || ! onSeek)
        return;
    // The click's x as a fraction of the width, held to 0..1. Example: x = 150 on a 300-pixel
    // strip seeks to 0.5.
    onSeek (juce::jlimit (0.0f, 1.0f, x / (float) getWidth()));
}

//==============================================================================
JingleRow::JingleRow (JingleLibrary& lib, const MatrixConfig& zones) : library (lib), seekStrip (std::make_unique<SeekStrip>())
{
    playButton.setButtonText (CUE_TEXT ("▶"));
    playButton.setTooltip (CUE_TR ("Play / pauza"));
    stopButton.setButtonText (CUE_TEXT ("■"));
    stopButton.setTooltip (CUE_TR ("Stop tohoto jinglu (s krátkým fade-outem)"));
    stopButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::dangerRed).withAlpha (0.55f));

    editButton.vectorGlyph = 1;
    removeButton.vectorGlyph = 2;
    removeButton.hasCustomColours = true;
    removeButton.customFill = juce::Colour (palette::dangerRed);
    removeButton.customInk = juce::Colour (0xffffffff);

    loopToggle.setTooltip (CUE_TR ("Loop — hrát dokola"));
    duckToggle.setTooltip (CUE_TR ("Ducking: dokud jingle hraje, hudba se ztlumí"));
    exclusiveToggle.setTooltip (CUE_TR ("Exclusive: spuštění ukončí všechny ostatní hrající jingly"));
    stopPlayerToggle.setTooltip (CUE_TR ("Po spuštění zastaví hlavní přehrávač (jako STOP)"));

    // Play, stop and edit select the row before acting, so the selection follows the jingle acted
    // on; remove does not select.
    playButton.onClick = [this] {
        call (onSelect);
        call (onToggle);
    };
    stopButton.onClick = [this] {
        call (onSelect);
        call (onStop);
    };
    editButton.onClick = [this] {
        call (onSelect);
        call (onEdit);
    };
    removeButton.onClick = [this] { call (onRemove); };

    for (auto* b : std::initializer_list<juce::Button*> { &playButton, &stopButton, &editButton, &removeButton, &loopToggle,
                                                          &duckToggle, &exclusiveToggle, &stopPlayerToggle })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    for (auto flag : { Flag::loop, Flag::duck, Flag::exclusive, Flag::stopPlayer })
    {
        auto& toggle = getFlagToggle (flag);
        // The lambda holds the toggle by reference; it is a member, so it lives as long as the
        // row.
        toggle.onClick = [this, flag, &toggle] { flagClicked (flag, toggle); };
    }

    quietLabel (titleLabel, 14.0f, true, palette::text);
    quietLabel (fileLabel, 11.0f, false, palette::mutedText);
    quietLabel (timeLabel, 17.0f, true, palette::text, juce::Justification::centredRight);
    quietLabel (segmentLabel, 11.0f, false, palette::mutedText, juce::Justification::centredRight);
    for (auto* l : { &titleLabel, &fileLabel, &timeLabel, &segmentLabel })
        addAndMakeVisible (l);

    // Tiles are made only here, from the zones as they are now; the panel discards its rows when
    // the zones change.
    for (const auto& zone : zones.zones)
    {
        auto* tile = zoneTiles.add (std::make_unique<ZoneTile> (zone));
        tile->onChange = [this, tile] (bool switched) { sendChanged (*tile, switched); };
        addAndMakeVisible (tile);
    }

    seekStrip->onSeek = [this] (float fraction) {
        if (onSeek)
            onSeek (fraction);
    };
    addAndMakeVisible (*seekStrip);
}

JingleRow::~JingleRow() = default;

juce::Button& JingleRow::getFlagToggle (Flag flag) noexcept
{
    switch (flag)
    {
        case Flag::loop:       return loopToggle;
        case Flag::duck:       return duckToggle;
        case Flag::exclusive:  return exclusiveToggle;
        case Flag::stopPlayer: break;
    }
    return stopPlayerToggle;
}

void JingleRow::show (const JingleItem& item)
{
    id = item.id;
    // A row refilled while dragging ends that drag, so a later mouse up drops nothing.
    dragging = false;
    titleLabel.setText (item.title(), juce::dontSendNotification);
    // A jingle just added, or given another file, plays nothing until its file is
    // decoded; the row says so.
    const auto fileName = item.file.getFileName();
    // While the library still waits for the jingle's audio, the file name carries a decoding note.
    fileLabel.setText (library.isAwaitingAudio (item.id) ? fileName + "  " + CUE_TR ("(dekóduji…)") : fileName,
                       juce::dontSendNotification);

    loopToggle.setToggleState (item.loop, juce::dontSendNotification);
    duckToggle.setToggleState (item.duck, juce::dontSendNotification);
    exclusiveToggle.setToggleState (item.exclusive, juce::dontSendNotification);
    stopPlayerToggle.setToggleState (item.stopPlayer, juce::dontSendNotification);

    for (auto* tile : zoneTiles)
    {
        const MatrixSend* send = nullptr;
        // The first send whose zone matches the tile's; a zone without a send shows as off at 0
        // dB.
        for (const auto& s : item.sends)
            if (s.zone == tile->getZone())
            {
                send = &s;
                break;
            }
        tile->getToggle().setToggleState (send != nullptr && send->on, juce::dontSendNotification);
        tile->getGainSlider().setValue (send != nullptr ? send->gainDb : 0.0, juce::dontSendNotification);
    }
}

void JingleRow::flagClicked (Flag flag, juce::Button& toggle)
{
    auto* item = library.find (id);
    // The click has already flipped the toggle; with the jingle gone it is flipped back and
    // nothing is reported.
    if (item == nullptr)
    {
        toggle.setToggleState (! toggle.getToggleState(), juce::dontSendNotification);
        return;
    }

    const bool on = toggle.getToggleState();
    switch (flag)
    {
        // Writes straight into the library's item through the pointer from find(), before the
        // callback reports it.
        case Flag::loop:       item->loop = on; break;
        case Flag::duck:       item->duck = on; break;
        case Flag::exclusive:  item->exclusive = on; break;
        case Flag::stopPlayer: item->stopPlayer = on; break;
    }
    call (onFlagsChanged);
}

void JingleRow::sendChanged (ZoneTile& tile, bool switched)
{
    auto* item = library.find (id);
    if (item == nullptr)
    {
        // With the jingle gone only a toggle click is undone; a moved gain slider keeps its
        // position until the next show().
        if (switched)
            tile.getToggle().setToggleState (! tile.getToggle().getToggleState(), juce::dontSendNotification);
        return;
    }

    auto& send = item->sendFor (tile.getZone());
    if (switched)
        send.on = tile.getToggle().getToggleState();
    else
        send.gainDb = tile.getGainSlider().getValue();
    call (onRoutingChanged);
}

//==============================================================================
void JingleRow::updateState (bool nowActive, float progress, double segmentSeconds, bool nowSelected, float level, bool nowPaused)
{
    for (auto* tile : zoneTiles)
        tile->setMeterLevel (zoneTileLevel (nowActive, tile->getToggle().getToggleState(), tile->getGainSlider().getValue(), level));

    const auto texts = describeJingleTime (nowActive, progress, segmentSeconds);
    // Compared before the label is set, since setTextIfChanged would make them equal.
    const bool timeChanged = timeLabel.getText() != texts.time;
    setTextIfChanged (timeLabel, texts.time);
    setTextIfChanged (segmentLabel, texts.segment);
    if (timeLabel.findColour (juce::Label::textColourId) != texts.timeColour)
        timeLabel.setColour (juce::Label::textColourId, texts.timeColour);

    seekStrip->setProgress (progress);

    // A change in playing, selection or pause redraws the whole row, because paint draws the
    // selection tint and the playing stripe.
    if (nowActive != active || nowSelected != selected || nowPaused != paused)
    {
        active = nowActive;
        selected = nowSelected;
        paused = nowPaused;
        // The button shows "II" only while the jingle plays and is not paused.
        playButton.setButtonText (! active || paused ? CUE_TEXT ("▶") : juce::String ("II"));
        repaint();
    }
    else if (timeChanged)
    {
        repaint();
    }
}

//==============================================================================
void JingleRow::paint (juce::Graphics& g)
{
    const auto shape = juce::Rectangle<float> (0.0f, 1.0f, (float) getWidth(), (float) getHeight() - 2.0f);
    g.setColour (juce::Colour (palette::darkSurface));
    g.fillRoundedRectangle (shape, 5.0f);

    if (selected)
    {
        g.setColour (juce::Colour (palette::accentBlue).withAlpha (0.2f));
        g.fillRoundedRectangle (shape, 5.0f);
        g.setColour (juce::Colour (palette::accentBlue));
        g.drawRoundedRectangle (shape.reduced (0.5f), 5.0f, 1.5f);
    }

    if (active)
    {
        // A 3-pixel stripe at the left edge marks a playing jingle, orange while paused.
        g.setColour (paused ? juce::Colours::orange : juce::Colour (palette::accentBlue));
        g.fillRoundedRectangle (shape.withWidth (3.0f), 1.5f);
    }
}

void JingleRow::resized()
{
    auto content = getLocalBounds().reduced (6, 3);

    // From the bottom up: the 5-pixel seek strip, a 2-pixel gap, the 70-pixel zone band, a 3-pixel
    // gap; what is left becomes the top band.
    seekStrip->setBounds (content.removeFromBottom (5).reduced (2, 0));
    content.removeFromBottom (2);

    // The zone tiles, left to right; the last ones shrink when the width runs out.
    auto band = content.removeFromBottom (70);
    const int n = zoneTiles.size();
    if (n > 0)
    {
        // Example: a 600-pixel band with three tiles gives (600 - 16) / 3 = 194, held to 190; a
        // 300-pixel band gives 94, raised to 120, so the third tile gets the remaining 44 pixels,
        // and any tile beyond the band's right edge gets width 0.
        const int wanted = juce::jlimit (120, 190, (band.getWidth() - 8 * (n - 1)) / n);
        int x = band.getX();
        for (auto* tile : zoneTiles)
        {
            const int width = juce::jlimit (0, wanted, band.getRight() - x);
            tile->setBounds (x, band.getY(), width, band.getHeight());
            x += width + 8;
        }
    }
    content.removeFromBottom (3);

    // The top band: buttons on the left, toggles and times on the right, the title between.
    const int h = content.getHeight();
    auto top = content;
    playButton.setBounds (top.getX(), top.getY() + 5, 30, std::max (h - 10, 0));
    stopButton.setBounds (top.getX() + 34, top.getY() + 5, 30, std::max (h - 10, 0));
    top.removeFromLeft (30 + 4 + 30 + 8);

    // The flag toggles and the edit and remove buttons are squares the height of the top band less
    // 6, but at least 16 pixels, placed from the right edge inwards.
    const int side = std::max (h - 6, 16);
    const auto square = [&top, side] (int gapBefore) {
        top.removeFromRight (gapBefore);
        auto r = top.removeFromRight (side);
        return r.withSizeKeepingCentre (side, side);
    };
    removeButton.setBounds (square (0));
    editButton.setBounds (square (5));
    stopPlayerToggle.setBounds (square (6));
    exclusiveToggle.setBounds (square (4));
    duckToggle.setBounds (square (4));
    loopToggle.setBounds (square (4));

    top.removeFromRight (10);
    auto times = top.removeFromRight (110);
    timeLabel.setBounds (times.removeFromTop (26));
    segmentLabel.setBounds (times);
    top.removeFromRight (6);

    titleLabel.setBounds (top.removeFromTop (h / 2 + 3));
    fileLabel.setBounds (top);
}

//==============================================================================
int JingleRow::yInParent (const juce::MouseEvent& e)
{
    // The row's top added to the y inside the row gives container coordinates, the ones
    // jingleDropIndex expects.
    return e.getEventRelativeTo (this).getPosition().y + getY();
}

void JingleRow::mouseDown (const juce::MouseEvent&)
{
    dragging = false;
    call (onSelect);
}

void JingleRow::mouseDoubleClick (const juce::MouseEvent&) { call (onToggle); }

void JingleRow::mouseDrag (const juce::MouseEvent& e)
{
    // A press becomes a drag only once the mouse has moved more than dragThreshold; after that
    // every move is reported.
    if (! dragging && e.getDistanceFromDragStart() <= dragThreshold)
        return;
    dragging = true;
    if (onDragMove)
        onDragMove (yInParent (e));
}

void JingleRow::mouseUp (const juce::MouseEvent& e)
{
    // A plain click, with no drag, drops nothing.
    if (! dragging)
        return;
    dragging = false;
    if (onDragDrop)
        onDragDrop (yInParent (e));
}
} // namespace cue
