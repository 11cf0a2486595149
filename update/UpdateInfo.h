#pragma once

#include <juce_core/juce_core.h>

namespace cue::update
{
/** The result of one update check: what the update document offers. A plain value,
    copied freely between threads. */
struct Info
{
    bool available = false;  ///< true only when the document names a version newer than the running one
    juce::String version;    ///< the document's "version"; empty when the check failed
    juce::String url;        ///< the document's "url": where the new program is downloaded from
    juce::String notes;      ///< the document's "notes": release notes; may be empty

    // What the download is checked against before anything is replaced (see UpdateVerifier.h).
    juce::int64 size = 0;    ///< "size": the program's size in bytes; 0 when missing or not a valid size
    juce::String sha256;     ///< "sha256": 64 lower-case hexadecimal digits; empty when missing or malformed
    juce::String signature;  ///< "signature": Base64 of the 64-byte Ed25519 signature of the manifest
};

/** Dotted version comparison: -1 when a is older than b, 0 when equal, +1 when newer.
    Fields are split at every "." (empty fields count: "1..2" has three, "" has one);
    a field's value is its leading decimal digits (a missing, empty or non-numeric
    field is 0, "59b" is 59), and the first pair that differs decides. */
int compareVersions (const juce::String& a, const juce::String& b);

/** The longest update document accepted; a longer body fails the check. */
constexpr int maxDocumentBytes = 64 * 1024;

/** The largest program the updater downloads; a larger "size" is not a valid size. */
constexpr juce::int64 maxProgramBytes = (juce::int64) 1024 * 1024 * 1024;

/** Reads an update document: a JSON object with "version" (any JSON value, taken as
    text), "url", "notes", "size", "sha256" and "signature"; other keys are ignored and
    a missing key reads as empty. Anything that is not a JSON object gives an Info with
    nothing available and empty strings. `available` = a non-empty version newer than
    `runningVersion`. */
Info parseUpdateDocument (const juce::String& body, const juce::String& runningVersion);
} // namespace cue::update
