/*
 * Converts between a cue's stored values and the inspector's text and slider fields. parseTimecode
 * splits a time on ":" and weights its last three parts as seconds, minutes and hours, using two
 * strict number readers that turn anything malformed into 0. inspectorFieldsOf and
 * commitInspectorFields work in opposite directions: a fade of -1 in the cue means "inherit",
 * shows as the show's global value, and is stored as -1 again whenever the slider lies within half
 * a millisecond of that global value. fadeCaptionsFor uses the same test to label the sliders.
 */
#include "app/inspector/CueEdits.h"

#include "platform/Text.h"
#include "ui/waveform/Timecode.h"

#include <cmath>

namespace cue
{
namespace
{
    /** Digits only (at least one): its value; anything else 0. */
    double wholeNumber (const juce::String& part)
    {
        // A sign, a space or a decimal point makes the whole part 0: "-5" and "1.5" both read as 0
        // minutes.
        if (part.isEmpty() || ! part.containsOnly ("0123456789"))
            return 0.0;
        return part.getDoubleValue();
    }

    /** Digits with at most one decimal point (at least one digit): its value; else 0. */
    double decimalNumber (const juce::String& part)
    {
        // "1.2.3" and "." give 0; ".5" gives 0.5 and "5." gives 5.
        if (! part.containsOnly ("0123456789.") || part.indexOfChar ('.') != part.lastIndexOfChar ('.')
            || ! part.containsAnyOf ("0123456789"))
            return 0.0;
        return part.getDoubleValue();
    }
} // namespace

double parseTimecode (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return 0.0;

    juce::StringArray parts;
    parts.addTokens (trimmed, ":", {});
    const int n = parts.size();

    // For "1:02:03.5": 3.5 + 60 * 2 + 3600 * 1 = 3723.5 s. For "9:1:2:3" the leading 9 is ignored.
    double seconds = decimalNumber (parts[n - 1].trim());
    if (n >= 2)
        seconds += 60.0 * wholeNumber (parts[n - 2].trim());
    if (n >= 3)
        seconds += 3600.0 * wholeNumber (parts[n - 3].trim());

    // A run of hundreds of digits reads as infinity: no time at all rather than a range
    // that the project file could not write.
    return std::isfinite (seconds) ? std::max (0.0, seconds) : 0.0;
}

bool inheritsGlobalFade (double sliderMs, double globalMs) noexcept
{
    // With a global fade of 1500 ms, a slider at 1500.4 inherits and one at 1500.5 does not.
    return std::abs (sliderMs - globalMs) < 0.5;
}

InspectorFields inspectorFieldsOf (const CueItem& cue, const ShowGlobals& globals)
{
    InspectorFields f;
    f.name = cue.name;
    f.description = cue.description;
    f.playFromText = formatTimecode (cue.playFromMs / 1000.0);
    // A play-to of 0 or below stands for the end of the file and shows as an empty text.
    f.playToText = cue.playToMs > 0.0 ? formatTimecode (cue.playToMs / 1000.0) : juce::String();
    f.gainDb = cue.gainDb;
    // A negative fade means the cue inherits, so the slider shows the show's current global value.
    f.fadeInMs = cue.fadeInMs >= 0.0 ? cue.fadeInMs : globals.globalFadeInMs;
    f.fadeOutMs = cue.fadeOutMs >= 0.0 ? cue.fadeOutMs : globals.globalFadeOutMs;
    return f;
}

void commitInspectorFields (CueItem& cue, const InspectorFields& fields, const ShowGlobals& globals)
{
    const double length = cue.sourceLengthMs;

    cue.name = fields.name;
    cue.description = fields.description;

    double from = std::max (0.0, parseTimecode (fields.playFromText) * 1000.0);
    // With a length of 180000 ms, "5:00" gives 300000 and is cut to 180000; with an unknown length
    // (0) it is not cut.
    if (length > 0.0)
        from = std::min (from, length);
    cue.playFromMs = from;

    const auto toText = fields.playToText.trim();
    if (toText.isEmpty())
    {
        cue.playToMs = 0.0;
    }
    else
    {
        // The play-to is raised to the play-from point: with from at 30000, "0:10" gives 30000.
        double to = std::max (parseTimecode (toText) * 1000.0, from);
        if (length > 0.0)
            to = std::min (to, length);
        cue.playToMs = to;
    }

    cue.gainDb = fields.gainDb;
    // A slider left at the global value stores -1, so the cue follows later changes of the global
    // fade; an own fade equal to the global one is stored as inherited too.
    cue.fadeInMs = inheritsGlobalFade (fields.fadeInMs, globals.globalFadeInMs) ? -1.0 : fields.fadeInMs;
    cue.fadeOutMs = inheritsGlobalFade (fields.fadeOutMs, globals.globalFadeOutMs) ? -1.0 : fields.fadeOutMs;
}

FadeCaptions fadeCaptionsFor (double fadeInSliderMs, double fadeOutSliderMs, const ShowGlobals& globals)
{
    return { inheritsGlobalFade (fadeInSliderMs, globals.globalFadeInMs) ? CUE_TR ("FADE IN  (dědí globální)")
                                                                          : CUE_TR ("FADE IN  (vlastní)"),
             inheritsGlobalFade (fadeOutSliderMs, globals.globalFadeOutMs) ? CUE_TR ("FADE OUT  (dědí globální)")
                                                                            : CUE_TR ("FADE OUT  (vlastní)") };
}

juce::String inspectorTitleFor (int index)
{
    // Index 0 gives number 1.
    return CUE_TR ("Skladba #") + juce::String (index + 1);
}
} // namespace cue
