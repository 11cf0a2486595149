#pragma once

#include <juce_core/juce_core.h>

namespace cue
{
/** One line on standard output for the program's milestones (ready, a file handed
    over, settings saved at quit), printed only when FERROLIN_REPORT_EVENTS is "1":
    the tests and the start-up benchmark watch the real program through it. */
void reportEvent (const juce::String& line);

/** Whether reportEvent prints; a caller on a hot path builds its line only then. */
bool eventReportsEnabled();
} // namespace cue
