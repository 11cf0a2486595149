#pragma once

#include "ui/dialogs/DialogParts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace cue
{
/** The ducking dialog's content: the switch, the key-input choice, six slider rows, the
    help text and two live meters (key level with the threshold mark, gain reduction).
    It knows no show and no engine: the setters show values without firing anything,
    the callbacks carry the operator's gestures, and thirty times a second it asks
    readLive for what the switch and the meters show now.

    Every control reaction marks the dialog changed; the destructor stops the timer and
    then, when something was changed, calls onChanged. There is no cancel: every edit is
    in force at once.

    Message thread only. */
class DuckingComponent : public juce::Component,
                         private juce::Timer
{
public:
    static constexpr int width = 480, height = 565;
    static constexpr int numRows = 6;
    static constexpr int refreshHz = 30;

    /** The rows from the top: threshold, attack, delay, release, depth, key channel. */
    explicit DuckingComponent (const std::array<dialogs::SliderRowSpec, numRows>& rows);
    ~DuckingComponent() override;

    //==============================================================================
    // State in (no notification).

    /** The switch shows the ducking on or off (named apart from Component::setEnabled,
        which greys out the whole dialog). */
    void setSwitchOn (bool on);
    /** The choice's items in order (the first is "no input") and the one selected. */
    void setKeyInputs (const juce::StringArray& itemTexts, int selectedIndex);
    void setRowValue (int row, double value);

    /** What the switch and the meters show: fractions 0..1 of the bars' lengths. */
    struct Live
    {
        bool enabled = false;
        float keyLevel = 0.0f;
        float threshold = 0.0f;
        float gainReduction = 0.0f;
    };
    std::function<Live()> readLive;

    /** Asks readLive now (the timer does so thirty times a second): the switch follows
        when it differs, the meters repaint. */
    void refresh();

    //==============================================================================
    // Gestures out.

    std::function<void (bool on)> onEnableClicked;
    std::function<void (int itemIndex)> onKeyInputChosen;
    std::function<void (int row, double value)> onRowMoved;
    /** From the destructor, when any control reacted while the dialog was open. */
    std::function<void()> onChanged;

    bool hasChanged() const noexcept { return changed; }

    //==============================================================================
    /** Where the meters are drawn (set by the layout). */
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }

    /** The value part of a meter bar: the fraction of the bar's width, at least 2 px. */
    static juce::Rectangle<float> meterValueArea (juce::Rectangle<float> bar, float fraction);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override { refresh(); }
    void drawMeterBar (juce::Graphics&, juce::Rectangle<float> bar, float fraction, juce::Colour colour) const;

    /** The two meter rows (caption column and bar) inside the meter area. */
    struct MeterRows
    {
        juce::Rectangle<int> captions[2];
        juce::Rectangle<float> bars[2];
    };
    MeterRows meterRows() const;

    /** The threshold mark's place in the key bar. */
    static juce::Rectangle<float> thresholdMark (juce::Rectangle<float> bar, float fraction);

    bool changed = false;
    juce::ToggleButton enableSwitch;
    juce::Label inputTitle;
    juce::ComboBox keyInputChoice;
    std::array<juce::Label, numRows> labels;
    std::array<juce::Slider, numRows> sliders;
    juce::Label helpText;
    juce::Rectangle<int> meterArea;
    Live live;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuckingComponent)
};
} // namespace cue
