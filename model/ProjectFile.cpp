// The project JSON: conversion of the show records to and from juce::var trees,
// and the text form of the project.

#include "model/ProjectFile.h"
#include "model/JsonReader.h"
#include "model/ShowDocument.h"
#include "platform/Text.h"

#include <cmath>
#include <limits>
#include <set>

namespace cue
{
namespace
{
// Top-level keys. toVar writes all four, but fromVar reads only "global" and "cues", so it never
// checks "format" or "version".
const juce::Identifier kFormat ("format"), kVersion ("version"), kGlobal ("global"), kCues ("cues");

// Keys of the "global" object. remoteToken, remoteRequireToken, repeatAll and moveNextAuto have no
// key here, so they are never saved, and fromVar resets them to their defaults.
const juce::Identifier kMode ("mode"), kGlobalFadeInMs ("globalFadeInMs"), kGlobalFadeOutMs ("globalFadeOutMs"),
    kMasterGainDb ("masterGainDb"), kMonoOutput ("monoOutput"), kFadeShape ("fadeShape"),
    kRemoteEnabled ("remoteEnabled"), kRemotePort ("remotePort"), kDuckEnabled ("duckEnabled"),
    kDuckThresholdDb ("duckThresholdDb"), kDuckAttackMs ("duckAttackMs"), kDuckReleaseMs ("duckReleaseMs"),
    kDuckDelayMs ("duckDelayMs"), kDuckDepthDb ("duckDepthDb"), kDuckKeyChannel ("duckKeyChannel"),
    kDuckInputDevice ("duckInputDevice");

// Keys of each cue object. `missing` has no key. `foreignFile` has no key of its own and is
// written under "file" through getFilePathText.
const juce::Identifier kId ("id"), kName ("name"), kDescription ("description"), kFile ("file"),
    kSourceLengthMs ("sourceLengthMs"), kPlayFromMs ("playFromMs"), kPlayToMs ("playToMs"), kGainDb ("gainDb"),
    kFadeInMs ("fadeInMs"), kFadeOutMs ("fadeOutMs"), kLoop ("loop"), kPeakWarning ("peakWarning");

/** Reads one key of a JSON object. A missing key gives `missing`; a value that is null
    or does not make a finite number gives `invalid` (the field's own default). */
struct Reader
{
    // Null when the value is not an object (an array, a string, a number). Every key then reads as
    // missing.
    const juce::DynamicObject* object = nullptr;

    bool has (const juce::Identifier& key) const { return object != nullptr && object->hasProperty (key); }
    juce::var get (const juce::Identifier& key) const { return object != nullptr ? object->getProperty (key) : juce::var(); }

    /** The key's number; the fallback when it is missing, null or not finite. */
    double number (const juce::Identifier& key, double fallback) const { return number (key, fallback, fallback); }

    // Keeps an absent key apart from a bad value. For globalFadeOutMs, a missing key gives 0,
    // while null or an infinite value such as 1e999 gives the default 1500.
    double number (const juce::Identifier& key, double missing, double invalid) const
    {
        if (! has (key))
            return missing;

        const auto v = get (key);

        // A JSON null arrives as a void var and counts as invalid, not as missing.
        if (v.isVoid() || v.isUndefined())
            return invalid;

        const auto d = static_cast<double> (v);
        // Infinite and NaN results are replaced by `invalid`, so no non-finite number reaches a
        // field.
        return std::isfinite (d) ? d : invalid;
    }

    int integer (const juce::Identifier& key, int fallback) const { return integer (key, fallback, fallback); }

    // A plain int var is returned as it is. Anything else goes through number() and a range check,
    // so 8770.9 gives 8770 and 3e9 gives `invalid`.
    int integer (const juce::Identifier& key, int missing, int invalid) const
    {
        if (! has (key))
            return missing;

        const auto v = get (key);

        // A 64-bit integer var is not isInt(), so it takes the checked double path below.
        if (v.isInt())
            return static_cast<int> (v);

        // Read through a double so that a huge or non-finite value cannot overflow the cast.
        const auto d = number (key, invalid);

        // The range is checked before the cast, because converting an out-of-range double to int
        // is undefined behaviour.
        if (d < (double) std::numeric_limits<int>::min() || d > (double) std::numeric_limits<int>::max())
            return invalid;

        // The cast truncates toward zero, so -2.7 becomes -2.
        return (int) d;
    }

    bool boolean (const juce::Identifier& key, bool missing) const
    {
        // A key that is present is always converted by var's own bool conversion, even when its
        // value is null. `missing` is used only when the key is absent.
        return has (key) ? static_cast<bool> (get (key)) : missing;
    }

    juce::String text (const juce::Identifier& key) const
    {
        // A missing key gives an empty string; a non-string value gives its text form (a number
        // becomes its digits).
        return has (key) ? get (key).toString() : juce::String();
    }
};

Reader readerOf (const juce::var& v)
{
    // getDynamicObject yields null for anything but an object, and Reader treats null as "no
    // keys".
    return Reader { v.getDynamicObject() };
}

/** The id in a project: exactly 32 hexadecimal digits (dashes and braces allowed), not all zero. */
juce::Uuid parseCueId (const juce::var& value)
{
    // A default-constructed juce::Uuid is a fresh random id, so each rejected value yields a new
    // id rather than a shared one.
    if (! value.isString())
        return {};

    // Dashes and braces are removed anywhere, so "{xxxxxxxx-xxxx-...}" with 36 characters inside
    // the braces becomes 32 digits.
    const auto digits = value.toString().removeCharacters ("-{}").trim();

    // Both the length and the character set must match, so 31 or 33 digits, or any non-hex letter,
    // are rejected.
    if (digits.length() != 32 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return {};

    const juce::Uuid id (digits);
    return id.isNull() ? juce::Uuid() : id;
}
} // namespace

//==============================================================================
juce::File fileFromPathText (const juce::String& pathText)
{
   #if JUCE_WINDOWS
    // On Windows, the framework's absolute-path test decides.
    if (juce::File::isAbsolutePath (pathText))
        return juce::File (pathText);
   #else
    // Elsewhere, only a leading '/' counts. A path such as "C:\Show\a.wav" gives an empty File,
    // and CueItem::fromVar keeps it as foreignFile.
    if (pathText.startsWithChar ('/'))
        return juce::File (pathText);
   #endif

    return {};
}

juce::String projectToText (const juce::var& project)
{
    // The framework writes "\r\n" line ends.
    return juce::JSON::toString (project, false, 15);
}

// maxArrayElements is set from maxProjectCues, so the cap applies to every array in the project,
// not only to "cues".
juce::Result parseProjectText (const juce::String& text, juce::var& result)
{
    JsonLimits limits;
    limits.maxDepth = maxProjectNesting;
    limits.maxValues = maxProjectValues;
    limits.maxArrayElements = maxProjectCues;

    JsonProblem problem = JsonProblem::none;
    juce::var parsed;
    const auto parseResult = parseJson (text, limits, parsed, &problem);

    // Each limit problem gets its own translated message. A syntax error returns the reader's own
    // result unchanged.
    switch (problem)
    {
        case JsonProblem::none:
            break;
        case JsonProblem::tooDeep:
            return juce::Result::fail (CUE_TR ("Data projektu jsou příliš hluboce vnořená."));
        case JsonProblem::tooLarge:
            return juce::Result::fail (CUE_TR ("Projekt je příliš rozsáhlý: show může mít nejvýše 100 000 cue."));
        case JsonProblem::syntax:
            return parseResult;
    }

    // `result` is assigned only here, so every failure above leaves the caller's var as it was.
    result = parsed;
    return juce::Result::ok();
}

//==============================================================================
juce::String CueItem::getFilePathText() const
{
    // A non-empty `file` wins. foreignFile is written only when no local file was resolved, so a
    // path from another system survives a save.
    if (file != juce::File())
        return file.getFullPathName();

    return foreignFile;
}

juce::var CueItem::toVar() const
{
    // Once wrapped in a var, the object is reference-counted by it.
    auto* o = new juce::DynamicObject();
    o->setProperty (kId, id.toString());
    o->setProperty (kName, name);
    o->setProperty (kDescription, description);
    o->setProperty (kFile, getFilePathText());
    o->setProperty (kSourceLengthMs, sourceLengthMs);
    o->setProperty (kPlayFromMs, playFromMs);
    o->setProperty (kPlayToMs, playToMs);
    o->setProperty (kGainDb, gainDb);
    o->setProperty (kFadeInMs, fadeInMs);
    o->setProperty (kFadeOutMs, fadeOutMs);
    o->setProperty (kLoop, loop);
    o->setProperty (kPeakWarning, peakWarning);
    return juce::var (o);
}

// Fallbacks come from a default-constructed CueItem. A non-object cue yields all defaults apart
// from the id handling.
CueItem CueItem::fromVar (const juce::var& cue)
{
    CueItem item;
    const auto r = readerOf (cue);
    const CueItem defaults;

    const auto id = parseCueId (r.get (kId));
    if (! id.isNull())
        item.id = id;

    item.name = r.text (kName);
    item.description = r.text (kDescription);

    const auto path = r.text (kFile);
    // A relative or foreign path gives an empty File. The text is then kept in foreignFile instead
    // of being resolved against the current folder.
    item.file = fileFromPathText (path);
    if (item.file == juce::File())
        item.foreignFile = path;

    // The same value serves for missing and invalid. For example, a null fadeInMs gives -1, so the
    // global fade applies.
    item.sourceLengthMs = r.number (kSourceLengthMs, defaults.sourceLengthMs);
    item.playFromMs = r.number (kPlayFromMs, defaults.playFromMs);
    item.playToMs = r.number (kPlayToMs, defaults.playToMs);
    item.gainDb = r.number (kGainDb, defaults.gainDb);
    item.fadeInMs = r.number (kFadeInMs, defaults.fadeInMs);
    item.fadeOutMs = r.number (kFadeOutMs, defaults.fadeOutMs);
    item.loop = r.boolean (kLoop, false);
    item.peakWarning = r.text (kPeakWarning);
    return item;
}

//==============================================================================
juce::var ShowDocument::toVar() const
{
    auto* g = new juce::DynamicObject();
    g->setProperty (kMode, playModeText (global.mode));
    g->setProperty (kGlobalFadeInMs, global.globalFadeInMs);
    g->setProperty (kGlobalFadeOutMs, global.globalFadeOutMs);
    g->setProperty (kMasterGainDb, global.masterGainDb);
    g->setProperty (kMonoOutput, global.monoOutput);
    // Only FadeShape::linear is written as "linear"; every other shape is written as "equalPower".
    g->setProperty (kFadeShape, global.fadeShape == FadeShape::linear ? "linear" : "equalPower");
    g->setProperty (kRemoteEnabled, global.remoteEnabled);
    g->setProperty (kRemotePort, global.remotePort);
    g->setProperty (kDuckEnabled, global.duckEnabled);
    g->setProperty (kDuckThresholdDb, global.duckThresholdDb);
    g->setProperty (kDuckAttackMs, global.duckAttackMs);
    g->setProperty (kDuckReleaseMs, global.duckReleaseMs);
    g->setProperty (kDuckDelayMs, global.duckDelayMs);
    g->setProperty (kDuckDepthDb, global.duckDepthDb);
    g->setProperty (kDuckKeyChannel, global.duckKeyChannel);
    g->setProperty (kDuckInputDevice, global.duckInputDevice);

    juce::Array<juce::var> cueList;
    cueList.ensureStorageAllocated ((int) cues.size());

    for (const auto& c : cues)
        cueList.add (c.toVar());

    auto* project = new juce::DynamicObject();
    project->setProperty (kFormat, "Ferrolin");
    project->setProperty (kVersion, 1);
    project->setProperty (kGlobal, juce::var (g));
    project->setProperty (kCues, cueList);
    return juce::var (project);
}

void ShowDocument::fromVar (const juce::var& project)
{
    // The generation is incremented first, so background work started for the previous show sees
    // the mismatch, whatever this project holds.
    ++generation;
    cues.clear();
    // Globals are reset before reading. When "global" is absent or is not an object, every setting
    // stays at its default.
    global = ShowGlobals();
    const ShowGlobals defaults;

    const auto globalValue = project.getProperty (kGlobal, {});

    if (globalValue.getDynamicObject() != nullptr) // an array is no "global" object
    {
        const auto r = readerOf (globalValue);
        auto& g = global;

        g.mode = playModeFromText (r.text (kMode));

        // These three keys read as 0 when missing (older projects relied on it).
        g.globalFadeInMs = r.number (kGlobalFadeInMs, 0.0, defaults.globalFadeInMs);
        g.globalFadeOutMs = r.number (kGlobalFadeOutMs, 0.0, defaults.globalFadeOutMs);
        g.masterGainDb = r.number (kMasterGainDb, 0.0, defaults.masterGainDb);
        g.monoOutput = r.boolean (kMonoOutput, false);
        // Any text other than "linear", including a missing key, gives equalPower.
        g.fadeShape = r.text (kFadeShape) == "linear" ? FadeShape::linear : FadeShape::equalPower;
        g.remoteEnabled = r.boolean (kRemoteEnabled, false);

        // A remotePort of 1e12, or a null value, falls back to 8770 through integer().
        g.remotePort = r.integer (kRemotePort, defaults.remotePort);
        g.duckEnabled = r.boolean (kDuckEnabled, defaults.duckEnabled);
        g.duckThresholdDb = r.number (kDuckThresholdDb, defaults.duckThresholdDb);
        g.duckAttackMs = r.number (kDuckAttackMs, defaults.duckAttackMs);
        g.duckReleaseMs = r.number (kDuckReleaseMs, defaults.duckReleaseMs);
        g.duckDelayMs = r.number (kDuckDelayMs, defaults.duckDelayMs);
        g.duckDepthDb = r.number (kDuckDepthDb, defaults.duckDepthDb);
        g.duckKeyChannel = r.integer (kDuckKeyChannel, defaults.duckKeyChannel);
        // Only a present key replaces the device; otherwise the empty default from the reset
        // stays.
        if (r.has (kDuckInputDevice))
            g.duckInputDevice = r.text (kDuckInputDevice);
    }

    // A missing or non-array "cues" leaves the show empty.
    if (const auto* list = project.getProperty (kCues, {}).getArray())
    {
        cues.reserve ((size_t) list->size());
        std::set<juce::String> seen;

        for (const auto& element : *list)
        {
            // Each element is read on its own. A non-object element still becomes a default cue
            // with a fresh id.
            auto cue = CueItem::fromVar (element);

            // Two cues must never share an id: GO, the file-status sweep and the
            // remote "/cue/go" would reach the wrong one.
            while (! seen.insert (cue.id.toString()).second)
                cue.id = juce::Uuid();

            cues.push_back (std::move (cue));
        }
    }

    // This fires once, after every cue is in place, even when the project held no cues or no
    // "global" object.
    changed();
}
} // namespace cue
