// "mts-master-exit": enters master mode on the library ORVEL_MTS_PATH names and returns from
// main; what the library heard is printed after the static objects are gone.

#include "core/control/MTSManager.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
void printLibraryCallsAfterStaticsAreGone()
{
    // Registered before the manager exists, so it runs after the manager's destructor.
    const char* path = std::getenv ("ORVEL_MTS_PATH");
    void* library = path != nullptr ? ::dlopen (path, RTLD_NOW | RTLD_NOLOAD) : nullptr;
    auto* calls = library != nullptr ? reinterpret_cast<const char* (*)()> (::dlsym (library, "fakeMts_calls")) : nullptr;
    std::printf ("%s", calls != nullptr ? calls() : "no fake library loaded\n");
    std::fflush (stdout);
}
} // namespace

int runMtsMasterExit()
{
    std::atexit (printLibraryCallsAfterStaticsAreGone);
    auto& manager = orvel::MTSManager::getInstance();
    manager.setMode (orvel::MTSManager::Mode::master);
    std::printf ("master active: %d\n", manager.isActive() ? 1 : 0);
    return 0;
}
