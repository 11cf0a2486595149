#pragma once

#include "model/ShowDocument.h"
#include "ui/inspector/InspectorFields.h"

#include <juce_core/juce_core.h>

// What the cue inspector's controls hold and how they are written into a cue, as pure
// functions: the inspector's controller reads the controls into InspectorFields, and one
// commit writes every field of the cue from them. Any thread (nothing is shared).

namespace cue
{
/** A time text of the inspector in seconds: "h:mm:ss.ms", "m:ss.ms" or "s.ms", trimmed.
    The last part (after the last ":") is a decimal number of seconds, the one before it
    whole minutes, the one before that whole hours; parts further in front are ignored.
    A part that is not a number counts 0, an empty text is 0, and the result is never
    negative or infinite. */
double parseTimecode (const juce::String& text);

/** True when a fade slider's value stands for the show's global fade (within half a
    millisecond): the cue then inherits it. */
bool inheritsGlobalFade (double sliderMs, double globalMs) noexcept;

/** The controls as a cue fills them: times as formatTimecode writes them (an empty
    play-to for the end of the file), a fade the cue inherits as the show's value. */
InspectorFields inspectorFieldsOf (const CueItem& cue, const ShowGlobals& globals);

/** One commit: every field of the cue written from the controls. The play-from point
    is at least 0 and, when the file's length is known, at most that length; a play-to
    before it is raised to it, and beyond the length cut to it; an empty play-to means
    the end. A fade equal to the show's (inheritsGlobalFade) is stored as -1. */
void commitInspectorFields (CueItem& cue, const InspectorFields& fields, const ShowGlobals& globals);

/** The captions of the two fade sliders for their current values. */
struct FadeCaptions
{
    juce::String fadeIn, fadeOut;
};
FadeCaptions fadeCaptionsFor (double fadeInSliderMs, double fadeOutSliderMs, const ShowGlobals& globals);

/** The inspector's title for a cue at an index: "Skladba #" and the number from 1. */
juce::String inspectorTitleFor (int index);
} // namespace cue
