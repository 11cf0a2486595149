#pragma once

#include "model/AppSettings.h"
#include "model/ShowDocument.h"

#include <functional>

namespace cue
{
class AudioEngine;

/** "app.xml" for the running program: the values it holds, read into the show and the
    engine at start-up and after every show open, and written back whole after every
    settings change and at shutdown. The show keeps its own copy of the values both
    share (mode, remote, repeat, move next); the window's bounds reach the file
    through collectWindowState.

    Message thread only. */
class SettingsStore
{
public:
    SettingsStore (ShowDocument& show, AudioEngine& engine, juce::File file = getAppSettingsFile());

    AppSettings& values() noexcept { return settings; }
    const AppSettings& values() const noexcept { return settings; }
    const juce::File& getFile() const noexcept { return file; }

    /** Reads the file (missing or unreadable: defaults) and copies the shared values
        into the show. */
    SettingsLoad load();

    /** The plug-ins found by earlier scans, from the file into the engine's host. */
    void restoreKnownPlugins();

    /** The operator's saved ducking into the show's eight ducking values. */
    void applySavedDucking();

    /** Writes the whole file from the show, the engine and the window. A failure is
        logged, handed to onSaveFailed and returned; the old file stays as it was. */
    juce::Result save();

    /** Puts the window's bounds and maximised state into the values before a save. */
    std::function<void (AppSettings&)> collectWindowState;
    /** Tells the operator that the file could not be written (the reason as text). */
    std::function<void (const juce::String& error)> onSaveFailed;

private:
    ShowDocument& show;
    AudioEngine& engine;
    juce::File file;
    AppSettings settings;
};

/** The show's ducking values into the engine: the parameters through the ducking
    record's bounds, then the key input device. */
void applyShowDuckingToEngine (const ShowGlobals& global, AudioEngine& engine);
} // namespace cue
