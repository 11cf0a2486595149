/*
 * Clamps fade times from the global fade dialog, and opens that dialog with its sliders writing
 * straight into the show's global fades.
 */
#include "app/ducking/GlobalFades.h"

#include "platform/Text.h"
#include "ui/dialogs/GlobalFadeDialog.h"

#include <cmath>

namespace cue
{
double storedGlobalFadeMs (double sliderValue, double currentMs)
{
    if (! std::isfinite (sliderValue))
        return currentMs;
    return juce::jlimit (0.0, GlobalFadeComponent::maximumMs, sliderValue);
}

void launchGlobalFadeDialog (ShowDocument& show)
{
    auto component = std::make_unique<GlobalFadeComponent>();
    auto& g = show.global;
    component->setFadeInMs (g.globalFadeInMs);
    component->setFadeOutMs (g.globalFadeOutMs);
    // A non-finite value keeps the previous time, and 12000 is stored as maximumMs.
    component->onFadeInChanged = [&g] (double ms) { g.globalFadeInMs = storedGlobalFadeMs (ms, g.globalFadeInMs); };
    component->onFadeOutChanged = [&g] (double ms) { g.globalFadeOutMs = storedGlobalFadeMs (ms, g.globalFadeOutMs); };
    dialogs::launchDialog (CUE_TR ("Fade in/out"), std::move (component), false);
}
} // namespace cue
