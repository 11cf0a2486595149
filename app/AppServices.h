#pragma once

namespace cue
{
class AppCommands;
class AudioEngine;
class CueTransport;
class MatrixConfig;
class SettingsStore;
class ShowDocument;

/** The services that the main component owns and the features share. A feature's
    controller takes this (or the few references it needs from it), never the main
    component: it can then be built and tested without a window.

    Message thread only; every service outlives every feature (the main component
    declares the services first). */
struct AppServices
{
    ShowDocument& show;       ///< the one show
    AudioEngine& engine;      ///< the door to the audio
    CueTransport& transport;  ///< GO, STOP, PANIC and SELECT on the show
    MatrixConfig& routing;    ///< the live output routing: zones, sends, master
    SettingsStore& settings;  ///< "app.xml": its values, load and save
    AppCommands& commands;    ///< the command table: invoke, and install what a command does
};
} // namespace cue
