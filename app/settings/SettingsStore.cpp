#include "app/settings/SettingsStore.h"

#include "app/ducking/DuckingSettings.h"

#include "engine/AudioEngine.h"
#include "platform/Language.h"

#include <cmath>

namespace cue
{
namespace
{
    /** The values that "app.xml" and the show share, by their common names: settings
        to show on loading, show to settings on saving. */
    template <typename From, typename To>
    void copySharedValues (const From& from, To& to)
    {
        to.mode = from.mode;
        to.remoteEnabled = from.remoteEnabled;
        to.remotePort = from.remotePort;
        to.remoteToken = from.remoteToken;
        to.remoteRequireToken = from.remoteRequireToken;
        to.repeatAll = from.repeatAll;
        to.moveNextAuto = from.moveNextAuto;
    }

    /** The eight ducking values, by the names the show and the saved record share. */
    template <typename From, typename To>
    void copyDuckingValues (const From& from, To& to)
    {
        to.duckEnabled = from.duckEnabled;
        to.duckThresholdDb = from.duckThresholdDb;
        to.duckAttackMs = from.duckAttackMs;
        to.duckReleaseMs = from.duckReleaseMs;
        to.duckDelayMs = from.duckDelayMs;
        to.duckDepthDb = from.duckDepthDb;
        to.duckKeyChannel = from.duckKeyChannel;
        to.duckInputDevice = from.duckInputDevice;
    }

    /** Runs the callback on the message thread once at least delayMs have passed. The
        framework's timer may fire early (it counts time spent before it was started
        while the message thread was busy), so an early call waits for the rest. */
    void callAfterAtLeast (double dueMs, std::function<void()> callback)
    {
        const double left = dueMs - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
        {
            callback();
            return;
        }
        juce::Timer::callAfterDelay ((int) std::ceil (left), [dueMs, callback = std::move (callback)]() mutable {
            callAfterAtLeast (dueMs, std::move (callback));
        });
    }
} // namespace

SettingsStore::SettingsStore (ShowDocument& s, AudioEngine& e, MatrixConfig& r, juce::File f)
    : show (s), engine (e), routing (r), file (std::move (f))
{
    scheduleDelayed = [] (int delayMs, std::function<void()> callback) {
        callAfterAtLeast (juce::Time::getMillisecondCounterHiRes() + delayMs, std::move (callback));
    };
}

SettingsLoad SettingsStore::load()
{
    writePendingSave();

    const auto outcome = loadAppSettings (settings, file, platform::getSystemLanguageCode());
    copySharedValues (settings, show.global);
    if (outcome == SettingsLoad::loaded)
        routing.fromText (settings.matrixJson);
    return outcome;
}

void SettingsStore::restoreKnownPlugins()
{
    settings.knownPluginsXml = readKnownPluginsXml (file);
    engine.getPluginHost().restoreKnownPluginsXml (settings.knownPluginsXml);
}

void SettingsStore::applySavedDucking() { putDucking (show.global, settings.ducking); }
void SettingsStore::keepShowDucking() { settings.ducking = duckingOf (show.global); }

juce::Result SettingsStore::save()
{
    savePending = false; // this write carries whatever a delayed save was waiting to write

    if (collectWindowState)
        collectWindowState (settings);

    copySharedValues (show.global, settings);
    settings.outputDevice = engine.getPreferredOutput();
    settings.outputType = engine.getPreferredOutputType();
    settings.knownPluginsXml = engine.getPluginHost().getKnownPluginsXml();
    settings.matrixJson = routing.toText();

    auto result = saveAppSettings (settings, file);
    if (result.failed())
    {
        juce::Logger::writeToLog ("Ferrolin: settings not saved: " + result.getErrorMessage());
        if (onSaveFailed)
            onSaveFailed (result.getErrorMessage());
    }
    return result;
}

void SettingsStore::saveSoon()
{
    const int generation = ++settingsSaveGeneration;
    savePending = true;
    scheduleDelayed (saveDelayMs, [store = juce::WeakReference<SettingsStore> (this), generation] {
        if (store != nullptr && store->settingsSaveGeneration == generation && store->savePending)
            store->save();
    });
}

void SettingsStore::writePendingSave()
{
    if (savePending)
        save();
}

SavedDucking duckingOf (const ShowGlobals& g)
{
    SavedDucking d;
    copyDuckingValues (g, d);
    return d;
}

void putDucking (ShowGlobals& g, const SavedDucking& d) { copyDuckingValues (d, g); }

void applyShowDuckingToEngine (const ShowGlobals& g, AudioEngine& engine)
{
    engine.setDuckingParameters (duckingParametersOf (g));
    engine.setDuckInputDevice (g.duckInputDevice);
}
} // namespace cue
