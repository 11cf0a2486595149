/*
 * Opens short-lived Xlib connections, with libX11 loaded through dlopen, to read the server's
 * window tree and screen and to send close requests. Each exported function builds an X11Client on
 * the stack, which opens the default display and closes it on return; only holdWindowManagerAtoms
 * keeps one in a static, so its connection lasts until the process exits. Window lookups walk the
 * whole tree from the root, depth first.
 */
#include "support/X11Windows.h"

// Asks a top-level window to close the way a window manager does (a WM_DELETE_WINDOW
// message), for tests that drive the real program under Xvfb. The X library is
// loaded at run time, as the framework itself does.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <dlfcn.h>
#include <functional>

namespace cue::test
{
namespace
{
class X11Client
{
public:
    X11Client()
    {
        // When the library is missing, every pointer and the display stay null and each query
        // reports no server.
        lib = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr)
            return;
        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (defaultRoot, "XDefaultRootWindow");
        load (queryTree, "XQueryTree");
        load (xfree, "XFree");
        load (internAtom, "XInternAtom");
        load (sendEvent, "XSendEvent");
        load (flush, "XFlush");
        load (getAttributes, "XGetWindowAttributes");
        load (getProperty, "XGetWindowProperty");
        load (getImage, "XGetImage");
        load (sync, "XSync");
        // A null name makes Xlib use the DISPLAY variable.
        if (openDisplay != nullptr)
            display = openDisplay (nullptr);
    }

    ~X11Client()
    {
        // The display is closed before dlclose because XCloseDisplay lives in the library being
        // unloaded.
        if (display != nullptr)
            closeDisplay (display);
        if (lib != nullptr)
            ::dlclose (lib);
    }

    bool isAvailable() const
    {
        return display != nullptr && sendEvent != nullptr && getAttributes != nullptr && getProperty != nullptr;
    }

    // Creates each listed atom on the server (only_if_exists is False) and stops with false at the
    // first that comes back as None (0); the flush pushes out any requests still buffered.
    bool internAtoms()
    {
        // The names the framework only looks up; a window manager would have made them.
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                            "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS",
                            "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
                            "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_CLOSE",
                            "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                            "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE_COMBO",
                            "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_ICON", "_NET_WM_NAME" })
            if (internAtom (display, name, False) == 0)
                return false;
        flush (display);
        return true;
    }

    /** Sends WM_DELETE_WINDOW to every mapped window of the process; returns how many. */
    int closeWindowsOf (long pid)
    {
        if (! isAvailable())
            return 0;
        int sent = 0;
        const Atom protocols = internAtom (display, "WM_PROTOCOLS", False);
        const Atom deleteWindow = internAtom (display, "WM_DELETE_WINDOW", False);
        // Every window in the tree is checked, at any depth.
        forEachWindow (defaultRoot (display), [&] (Window w) {
            if (! isMappedWindowOf (w, pid))
                return;
            XEvent event;
            // Zeroing leaves every unused field, data.l[2] to data.l[4] included, at zero.
            std::memset (&event, 0, sizeof (event));
            event.xclient.type = ClientMessage;
            event.xclient.window = w;
            event.xclient.message_type = protocols;
            // Format 32 makes the data five longs: the protocol atom, then a timestamp.
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) deleteWindow;
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the X server delivers the event to the client that created
            // the window.
            sendEvent (display, w, False, NoEventMask, &event);
            ++sent;
        });
        flush (display);
        return sent;
    }

    std::optional<unsigned long> pixelAt (int x, int y)
    {
        if (display == nullptr || getImage == nullptr || sync == nullptr)
            return std::nullopt;
        // A round trip before reading, so requests still queued on this connection are done.
        sync (display, False);
        auto* image = getImage (display, defaultRoot (display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return std::nullopt;
        // In a 24-bit TrueColor visual the low 24 bits hold the colour: a raw 0xff336699 becomes
        // 0x336699.
        const auto pixel = image->f.get_pixel (image, 0, 0) & 0xffffffUL;
        image->f.destroy_image (image);
        return pixel;
    }

    int countBelow (Window w)
    {
        if (display == nullptr || queryTree == nullptr)
            return -1;
        // Example: a window with two children, one of which has a child of its own, visits four
        // windows and returns 3.
        int count = -1; // not the window itself
        forEachWindow (w, [&count] (Window) { ++count; });
        return count;
    }

private:
    template <typename F>
    void load (F& f, const char* name)
    {
        // A missing symbol leaves the pointer null.
        f = reinterpret_cast<F> (::dlsym (lib, name));
    }

    bool isMappedWindowOf (Window w, long pid)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom pidAtom = internAtom (display, "_NET_WM_PID", False);
        // Only the first 32-bit item is read; a window without _NET_WM_PID returns no data and is
        // skipped.
        if (getProperty (display, w, pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success
            || data == nullptr)
            return false;
        // Xlib returns format-32 property data as an array of long, so the value is read as a
        // long.
        const bool same = format == 32 && count == 1 && *reinterpret_cast<long*> (data) == pid;
        xfree (data);
        XWindowAttributes attributes;
        // IsViewable needs the window and all of its ancestors mapped.
        return same && getAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    void forEachWindow (Window w, const std::function<void (Window)>& visit)
    {
        // Parent before children; the list from XQueryTree is freed only after every child has
        // been visited.
        visit (w);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (queryTree (display, w, &root, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
            forEachWindow (children[i], visit);
        if (children != nullptr)
            xfree (children);
    }

    void* lib = nullptr;
    Display* display = nullptr;
    decltype (&XOpenDisplay) openDisplay = nullptr;
    decltype (&XCloseDisplay) closeDisplay = nullptr;
    decltype (&XDefaultRootWindow) defaultRoot = nullptr;
    decltype (&XQueryTree) queryTree = nullptr;
    decltype (&XFree) xfree = nullptr;
    decltype (&XInternAtom) internAtom = nullptr;
    decltype (&XSendEvent) sendEvent = nullptr;
    decltype (&XFlush) flush = nullptr;
    decltype (&XGetWindowAttributes) getAttributes = nullptr;
    decltype (&XGetWindowProperty) getProperty = nullptr;
    decltype (&XGetImage) getImage = nullptr;
    decltype (&XSync) sync = nullptr;
};
} // namespace

bool holdWindowManagerAtoms()
{
    // Without a window manager the server may not know these atoms when the program
    // starts, and the framework only looks them up (it does not create them). A
    // connection kept open for the whole test run keeps them alive on the server.
    static X11Client keeper;
    // Later calls reuse the same connection and intern the atoms again.
    return keeper.isAvailable() && keeper.internAtoms();
}

int closeX11WindowsOf (long pid)
{
    X11Client client;
    // -1 tells a missing server or library apart from 0 windows found.
    return client.isAvailable() ? client.closeWindowsOf (pid) : -1;
}
std::optional<unsigned long> screenPixelAt (int x, int y)
{
    X11Client client;
    return client.pixelAt (x, y);
}

int countDescendantWindows (unsigned long window)
{
    X11Client client;
    return client.countBelow ((Window) window);
}
} // namespace cue::test
