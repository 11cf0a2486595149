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

/** The parameters of a start as the one who typed them meant them: quotes around a
    parameter removed, and a file named by a relative path (as typed in a terminal) made
    absolute against `workingDirectory`, the folder of the process that received it. So
    a second start hands over absolute paths only, and nothing is ever looked up in
    another process's folder. Options (beginning with "-") and empty parameters stay as
    they are; so does everything when the working directory is unknown (invalid). */
juce::StringArray resolveParameters (const juce::StringArray& parameters, const juce::File& workingDirectory);

/** The command line a second start hands over: the parameters in order, separated by
    spaces, each that holds a space in double quotes (as filesFromSecondStart reads it). */
juce::String handOverCommandLine (const juce::StringArray& parameters);

/** The files of a first start: the first existing show and the first existing jingle
    package named by absolute paths, in the order given. Quotes around a parameter are
    removed; relative paths (left unresolved) and other files are ignored. */
struct StartupFiles
{
    juce::File show;
    juce::File jingles;
    /** Absolute paths named that lead to nothing, in order: told to the operator. */
    juce::StringArray missing;
};
StartupFiles startupFilesFromParameters (const juce::StringArray& parameters);

/** The files of a second start, every existing show and jingle package in order,
    from its command line as one text (quoted paths kept whole); and the absolute paths
    it names that lead to nothing. A relative path is ignored: it belongs to the folder
    of the process that was given it. */
struct HandedOverFiles
{
    juce::Array<juce::File> files;
    juce::StringArray missing;
};
HandedOverFiles filesFromSecondStart (const juce::String& commandLine);
} // namespace cue
