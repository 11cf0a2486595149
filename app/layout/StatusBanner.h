#pragma once

#include "engine/AudioEngine.h"

#include <juce_graphics/juce_graphics.h>

namespace cue
{
/** What the bottom line's status banner shows for one engine status. */
struct StatusBannerContent
{
    juce::String text;
    juce::Colour colour;
    /** A device the user chose is missing; clicking the banner should lead to the
        output settings. */
    bool needsAttention = false;
};

/** The banner for an engine status: a clock device that did not start first, then
    missing cards, then a main output standing in for the saved one; otherwise an
    empty, muted banner. Texts are translated here. */
StatusBannerContent describeEngineStatus (const EngineStatus& status);

/** The banner for a settings file that could not be written. */
StatusBannerContent describeSettingsSaveFailure (const juce::String& error);

/** The banner for files named to the program (on its command line or by a second
    start) that do not exist: their full paths. */
StatusBannerContent describeMissingFiles (const juce::StringArray& paths);
} // namespace cue
