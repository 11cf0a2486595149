#pragma once

// The figures that need a window or the real program: an X server of their own, the
// built program, and this benchmark run again as a child on such a server.

#include "support/ProgramProcess.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace cue::bench
{
/** Set in the environment of a run of this benchmark that is the child of a figure on a
    private display (runGroupOnPrivateDisplay sets it): the child measures, the first
    process alone watches the machine. */
inline constexpr const char* childVariable = "FERROLIN_BENCH_CHILD";

/** An X server of the figure's own (Xvfb with one screen of the given geometry),
    stopped with the object. When it could not be started or gave no display, the group
    has been reported missing (reportMissing) and isRunning() is false. */
class PrivateDisplay
{
public:
    explicit PrivateDisplay (const char* group, const juce::String& screen = "1920x1080x24");
    ~PrivateDisplay();
    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

    bool isRunning() const noexcept { return ! display.empty(); }
    /** The DISPLAY value (":n"). */
    const std::string& getName() const noexcept { return display; }

private:
    test::ProgramProcess xserver;
    std::string display;
};

/** Every main window that this process builds from now on listens for phones on a free
    port of its own, whatever port its settings name. With the operator's port taken on
    the machine (by another program), a window would put up its message about the port,
    and that dialog would take the keys and clicks the figure sends to the window. The
    benchmark's main calls it first, for every group. Message thread, before any window
    is built. */
void windowsListenOnFreePorts();

/** The same for the built program started in a private home: its settings file there
    ("config/Ferrolin/app.xml", made when missing, its other values kept) names a port of
    127.0.0.1 that nobody listens on now. False when the file could not be written. */
bool programListensOnAFreePort (const juce::File& home);

/** The program built beside this benchmark, or none when it is not built (the group
    has then been reported missing). */
std::optional<juce::File> builtProgram (const char* group);

/** For a figure that needs windows: runs this benchmark again as a child on a
    PrivateDisplay of its own and in a private home (test::PrivateHome), the child
    running `childGroup` (the group itself when null) with the variable `childMarker`
    set, and prints the child's lines as they come. The group, seeing the marker,
    measures on that display. The child does not print the program's event lines.
    False when the X server or the child could not be started. */
bool runGroupOnPrivateDisplay (const char* group, const char* childMarker, const juce::String& screen, int childTimeoutMs,
                               const char* childGroup = nullptr);
} // namespace cue::bench
