#pragma once

#include "ui/dialogs/DialogParts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** The global fade dialog's content: a fade-in and a fade-out slider (0 to 10000 ms in
    steps of 10) under their captions. The setters show values without firing anything;
    moving a slider hands its value out at once.

    Message thread only. */
class GlobalFadeComponent : public dialogs::DialogContent
{
public:
    static constexpr int width = 380, height = 150;
    static constexpr double maximumMs = 10000.0, stepMs = 10.0;

    GlobalFadeComponent();

    void setFadeInMs (double ms);
    void setFadeOutMs (double ms);

    std::function<void (double ms)> onFadeInChanged, onFadeOutChanged;

    void resized() override;

private:
    juce::Label fadeInLabel, fadeOutLabel;
    juce::Slider fadeInSlider, fadeOutSlider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalFadeComponent)
};
} // namespace cue
