#pragma once

#include "engine/DuckingState.h"
#include "model/ShowDocument.h"
#include "ui/dialogs/DuckingDialog.h"

#include <array>
#include <functional>
#include <memory>

namespace cue
{
class AudioEngine;
class SettingsStore;

//==============================================================================
// The values' ways between the show, the dialog's sliders and the engine: pure
// functions, so each rule is tested without a window.

/** The six slider rows of the ducking dialog, from the top. */
enum class DuckingRow
{
    threshold,
    attack,
    delay,
    release,
    depth,
    keyChannel
};

/** What each row's slider offers: caption (translated), range, step, suffix, decimals. */
std::array<dialogs::SliderRowSpec, DuckingComponent::numRows> duckingRowSpecs();

/** The slider value that shows a row's show value: the delay in seconds, the key
    channel counted from 1 (in double, so the largest stored channel cannot overflow). */
double duckingSliderValue (DuckingRow row, const ShowGlobals& global);

/** A slider value into the show: a value that is not finite changes nothing (false);
    any other is taken into the row's range first, then stored as the row stores it
    (the delay as milliseconds, the key channel truncated and counted from 0). */
bool storeDuckingSliderValue (DuckingRow row, double sliderValue, ShowGlobals& global);

/** The show's values as the engine's parameters. The engine's setters apply the bounds
    (attack and release at least 1 ms, hold at least 0, key channel at least 0, a value
    that is not a number the bound). */
DuckingParameters duckingParametersOf (const ShowGlobals& global);

/** The key-input choice: item 0 is "no input", each further item a device name; a
    wanted device that is not listed is added as its name with " (nepřipojeno)" so it
    stays selected. names[i] is the device behind item i (empty for item 0). */
struct KeyInputList
{
    juce::StringArray itemTexts;
    juce::StringArray names;
    int selectedIndex = 0;
};
KeyInputList buildKeyInputList (const juce::StringArray& listedDevices, const juce::String& wantedDevice);

/** The meters' fractions: the key level (linear, clamped), the threshold's mark
    (10^(dB/20), none at -100 dB or lower) and the gain reduction (dB of the duck gain,
    at most 60, over 48). */
DuckingComponent::Live duckingMeterReading (bool enabled, double thresholdDb, const DuckingLevels& levels);

//==============================================================================
/** The ducking dialog's logic on the show and the engine: every gesture changes the
    show's values in place and pushes them to the engine at once; the key-input choice
    sets the engine's key input.

    Message thread only. The pushes are relaxed stores into the engine's ducking record,
    which the clock thread reads once per block; readLive reads the detector's gain and
    key level, which the clock thread writes, the same way (a meter may show a value one
    block old). */
class DuckingController
{
public:
    DuckingController (ShowDocument& show, AudioEngine& engine);

    /** The show's values onto the component (without notification), the key-input
        list from the engine's devices included. */
    void showIn (DuckingComponent& component);

    void setEnabled (bool on);
    void chooseKeyInput (int itemIndex);
    void moveRow (DuckingRow row, double sliderValue);

    /** The show's ducking parameters into the engine (not the key input). */
    void pushToEngine();

    /** The key-input list for the show's wanted device, remembered for chooseKeyInput. */
    const KeyInputList& fillKeyInputDevices();

    DuckingComponent::Live readLive() const;

private:
    ShowDocument& show;
    AudioEngine& engine;
    KeyInputList keyInputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuckingController)
};

/** A ducking dialog's content on the show and the engine, with its controller (which
    lives as long as the component's callbacks), the parameters pushed once. onChanged
    runs when the dialog closes after a change. */
std::unique_ptr<DuckingComponent> createDuckingComponent (ShowDocument& show, AudioEngine& engine,
                                                          std::function<void()> onChanged);

/** Opens the ducking dialog ("Ducking (voiceover)") and returns at once. */
void launchDuckingDialog (ShowDocument& show, AudioEngine& engine, std::function<void()> onChanged);

/** The main window's ducking toggle: the show, the engine's switch and the saved
    ducking follow; the settings file is written (its result returned). */
juce::Result switchDucking (ShowDocument& show, AudioEngine& engine, SettingsStore& settings, bool on);
} // namespace cue
