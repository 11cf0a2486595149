#pragma once

// Asks a top-level window to close the way a window manager does (a WM_DELETE_WINDOW
// message), and reads what the server itself shows, for tests that drive the real
// program (or a plug-in's own window) under Xvfb.

#include <optional>

namespace cue::test
{
/** Makes sure the server knows the window-manager atoms before a program starts (call
    it before starting the program whose window is to be closed). */
bool holdWindowManagerAtoms();

/** Sends the close request to every mapped window of a process (by _NET_WM_PID);
    returns how many were found, or -1 when no X server or X library is at hand. */
int closeX11WindowsOf (long pid);

/** The colour (0xRRGGBB) the X server shows at a point of the screen, whoever drew it;
    none without an X server. */
std::optional<unsigned long> screenPixelAt (int x, int y);

/** How many windows lie below the window in the server's tree (children, their
    children, ...); -1 without an X server. */
int countDescendantWindows (unsigned long window);
} // namespace cue::test
