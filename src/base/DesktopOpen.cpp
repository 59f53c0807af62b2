/*
 * Hands a target to the desktop by spawning xdg-open without a shell, or to a replacement function
 * when one is set. The replacement is shared state guarded by a mutex. Success means that the
 * program started, not that it opened the target.
 */
#include "base/DesktopOpen.h"

#include "base/Logger.h"

#include <cerrno>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace orvel
{

namespace
{
std::mutex desktopOpenerLock;
std::function<bool (const juce::String&)> desktopOpenerOverride;

bool spawnXdgOpen (const juce::String& target)
{
    std::string program = "xdg-open";
    std::string argument = target.toStdString();
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t child = 0;
    if (::posix_spawnp (&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;

    // Waiting here would block the caller; without any wait the finished child would remain as a
    // zombie.
    std::thread ([child]
                 {
                     int status = 0;
                     while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
                 })
        .detach();
    return true;
}
} // namespace

bool openWithDesktop (const juce::String& target)
{
    // A leading "-" would be read by xdg-open as an option.
    if (target.isEmpty() || target.startsWithChar ('-'))
    {
        ORVEL_LOG_WARN ("Refused to open \"%s\"", target.toRawUTF8());
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock (desktopOpenerLock);
        // The replacement runs with the lock held, so it must not call back into openWithDesktop
        // or the setter.
        if (desktopOpenerOverride)
            return desktopOpenerOverride (target);
    }
    return spawnXdgOpen (target);
}

void setDesktopOpenerForTesting (std::function<bool (const juce::String&)> opener)
{
    const std::lock_guard<std::mutex> lock (desktopOpenerLock);
    desktopOpenerOverride = std::move (opener);
}

} // namespace orvel
