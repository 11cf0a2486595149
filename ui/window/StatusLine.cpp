/*
 * Builds the bottom strip from two labels styled alike and places them through placePanel. The
 * setters change text without notification, and a mouse press on the banner label becomes
 * onBannerClicked.
 */
#include "ui/window/StatusLine.h"

#include "ui/common/CueLookAndFeel.h"
#include "ui/common/Placement.h"

namespace cue
{
StatusLine::StatusLine()
{
    // The strip ignores presses on its own background, so they reach the parent, while its labels
    // still receive theirs.
    setInterceptsMouseClicks (false, true);

    for (auto* l : { &monitorLabel, &bannerLabel })
    {
        l->setColour (juce::Label::backgroundColourId, juce::Colour (palette::darkSurface));
        l->setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
        l->setFont (uiFont (12.0f));
        l->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*l);
    }
    bannerLabel.setMinimumHorizontalScale (0.75f);
    // The banner label's presses reach mouseDown here through this listener, which the destructor
    // removes again before the label is torn down.
    bannerLabel.addMouseListener (this, false);
}

StatusLine::~StatusLine()
{
    bannerLabel.removeMouseListener (this);
}

void StatusLine::place (juce::Rectangle<int> monitorBounds, juce::Rectangle<int> bannerBounds)
{
    placePanel (*this, { { &monitorLabel, monitorBounds }, { &bannerLabel, bannerBounds } });
}

void StatusLine::setMonitorText (const juce::String& text)
{
    monitorLabel.setText (text, juce::dontSendNotification);
}

void StatusLine::setBanner (const juce::String& text, juce::Colour colour, bool clickable)
{
    bannerLabel.setColour (juce::Label::textColourId, colour);
    bannerLabel.setText (text, juce::dontSendNotification);
    bannerLabel.setMouseCursor (clickable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void StatusLine::mouseDown (const juce::MouseEvent& e)
{
    // Only the banner has this listener, so only its presses arrive. The callback fires whenever
    // it is set: clickable changes only the cursor.
    if (e.eventComponent == &bannerLabel && onBannerClicked)
        onBannerClicked();
}
} // namespace cue
