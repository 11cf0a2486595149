#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** The GO and STOP buttons, on both pages. They know no model: onGo and onStop carry
    the clicks, setGoEnabled and setStopEnabled show whether each can act on the page
    shown (the status timer decides).

    Message thread only. */
class TransportButtons : public juce::Component
{
public:
    TransportButtons();

    /** Where the two buttons go, in the parent's coordinates. */
    void place (juce::Rectangle<int> goBounds, juce::Rectangle<int> stopBounds);

    /** The tooltips in the current language. */
    void updateTexts();

    void setGoEnabled (bool enabled);
    void setStopEnabled (bool enabled);

    std::function<void()> onGo, onStop;

private:
    juce::TextButton goButton, stopButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportButtons)
};
} // namespace cue
