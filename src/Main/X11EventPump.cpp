#include "Main/X11EventPump.h"

#include "clap/X11DisplaySync.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace orvel
{

namespace
{
// A local X server listens on "/tmp/.X11-unix/X<n>", as a path or in the abstract namespace.
bool isLocalXServerConnection (int fd)
{
    sockaddr_un peer {};
    socklen_t length = sizeof (peer);
    if (::getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) != 0 || peer.sun_family != AF_UNIX)
        return false;

    const auto pathBytes = static_cast<size_t> (length) - offsetof (sockaddr_un, sun_path);
    if (pathBytes == 0 || pathBytes > sizeof (peer.sun_path))
        return false;

    const char* path = peer.sun_path;
    size_t size = pathBytes;
    if (path[0] == '\0')   // abstract name: skip the leading zero byte
    {
        ++path;
        --size;
    }
    static constexpr char prefix[] = "/tmp/.X11-unix/X";
    return size >= sizeof (prefix) - 1 && std::memcmp (path, prefix, sizeof (prefix) - 1) == 0;
}
} // namespace

X11EventPump::X11EventPump()
{
    startTimer (intervalMs);
}

X11EventPump::~X11EventPump()
{
    frames = juce::VBlankAttachment();
    stopTimer();
}

void X11EventPump::followFramesOf (juce::Component* window)
{
    if (window == nullptr)
    {
        frames = juce::VBlankAttachment();
        startTimer (intervalMs);
        return;
    }

    stopTimer();
    lastTurnMs = juce::Time::getMillisecondCounter();
    frames = juce::VBlankAttachment (window, [this] { frameArrived(); });
}

void X11EventPump::frameArrived()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastTurnMs < (juce::uint32) intervalMs)
        return;
    lastTurnMs = now;
    pumpOnce();
}

int X11EventPump::findDisplayDescriptor()
{
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (isLocalXServerConnection (fd))
            return fd;
    return -1;
}

bool X11EventPump::pumpOnce()
{
    const auto registered = juce::LinuxEventLoopInternal::getRegisteredFds();
    if (displayFd < 0 || std::find (registered.begin(), registered.end(), displayFd) == registered.end())
        displayFd = findDisplayDescriptor();

    if (displayFd < 0)
        return false;

    // Only what Xlib already holds needs the turn: events still on the socket wake the event
    // loop themselves. Asking Xlib's queue costs no system call, the display callback's own
    // check reads the socket.
    if (frameworkDisplayHoldsReadEvents())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (displayFd);
    return true;
}

void X11EventPump::timerCallback()
{
    pumpOnce();
}

} // namespace orvel
