#pragma once

// A plain Xlib client for tests that drive a real program on an X server: finds its window by
// title, reads its size and pixels, and asks it to close as a window manager would. The Xlib
// headers stay inside X11Session.cpp (their macros clash with the framework's names).

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::test
{

class X11Session
{
public:
    /** Connects to the display (":N"); isOpen() tells whether that worked. Creates the atoms
        a window manager would have made, so the program under test can use them. */
    explicit X11Session (const std::string& displayName);
    ~X11Session();

    X11Session (const X11Session&) = delete;
    X11Session& operator= (const X11Session&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    /** A mapped top-level window whose WM_NAME equals the title; 0 when there is none. Under a
        window manager, top-level windows are the managed windows inside its frames. */
    unsigned long findWindow (const std::string& title) const;
    /** The mapped top-level windows, bottom of the stack first (under a window manager, in the
        stacking of their frames). */
    std::vector<unsigned long> listWindows() const;
    /** Whether a window manager runs on the display (it has set _NET_SUPPORTING_WM_CHECK). */
    bool hasWindowManager() const;
    /** The screen's root window (a capture of it is the whole screen). */
    unsigned long getRootWindow() const;
    /** The _NET_WM_PID of a window, -1 when it has none. */
    long getWindowPid (unsigned long window) const;
    /** Whether the window's _NET_WM_STATE (what a window manager reads) holds the named state,
        such as "_NET_WM_STATE_ABOVE". */
    bool hasWindowState (unsigned long window, const std::string& stateName) const;
    /** The window's place on the screen and its size. */
    bool getWindowBounds (unsigned long window, int& x, int& y, int& width, int& height) const;
    /** The WM_NAME of a window (UTF-8), empty when it has none. */
    std::string getWindowName (unsigned long window) const;
    bool getWindowSize (unsigned long window, int& width, int& height) const;
    /** The window's pixels as RGB rows, top to bottom. */
    bool capture (unsigned long window, int& width, int& height, std::vector<std::uint8_t>& rgb) const;
    /** Sends the WM_DELETE_WINDOW client message, as a close button of a window manager does. */
    bool sendDeleteRequest (unsigned long window) const;
    /** Sends a press and release of the key with this X keysym (XK_Return is 0xff0d) to the window. */
    bool sendKey (unsigned long window, unsigned long keysym) const;
    /** Sends one press or release of the key with this X keysym, with an X modifier state mask
        (ControlMask is 4), to the window. */
    bool sendKeyEvent (unsigned long window, unsigned long keysym, bool press, unsigned int state = 0) const;

    /** Input as the keyboard and mouse give it, through the server's test extension: the
        server's own key and button state follow, so modifiers held this way are seen by a
        program that reads the keyboard state. Keys go to the window holding the focus (without
        a window manager, the one under the pointer). False without the extension. */
    bool hasTestExtension() const;
    bool fakePointerMove (int screenX, int screenY) const;
    bool fakeButton (int button, bool press) const;
    bool fakeKey (unsigned long keysym, bool press) const;

private:
    void* display = nullptr;
};

} // namespace orvel::test
