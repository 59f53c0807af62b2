/*
 * Opens one Xlib connection and uses it to inspect and steer another program's windows. Window
 * lookups walk the root window's children, skip those not viewable and step through a manager's
 * frame to the program's own window; the ids they return are what the property, geometry, capture
 * and sending methods take. Input travels two ways: as events sent to a chosen window, or through
 * the XTest extension, where the server decides who receives it. The methods share just the
 * display pointer and give a failure value (0, -1, false or empty) when it is null. Protocol
 * errors are swallowed by a handler, so a stale window id shows up as a failed call.
 */
#include "support/X11Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace orvel::test
{

namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

// Xlib's default handler ends the process on a protocol error. A window of the program under test
// can vanish between being listed and being queried, so such errors have to be survivable; the
// failed call then reports through its own return value. Xlib ignores the value returned here.
int ignoreXErrorsInTests (Display*, XErrorEvent*)
{
    return 0;
}

bool hasProperty (Display* d, Window window, const char* name)
{
    // With True, the lookup does not create the atom. None means that nobody has interned the name
    // on this server, so no window can carry a property of that name.
    const Atom atom = XInternAtom (d, name, True);
    if (atom == None)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // One 32-bit unit is enough, as only the presence matters. A missing property still gives
    // Success, with the type set to None, so both have to be checked.
    const bool found = XGetWindowProperty (d, window, atom, 0, 1, False, AnyPropertyType, &type, &format, &count, &remaining, &data) == Success
                       && type != None;
    if (data != nullptr)
        XFree (data);
    return found;
}

/** The program's own window a top-level window stands for: the window itself, or, under a
    window manager, the managed window (it carries WM_STATE) inside the manager's frame. */
Window clientOf (Display* d, Window window, int depth = 0)
{
    // The depth limit bounds the search: windows at depths 0, 1 and 2 have their children
    // searched, and one at depth 3 is returned as it stands, with or without WM_STATE.
    if (hasProperty (d, window, "WM_STATE") || depth > 2)
        return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree (d, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (d, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            // The recursive call returns its own argument when it finds nothing, so WM_STATE is
            // checked again to tell a managed window from that fallback.
            if (const auto inner = clientOf (d, children[i], depth + 1); hasProperty (d, inner, "WM_STATE"))
                found = inner;
        }
        if (children != nullptr)
            XFree (children);
    }
    // Without a window manager nothing carries WM_STATE, and the top-level window stands for
    // itself.
    return found != 0 ? found : window;
}
} // namespace

X11Session::X11Session (const std::string& displayName)
{
    // The handler belongs to the whole process, not to this connection, and stays in place after
    // the session is destroyed.
    XSetErrorHandler (&ignoreXErrorsInTests);
    display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
        return;
    // False makes the server create the atoms that do not exist yet. They outlive this call and
    // are shared by all clients of the server, so the session has to be opened before the program
    // under test looks them up.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "UTF8_STRING" })
        XInternAtom (asDisplay (display), name, False);
    XSync (asDisplay (display), False);
}

X11Session::~X11Session()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

std::string X11Session::getWindowName (unsigned long window) const
{
    if (display == nullptr)
        return {};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length counts 32-bit units, so up to 16384 bytes of the name are read. Any property type
    // is accepted, because titles come as STRING as well as UTF8_STRING.
    if (XGetWindowProperty (asDisplay (display), window, XA_WM_NAME, 0, 4096, False, AnyPropertyType, &type, &format,
                            &count, &remaining, &data) == Success && data != nullptr)
    {
        // Format 8 means that the items are single bytes, which makes count the length in bytes.
        if (format == 8)
            name.assign (reinterpret_cast<const char*> (data), count);
        XFree (data);
    }
    return name;
}

unsigned long X11Session::findWindow (const std::string& title) const
{
    if (display == nullptr)
        return 0;
    XSync (asDisplay (display), False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    // XQueryTree lists children from the bottom of the stack up, so of several windows with the
    // same title the lowest one is returned.
    if (XQueryTree (asDisplay (display), DefaultRootWindow (asDisplay (display)), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (asDisplay (display), children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            // The title is compared on the managed window, since that is where the program sets
            // it; the frame around it belongs to the window manager.
            if (const auto client = clientOf (asDisplay (display), children[i]); getWindowName (client) == title)
                found = client;
        }
        if (children != nullptr)
            XFree (children);
    }
    return found;
}

std::vector<unsigned long> X11Session::listWindows() const
{
    std::vector<unsigned long> windows;
    if (display == nullptr)
        return windows;
    XSync (asDisplay (display), False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (asDisplay (display), DefaultRootWindow (asDisplay (display)), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            // Windows without a WM_STATE inside, such as menus that bypass the window manager, are
            // listed under their own id, so each viewable top-level window gives one entry.
            if (XGetWindowAttributes (asDisplay (display), children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                windows.push_back (clientOf (asDisplay (display), children[i]));
        }
        if (children != nullptr)
            XFree (children);
    }
    return windows;
}

bool X11Session::hasWindowManager() const
{
    if (display == nullptr)
        return false;
    XSync (asDisplay (display), False);
    return hasProperty (asDisplay (display), DefaultRootWindow (asDisplay (display)), "_NET_SUPPORTING_WM_CHECK");
}

unsigned long X11Session::getRootWindow() const
{
    return display != nullptr ? DefaultRootWindow (asDisplay (display)) : 0;
}

long X11Session::getWindowPid (unsigned long window) const
{
    if (display == nullptr)
        return -1;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    const auto pidAtom = XInternAtom (asDisplay (display), "_NET_WM_PID", False);
    // When the property exists with a type other than CARDINAL, the call still succeeds but
    // delivers no items; the check of count below covers that case.
    if (XGetWindowProperty (asDisplay (display), window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                            &remaining, &data) == Success && data != nullptr)
    {
        // Xlib hands out format 32 items as C longs, which are 8 bytes wide on 64-bit Linux, so
        // the value is read through a long pointer and not a 32-bit one.
        if (format == 32 && count == 1)
            pid = *reinterpret_cast<const long*> (data);
        XFree (data);
    }
    return pid;
}

bool X11Session::hasWindowState (unsigned long window, const std::string& stateName) const
{
    if (display == nullptr)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool found = false;
    const auto stateAtom = XInternAtom (asDisplay (display), "_NET_WM_STATE", False);
    const auto wanted = XInternAtom (asDisplay (display), stateName.c_str(), False);
    // Reads up to 64 atoms. A window without the property gives a count of 0, and so false.
    if (XGetWindowProperty (asDisplay (display), window, stateAtom, 0, 64, False, XA_ATOM, &type, &format, &count,
                            &remaining, &data) == Success && data != nullptr)
    {
        const auto* atoms = reinterpret_cast<const Atom*> (data);
        for (unsigned long i = 0; i < count && format == 32; ++i)
            found = found || atoms[i] == wanted;
        XFree (data);
    }
    return found;
}

bool X11Session::getWindowBounds (unsigned long window, int& x, int& y, int& width, int& height) const
{
    // This also covers a null display, so the call below can use the connection. If only that
    // later call fails, width and height have already been written.
    if (! getWindowSize (window, width, height))
        return false;
    Window child = 0;
    // The position in a window's attributes is relative to its parent, which is the frame under a
    // window manager. Translating the window's own origin (0, 0) to the root gives the true place
    // on the screen.
    return XTranslateCoordinates (asDisplay (display), window, DefaultRootWindow (asDisplay (display)), 0, 0, &x, &y, &child) != 0;
}

bool X11Session::getWindowSize (unsigned long window, int& width, int& height) const
{
    XWindowAttributes attributes {};
    if (display == nullptr || XGetWindowAttributes (asDisplay (display), window, &attributes) == 0)
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool X11Session::capture (unsigned long window, int& width, int& height, std::vector<std::uint8_t>& rgb) const
{
    if (! getWindowSize (window, width, height))
        return false;
    // The server refuses this for a window that is unmapped or reaches past the screen's edge; the
    // error handler absorbs the error and the image comes back null.
    XImage* image = XGetImage (asDisplay (display), window, 0, 0, static_cast<unsigned int> (width),
                               static_cast<unsigned int> (height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;

    // Three bytes per pixel without row padding: pixel (x, y) starts at (y * width + x) * 3, so
    // (2, 1) in a 100 pixel wide window starts at 306.
    rgb.resize (static_cast<size_t> (width) * static_cast<size_t> (height) * 3);
    size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            // The shifts rely on 8-bit channels with red in bits 16 to 23, green in 8 to 15 and
            // blue in 0 to 7. A pixel of 0x336699 becomes the bytes 0x33, 0x66, 0x99.
            rgb[i++] = static_cast<std::uint8_t> ((pixel & image->red_mask) >> 16);
            rgb[i++] = static_cast<std::uint8_t> ((pixel & image->green_mask) >> 8);
            rgb[i++] = static_cast<std::uint8_t> (pixel & image->blue_mask);
        }
    XDestroyImage (image);
    return true;
}

bool X11Session::sendDeleteRequest (unsigned long window) const
{
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (asDisplay (display), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (asDisplay (display), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window, whatever
    // events it selected. A true result means that the request was queued, not that the program
    // has closed or even read it.
    const bool sent = XSendEvent (asDisplay (display), window, False, NoEventMask, &event) != 0;
    XFlush (asDisplay (display));
    return sent;
}

bool X11Session::sendKey (unsigned long window, unsigned long keysym) const
{
    if (display == nullptr)
        return false;
    // A keysym maps to a physical key, and 0 means that the keyboard has none for it. Modifiers
    // are not added: on a usual Latin layout XK_A finds the same key as XK_a, and with an empty
    // state the receiver sees a lower-case letter.
    const auto keycode = XKeysymToKeycode (asDisplay (display), keysym);
    if (keycode == 0)
        return false;
    bool sent = true;
    for (const int type : { KeyPress, KeyRelease })
    {
        XEvent event {};
        event.xkey.type = type;
        event.xkey.display = asDisplay (display);
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow (asDisplay (display));
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = keycode;
        // The send stands before "&& sent" so that the release goes out even when the press
        // failed. Propagation is on: if no client selected key events on this window, the event
        // climbs to an ancestor where one did.
        sent = XSendEvent (asDisplay (display), window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event) != 0 && sent;
    }
    XFlush (asDisplay (display));
    return sent;
}

bool X11Session::sendKeyEvent (unsigned long window, unsigned long keysym, bool press, unsigned int state) const
{
    if (display == nullptr)
        return false;
    const auto keycode = XKeysymToKeycode (asDisplay (display), keysym);
    if (keycode == 0)
        return false;
    XEvent event {};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = asDisplay (display);
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow (asDisplay (display));
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = keycode;
    // The mask is only what this event claims; the server's own modifier state does not change.
    // Ctrl+C therefore needs state 4 on the C key's event, and the caller sends the matching
    // release itself.
    event.xkey.state = state;
    const bool sent = XSendEvent (asDisplay (display), window, True, press ? KeyPressMask : KeyReleaseMask, &event) != 0;
    XFlush (asDisplay (display));
    return sent;
}

bool X11Session::hasTestExtension() const
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Checks the display first, so the fake input methods need no null check of their own.
    return display != nullptr && XTestQueryExtension (asDisplay (display), &eventBase, &errorBase, &major, &minor);
}

bool X11Session::fakePointerMove (int screenX, int screenY) const
{
    if (! hasTestExtension())
        return false;
    // Screen -1 stands for the one the pointer is on now, and the coordinates are absolute in its
    // root window.
    const bool sent = XTestFakeMotionEvent (asDisplay (display), -1, screenX, screenY, CurrentTime) != 0;
    // Returns once the server has processed the motion; the program under test may not have read
    // its event yet.
    XSync (asDisplay (display), False);
    return sent;
}

// Acts wherever the pointer is, so fakePointerMove comes first. Buttons count from 1 (left), 2
// (middle) and 3 (right), and a pressed one stays down on the server until a second call releases
// it.
bool X11Session::fakeButton (int button, bool press) const
{
    if (! hasTestExtension())
        return false;
    const bool sent = XTestFakeButtonEvent (asDisplay (display), (unsigned int) button, press ? True : False, CurrentTime) != 0;
    XSync (asDisplay (display), False);
    return sent;
}

// Takes no window and no modifier mask: for Ctrl+C, press Control, press and release C, then
// release Control. A key left pressed stays held for later input too.
bool X11Session::fakeKey (unsigned long keysym, bool press) const
{
    if (! hasTestExtension())
        return false;
    const auto keycode = XKeysymToKeycode (asDisplay (display), keysym);
    if (keycode == 0)
        return false;
    const bool sent = XTestFakeKeyEvent (asDisplay (display), keycode, press ? True : False, CurrentTime) != 0;
    XSync (asDisplay (display), False);
    return sent;
}

} // namespace orvel::test
