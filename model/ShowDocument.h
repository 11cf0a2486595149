#pragma once

#include "model/ShowTypes.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace cue
{
/** One cue of the show: a value record, copied into and out of the list. */
struct CueItem
{
    juce::Uuid id;                // fresh random id
    juce::String name;
    juce::String description;
    juce::File file;              // absolute path of the audio file
    double sourceLengthMs = 0.0;  // length of the whole file
    double playFromMs = 0.0;      // 0 = the start of the file
    double playToMs = 0.0;        // 0 or less = the end of the file
    double gainDb = 0.0;
    double fadeInMs = -1.0;       // negative: the show's global fade-in applies
    double fadeOutMs = -1.0;      // negative: the show's global fade-out applies
    bool loop = false;
    bool missing = false;         // run-time only, never saved
    juce::String peakWarning;     // left by loudness levelling; saved

    /** A path read from a project that is not an absolute path on this system (for
        example "C:\Show\intro.wav" from another machine). It is kept as text and
        written back unchanged while `file` is empty; the cue counts as missing. */
    juce::String foreignFile;

    /** The cue's file as the project file writes it: the full path of `file`, or
        `foreignFile` when `file` is empty. */
    juce::String getFilePathText() const;

    /** One cue object of the project JSON. */
    juce::var toVar() const;

    /** Builds a cue from a cue object; anything else yields a default cue. An id that
        is missing, null or not 32 hexadecimal digits becomes a fresh one. */
    static CueItem fromVar (const juce::var& cue);
};

/** The show's global settings. */
struct ShowGlobals
{
    PlayMode mode = PlayMode::cueAuto;
    double globalFadeInMs = 0.0;
    double globalFadeOutMs = 1500.0;
    FadeShape fadeShape = FadeShape::equalPower;
    double masterGainDb = 0.0;
    bool monoOutput = false;
    bool remoteEnabled = false;
    int remotePort = 8770;
    juce::String remoteToken;
    bool remoteRequireToken = false;
    bool duckEnabled = false;
    double duckThresholdDb = -30.0;
    double duckAttackMs = 20.0;
    double duckReleaseMs = 800.0;
    double duckDelayMs = 1000.0;
    double duckDepthDb = -15.0;
    int duckKeyChannel = 0;
    juce::String duckInputDevice;
    bool repeatAll = false;
    bool moveNextAuto = false;
};

/** The operator's show: the ordered cues and the global settings. Message thread only.
    The list operations fire `onChange` once after a change; direct writes to cues or
    to `global` do not. */
class ShowDocument
{
public:
    std::function<void()> onChange;
    std::vector<CueItem> cues;
    ShowGlobals global;

    int getNumCues() const noexcept { return (int) cues.size(); }

    /** Appends a copy. */
    void addCue (const CueItem& cue);

    /** Inserts a copy before index, clamped to 0..count (count appends). */
    void insertCue (int index, const CueItem& cue);

    /** Takes the cue out at `from` and inserts it at `to` clamped to 0..count-1 after
        the removal. A `from` outside the list changes nothing and fires nothing. */
    void moveCue (int from, int to);

    /** Removes one cue; an index outside the list changes nothing and fires nothing. */
    void removeCue (int index);

    /** Removes every cue (fires also on an empty list); `global` is untouched. The show
        counts as replaced (see getGeneration). */
    void clear();

    /** Index of the first cue with the id, or -1. */
    int indexOf (const juce::Uuid& id) const;

    /** The project object: "format", "version", "global" and "cues". */
    juce::var toVar() const;

    /** Replaces cues and globals from a parsed project and fires `onChange` once.
        Cues that would share an id get fresh ids (the first one keeps it). The show
        counts as replaced (see getGeneration). */
    void fromVar (const juce::var& project);

    /** Counts the times the whole show was replaced (clear, fromVar: a new or an opened
        show). Work begun for one show, such as files read in the background, compares
        it before it lands, so it never lands in another show. */
    std::uint64_t getGeneration() const noexcept { return generation; }

private:
    void changed();

    std::uint64_t generation = 0;
};
} // namespace cue
