#pragma once

#include "model/ShowDocument.h"

namespace cue
{
/** A fade time as the fade dialog stores it: within 0 .. 10000 ms; a value that is not
    finite gives the current one. */
double storedGlobalFadeMs (double sliderValue, double currentMs);

/** Opens the global fade dialog ("Fade in/out") on the show and returns at once. Each
    slider writes its value into the show's fade-in or fade-out at once; cues and jingles
    started afterwards use it. The show must outlive the dialog (the main component's
    does: quitting closes every dialog first). */
void launchGlobalFadeDialog (ShowDocument& show);
} // namespace cue
