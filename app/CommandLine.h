#pragma once

#include "engine/PluginScanner.h"

#include <juce_core/juce_core.h>

#include <string>

namespace cue
{
/** The identifier that makes the process a plug-in scan worker (the worker's own). */
inline constexpr const char* pluginScannerIdentifier = pluginScanWorkerId;
constexpr const char* showFileExtension = "tambrel";
constexpr const char* jinglePackageExtension = "quivette";

/** True when the command line carries the scan-worker identifier anywhere. */
bool isPluginScannerCommandLine (const juce::String& commandLine);

/** The parameters of a start as the one who typed them meant them: each exactly as the
    process was given it (the shell or the desktop has removed any quotes already, so a
    quote, space or tab left in a parameter belongs to the file's name), and a file named
    by a relative path (as typed in a terminal) made absolute against `workingDirectory`,
    the folder of the process that received it. Only where a parameter so taken names no
    existing file, and the same parameter without one matching pair of surrounding quotes
    (" or ', as a launcher that quotes the path itself hands it over) does, that one is
    taken instead; a file found in neither form keeps the name as given. So
    a second start hands over absolute paths only, and nothing is ever looked up in
    another process's folder. Options (beginning with "-") and empty parameters stay as
    they are; so does every relative path when the working directory is unknown (invalid). */
juce::StringArray resolveParameters (const juce::StringArray& parameters, const juce::File& workingDirectory);

/** What a second start hands over: each parameter in order, as UTF-8 ended by a NUL
    byte. A Linux path holds no NUL, so every path arrives exactly as it was given,
    line breaks, tabs, spaces and quotes included (as filesFromSecondStart reads it). */
std::string handOverCommandLine (const juce::StringArray& parameters);

/** The files of a first start: the first existing show and the first existing jingle
    package named by absolute paths, in the order given, each parameter taken exactly as
    it is; relative paths (left unresolved) and other files are ignored. */
struct StartupFiles
{
    juce::File show;
    juce::File jingles;
    /** Absolute paths named that lead to nothing, in order: told to the operator. */
    juce::StringArray missing;
};
StartupFiles startupFilesFromParameters (const juce::StringArray& parameters);

/** The files of a second start, every existing show and jingle package in order, and
    the absolute paths it names that lead to nothing, from what it handed over: NUL-ended
    parameters, each taken exactly as it is; or, from a start of an older version (its
    message holds no NUL), one line of text whose parameters are separated by spaces,
    those with spaces in double quotes (kept whole, quotes removed). A relative path is
    ignored: it belongs to the folder of the process that was given it. */
struct HandedOverFiles
{
    juce::Array<juce::File> files;
    juce::StringArray missing;
};
HandedOverFiles filesFromSecondStart (const std::string& message);
} // namespace cue
