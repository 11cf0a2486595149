/*
 * Builds the global fade dialog's two caption-and-slider pairs from one shared slider spec and
 * stacks them top to bottom at a fixed size. Each slider forwards its value through whichever fade
 * callback is set when it moves.
 */
#include "ui/dialogs/GlobalFadeDialog.h"

#include "platform/Text.h"

namespace cue
{
GlobalFadeComponent::GlobalFadeComponent()
{
    // One spec serves both sliders, so the fade-in and fade-out ranges, step and " ms" suffix
    // cannot drift apart.
    const dialogs::SliderRowSpec row { {}, 0.0, maximumMs, stepMs, " ms", -1 };

    const auto setUp = [this, &row] (juce::Label& label, const juce::String& caption, juce::Slider& slider,
                                     std::function<void (double)>& callback) {
        dialogs::styleCaption (label, caption, 12.0f);
        addAndMakeVisible (label);
        dialogs::setUpSliderRow (slider, row, 74, 22);
        // The lambda holds references to the member slider and callback rather than copies, so a
        // callback assigned after construction is the one called.
        slider.onValueChange = [&slider, &callback] {
            if (callback)
                callback (slider.getValue());
        };
        addAndMakeVisible (slider);
    };
    setUp (fadeInLabel, CUE_TR ("Fade in"), fadeInSlider, onFadeInChanged);
    setUp (fadeOutLabel, CUE_TR ("Fade out"), fadeOutSlider, onFadeOutChanged);

    setSize (width, height);
}

void GlobalFadeComponent::setFadeInMs (double ms)  { fadeInSlider.setValue (ms, juce::dontSendNotification); }
void GlobalFadeComponent::setFadeOutMs (double ms) { fadeOutSlider.setValue (ms, juce::dontSendNotification); }

void GlobalFadeComponent::resized()
{
    // A 16-pixel caption, a 30-pixel slider, a 14-pixel gap, then the same again: 106 of the 118
    // pixels left inside the margins at the 150 height.
    auto area = getLocalBounds().reduced (16);
    fadeInLabel.setBounds (area.removeFromTop (16));
    fadeInSlider.setBounds (area.removeFromTop (30));
    area.removeFromTop (14);
    fadeOutLabel.setBounds (area.removeFromTop (16));
    fadeOutSlider.setBounds (area.removeFromTop (30));
}
} // namespace cue
