/*
 * Picks the banner for the engine's state: missing secondary cards come first, then a missing
 * preferred output, and otherwise an empty, inactive banner in the muted colour.
 */
#include "app/StatusBanner.h"

#include "platform/Text.h"
#include "ui/CueLookAndFeel.h"

namespace cue
{
StatusBannerContent describeEngineStatus (const EngineStatus& status)
{
    // Several missing cards are joined into one quoted list.
    if (! status.missingSecondaryDevices.isEmpty())
        return { CUE_TR ("⚠  Zvuková karta „") + status.missingSecondaryDevices.joinIntoString (CUE_TR ("“, „"))
                     + CUE_TR ("“ není připojena — její výstupy zatím mlčí. Klikněte pro nastavení."),
                 juce::Colour (palette::dangerRed), true };

    if (status.preferredOutputMissing)
        return { CUE_TR ("⚠  Zvukový výstup: náhradní zařízení — uložená karta „") + status.preferredOutput
                     + CUE_TR ("“ není připojena. Klikněte pro nastavení."),
                 juce::Colour (palette::dangerRed), true };

    return { {}, juce::Colour (palette::mutedText), false };
}
} // namespace cue
