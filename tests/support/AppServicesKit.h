#pragma once

#include "app/AppServices.h"
#include "app/Commands.h"
#include "app/settings/SettingsStore.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"

namespace cue::test
{
/** The services the main component owns, made as it makes them but without a window,
    for a feature's controller under test. The engine is not started; the settings live
    in the given file. Message thread only. */
struct AppServicesKit
{
    explicit AppServicesKit (juce::File settingsFile) : file (std::move (settingsFile)) {}

    ShowDocument show;
    AudioEngine engine;
    CueTransport transport { show, engine };
    MatrixConfig routing;
    juce::File file;
    SettingsStore settings { show, engine, routing, file };
    AppCommands commands;
    AppServices services { show, engine, transport, routing, settings, commands };
};
} // namespace cue::test
