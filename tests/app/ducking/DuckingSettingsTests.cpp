/*
 * Checks, without a window or a running engine, the functions behind the ducking and fade
 * controls: the conversion between show values and slider units, the clamping that each row and
 * each engine setter applies, the key input list, the meter fractions, the on/off switch, and how
 * the settings file treats non-finite values. The fixture takes the show, engine, settings and
 * file from one AppServicesKit whose settings live at a temporary path, so switchDucking and the
 * SettingsStore calls write a real XML file that the tests parse back. Non-finite input is fed in
 * throughout, and each test expects either the previous value kept, a default, or a clamp to a
 * finite bound.
 */
#include "app/ducking/DuckingSettings.h"
#include "app/ducking/GlobalFades.h"
#include "app/settings/SettingsStore.h"
#include "engine/AudioEngine.h"
#include "platform/Text.h"

#include "support/AppServicesKit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace cue
{
namespace
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    struct DuckingSettingsTest : test::IsolatedTest
    {
        // The engine is never started: the parameters and levels work without a clock.
        test::AppServicesKit kit { temp.file ("settings/app.xml") };
        ShowDocument& show = kit.show;
        AudioEngine& engine = kit.engine;
        SettingsStore& settings = kit.settings;
        const juce::File& file = kit.file;
    };
} // namespace

TEST_F (DuckingSettingsTest, ShowValuesReachTheEngineThroughTheSettersBoundsFromTheDialogAndFromAShow)
{
    // Both ways in, the dialog's push and the one after a show is opened, give the same.
    const std::pair<const char*, std::function<void()>> pushes[] = {
        { "dialog", [this] { DuckingController (show, engine).pushToEngine(); } },
        { "show", [this] { applyShowDuckingToEngine (show.global, engine); } },
    };

    // One field set on the show, a way to read its engine parameter back, and the value expected
    // after the push.
    struct Case
    {
        const char* what;
        std::function<void (ShowGlobals&)> set;
        std::function<double (const DuckingParameters&)> read;
        double expected;
    };
    // Expected clamps: attack and release at least 1 ms, a NaN attack becomes 1 ms, the delay at
    // least 0 ms as the engine's hold, the key channel at least 0, the threshold within -120..24
    // dB and the depth within -100..0 dB. Values inside these ranges pass unchanged.
    const Case cases[] = {
        { "attack 0.5 ms", [] (ShowGlobals& g) { g.duckAttackMs = 0.5; }, [] (auto& p) { return p.attackMs; }, 1.0 },
        { "attack NaN", [] (ShowGlobals& g) { g.duckAttackMs = nan; }, [] (auto& p) { return p.attackMs; }, 1.0 },
        { "attack 1 ms", [] (ShowGlobals& g) { g.duckAttackMs = 1.0; }, [] (auto& p) { return p.attackMs; }, 1.0 },
        { "release 0", [] (ShowGlobals& g) { g.duckReleaseMs = 0.0; }, [] (auto& p) { return p.releaseMs; }, 1.0 },
        { "delay -20", [] (ShowGlobals& g) { g.duckDelayMs = -20.0; }, [] (auto& p) { return p.holdMs; }, 0.0 },
        { "delay 1500", [] (ShowGlobals& g) { g.duckDelayMs = 1500.0; }, [] (auto& p) { return p.holdMs; }, 1500.0 },
        { "key -3", [] (ShowGlobals& g) { g.duckKeyChannel = -3; }, [] (auto& p) { return (double) p.keyChannel; }, 0.0 },
        { "key 5", [] (ShowGlobals& g) { g.duckKeyChannel = 5; }, [] (auto& p) { return (double) p.keyChannel; }, 5.0 },
        { "threshold +inf", [] (ShowGlobals& g) { g.duckThresholdDb = inf; }, [] (auto& p) { return p.thresholdDb; }, 24.0 },
        { "threshold -inf", [] (ShowGlobals& g) { g.duckThresholdDb = -inf; }, [] (auto& p) { return p.thresholdDb; }, -120.0 },
        { "depth +inf", [] (ShowGlobals& g) { g.duckDepthDb = inf; }, [] (auto& p) { return p.depthDb; }, 0.0 },
        { "depth -inf", [] (ShowGlobals& g) { g.duckDepthDb = -inf; }, [] (auto& p) { return p.depthDb; }, -100.0 },
        { "depth -24", [] (ShowGlobals& g) { g.duckDepthDb = -24.0; }, [] (auto& p) { return p.depthDb; }, -24.0 },
        { "enabled", [] (ShowGlobals& g) { g.duckEnabled = true; }, [] (auto& p) { return p.enabled ? 1.0 : 0.0; }, 1.0 },
    };

    for (const auto& [how, push] : pushes)
    {
        for (const auto& c : cases)
        {
            // Each case starts from default globals, so only the field under test differs.
            show.global = ShowGlobals();
            // The engine is preloaded with values no case expects, so a push that left a field
            // untouched would fail the check.
            engine.setDuckingParameters ({ false, 7.0, 77.0, 777.0, 7777.0, -7.0, 7 });
            c.set (show.global);
            push();
            const auto p = engine.getDuckingParameters();
            EXPECT_DOUBLE_EQ (c.read (p), c.expected) << how << ": " << c.what;
            // Besides the field under test, every floating-point parameter must be finite after
            // either push.
            EXPECT_TRUE (std::isfinite (p.thresholdDb) && std::isfinite (p.attackMs) && std::isfinite (p.releaseMs)
                         && std::isfinite (p.holdMs) && std::isfinite (p.depthDb))
                << how << ": " << c.what;
        }
    }
}

TEST (DuckingSliders, ShowValuesAndSliderValuesConvertAsEachRowStoresThem)
{
    ShowGlobals g;
    // 2500 ms reads as 2.5 s on the delay slider.
    g.duckDelayMs = 2500.0;
    g.duckKeyChannel = std::numeric_limits<int>::max();
    EXPECT_DOUBLE_EQ (duckingSliderValue (DuckingRow::delay, g), 2.5);
    // The key slider shows the channel + 1; at INT_MAX that is 2147483648, which fits in a double
    // where int arithmetic would overflow.
    EXPECT_DOUBLE_EQ (duckingSliderValue (DuckingRow::keyChannel, g), 2147483648.0) << "+1 without overflow";

    struct Case
    {
        DuckingRow row;
        double sliderValue;
        std::function<double (const ShowGlobals&)> stored;
        double expected;
    };
    const auto threshold = [] (const ShowGlobals& s) { return s.duckThresholdDb; };
    const auto attack = [] (const ShowGlobals& s) { return s.duckAttackMs; };
    const auto delay = [] (const ShowGlobals& s) { return s.duckDelayMs; };
    const auto release = [] (const ShowGlobals& s) { return s.duckReleaseMs; };
    const auto depth = [] (const ShowGlobals& s) { return s.duckDepthDb; };
    const auto key = [] (const ShowGlobals& s) { return (double) s.duckKeyChannel; };
    // Expected per row: the key channel is truncated, clamped to the slider's end and stored
    // counted from 0 (1e12 → 16 → 15); the delay goes from seconds to ms, capped at 5000; the
    // threshold is at least -60; the attack at least 1; the release at most 4000; the depth at
    // most 0.
    const Case cases[] = {
        { DuckingRow::keyChannel, 3.0, key, 2.0 },
        { DuckingRow::keyChannel, 3.9, key, 2.0 },      // truncated
        { DuckingRow::keyChannel, 1.0e12, key, 15.0 },  // the range's end, then counted from 0
        { DuckingRow::keyChannel, -5.0, key, 0.0 },
        { DuckingRow::delay, 1.5, delay, 1500.0 },
        { DuckingRow::delay, 9.0, delay, 5000.0 },
        { DuckingRow::threshold, -12.5, threshold, -12.5 },
        { DuckingRow::threshold, -80.0, threshold, -60.0 },
        { DuckingRow::attack, 1.0, attack, 1.0 },
        { DuckingRow::attack, 0.0, attack, 1.0 },
        { DuckingRow::release, 1.0e9, release, 4000.0 },
        { DuckingRow::depth, 3.0, depth, 0.0 },
        { DuckingRow::depth, -48.0, depth, -48.0 },
    };
    for (const auto& c : cases)
    {
        ShowGlobals s;
        EXPECT_TRUE (storeDuckingSliderValue (c.row, c.sliderValue, s));
        EXPECT_DOUBLE_EQ (c.stored (s), c.expected) << "row " << (int) c.row << " at " << c.sliderValue;
    }

    // A value that is not finite stores nothing.
    for (int row = 0; row < DuckingComponent::numRows; ++row)
    {
        // Each of NaN, +inf and -inf must be refused with false and leave the globals at their
        // defaults.
        for (const double bad : { nan, inf, -inf })
        {
            ShowGlobals s;
            EXPECT_FALSE (storeDuckingSliderValue ((DuckingRow) row, bad, s));
            EXPECT_EQ (s.duckThresholdDb, ShowGlobals().duckThresholdDb);
            EXPECT_EQ (s.duckDelayMs, ShowGlobals().duckDelayMs);
            EXPECT_EQ (s.duckKeyChannel, ShowGlobals().duckKeyChannel);
        }
    }
}

TEST (DuckingSliders, EveryRowStoresWithinItsSlidersRange)
{
    const auto specs = duckingRowSpecs();
    for (int row = 0; row < DuckingComponent::numRows; ++row)
    {
        const auto& spec = specs[(size_t) row];
        // Values far outside the range, at its two ends and near double's limits must all be
        // stored, and must read back within the slider's range.
        for (const double v : { spec.minimum - 1.0e6, spec.minimum, spec.maximum, spec.maximum + 1.0e6, -1.0e300, 1.0e300 })
        {
            ShowGlobals s;
            ASSERT_TRUE (storeDuckingSliderValue ((DuckingRow) row, v, s));
            const double back = duckingSliderValue ((DuckingRow) row, s);
            EXPECT_GE (back, spec.minimum - 1.0e-9) << spec.label << " at " << v;
            EXPECT_LE (back, spec.maximum + 1.0e-9) << spec.label << " at " << v;
        }
    }
}

TEST (DuckingKeyInputs, ListedDevicesFollowNoInputAndAMissingWantedOneStaysSelected)
{
    // The no-input item's text, which every expected list begins with.
    const auto none = CUE_TR ("— bez vstupu —");
    struct Case
    {
        juce::StringArray listed;
        juce::String wanted;
        juce::StringArray expectedItems;
        juce::StringArray expectedNames;
        int expectedSelection;
    };
    // The no-input item comes first with an empty name and the listed devices follow; a wanted
    // device that is not listed is appended with the not-connected suffix and stays selected, and
    // an empty wanted name selects index 0.
    const Case cases[] = {
        { { "Mic", "Line" }, "", { none, "Mic", "Line" }, { "", "Mic", "Line" }, 0 },
        { { "Mic", "Line" }, "Line", { none, "Mic", "Line" }, { "", "Mic", "Line" }, 2 },
        { { "Mic", "Line" }, "USB", { none, "Mic", "Line", "USB" + CUE_TR (" (nepřipojeno)") }, { "", "Mic", "Line", "USB" }, 3 },
        { {}, "USB", { none, "USB" + CUE_TR (" (nepřipojeno)") }, { "", "USB" }, 1 },
        { {}, "", { none }, { "" }, 0 },
    };
    for (const auto& c : cases)
    {
        const auto list = buildKeyInputList (c.listed, c.wanted);
        EXPECT_EQ (list.itemTexts, c.expectedItems) << c.wanted;
        EXPECT_EQ (list.names, c.expectedNames) << c.wanted;
        EXPECT_EQ (list.selectedIndex, c.expectedSelection) << c.wanted;
    }
}

TEST (DuckingMeters, FractionsOfTheKeyThresholdAndGainReduction)
{
    struct Case
    {
        double thresholdDb;
        DuckingLevels levels;
        float key, threshold, reduction;
    };
    // -24 dB as a linear gain, about 0.063.
    const float halfGain = (float) std::pow (10.0, -24.0 / 20.0);
    // Levels hold the gain first and the key level second. The key is clamped to 0..1 (2.0 → 1, -1
    // → 0, NaN → 0); the threshold goes from dB to linear (-30 → 10^-1.5, -6.0206 → 0.5), capped
    // at 1, with NaN giving 0; the reduction is 0.5 for a gain of -24 dB and 1 for a gain of 0 or
    // NaN.
    const Case cases[] = {
        { -30.0, { 1.0f, 0.25f, true }, 0.25f, (float) std::pow (10.0, -1.5), 0.0f },
        { -6.0206, { halfGain, 2.0f, true }, 1.0f, 0.5f, 0.5f },
        { -100.0, { 0.0f, -1.0f, true }, 0.0f, 0.0f, 1.0f },              // -60 dB floor / 48 is past the end
        { 12.0, { 1.5f, std::numeric_limits<float>::quiet_NaN(), false }, 0.0f, 1.0f, 0.0f },
        { -nan, { std::numeric_limits<float>::quiet_NaN(), 0.0f, false }, 0.0f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto r = duckingMeterReading (true, c.thresholdDb, c.levels);
        EXPECT_NEAR (r.keyLevel, c.key, 1.0e-4f) << c.thresholdDb;
        EXPECT_NEAR (r.threshold, c.threshold, 1.0e-4f) << c.thresholdDb;
        EXPECT_NEAR (r.gainReduction, c.reduction, 1.0e-4f) << c.thresholdDb;
    }
}

TEST_F (DuckingSettingsTest, TheToggleSwitchesShowEngineAndSavedDuckingAndWritesTheFile)
{
    // The show's threshold is pushed to the engine and a different one is put in the saved
    // settings, so the end can tell that each store kept its own.
    show.global.duckThresholdDb = -41.0;
    applyShowDuckingToEngine (show.global, engine);
    settings.values().ducking.duckThresholdDb = -12.0;
    // The settings folder must exist for the file write that each switch makes.
    file.getParentDirectory().createDirectory();

    for (const bool on : { true, false, true })
    {
        // switchDucking must succeed and set the show, the engine and the saved settings, and must
        // also write the file.
        ASSERT_TRUE (switchDucking (show, engine, settings, on).wasOk());
        EXPECT_EQ (show.global.duckEnabled, on);
        EXPECT_EQ (engine.getDuckingParameters().enabled, on);
        EXPECT_EQ (settings.values().ducking.duckEnabled, on);

        const auto xml = juce::XmlDocument::parse (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getBoolAttribute ("duckEnabled"), on);
    }

    // Nothing else moves.
    EXPECT_EQ (engine.getDuckingParameters().thresholdDb, -41.0);
    EXPECT_EQ (show.global.duckThresholdDb, -41.0);
    EXPECT_EQ (settings.values().ducking.duckThresholdDb, -12.0);
}

TEST_F (DuckingSettingsTest, NonFiniteDuckingInTheSettingsFileOpensAsTheDefaults)
{
    file.getParentDirectory().createDirectory();
    // Every ducking attribute is non-finite, or, for the key channel, beyond int's range.
    ASSERT_TRUE (file.replaceWithText ("<FerrolinApp duckThresholdDb=\"nan\" duckAttackMs=\"inf\" duckReleaseMs=\"-inf\""
                                       " duckDelayMs=\"NaN\" duckDepthDb=\"1e999\" duckKeyChannel=\"99999999999\"/>"));
    settings.load();
    // Once loaded and applied, each ducking field of the show is expected at SavedDucking's
    // default.
    settings.applySavedDucking();

    const SavedDucking defaults;
    EXPECT_EQ (show.global.duckThresholdDb, defaults.duckThresholdDb);
    EXPECT_EQ (show.global.duckAttackMs, defaults.duckAttackMs);
    EXPECT_EQ (show.global.duckReleaseMs, defaults.duckReleaseMs);
    EXPECT_EQ (show.global.duckDelayMs, defaults.duckDelayMs);
    EXPECT_EQ (show.global.duckDepthDb, defaults.duckDepthDb);
    EXPECT_EQ (show.global.duckKeyChannel, defaults.duckKeyChannel);

    // And they go back to the file as the defaults.
    settings.keepShowDucking();
    ASSERT_TRUE (settings.save().wasOk());
    EXPECT_FALSE (file.loadFileAsString().containsIgnoreCase ("nan"));
    EXPECT_FALSE (file.loadFileAsString().containsIgnoreCase ("inf"));
}

TEST (GlobalFades, StoredFadesStayFiniteAndInRange)
{
    struct Case
    {
        double slider, current, expected;
    };
    // Each case gives the slider value, the value currently stored and the expected result:
    // clamped to 0..10000 ms, with a non-finite slider value keeping the current one.
    const Case cases[] = {
        { 2500.0, 0.0, 2500.0 }, { -10.0, 100.0, 0.0 }, { 20000.0, 100.0, 10000.0 },
        { nan, 100.0, 100.0 },   { inf, 300.0, 300.0 }, { -inf, 300.0, 300.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (storedGlobalFadeMs (c.slider, c.current), c.expected) << c.slider;
}
} // namespace cue
