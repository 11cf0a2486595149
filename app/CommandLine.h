#pragma once

#include "engine/PluginScanner.h"

#include <juce_core/juce_core.h>

namespace cue
{
/** The identifier that makes the process a plug-in scan worker (the worker's own). */
inline constexpr const char* pluginScannerIdentifier = pluginScanWorkerId;
constexpr const char* showFileExtension = "tambrel";
constexpr const char* jinglePackageExtension = "quivette";

/** True when the command line carries the scan-worker identifier anywhere. */
bool isPluginScannerCommandLine (const juce::String& commandLine);

/** The files of a first start: the first existing show and the first existing jingle
    package named by absolute paths, in the order given. Quotes around a parameter are
    removed; relative paths and other files are ignored. */
struct StartupFiles
{
    juce::File show;
    juce::File jingles;
};
StartupFiles startupFilesFromParameters (const juce::StringArray& parameters);

/** The files of a second start, every existing show and jingle package in order,
    from its command line as one text (quoted paths kept whole). */
juce::Array<juce::File> filesFromSecondStart (const juce::String& commandLine);
} // namespace cue
