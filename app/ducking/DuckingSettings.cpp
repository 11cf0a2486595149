/*
 * Converts the ducking values between the show's globals, the dialog's six slider rows and the
 * engine's parameters, and builds the key-input choice and the meter fractions. The row ranges
 * come from one table indexed by DuckingRow, so the slider specs and the clamping on store share
 * the same bounds. DuckingController applies each gesture to the show and pushes it to the engine.
 * createDuckingComponent hands the controller to the component's callbacks, which keep it alive.
 */
#include "app/ducking/DuckingSettings.h"

#include "app/settings/SettingsStore.h"
#include "engine/AudioEngine.h"
#include "platform/Text.h"

#include <cmath>
#include <iterator>

namespace cue
{
namespace
{
    struct RowRange
    {
        double minimum, maximum, step;
    };

    /** The sliders' ranges and steps, in row order. */
    constexpr RowRange rowRanges[] = {
        { -60.0, 0.0, 0.5 }, { 1.0, 200.0, 1.0 }, { 0.0, 5.0, 0.1 }, { 50.0, 4000.0, 10.0 }, { -48.0, 0.0, 0.5 }, { 1.0, 16.0, 1.0 },
    };
    // Rows index this table by their enum value, so the table must list them in DuckingRow order.
    static_assert (std::size (rowRanges) == DuckingComponent::numRows);

    dialogs::SliderRowSpec rowSpec (DuckingRow row, const juce::String& caption, const char* suffix, int decimals)
    {
        const auto& r = rowRanges[(size_t) row];
        return { caption, r.minimum, r.maximum, r.step, suffix, decimals };
    }
} // namespace

std::array<dialogs::SliderRowSpec, DuckingComponent::numRows> duckingRowSpecs()
{
    return { {
        rowSpec (DuckingRow::threshold, CUE_TR ("THRESHOLD  (od jaké úrovně hlasu se spustí)"), " dB", -1),
        rowSpec (DuckingRow::attack, CUE_TR ("ATTACK  (jak rychle stáhnout)"), " ms", -1),
        rowSpec (DuckingRow::delay, CUE_TR ("DELAY  (jak dlouho držet staženo po domluvení)"), " s", 1),
        rowSpec (DuckingRow::release, CUE_TR ("RELEASE  (jak pomalu vrátit)"), " ms", -1),
        rowSpec (DuckingRow::depth, CUE_TR ("HLOUBKA  (o kolik stáhnout)"), " dB", -1),
        rowSpec (DuckingRow::keyChannel, CUE_TR ("KLÍČOVÝ KANÁL (který vstupní kanál nese hlas)"), "", 0),
    } };
}

double duckingSliderValue (DuckingRow row, const ShowGlobals& g)
{
    switch (row)
    {
        case DuckingRow::threshold:  return g.duckThresholdDb;
        case DuckingRow::attack:     return g.duckAttackMs;
        // Stored in milliseconds, shown in seconds: 1500 ms shows as 1.5.
        case DuckingRow::delay:      return g.duckDelayMs / 1000.0;
        case DuckingRow::release:    return g.duckReleaseMs;
        case DuckingRow::depth:      return g.duckDepthDb;
        // Stored from 0, shown from 1: channel 0 shows as 1.
        case DuckingRow::keyChannel: return (double) g.duckKeyChannel + 1.0;
    }
    // Reached only for a value outside the six rows, such as an int cast out of range.
    return 0.0;
}

bool storeDuckingSliderValue (DuckingRow row, double sliderValue, ShowGlobals& g)
{
    if (! std::isfinite (sliderValue))
        return false;

    const auto& range = rowRanges[(size_t) row];
    // Clamped before the unit change, so a threshold of -70 is stored as -60, and a delay of 9 s
    // is stored as 5000 ms.
    const double v = juce::jlimit (range.minimum, range.maximum, sliderValue);

    switch (row)
    {
        case DuckingRow::threshold:  g.duckThresholdDb = v; break;
        case DuckingRow::attack:     g.duckAttackMs = v; break;
        case DuckingRow::delay:      g.duckDelayMs = v * 1000.0; break;
        case DuckingRow::release:    g.duckReleaseMs = v; break;
        case DuckingRow::depth:      g.duckDepthDb = v; break;
        // Truncated after clamping to 1..16, so a slider value of 3.7 stores channel 2.
        case DuckingRow::keyChannel: g.duckKeyChannel = (int) std::trunc (v) - 1; break;
    }
    return true;
}

DuckingParameters duckingParametersOf (const ShowGlobals& g)
{
    // The fields go in positionally in DuckingParameters' member order, where the release comes
    // before the delay.
    return { g.duckEnabled, g.duckThresholdDb, g.duckAttackMs, g.duckReleaseMs, g.duckDelayMs, g.duckDepthDb,
             g.duckKeyChannel };
}

KeyInputList buildKeyInputList (const juce::StringArray& listedDevices, const juce::String& wanted)
{
    KeyInputList list;
    // Item 0 always pairs with an empty name, so names and itemTexts keep the same indices.
    list.itemTexts.add (CUE_TR ("— bez vstupu —"));
    list.names.add ({});

    for (const auto& name : listedDevices)
    {
        list.itemTexts.add (name);
        list.names.add (name);
    }

    if (wanted.isEmpty())
        list.selectedIndex = 0;
    else if (const int found = list.names.indexOf (wanted); found > 0)
        list.selectedIndex = found;
    else
    {
        list.itemTexts.add (wanted + CUE_TR (" (nepřipojeno)"));
        list.names.add (wanted);
        list.selectedIndex = list.names.size() - 1;
    }
    return list;
}

DuckingComponent::Live duckingMeterReading (bool enabled, double thresholdDb, const DuckingLevels& levels)
{
    // NaN or infinite readings show as 0.
    const auto clamp01 = [] (double v) { return std::isfinite (v) ? (float) juce::jlimit (0.0, 1.0, v) : 0.0f; };

    // -20 dB puts the mark at 0.1 of full scale; at -100 dB or below there is no mark.
    const double threshold = thresholdDb > -100.0 ? std::pow (10.0, thresholdDb / 20.0) : 0.0;
    const double gain = levels.duckGain;
    // A gain of 0.5 is about -6 dB and shows as 6/48 = 0.125. A gain of 0 or less floors at -60
    // dB, which clamp01 caps at 1.
    const double reductionDb = gain > 0.0 ? juce::jmax (20.0 * std::log10 (gain), -60.0) : -60.0;

    return { enabled, clamp01 (levels.keyLevel), clamp01 (threshold), clamp01 (-reductionDb / 48.0) };
}

//==============================================================================
DuckingController::DuckingController (ShowDocument& s, AudioEngine& e) : show (s), engine (e) {}

void DuckingController::showIn (DuckingComponent& component)
{
    component.setSwitchOn (show.global.duckEnabled);
    // The list is rebuilt from the engine's devices first, so chooseKeyInput later maps item
    // indices against this same list.
    const auto& list = fillKeyInputDevices();
    component.setKeyInputs (list.itemTexts, list.selectedIndex);
    for (int i = 0; i < DuckingComponent::numRows; ++i)
        component.setRowValue (i, duckingSliderValue ((DuckingRow) i, show.global));
}

void DuckingController::setEnabled (bool on)
{
    show.global.duckEnabled = on;
    pushToEngine();
}

void DuckingController::chooseKeyInput (int itemIndex)
{
    // Item 0 and anything not in the list: no key input is wanted.
    show.global.duckInputDevice = itemIndex > 0 ? keyInputs.names[itemIndex] : juce::String();
    // Only the key input is sent here; the ducking parameters stay as last pushed.
    engine.setDuckInputDevice (show.global.duckInputDevice);
}

void DuckingController::moveRow (DuckingRow row, double sliderValue)
{
    if (storeDuckingSliderValue (row, sliderValue, show.global))
        pushToEngine();
}

void DuckingController::pushToEngine()
{
    engine.setDuckingParameters (duckingParametersOf (show.global));
}

const KeyInputList& DuckingController::fillKeyInputDevices()
{
    keyInputs = buildKeyInputList (engine.listKeyInputDevices(), show.global.duckInputDevice);
    return keyInputs;
}

DuckingComponent::Live DuckingController::readLive() const
{
    return duckingMeterReading (show.global.duckEnabled, show.global.duckThresholdDb, engine.getDuckingLevels());
}

//==============================================================================
std::unique_ptr<DuckingComponent> createDuckingComponent (ShowDocument& show, AudioEngine& engine,
                                                          std::function<void()> onChanged)
{
    auto component = std::make_unique<DuckingComponent> (duckingRowSpecs());
    auto controller = std::make_shared<DuckingController> (show, engine);
    controller->showIn (*component);

    // The callbacks own the controller: it goes with the component.
    component->onEnableClicked = [controller] (bool on) { controller->setEnabled (on); };
    component->onKeyInputChosen = [controller] (int item) { controller->chooseKeyInput (item); };
    component->onRowMoved = [controller] (int row, double value) { controller->moveRow ((DuckingRow) row, value); };
    component->readLive = [controller] { return controller->readLive(); };
    component->onChanged = std::move (onChanged);

    component->refresh();
    // Pushed once at opening, so the engine matches the show even if no slider moves.
    controller->pushToEngine();
    return component;
}

void launchDuckingDialog (ShowDocument& show, AudioEngine& engine, std::function<void()> onChanged)
{
    dialogs::launchDialog (CUE_TR ("Ducking (voiceover)"), createDuckingComponent (show, engine, std::move (onChanged)),
                           false);
}

juce::Result switchDucking (ShowDocument& show, AudioEngine& engine, SettingsStore& settings, bool on)
{
    show.global.duckEnabled = on;
    // Only the engine's switch is set, not the other parameters. The show and the engine change
    // even if the save below fails.
    engine.setDuckingEnabled (on);
    settings.values().ducking.duckEnabled = on;
    return settings.save();
}
} // namespace cue
