#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** The bottom line: the system monitor's text and the status banner. It knows no
    model; a click on the banner goes out through onBannerClicked, and the banner shows
    the pointing hand while it is clickable.

    Message thread only. */
class StatusLine : public juce::Component
{
public:
    StatusLine();
    ~StatusLine() override;

    /** Where the two labels go, in the parent's coordinates. */
    void place (juce::Rectangle<int> monitorBounds, juce::Rectangle<int> bannerBounds);

    void setMonitorText (const juce::String& text);
    void setBanner (const juce::String& text, juce::Colour colour, bool clickable);

    const juce::Label& getBannerLabel() const noexcept { return bannerLabel; }

    std::function<void()> onBannerClicked;

    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::Label monitorLabel, bannerLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLine)
};
} // namespace cue
