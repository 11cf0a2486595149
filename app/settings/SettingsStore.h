#pragma once

#include "model/AppSettings.h"
#include "model/MatrixConfig.h"
#include "model/ShowDocument.h"

#include <functional>

namespace cue
{
class AudioEngine;

/** "app.xml" for the running program: the values it holds, read into the show and the
    engine at start-up and after every show open, and written back whole after every
    settings change and at shutdown. The show keeps its own copy of the values both
    share (mode, remote, repeat, move next); the window's bounds reach the file
    through collectWindowState. The output routing is the main component's live
    configuration, read from the file and written into it here.

    Most changes are saved at once (save); a level dragged in the zone strip is saved
    once, saveDelayMs after the last change (saveSoon). A save still waiting is
    written before the file is read again, so the re-read never drops it.

    Message thread only; the delayed save runs on the message thread and does nothing
    once the store is gone or a later request (or a read) has replaced it. */
class SettingsStore
{
public:
    static constexpr int saveDelayMs = 500;

    SettingsStore (ShowDocument& show, AudioEngine& engine, MatrixConfig& routing,
                   juce::File file = getAppSettingsFile());

    AppSettings& values() noexcept { return settings; }
    const AppSettings& values() const noexcept { return settings; }
    const juce::File& getFile() const noexcept { return file; }

    /** Writes a save that saveSoon still holds back, then reads the file (missing or
        unreadable: defaults) and copies the shared values into the show. The routing
        is read only from a file that was read; otherwise it stays as it is. */
    SettingsLoad load();

    /** The plug-ins found by earlier scans, from the file into the engine's host. */
    void restoreKnownPlugins();

    /** The operator's saved ducking into the show's eight ducking values. */
    void applySavedDucking();

    /** The other way: the show's eight ducking values become the operator's own (the
        ducking dialog closed after a change). Nothing is written yet. */
    void keepShowDucking();

    /** Writes the whole file from the show, the engine and the window; a delayed save
        still waiting has nothing left to write. A failure is logged, handed to
        onSaveFailed and returned; the old file stays as it was. */
    juce::Result save();

    /** Saves saveDelayMs after the last of a burst of calls: each call moves the
        generation on, and only the callback of the latest one writes. */
    void saveSoon();

    /** Writes now the save that saveSoon holds back, if one does; the waiting callback
        then does nothing. */
    void writePendingSave();

    bool isSavePending() const noexcept { return savePending; }
    int getSettingsSaveGeneration() const noexcept { return settingsSaveGeneration; }

    /** Runs a callback after a delay on the message thread: the framework's timer by
        default; tests hand in their own clock. */
    std::function<void (int delayMs, std::function<void()> callback)> scheduleDelayed;

    /** Puts the window's bounds and maximised state into the values before a save. */
    std::function<void (AppSettings&)> collectWindowState;
    /** Tells the operator that the file could not be written (the reason as text). */
    std::function<void (const juce::String& error)> onSaveFailed;

private:
    ShowDocument& show;
    AudioEngine& engine;
    MatrixConfig& routing;
    juce::File file;
    AppSettings settings;
    int settingsSaveGeneration = 0;
    bool savePending = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SettingsStore)
};

/** The show's eight ducking values as the operator's saved record holds them, and back. */
SavedDucking duckingOf (const ShowGlobals& global);
void putDucking (ShowGlobals& global, const SavedDucking& ducking);

/** The show's ducking values into the engine: the parameters through the ducking
    record's bounds, then the key input device. */
void applyShowDuckingToEngine (const ShowGlobals& global, AudioEngine& engine);
} // namespace cue
