/*
 * Builds the ducking dialog's content from six slider row specs. Each control gesture sets the
 * changed flag and then calls its callback if one is set, while the setters update controls
 * without notification. A timer at refreshHz calls refresh, which pulls a Live snapshot through
 * readLive, keeps the switch in step and repaints only the meter bars whose drawn rectangles
 * moved. resized stacks the controls from the top and leaves the rest as meterArea, which
 * meterRows splits into two caption-and-bar rows for both paint and refresh. The destructor stops
 * the timer before reporting, so no refresh runs after onChanged.
 */
#include "ui/dialogs/DuckingDialog.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"

#include <cmath>

namespace cue
{
namespace
{
    constexpr juce::uint32 keyColour = palette::goGreen;
    constexpr juce::uint32 thresholdColour = palette::dangerRed;
    constexpr juce::uint32 reductionColour = palette::accentBlue;
} // namespace

DuckingComponent::DuckingComponent (const std::array<dialogs::SliderRowSpec, numRows>& rows)
{
    enableSwitch.setButtonText (CUE_TR ("Zapnout ducking (ztlumit hudbu při voiceoveru)"));
    enableSwitch.onClick = [this] {
        changed = true;
        if (onEnableClicked)
            onEnableClicked (enableSwitch.getToggleState());
    };
    addAndMakeVisible (enableSwitch);

    dialogs::styleCaption (inputTitle, CUE_TR ("VSTUPNÍ ZAŘÍZENÍ (odkud přijde hlas moderátora)"), 12.0f);
    addAndMakeVisible (inputTitle);

    keyInputChoice.setTextWhenNothingSelected (CUE_TR ("— bez vstupu —"));
    // setKeyInputs fills and selects without notification, so this runs only on a choice in the
    // box. Ids are item index plus one: id 3 reports item 2, and id 0 (nothing selected) is not
    // passed on.
    keyInputChoice.onChange = [this] {
        changed = true;
        if (onKeyInputChosen && keyInputChoice.getSelectedId() > 0)
            onKeyInputChosen (keyInputChoice.getSelectedId() - 1);
    };
    addAndMakeVisible (keyInputChoice);

    // i is captured by value, so each slider reports its own row number.
    for (int i = 0; i < numRows; ++i)
    {
        dialogs::styleCaption (labels[(size_t) i], rows[(size_t) i].label, 12.0f);
        addAndMakeVisible (labels[(size_t) i]);

        auto& slider = sliders[(size_t) i];
        dialogs::setUpSliderRow (slider, rows[(size_t) i], 78, 22);
        slider.onValueChange = [this, i] {
            changed = true;
            if (onRowMoved)
                onRowMoved (i, sliders[(size_t) i].getValue());
        };
        addAndMakeVisible (slider);
    }

    helpText.setText (CUE_TR ("Když hlas na klíčovém kanálu překročí práh, hudba se rychle stáhne. Po domluvení zůstane "
                              "stažená ještě po dobu DELAY (aby se moderátor stihl nadechnout a pokračovat) a teprve pak "
                              "se pomalu vrátí. Vstup i tato nastavení se ukládají spolu se show."),
                      juce::dontSendNotification);
    helpText.setFont (uiFont (12.0f));
    helpText.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    helpText.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (helpText);

    // paint fills the whole area with the surface colour, so nothing behind the component needs
    // drawing.
    setOpaque (true);
    setSize (width, height);
    startTimerHz (refreshHz);
}

DuckingComponent::~DuckingComponent()
{
    stopTimer();
    // Only after the timer is stopped, so onChanged sees no further refresh.
    if (changed && onChanged)
        onChanged();
}

//==============================================================================
void DuckingComponent::setSwitchOn (bool on)
{
    // Setting without notification leaves onClick and the changed flag alone, so following
    // readLive never counts as an edit.
    if (enableSwitch.getToggleState() != on)
        enableSwitch.setToggleState (on, juce::dontSendNotification);
}

void DuckingComponent::setKeyInputs (const juce::StringArray& itemTexts, int selectedIndex)
{
    keyInputChoice.clear (juce::dontSendNotification);
    for (int i = 0; i < itemTexts.size(); ++i)
        keyInputChoice.addItem (itemTexts[i], i + 1);
    // A selectedIndex of -1 gives id 0, which selects nothing and shows the "bez vstupu" text.
    keyInputChoice.setSelectedId (selectedIndex + 1, juce::dontSendNotification);
}

void DuckingComponent::setRowValue (int row, double value)
{
    // Row numbers outside 0..numRows-1 are ignored.
    if (juce::isPositiveAndBelow (row, numRows))
        sliders[(size_t) row].setValue (value, juce::dontSendNotification);
}

void DuckingComponent::refresh()
{
    if (readLive == nullptr)
        return;

    // The old snapshot is kept so each bar can compare its old and new pixel rectangles.
    const auto before = live;
    live = readLive();
    setSwitchOn (live.enabled);

    // Only a bar that would look different is drawn again: the meters run thirty times
    // a second for as long as the dialog is open.
    const auto rows = meterRows();
    const auto keyChanged = meterValueArea (rows.bars[0], before.keyLevel) != meterValueArea (rows.bars[0], live.keyLevel)
                         || thresholdMark (rows.bars[0], before.threshold) != thresholdMark (rows.bars[0], live.threshold);
    const auto reductionChanged = meterValueArea (rows.bars[1], before.gainReduction)
                               != meterValueArea (rows.bars[1], live.gainReduction);
    if (keyChanged)
        repaint (rows.bars[0].getSmallestIntegerContainer());
    if (reductionChanged)
        repaint (rows.bars[1].getSmallestIntegerContainer());
}

//==============================================================================
juce::Rectangle<float> DuckingComponent::meterValueArea (juce::Rectangle<float> bar, float fraction)
{
    // NaN or infinity counts as 0. Example: bar 300 wide, fraction 0.5 gives 150; fraction 0.001
    // gives 0.3, rounded to 0 and raised to 2, so a silent meter still shows a sliver.
    const float f = std::isfinite (fraction) ? juce::jlimit (0.0f, 1.0f, fraction) : 0.0f;
    return bar.withWidth (juce::jmax (std::round (f * bar.getWidth()), 2.0f));
}

juce::Rectangle<float> DuckingComponent::thresholdMark (juce::Rectangle<float> bar, float fraction)
{
    const float t = std::isfinite (fraction) ? juce::jlimit (0.0f, 1.0f, fraction) : 0.0f;
    // The 2 px mark sits just left of the rounded threshold position and is clamped into the bar.
    // Example: bar x 100, width 300; t 0.5 gives 249, t 1 gives 399, clamped to 398. The jmax
    // keeps the upper limit above the lower one for a bar under 2 px wide.
    const float x = juce::jlimit (bar.getX(), juce::jmax (bar.getX(), bar.getRight() - 2.0f),
                                  std::round (bar.getX() + t * bar.getWidth()) - 1.0f);
    return { x, bar.getY(), 2.0f, bar.getHeight() };
}

DuckingComponent::MeterRows DuckingComponent::meterRows() const
{
    const int x = meterArea.getX(), y = meterArea.getY(), w = meterArea.getWidth(), h = meterArea.getHeight();
    // Each half is inset 4 px at top and bottom, and jmax keeps heights at 0 or more. Example: h
    // 100 gives rows at y+4 and y+54, each 42 high. The caption column is 96 px, or the whole
    // width when that is narrower.
    const int half = h / 2;
    const int labelWidth = juce::jmin (juce::jmax (w, 0), 96);

    MeterRows rows;
    const juce::Rectangle<int> whole[] = { { x, y + 4, w, juce::jmax (half - 8, 0) },
                                           { x, y + half + 4, w, juce::jmax (h - half - 8, 0) } };
    for (int i = 0; i < 2; ++i)
    {
        auto row = whole[i];
        rows.captions[i] = row.removeFromLeft (labelWidth);
        rows.bars[i] = row.toFloat();
    }
    return rows;
}

void DuckingComponent::drawMeterBar (juce::Graphics& g, juce::Rectangle<float> bar, float fraction, juce::Colour colour) const
{
    g.setColour (juce::Colour (palette::windowFill).brighter (0.1f));
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (meterValueArea (bar, fraction), 3.0f);
}

void DuckingComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::darkSurface));

    // Under 8 px high, both insets leave no bar, so only the surface is drawn.
    if (meterArea.getHeight() < 8)
        return;

    const auto rows = meterRows();
    const juce::String captions[] = { CUE_TR ("Vstup (klíč)"), CUE_TR ("Stažení (GR)") };
    g.setFont (uiFont (11.5f, true));
    g.setColour (juce::Colour (palette::mutedText));
    for (int i = 0; i < 2; ++i)
        g.drawText (captions[i], rows.captions[i], juce::Justification::centredLeft);

    drawMeterBar (g, rows.bars[0], live.keyLevel, juce::Colour (keyColour));
    // Drawn after the key bar so the mark lies on top of it.
    g.setColour (juce::Colour (thresholdColour));
    g.fillRect (thresholdMark (rows.bars[0], live.threshold));

    drawMeterBar (g, rows.bars[1], live.gainReduction, juce::Colour (reductionColour));
}

void DuckingComponent::resized()
{
    auto area = getLocalBounds().reduced (16);
    enableSwitch.setBounds (area.removeFromTop (24));
    area.removeFromTop (10);
    inputTitle.setBounds (area.removeFromTop (15));
    keyInputChoice.setBounds (area.removeFromTop (26));
    area.removeFromTop (10);
    for (int i = 0; i < numRows; ++i)
    {
        labels[(size_t) i].setBounds (area.removeFromTop (15));
        sliders[(size_t) i].setBounds (area.removeFromTop (24));
        area.removeFromTop (6);
    }
    area.removeFromTop (4);
    helpText.setBounds (area.removeFromTop (44));
    area.removeFromTop (6);
    // Whatever remains below the help text becomes the meter area, so paint and refresh both take
    // their rows from it.
    meterArea = area;
}
} // namespace cue
