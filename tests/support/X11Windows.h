#pragma once

// Asks a top-level window to close the way a window manager does (a WM_DELETE_WINDOW
// message), for tests that drive the real program under Xvfb.

namespace cue::test
{
/** Makes sure the server knows the window-manager atoms before a program starts (call
    it before starting the program whose window is to be closed). */
bool holdWindowManagerAtoms();

/** Sends the close request to every mapped window of a process (by _NET_WM_PID);
    returns how many were found, or -1 when no X server or X library is at hand. */
int closeX11WindowsOf (long pid);
} // namespace cue::test
