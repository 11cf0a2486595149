/*
 * Generates real pointer and key events through the X server's XTEST extension, so they go through
 * the server's own routing as a user's would. Library loads libX11 and libXtst at run time and
 * opens a display of its own; each XTestInput call fakes one event and waits for the server to
 * handle it. clickThroughServer builds a click from these, pumping the message loop between steps,
 * and the other helpers find a component's physical centre and a popup menu's items.
 */
#include "support/XTestInput.h"

#include "support/MessagePump.h"

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <algorithm>

namespace cue::test
{
struct XTestInput::Library
{
    explicit Library (const char* displayName)
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        // Without either library, or below without any symbol or the extension, display stays null
        // and isAvailable reports false.
        if (x11 == nullptr || xtst == nullptr)
            return;
        load (x11, openDisplay, "XOpenDisplay");
        load (x11, closeDisplay, "XCloseDisplay");
        load (x11, sync, "XSync");
        load (x11, keysymToKeycode, "XKeysymToKeycode");
        load (xtst, queryExtension, "XTestQueryExtension");
        load (xtst, fakeMotion, "XTestFakeMotionEvent");
        load (xtst, fakeButton, "XTestFakeButtonEvent");
        load (xtst, fakeKey, "XTestFakeKeyEvent");
        if (openDisplay == nullptr || closeDisplay == nullptr || sync == nullptr || keysymToKeycode == nullptr
            || queryExtension == nullptr || fakeMotion == nullptr || fakeButton == nullptr || fakeKey == nullptr)
            return;
        display = openDisplay (displayName);
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // A server without XTEST gets its connection closed here.
        if (display != nullptr && queryExtension (display, &eventBase, &errorBase, &major, &minor) == 0)
        {
            closeDisplay (display);
            display = nullptr;
        }
    }

    ~Library()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (xtst != nullptr)
            ::dlclose (xtst);
        if (x11 != nullptr)
            ::dlclose (x11);
    }

    template <typename F>
    static void load (void* lib, F& f, const char* name)
    {
        f = reinterpret_cast<F> (::dlsym (lib, name));
    }

    /** Waits until the server has taken the request. */
    bool done (int status)
    {
        sync (display, False);
        // A nonzero status from the XTest call counts as success.
        return status != 0;
    }

    void* x11 = nullptr;
    void* xtst = nullptr;
    Display* display = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    KeyCode (*keysymToKeycode) (Display*, KeySym) = nullptr;
    Bool (*queryExtension) (Display*, int*, int*, int*, int*) = nullptr;
    int (*fakeMotion) (Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton) (Display*, unsigned int, Bool, unsigned long) = nullptr;
    int (*fakeKey) (Display*, unsigned int, Bool, unsigned long) = nullptr;
};

XTestInput::XTestInput (const char* displayName) : x (std::make_unique<Library> (displayName)) {}
XTestInput::~XTestInput() = default;

bool XTestInput::isAvailable() const { return x->display != nullptr; }

bool XTestInput::moveTo (juce::Point<int> p)
{
    // Screen -1 means the screen the pointer is on; CurrentTime (0) as the delay sends the event
    // at once.
    return isAvailable() && x->done (x->fakeMotion (x->display, -1, p.x, p.y, CurrentTime));
}

bool XTestInput::button (int number, bool down)
{
    // X button 1 is the left button, 2 the middle and 3 the right.
    return isAvailable() && x->done (x->fakeButton (x->display, (unsigned int) number, down ? True : False, CurrentTime));
}

bool XTestInput::typeKey (unsigned long keySymbol)
{
    if (! isAvailable())
        return false;
    const auto code = x->keysymToKeycode (x->display, (KeySym) keySymbol);
    // Zero means no key in the current keyboard map produces this symbol.
    if (code == 0)
        return false;
    // The release is sent only when the press succeeded.
    return x->done (x->fakeKey (x->display, code, True, CurrentTime))
           && x->done (x->fakeKey (x->display, code, False, CurrentTime));
}

bool clickThroughServer (XTestInput& input, juce::Component& target, int timeoutMs)
{
    // The target is watched through a SafePointer because pumping the message loop can delete it.
    const juce::Component::SafePointer<juce::Component> safe (&target);
    if (! input.moveTo (physicalScreenCentre (target)))
        return false;
    // The press waits until the component, or one of its children, reports the pointer over it,
    // within timeoutMs.
    if (! pumpUntil ([&] { return safe != nullptr && safe->isMouseOver (true); }, timeoutMs))
        return false;
    pumpMessages (300);
    if (! input.button (1, true))
        return false;
    pumpMessages (300);
    return input.button (1, false);
}

juce::Point<int> physicalScreenCentre (const juce::Component& c)
{
    const auto centre = c.getScreenBounds().getCentre().toFloat();
    // XTEST works in physical pixels: with one display at the origin and scale 2, a logical centre
    // (100, 50) becomes (200, 100).
    return juce::Desktop::getInstance().getDisplays().logicalToPhysical (centre).roundToInt();
}

juce::Component* findPopupMenu (const juce::Component& mainWindow)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* c = desktop.getComponent (i);
        // The first showing top-level component, in desktop order, that is not the main window, a
        // dialog or a tooltip and has children.
        if (c != &mainWindow && c->isShowing() && dynamic_cast<juce::DialogWindow*> (c) == nullptr
            && dynamic_cast<juce::TooltipWindow*> (c) == nullptr && c->getNumChildComponents() > 0)
            return c;
    }
    return nullptr;
}

std::vector<juce::Component*> popupMenuItems (juce::Component& menu)
{
    std::vector<juce::Component*> items;
    for (auto* item : menu.getChildren())
        if (item->isVisible())
            items.push_back (item);
    // Sorted top to bottom; the sort is stable, so items at the same y keep their child order.
    std::stable_sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    return items;
}
} // namespace cue::test
