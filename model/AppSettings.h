#pragma once

#include "model/ShowTypes.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace cue
{
/** The operator's own ducking values, kept in "app.xml" apart from any show. */
struct SavedDucking
{
    bool duckEnabled = true;
    double duckThresholdDb = -30.0;
    double duckAttackMs = 20.0;
    double duckReleaseMs = 800.0;
    double duckDelayMs = 1000.0;
    double duckDepthDb = -15.0;
    int duckKeyChannel = 0;
    juce::String duckInputDevice;

    bool operator== (const SavedDucking&) const = default;
};

/** Everything "app.xml" holds: what belongs to the operator and the machine rather
    than to a show. The routing and the known plug-ins travel as opaque text here;
    their owners parse them. */
struct AppSettings
{
    PlayMode mode = PlayMode::cueAuto;
    bool remoteEnabled = true;
    int remotePort = 8770;
    juce::String remoteToken;
    bool remoteRequireToken = false;
    bool repeatAll = false;
    bool moveNextAuto = false;

    /** One of the seven interface languages ("cs", "en", "de", "fr", "es", "it", "pl"). */
    juce::String language { "en" };

    juce::Rectangle<int> savedBounds;
    bool savedMaximised = false;
    bool savedBoundsValid = false;

    SavedDucking ducking;

    /** Read back but used by nothing; written from the engine's preferred output. */
    juce::String outputDevice;
    juce::String outputType;

    /** The output routing as JSON text; empty means the routing's own defaults. */
    juce::String matrixJson;

    /** The plug-in host's known-plug-in XML ("KNOWNPLUGINS"); empty leaves the child out. */
    juce::String knownPluginsXml;
};

/** The seven interface language codes, in menu order. */
const juce::StringArray& supportedLanguageCodes();

/** A code that is one of the seven stays; anything else becomes "en". */
juce::String resolveLanguageCode (const juce::String& code);

/** The language to use without a stored one: the system code, lower-cased and cut to
    two letters, when it is one of the seven; else "en". */
juce::String defaultLanguageCode (const juce::String& systemCode);

/** "app.xml" in the settings folder. */
juce::File getAppSettingsFile();

enum class SettingsLoad
{
    loaded,   // the file was read
    missing,  // no file: defaults
    unreadable // not XML: defaults for the main values, the rest kept
};

/** Reads the file into the settings, the way the program does at start-up and after
    every show open. The mode, remote switch, port, repeat and move-next flags restart
    from their defaults first, and the language from the system; a missing or non-XML
    file stops there, so the other values keep what they held. With a file, every
    attribute is assigned, with its default where it is absent. Numbers are read as
    whole decimal numbers (parseDecimalNumber); one that is not such a number, is not
    finite or lies outside its type's range gives the default too. The known plug-ins
    are not read here (see readKnownPluginsXml). */
SettingsLoad loadAppSettings (AppSettings& settings, const juce::File& file, const juce::String& systemLanguageCode);

/** The "KNOWNPLUGINS" child of the file as XML text, or empty. A plug-in entry whose
    channel count ("numInputs", "numOutputs") is not a whole number from 0 to 1024 is left
    out of it. */
juce::String readKnownPluginsXml (const juce::File& file);

/** The whole file as XML. Window attributes are written only for valid bounds. */
std::unique_ptr<juce::XmlElement> createAppSettingsXml (const AppSettings& settings);

/** Writes the whole file: into a temporary file beside it, flushed to disk, then
    renamed over the old one, so a failed write leaves the old file as it was. The
    folder is created when missing. A failure is returned, never hidden. */
juce::Result saveAppSettings (const AppSettings& settings, const juce::File& file);

/** Writes text to a file through a temporary file in the same folder and a rename. */
juce::Result writeFileAtomically (const juce::File& file, const juce::String& text);
} // namespace cue
