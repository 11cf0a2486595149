/*
 * Prints a line to standard output, flushed at once, only when FERROLIN_REPORT_EVENTS equals
 * exactly "1"; the variable is read once, on the first call, and cached.
 */
#include "app/EventReport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cue
{
bool eventReportsEnabled()
{
    static const bool enabled = [] {
        const char* value = std::getenv ("FERROLIN_REPORT_EVENTS");
        return value != nullptr && std::strcmp (value, "1") == 0;
    }();
    return enabled;
}

void reportEvent (const juce::String& line)
{
    if (! eventReportsEnabled())
        return;
    std::fputs ((line + "\n").toRawUTF8(), stdout);
    std::fflush (stdout);
}
} // namespace cue
