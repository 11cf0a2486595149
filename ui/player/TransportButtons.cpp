#include "ui/player/TransportButtons.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/common/Placement.h"

namespace cue
{
TransportButtons::TransportButtons()
{
    setInterceptsMouseClicks (false, true);

    goButton.setButtonText ("GO");
    goButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::goGreen).withAlpha (0.92f));
    stopButton.setButtonText ("STOP");
    stopButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::dangerRed).withAlpha (0.88f));
    for (auto* b : { &goButton, &stopButton })
    {
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        b->setWantsKeyboardFocus (false); // space is GO's key, not a click on the focused button
        addAndMakeVisible (*b);
    }
    goButton.onClick = [this] {
        if (onGo)
            onGo();
    };
    stopButton.onClick = [this] {
        if (onStop)
            onStop();
    };
    updateTexts();
}

void TransportButtons::updateTexts()
{
    // "GO" and "STOP" stay as they are in every language; their tooltips do not.
    goButton.setTooltip (CUE_TR ("Spustí další skladbu. Klávesa: mezerník."));
    stopButton.setTooltip (CUE_TR ("Ukončí běžící skladbu s jejím fade-outem."));
}

void TransportButtons::place (juce::Rectangle<int> goBounds, juce::Rectangle<int> stopBounds)
{
    placePanel (*this, { { &goButton, goBounds }, { &stopButton, stopBounds } });
}

// The framework repaints a button whose state changed only; these run 20 times a second.
void TransportButtons::setGoEnabled (bool enabled)   { goButton.setEnabled (enabled); }
void TransportButtons::setStopEnabled (bool enabled) { stopButton.setEnabled (enabled); }
} // namespace cue
