#pragma once

#include "ui/common/MasterMeter.h"
#include "ui/common/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** The player page's toolbar: the four list buttons, the play-mode button, the four
    toggles (move next, ducking, repeat all, reference tone), the master fader with its
    meter, and the cue count. It knows no model: the setters show a state without
    firing anything, the callbacks carry the operator's gestures. A control whose
    callback is empty is disabled (its feature is not there yet). Presses between the
    controls fall through to the parent.

    Message thread only. */
class PlayerToolbar : public juce::Component
{
public:
    PlayerToolbar();

    /** Where the controls go, in the parent's coordinates; the toolbar covers them all
        (nothing on the jingle page, where every rectangle is empty). */
    struct Layout
    {
        juce::Rectangle<int> addButton, removeButton, moveUpButton, moveDownButton, modeButton, moveNextToggle,
            duckToggle, repeatToggle, toneToggle, masterLabel, masterSlider, masterMeter, countLabel;
    };
    void place (const Layout& layout);

    //==============================================================================
    // State in (no notification).

    void setModeLook (const juce::String& text, juce::Colour buttonColour);
    void setCountText (const juce::String& text);
    /** Each toggle takes the state only when it differs. */
    void setMoveNext (bool on);
    void setDucking (bool on);
    void setRepeat (bool on);
    void setTone (bool on);
    void setMasterGainDb (double db);
    /** One tick of the master meter: the peaks since the last tick. */
    void pushMeterPeaks (float left, float right);

    //==============================================================================
    // Gestures out.

    std::function<void()> onAdd, onRemove, onMoveUp, onMoveDown, onMode;
    std::function<void (bool on)> onMoveNext, onDucking, onRepeat, onTone;
    std::function<void (double db)> onMasterGain;

    /** The tooltips in the current language (the mode and count texts come in through
        their setters). */
    void updateTexts();

    /** Enables each control whose callback is set; called after the callbacks change. */
    void updateEnablement();

private:
    GlyphButton addButton, removeButton, moveUpButton, moveDownButton;
    juce::TextButton modeButton;
    IconToggleButton moveNextToggle { 3 }, duckToggle { 0 }, repeatToggle { 1 }, toneToggle { 2 };
    juce::Label masterLabel;
    WheelSlider masterSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    MasterMeter masterMeter;
    juce::Label countLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerToolbar)
};
} // namespace cue
