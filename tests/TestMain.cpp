#include "core/project/OrvelProject.h"
#include "support/SyntheticInput.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <clocale>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace
{
// GUI tests run on a bare Xvfb, where no window manager has created the window-manager atoms.
// The framework looks them up only if they exist and then asks for window properties with the
// missing atom 0, which the server refuses (BadAtom) and Xlib turns into an exit. Creating them
// before the framework opens its display gives it what a desktop session has. The connection
// stays open until the framework has shut down (Xvfb forgets its atoms when its last client
// leaves); closing it then frees what Xlib holds for it. The library stays loaded, as the
// framework's own use of it does.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            return;
        x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (::dlsym (x11, "XInternAtom"));
        if (openDisplay != nullptr && internAtom != nullptr)
            if ((connection = openDisplay (nullptr)) != nullptr)
                for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                                          "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                    internAtom (connection, name, 0);
    }

    ~WindowManagerAtoms()
    {
        using CloseDisplay = int (*) (void*);
        if (connection != nullptr)
            if (auto closeDisplay = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay")))
                closeDisplay (connection);
    }

private:
    void* x11 = nullptr;
    void* connection = nullptr;
};
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Leak-checking builds keep every library the test program opens until it ends. The leak check
// runs at exit: a library unloaded before then (a hosted plug-in's, its editor's) takes its
// globals and its function names with it, and all it still held shows as leaks of an unknown
// module, which no suppression can name.
extern "C" int dlclose (void*) noexcept
{
    return 0;
}
#endif

int main (int argc, char** argv)
{
    // As in the program: letters and blanks of pattern texts follow LC_CTYPE.
    std::setlocale (LC_CTYPE, "C.UTF-8");

    // Code under test that logs through the process-wide logger writes into a folder of the
    // test runs, never into the user's own log folder. Each test process gets its own folder:
    // the logger keeps only the newest files of its folder, so processes sharing one would
    // delete each other's logs while tests still read them.
    juce::File ownFolder;
    if (const char* dir = std::getenv ("ORVEL_LOG_DIR"); dir == nullptr || *dir == 0)
    {
        ownFolder = juce::File ("/tmp/orvel_test_logs_" + std::to_string (::getuid()))
                        .getChildFile (juce::String ((int) ::getpid()));
        ::setenv ("ORVEL_LOG_DIR", ownFolder.getFullPathName().toRawUTF8(), 1);
    }

    // No test reaches the maker's servers: the start-up update check of a main window reads an
    // empty address (and fails at once) unless a test points it at its own local server.
    ::setenv ("ORVEL_UPDATE_MANIFEST_URL", "", 0);

    ::testing::InitGoogleTest (&argc, argv);

    // Projects in tests never join a Link session on the machine's network; Link tests run
    // their sessions in a private network inside the helper program.
    orvel::OrvelProject::setLinkSessionsAllowed (false);
    const WindowManagerAtoms windowManagerAtoms;
    // The program's framework forgives X protocol errors (a window destroyed while a request for it
    // is on its way); a test process is no application, so it asks for the same for every test.
    orvel::test::tolerateXErrors();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    // A passing run leaves nothing behind; a failing one keeps its log for the diagnosis.
    if (result == 0 && ownFolder != juce::File())
        ownFolder.deleteRecursively();
    return result;
}
