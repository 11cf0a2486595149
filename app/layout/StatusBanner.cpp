/*
 * Turns an engine status, a settings write error or a list of missing files into the banner's
 * text, colour and click flag. The engine checks run in a fixed order, and only the first problem
 * found is shown.
 */
#include "app/layout/StatusBanner.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"

namespace cue
{
StatusBannerContent describeEngineStatus (const EngineStatus& status)
{
    // Nothing the operator can choose fixes a clock that did not start: no click.
    if (status.clockError.isNotEmpty())
        return { CUE_TR ("⚠  Zvukový engine neběží: ") + status.clockError, juce::Colour (palette::dangerRed), false };

    // All missing cards are joined into one quoted list, and the banner is clickable so the
    // operator can reach the settings.
    if (! status.missingSecondaryDevices.isEmpty())
        return { CUE_TR ("⚠  Zvuková karta „") + status.missingSecondaryDevices.joinIntoString (CUE_TR ("“, „"))
                     + CUE_TR ("“ není připojena — její výstupy zatím mlčí. Klikněte pro nastavení."),
                 juce::Colour (palette::dangerRed), true };

    // Reached only when every secondary card is present.
    if (status.preferredOutputMissing)
        return { CUE_TR ("⚠  Zvukový výstup: náhradní zařízení — uložená karta „") + status.preferredOutput
                     + CUE_TR ("“ není připojena. Klikněte pro nastavení."),
                 juce::Colour (palette::dangerRed), true };

    // No problem at all gives an empty, muted banner with no click.
    return { {}, juce::Colour (palette::mutedText), false };
}

StatusBannerContent describeSettingsSaveFailure (const juce::String& error)
{
    return { CUE_TR ("⚠  Nastavení se nepodařilo uložit: ") + error, juce::Colour (palette::dangerRed), false };
}

StatusBannerContent describeMissingFiles (const juce::StringArray& paths)
{
    // An empty list clears the banner.
    if (paths.isEmpty())
        return { {}, juce::Colour (palette::mutedText), false };
    // This is a warning rather than a failure, so it is amber instead of red and not clickable.
    return { CUE_TEXT ("⚠  ") + CUE_TR ("Soubor neexistuje: ") + paths.joinIntoString (", "), juce::Colour (palette::amber), false };
}
} // namespace cue
