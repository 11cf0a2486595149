/*
 * Maps PlayMode to the words that show files store and back; unknown words and values both fall
 * back to CUE AUTO, so each of the three modes round-trips.
 */
#include "model/ShowTypes.h"

namespace cue
{
const char* playModeText (PlayMode mode) noexcept
{
    switch (mode)
    {
        case PlayMode::cueManual:     return "manual";
        case PlayMode::regularPlayer: return "regular";
        case PlayMode::cueAuto:       break;
    }
    return "auto";
}

PlayMode playModeFromText (const juce::String& text) noexcept
{
    if (text == "manual")
        return PlayMode::cueManual;
    if (text == "regular")
        return PlayMode::regularPlayer;
    return PlayMode::cueAuto;
}
} // namespace cue
